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
    // Null when the pane draws its own close button.
    virtual SkinnedButtonBase* closebutton() { return nullptr; }
};

class SettingsServices {
public:
    virtual ~SettingsServices() = default;

    // Connection controller.
    virtual std::optional<SettingsConnectionInfo> connectionInfo() const { return std::nullopt; }
    virtual int mainState() const { return 0; }
    virtual bool isCryptoPPShouldGenerated() const { return false; }
    // One map per blocked app: "APP_NAME" (text), "APP_ICON" (QImage).
    virtual QVariantList listBlockNotificationApps() const { return {}; }
    virtual void removeBlockAppWithIndex(int) {}
    virtual void postVideoStreamingEnableWithParam(const QString&) {}
    virtual void updateReceivedNotification() {}
    // The pass key of the authenticated connection, decimal.
    virtual QString generatePassKey() const { return {}; }
    virtual bool isSupportAudioPathChange() const { return false; }

    // Main window and dashboard.
    virtual QString deviceName() const { return {}; }
    virtual bool isSupportContinuePlayVideo() const { return false; }
    virtual void setIsAllowUpdateCursor(bool) {}
    virtual void enableScreenSaver() {}
    virtual void disableScreenSaver() {}
    virtual void addDragDropViewToDashboard() {}
    virtual void removeDragDropViewToDashboard() {}

    // Login item.
    virtual void setStartAtLogin(bool) {}

    // The keyboard and mouse pane, made anew for each opening; null: none yet.
    virtual std::unique_ptr<SettingsKeyboardMousePane> makeKeyboardMousePane(QWidget*) { return nullptr; }

    // Desktop: a folder chooser (folders only; empty when cancelled), the
    // file manager on a folder, and a warning shown 0.1 s later.
    virtual QString chooseFolder(QWidget* parent, const QString& startFolder);
    virtual void openFolder(const QString& path);
    virtual void showAlert(QWidget* parent, const QString& message, const QString& informativeText);
};

namespace settings {
// The installed services, or one with the defaults above.
SettingsServices& services();
// Not owned; nullptr returns to the defaults.
void setServices(SettingsServices* services);
} // namespace settings
