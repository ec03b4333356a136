// A double of the settings windows' services: a scripted connection, a
// recorded call log and a folder chooser that answers what the test says.
#pragma once

#include "SettingsServicesStub.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QStringList>

// Lets tests run the settings windows on scripted answers: constructing the double installs it as
// the global settings services and destroying it sets them back to null, so it has to outlive the
// window code that calls it. Queries answer from public fields the test fills in, while commands
// append a text line to calls or raise a counter. PostCounter listens on the shared notification
// center, and clearSettingsDefaults empties the shared user defaults, because both carry over from
// one test to the next.
class SettingsServicesDouble : public SettingsServicesStub {
public:
    SettingsServicesDouble() { settings::setServices(this); }
    ~SettingsServicesDouble() override { settings::setServices(nullptr); }

    std::optional<SettingsConnectionInfo> connection;
    int state = 0;
    bool cryptoReady = false;
    bool audioPathSupported = false;
    bool continuePlaySupported = false;
    QString passKey;
    QString name;
    QVariantList blockedApps;
    QString folderAnswer;
    QStringList calls;
    int updateReceivedCount = 0;

    std::optional<SettingsConnectionInfo> connectionInfo() const override { return connection; }
    int mainState() const override { return state; }
    bool isCryptoPPShouldGenerated() const override { return cryptoReady; }
    QVariantList listBlockNotificationApps() const override { return blockedApps; }
    void removeBlockAppWithIndex(int index) override
    {
        // The list really shrinks, so a caller that reads listBlockNotificationApps() again finds
        // the app gone. QList::removeAt requires an index inside the list.
        blockedApps.removeAt(index);
        calls << QStringLiteral("removeBlockApp %1").arg(index);
    }
    void postVideoStreamingEnableWithParam(const QString& param) override { calls << "video " + param; }
    void updateReceivedNotification() override { ++updateReceivedCount; }
    QString generatePassKey() const override { return passKey; }
    bool isSupportAudioPathChange() const override { return audioPathSupported; }
    QString deviceName() const override { return name; }
    bool isSupportContinuePlayVideo() const override { return continuePlaySupported; }
    void enableScreenSaver() override { calls << "enableScreenSaver"; }
    void disableScreenSaver() override { calls << "disableScreenSaver"; }
    void addDragDropViewToDashboard() override { calls << "addDragDrop"; }
    void removeDragDropViewToDashboard() override { calls << "removeDragDrop"; }
    // The flag is logged as a number: true gives "startAtLogin 1", false gives "startAtLogin 0".
    void setStartAtLogin(bool on) override { calls << QStringLiteral("startAtLogin %1").arg(on); }
    QString chooseFolder(QWidget*, const QString&) override { return folderAnswer; }
    void openFolder(const QString& path) override { calls << "open " + path; }
    void showAlert(QWidget*, const QString& message, const QString& informative) override
    {
        calls << "alert " + message + " / " + informative;
    }
};

// Counts the posts of one notification name while it lives.
class PostCounter {
public:
    explicit PostCounter(const QString& name)
    {
        // The lambda captures this, and this is also the key the destructor removes, so a counter
        // must stay at one address while it lives.
        platform::NotificationCenter::defaultCenter().addObserver(this, name, [this](const platform::Notification& n) {
            ++count;
            last = n;
        });
    }
    ~PostCounter() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
    platform::Notification last;
};

// Removes every key the settings windows read or seed from the standard defaults.
inline void clearSettingsDefaults()
{
    // Removing a key is not the same as storing false or 0: hasStoredValue turns false, and the
    // windows fall back to what they do with no value, such as the resolution slider opening on
    // step 1.
    auto& d = platform::UserDefaults::standardUserDefaults();
    for (const char* key :
         {"IS_RECEIVED_NOTIFICATION", "IS_SHOW_POPUP_NOTI", "IS_RECEIVE_INTERNET_NOTI", "CALL_VOLUME_BOOSTER",
          "CONTINUE_PLAY", "RegisterDisableScreenSaver", "SHOW_FILE_SHARING_FIELD", "VELOQUIN_MODE", "StartAtLogIn",
          "RegisterAutoConnectDevice", "DeviceMacAddress", "PositionSlider", "AUDIO_PATH_CHANGE_TO_DEVICE",
          "PreferenceSettingsCapturedImagePath", "ModeChangeKeyCode", "ModeChangeKeyModifier",
          "ModeChangeVisualizeString", "ModeChangeMenuApplyString"})
        d.removeObject(QString::fromLatin1(key));
}
