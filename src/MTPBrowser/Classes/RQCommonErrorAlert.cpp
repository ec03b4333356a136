// Running the wrapper's send-error popup.
#include "MTPBrowser/Classes/RQCommonErrorAlert.h"

#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "common/ViewUtil.h"

bool RQCommonErrorAlert::runModal(const QString& title, const QString& message, const QString& checkBoxTitle)
{
    RQCommonAlert alert(title, message, true, true, checkBoxTitle);
    ViewUtil::OnAlertPopupWorking(true);
    alert.runModal();
    ViewUtil::OnAlertPopupWorking(false);
    return alert.checkboxState() == 1;
}
