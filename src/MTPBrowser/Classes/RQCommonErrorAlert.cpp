// Running the wrapper's send-error popup.
#include "MTPBrowser/Classes/RQCommonErrorAlert.h"

#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "common/ViewUtil.h"

// Shows the alert modally and answers true only if its checkbox was ticked and end() did not cut
// it short.
bool RQCommonErrorAlert::runModal(const QString& title, const QString& message, const QString& checkBoxTitle)
{
    if (m_ended)
        return false;
    RQCommonAlert alert(title, message, true, true, checkBoxTitle);
    // The alert lives on this stack frame, so m_running is valid only until runModal returns.
    m_running = &alert;
    ViewUtil::OnAlertPopupWorking(true);
    alert.runModal();
    ViewUtil::OnAlertPopupWorking(false);
    m_running = nullptr;
    return !m_ended && alert.checkboxState() == 1;
}

// Setting m_ended first makes the interrupted runModal, and later ones, answer false.
void RQCommonErrorAlert::end()
{
    m_ended = true;
    if (m_running)
        m_running->done(0);
}
