// The alert presenter over Qt's message box.
#include "app/StandInServices.h"

#include <QMessageBox>
#include <QPushButton>

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeBox(const VQAlert& alert)
{
    auto box = std::make_unique<QMessageBox>(alert.caution ? QMessageBox::Warning : QMessageBox::Information,
                                             alert.windowTitle,
                                             alert.messageText.isEmpty() ? alert.informativeText : alert.messageText);
    if (!alert.messageText.isEmpty())
        box->setInformativeText(alert.informativeText);
    bool first = true;
    for (const QString& title : alert.buttons) {
        box->addButton(title, first ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        first = false;
    }
    return box;
}

int MessageBoxAlertPresenter::runModal(const VQAlert& alert)
{
    const std::unique_ptr<QMessageBox> box = makeBox(alert);
    if (m_modalHost)
        m_modalHost(box.get(), true);
    box->exec();
    if (m_modalHost)
        m_modalHost(box.get(), false);
    qsizetype index = -1;
    for (qsizetype i = 0; i < alert.buttons.size() && index < 0; ++i) {
        if (box->clickedButton() && box->clickedButton()->text() == alert.buttons[i])
            index = i;
    }
    // Closed without a button: the last (cancelling) one.
    return index >= 0 ? int(index) : int(alert.buttons.size()) - 1;
}
