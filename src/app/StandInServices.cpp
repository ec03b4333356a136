// Stand-in windows over Qt's standard dialogs.
#include "app/StandInServices.h"

#include "common/LocalExtensions.h"

#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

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

ProgressDialogStandIn::ProgressDialogStandIn() = default;
ProgressDialogStandIn::~ProgressDialogStandIn() = default;

void ProgressDialogStandIn::showWindowAndStartProgress()
{
    m_dialog = std::make_unique<QProgressDialog>(localizedString(QStringLiteral("NAS_UPDATE_TITLE")), QString(), 0, 10);
    m_dialog->setWindowTitle(localizedString(QStringLiteral("NAS_UPDATE_TITLE")));
    m_dialog->setMinimumDuration(0);
    m_dialog->setValue(0);
    m_dialog->show();
    m_timer = std::make_unique<QTimer>();
    QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] {
        if (m_dialog->value() < 9)
            m_dialog->setValue(m_dialog->value() + 1);
    });
    m_timer->start(200);
}

void ProgressDialogStandIn::finishProgress()
{
    if (m_timer)
        m_timer->stop();
    if (m_dialog)
        m_dialog->setValue(10);
}

void ProgressDialogStandIn::hideWindow()
{
    m_timer.reset();
    if (m_dialog)
        m_dialog->hide();
}

void DoneMessageStandIn::runModalForSeconds(double seconds)
{
    QMessageBox box(QMessageBox::Information, localizedString(QStringLiteral("NAS_UPDATE_TITLE")),
                    localizedString(QStringLiteral("NAS_UPDATE_TITLE")), QMessageBox::NoButton);
    QTimer::singleShot(static_cast<int>(seconds * 1000), &box, &QMessageBox::accept);
    box.exec();
}
