// What the main channel tells the connection controller: the phone's answers
// to mode switches, its orientation, its description, music and notifications.
// Every method is optional; the defaults do nothing. Called on the main thread.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

class MCCommunicator;
class MCTerminalInfoResponseMessage;

// Keys of the notification detail handed to addNotificationWithMessage, filled
// in this order up to the first value the phone did not send.
extern const QString MCNotificationDetailMessageKey; // "DETAIL_MESSAGE"
extern const QString MCNotificationDetailInitialKey; // "NOTI_INITIAL"
extern const QString MCNotificationDetailOneSelfKey; // "ONE_SELF"

class MCCommunicatorDelegate {
public:
    virtual ~MCCommunicatorDelegate() = default;

    virtual void mainChannelDidEnablePSS(MCCommunicator* communicator) {}
    // The phone answered the mirroring request with a refusal (its user
    // declined the screen capture).
    virtual void mainChannelDidRefusePSS(MCCommunicator* communicator) {}
    virtual void mainChannelDidEnableKMS(MCCommunicator* communicator) {}
    virtual void mainChannelDidSetPSSIsOn(MCCommunicator* communicator, bool isOn) {}
    virtual void mainChannelDidChangeScreenOrientation(bool vertical) {}
    // Part of the controller's interface; the channel never calls these two.
    virtual void getListFavoriteAppBySerialNumber() {}
    virtual void syncListFavoriteApp() {}
    virtual void setIsDownloadedFavApps(bool downloaded) {}
    virtual void connectingToDeviceVia(const std::shared_ptr<MCTerminalInfoResponseMessage>& terminalInfo,
                                       const QString& connectionType)
    {
    }
    virtual void setIsTabletMode(int deviceType) {}
    virtual void playMusicWithMusicDataAndMusicState(const QVariant& musicData, const QString& musicState) {}
    virtual void addNotificationWithMessage(const QVariantMap& notificationDetail) {}
};
