// What the settings windows need of the rest of the application: the
// connection controller, the main window and its dashboard, the login item,
// the keyboard and mouse pane and the desktop's folder chooser. The program
// installs one implementation; until then every answer is "no connection".
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

class QWidget;
class SkinnedButtonBase;

// The current connection as the settings read it.
struct SettingsConnectionInfo {
    bool isWifi = false;
    QVariant srcWfdSupport;  // invalid: not reported
    int pssType = 0;         // 0 none, 1 Wi-Fi Display, 2 framed stream
    QVariant nbrowser;       // invalid: not reported
    QString peerMacAddress;
};

// The keyboard and mouse pane the settings window opens and places.
class SettingsKeyboardMousePane {
public:
    virtual ~SettingsKeyboardMousePane() = default;
    // The hot-key map (hot key -> phone function code); Save rewrites it in place.
    virtual void setRecordValue(QMap<QString, int>* record) = 0;
    virtual QWidget* window() = 0;
    // The pane's skinned close button; null when it has none.
    virtual SkinnedButtonBase* closebutton() = 0;
};

class SettingsServices {
public:
    virtual ~SettingsServices() = default;

    // Connection controller.
    virtual std::optional<SettingsConnectionInfo> connectionInfo() const = 0;
    virtual int mainState() const = 0;
    virtual bool isCryptoPPShouldGenerated() const = 0;
    // One map per blocked app: "APP_NAME" (text), "APP_ICON" (QImage).
    virtual QVariantList listBlockNotificationApps() const = 0;
    virtual void removeBlockAppWithIndex(int index) = 0;
    virtual void postVideoStreamingEnableWithParam(const QString& enable) = 0;
    virtual void updateReceivedNotification() = 0;
    // The pass key of the authenticated connection, decimal.
    virtual QString generatePassKey() const = 0;
    virtual bool isSupportAudioPathChange() const = 0;

    // Main window and dashboard.
    virtual QString deviceName() const = 0;
    virtual bool isSupportContinuePlayVideo() const = 0;
    virtual void setIsAllowUpdateCursor(bool allow) = 0;
    virtual void enableScreenSaver() = 0;
    virtual void disableScreenSaver() = 0;
    virtual void addDragDropViewToDashboard() = 0;
    virtual void removeDragDropViewToDashboard() = 0;

    // Login item.
    virtual void setStartAtLogin(bool enabled) = 0;

    // The keyboard and mouse pane, made anew for each opening; null: none yet.
    virtual std::unique_ptr<SettingsKeyboardMousePane> makeKeyboardMousePane(QWidget* settingsWindow) = 0;

    // Desktop: a folder chooser (folders only; empty when cancelled), the
    // file manager on a folder, and a warning shown 0.1 s later. The
    // settings::desktop functions below do each on the desktop.
    virtual QString chooseFolder(QWidget* parent, const QString& startFolder) = 0;
    virtual void openFolder(const QString& path) = 0;
    virtual void showAlert(QWidget* parent, const QString& message, const QString& informativeText) = 0;
};

namespace settings {
// The installed services, or, until one is installed, answers for no
// connection that still reach the desktop's folder chooser, file manager and alerts.
SettingsServices& services();
// Not owned; nullptr returns to the answers for no connection.
void setServices(SettingsServices* services);

namespace desktop {
// The platform's folder dialog, file manager and a warning shown 0.1 s later.
QString chooseFolder(QWidget* parent, const QString& startFolder);
void openFolder(const QString& path);
void showAlert(QWidget* parent, const QString& message, const QString& informativeText);
} // namespace desktop
} // namespace settings
