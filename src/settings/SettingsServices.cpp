// The desktop's folder dialog, file manager and alert, and the answers for no connection.
#include "settings/SettingsServices.h"
#include "platform/DesktopLauncher.h"
#include "platform/Wiring.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace settings::desktop {

QString chooseFolder(QWidget* parent, const QString& startFolder)
{
    // Blocks in the dialog's own event loop, so the parent may close before this returns. Links
    // are left unresolved, so the caller gets the path as the user picked it.
    return QFileDialog::getExistingDirectory(parent, QString(), startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

void openFolder(const QString& path)
{
    platform::DesktopLauncher::openUrl(QUrl::fromLocalFile(path));
}

void showAlert(QWidget* parent, const QString& message, const QString& informativeText)
{
    // The parent may be destroyed during the 0.1 s wait. The guarded pointer then reads null and
    // the box opens without a parent instead of touching a deleted widget.
    QPointer<QWidget> owner(parent);
    // Returns to the caller at once. The texts are captured by value because the caller's strings
    // may be gone when the timer fires.
    QTimer::singleShot(100, [owner, message, informativeText] {
        QMessageBox box(QMessageBox::Warning, message, message, QMessageBox::Ok, owner);
        box.setInformativeText(informativeText);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        // Runs a nested event loop with the box on this stack frame, so a parent that goes away
        // meanwhile must detach the box rather than delete it.
        box.exec();
    });
}

} // namespace settings::desktop

namespace settings {

namespace {

// Null selects the fallback answers in services().
SettingsServices* g_installed = nullptr;

// No connection and no main window; the desktop's own dialogs still work.
class NoConnection final : public SettingsServices {
public:
    std::optional<SettingsConnectionInfo> connectionInfo() const override { return std::nullopt; }
    int mainState() const override { return 0; }
    bool isCryptoPPShouldGenerated() const override { return false; }
    QVariantList listBlockNotificationApps() const override { return {}; }
    void removeBlockAppWithIndex(int) override {}
    void postVideoStreamingEnableWithParam(const QString&) override {}
    void updateReceivedNotification() override {}
    QString generatePassKey() const override { return {}; }
    bool isSupportAudioPathChange() const override { return false; }
    QString deviceName() const override { return {}; }
    bool isSupportContinuePlayVideo() const override { return false; }
    void setIsAllowUpdateCursor(bool) override {}
    void enableScreenSaver() override {}
    void disableScreenSaver() override {}
    void addDragDropViewToDashboard() override {}
    void removeDragDropViewToDashboard() override {}
    void setStartAtLogin(bool) override {}
    // Null is a regular answer here, and the settings window then logs a warning and opens
    // nothing.
    std::unique_ptr<SettingsKeyboardMousePane> makeKeyboardMousePane(QWidget*) override { return nullptr; }
    QString chooseFolder(QWidget* parent, const QString& startFolder) override
    {
        return desktop::chooseFolder(parent, startFolder);
    }
    void openFolder(const QString& path) override { desktop::openFolder(path); }
    void showAlert(QWidget* parent, const QString& message, const QString& informativeText) override
    {
        desktop::showAlert(parent, message, informativeText);
    }
};

} // namespace

SettingsServices& services()
{
    // Built on the first call and kept until the program ends. The installed pointer is read on
    // each call, so a change made by setServices shows from the next call on.
    static NoConnection none;
    return g_installed ? *g_installed : none;
}

void setServices(SettingsServices* installed)
{
    // Stores the bare pointer: the caller keeps the object alive until it installs another or
    // passes nullptr.
    g_installed = installed;
}

} // namespace settings

VQ_WIRED_SLOT("settings::setServices", settings::g_installed);
