// Support tool window.
#include "SupportTool/SupportToolWindow.h"

#include "common/LocalExtensions.h"
#include "platform/ApplicationInfo.h"
#include "platform/Log.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void fileDialogChooser(QWidget* parent, const QString& name, const QString& suffix,
                       std::function<void(const QString&)> done)
{
    auto* dialog = new QFileDialog(parent, QString(), QDir::home().filePath(name + u'.' + suffix),
                                   QStringLiteral("*.%1").arg(suffix));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(suffix);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        done(result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
    });
    dialog->open();
}

} // namespace

QString SupportToolWindow::text(const char* key)
{
    const QString k = QLatin1String(key);
    return LocalExtensions::safeLocalizedStringForKey(k, k, QStringLiteral("SupportTool"));
}

QString SupportToolWindow::proposedName(const char* prefix, const QDateTime& time)
{
    return QLatin1String(prefix) + time.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

SupportToolWindow::SupportToolWindow(SupportToolController& controller, SaveChooser chooser, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_chooser(chooser ? std::move(chooser) : SaveChooser(fileDialogChooser))
{
    setWindowTitle(text("support_window_title"));
    auto* intro = new QLabel(text("support_intro"), this);
    intro->setWordWrap(true);
    m_start = new QPushButton(text("support_btn_start"), this);
    m_stop = new QPushButton(text("support_btn_stop"), this);
    m_clearLogs = new QPushButton(text("support_btn_clear_logs"), this);
    m_screenShot = new QPushButton(text("support_btn_screenshot"), this);
    m_removeDriverFiles = new QCheckBox(text("support_remove_driver_logs"), this);
    m_versionText = new QLabel(QStringLiteral("v%1").arg(platform::applicationVersion()), this);
    m_versionText->setAlignment(Qt::AlignRight);
    m_statusText = new QLabel(this);
    m_statusText->setWordWrap(true);
    m_statusText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_statusText->hide();
    VQ_LOG_INFO("SupportTool") << m_versionText->text().toStdString();

    auto* buttons = new QGridLayout;
    buttons->addWidget(m_start, 0, 0);
    buttons->addWidget(m_stop, 0, 1);
    buttons->addWidget(m_clearLogs, 1, 0);
    buttons->addWidget(m_screenShot, 1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_removeDriverFiles);
    layout->addLayout(buttons);
    layout->addWidget(m_statusText);
    layout->addWidget(m_versionText);

    connect(m_start, &QPushButton::clicked, this, &SupportToolWindow::onButtonStart);
    connect(m_stop, &QPushButton::clicked, this, &SupportToolWindow::onButtonStop);
    connect(m_clearLogs, &QPushButton::clicked, this, &SupportToolWindow::onButtonClearLogs);
    connect(m_screenShot, &QPushButton::clicked, this, &SupportToolWindow::onScreenShot);
    connect(&m_controller, &SupportToolController::collectingChanged, this, &SupportToolWindow::updateState);
    connect(&m_controller, &SupportToolController::statusChanged, this, &SupportToolWindow::updateStatus);
    m_removeDriverFiles->setChecked(false);
    updateState();
    setFixedWidth(420);
}

void SupportToolWindow::updateState()
{
    // Logs kept from a failed save are Stop's to save, as a collection's are.
    const bool holding = m_controller.isCollecting() || m_controller.hasUnsavedLogs();
    m_start->setEnabled(!holding && !m_saving);
    m_stop->setEnabled(holding && !m_saving);
    m_removeDriverFiles->setEnabled(!holding);
}

void SupportToolWindow::updateStatus()
{
    const QString status = m_controller.statusText();
    m_statusText->setText(status);
    // Failures in red.
    m_statusText->setStyleSheet(m_controller.lastActionFailed() ? QStringLiteral("color: #b3261e;") : QString());
    m_statusText->setVisible(!status.isEmpty());
}

void SupportToolWindow::onButtonStart()
{
    m_controller.start(m_removeDriverFiles->isChecked());
    updateState();
}

void SupportToolWindow::onButtonStop() { saveStep(); }

void SupportToolWindow::saveStep()
{
    if (m_saving)
        return;
    m_saving = true;
    updateState();
    m_chooser(this, proposedName("VeloquinLog_", QDateTime::currentDateTime()), QStringLiteral("zip"),
              [this](const QString& path) {
                  m_controller.saveLogs(path);
                  m_saving = false;
                  updateState();
                  // Quitting would lose the logs a failed save kept: the window
                  // stays with the status line saying why.
                  if (m_willClose && m_controller.hasUnsavedLogs())
                      m_willClose = false;
                  if (m_willClose)
                      emit finished();
              });
}

void SupportToolWindow::onButtonClearLogs() { m_controller.rotateLogs(); }

void SupportToolWindow::onScreenShot()
{
    m_chooser(this, proposedName("Veloquin_Screen_", QDateTime::currentDateTime()), QStringLiteral("jpg"),
              [](const QString& path) {
                  if (!path.isEmpty())
                      SupportToolController::saveScreenshot(path);
              });
}

void SupportToolWindow::closeEvent(QCloseEvent* event)
{
    if (!m_controller.isCollecting() && !m_controller.hasUnsavedLogs() && !m_saving) {
        event->accept();
        emit finished();
        return;
    }
    event->ignore();
    m_willClose = true;
    saveStep();
}
