// The settings windows' services as test doubles start from: no connection,
// no main window, and a desktop that opens nothing (the folder chooser is
// cancelled at once).
#pragma once

#include "settings/SettingsServices.h"

// Answers each query with a fixed null, empty, zero or false value and ignores each request,
// keeping no state, so calls may come in any order and no setter changes a later answer.
class SettingsServicesStub : public SettingsServices {
public:
    std::optional<SettingsConnectionInfo> connectionInfo() const override { return std::nullopt; }
    int mainState() const override { return 0; }
    bool isCryptoPPShouldGenerated() const override { return false; }
    QVariantList listBlockNotificationApps() const override { return {}; }
    // No index is in range here, as the list above is always empty.
    void removeBlockAppWithIndex(int) override {}
    void postVideoStreamingEnableWithParam(const QString&) override {}
    void updateReceivedNotification() override {}
    QString generatePassKey() const override { return {}; }
    bool isSupportAudioPathChange() const override { return false; }
    QString deviceName() const override { return {}; }
    bool isSupportContinuePlayVideo() const override { return false; }
    void setIsAllowUpdateCursor(bool) override {}
    // Calls aren't counted, so an unpaired enable or disable goes unnoticed.
    void enableScreenSaver() override {}
    void disableScreenSaver() override {}
    void addDragDropViewToDashboard() override {}
    void removeDragDropViewToDashboard() override {}
    void setStartAtLogin(bool) override {}
    // The result is an empty pointer, to be tested before use.
    std::unique_ptr<SettingsKeyboardMousePane> makeKeyboardMousePane(QWidget*) override { return nullptr; }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
    void openFolder(const QString&) override {}
    // Returns without waiting for a user; the alert's text is lost unless a subclass records it.
    void showAlert(QWidget*, const QString&, const QString&) override {}
};
