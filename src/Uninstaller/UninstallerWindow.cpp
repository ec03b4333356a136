// Uninstaller window.
#include "Uninstaller/UninstallerWindow.h"

#include "Uninstaller/UninstallerTexts.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the widgets in their state before the run, with the bar hidden, then connects the
// controller. The controller is kept by reference and must outlive the window.
UninstallerWindow::UninstallerWindow(UninstallController& controller, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_controller(controller)
{
    setWindowTitle(LM_LocalizedStringWithKey(QStringLiteral("UNINSTALL_PROGRAM_TITLE")));
    m_text = new QLabel(LM_ProductText(QStringLiteral("SIMPLE_DLG_UNINSTALL_PROGRAM_CONTENTS")), this);
    m_text->setWordWrap(true);
    m_driverCheck = new QCheckBox(LM_LocalizedStringWithKey(QStringLiteral("MNU_RemoveDrivers")), this);
    m_okButton = new QPushButton(LM_LocalizedStringWithKey(QStringLiteral("MNU_Yes")), this);
    m_cancelButton = new QPushButton(LM_LocalizedStringWithKey(QStringLiteral("MNU_No")), this);
    m_okButton->setDefault(true);
    m_progressbar = new QProgressBar(this);
    m_progressbar->setRange(0, UninstallController::kProgressMax);
    m_progressbar->setValue(0);
    m_progressbar->setTextVisible(false);
    m_progressbar->hide();
    m_statusText = new QLabel(this);
    m_statusText->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_driverCheck);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_progressbar);
    layout->addWidget(m_statusText);
    layout->addStretch(1);
    layout->addLayout(buttons);

    if (!m_controller.otherProductInstalled()) {
        // Nothing else needs the drivers: they always go.
        m_driverCheck->setChecked(true);
        // Hiding leaves the box checked, and clickConfirmButton reads the check whether or not the
        // box can be seen.
        m_driverCheck->hide();
    }
    // The run needs the answer as a return value, so this is a callback, while the other notices
    // arrive as signals.
    m_controller.deviceQuestion = [this] { return askToUnplug(); };
    connect(m_okButton, &QPushButton::clicked, this, &UninstallerWindow::clickConfirmButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &UninstallerWindow::clickCancelButton);
    connect(&m_controller, &UninstallController::ready, this, &UninstallerWindow::setUIReady);
    connect(&m_controller, &UninstallController::progressChanged, m_progressbar, &QProgressBar::setValue);
    // The controller sends text keys, not texts; the lookup happens here.
    connect(&m_controller, &UninstallController::statusChanged, this,
            [this](const QString& key) { setStatus(LM_LocalizedStringWithKey(key)); });
    connect(&m_controller, &UninstallController::completed, this, &UninstallerWindow::showComplete);
    // A cancelled run ends the program at once, without the completion alert.
    connect(&m_controller, &UninstallController::cancelled, this, &UninstallerWindow::finished);
    resize(460, 150);
}

// The buttons stay visible from the click until the controller emits ready, so a second click can
// still arrive and is dropped here. The drivers choice is fixed at the first click.
void UninstallerWindow::clickConfirmButton()
{
    if (m_controller.uninstallState())
        return;
    m_controller.confirm(m_driverCheck->isChecked());
}

// No counts only before a run. Hiding the window does not end the program, because main turns off
// quitting on the last closed window; the finished signal does that.
void UninstallerWindow::clickCancelButton()
{
    if (m_controller.uninstallState())
        return;
    hide();
    emit finished();
}

void UninstallerWindow::closeEvent(QCloseEvent* event)
{
    // The run ends the program itself, through its completion alert or its cancel.
    if (m_controller.uninstallState() && !m_controller.isFinished()) {
        // Ignoring the event keeps the window open, so the status line and the alert's parent
        // remain until the run is over.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit finished();
}

// Runs when removal begins, not at the click, so a cancel at the unplug question leaves the first
// view untouched. The status line needs no change, as it was never hidden.
void UninstallerWindow::setUIReady()
{
    m_okButton->hide();
    m_cancelButton->hide();
    m_driverCheck->hide();
    m_text->hide();
    m_progressbar->show();
}

void UninstallerWindow::setStatus(const QString& text) { m_statusText->setText(text); }

// Blocks in a nested event loop until the user answers, and must run on the main thread because it
// creates widgets. Only the first button gives true; Cancel, Escape and closing the box give
// false, since the single button with the reject role also serves as the escape button.
bool UninstallerWindow::askToUnplug()
{
    QMessageBox box(QMessageBox::Warning, QString(), LM_LocalizedStringWithKey(QStringLiteral("STRING_REMOVE_DEVICE_DETECT_MSG")),
                    QMessageBox::NoButton, this);
    QPushButton* again = box.addButton(LM_LocalizedStringWithKey(QStringLiteral("UNINSTALL_PROGRAM_TITLE")), QMessageBox::AcceptRole);
    box.addButton(LM_LocalizedStringWithKey(QStringLiteral("MNU_Cancel")), QMessageBox::RejectRole);
    box.setDefaultButton(again);
    box.exec();
    return box.clickedButton() == again;
}

// On failure the remaining paths follow the message, one to a line, both in the status line and in
// the alert.
void UninstallerWindow::showComplete(bool success, const QStringList& remaining)
{
    const QString text = success ? LM_ProductText(QStringLiteral("UNINSTALL_SUCCESS_MSG"))
                                 : LM_ProductText(QStringLiteral("UNINSTALL_FAILED_MSG")) + u'\n' + remaining.join(u'\n');
    setStatus(text);
    auto* box = new QMessageBox(success ? QMessageBox::Information : QMessageBox::Warning, QString(), text,
                                QMessageBox::NoButton, this);
    box->addButton(LM_LocalizedStringWithKey(QStringLiteral("MNU_Complete")), QMessageBox::AcceptRole);
    // open() returns at once, so the box lives on the heap and deletes itself when closed.
    // m_complete is a QPointer and turns null then, so completeAlert() must be tested before use.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box emits this however it is dismissed, so each way of closing it lets the program end.
    connect(box, &QMessageBox::finished, this, &UninstallerWindow::finished);
    m_complete = box;
    box->open();
}
