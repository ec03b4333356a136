// What the sharing communicator reports to its owner. Every method is
// optional. Calls arrive on the main thread, except the file connection's
// file messages and their write completions, which arrive on "kmsfiletransfer".
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>

class KMSCommunicator;
class KMSInitFileTransferRequestMessage;
class KMSInitFileTransferResponseMessage;
class KMSDragReadyNotificationMessage;
class KMSDragStartNotificationMessage;

class KMSCommunicatorDelegate {
public:
    virtual ~KMSCommunicatorDelegate() = default;

    virtual void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator* c, int width, int height) {}
    virtual void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator* c, const QString& text) {}
    virtual void kmsCommunicatorDidReceiveFileTransferRequest(
        KMSCommunicator* c, const std::shared_ptr<KMSInitFileTransferRequestMessage>& request) {}
    // File thread when the message came on the file connection.
    virtual void kmsCommunicatorWillStartFileTransfer(KMSCommunicator* c) {}
    virtual void kmsCommunicatorDidReceiveFileData(KMSCommunicator* c, const QByteArray& data) {}
    virtual void kmsCommunicatorDidEndFileTransfer(KMSCommunicator* c) {}
    virtual void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator* c) {}
    virtual void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator* c) {}
    virtual void kmsCommunicatorDidFailFileTransfer(KMSCommunicator* c) {}
    virtual void kmsCommunicatorDidReceiveFileTransferResponse(
        KMSCommunicator* c, const std::shared_ptr<KMSInitFileTransferResponseMessage>& response) {}
    virtual void kmsCommunicatorDidReceiveDragReadyNotification(
        KMSCommunicator* c, const std::shared_ptr<KMSDragReadyNotificationMessage>& message) {}
    virtual void kmsCommunicatorDidReceiveDragStartNotification(
        KMSCommunicator* c, const std::shared_ptr<KMSDragStartNotificationMessage>& message) {}
    // A write with tag 13 completed; on the file thread for the file connection.
    virtual void kmsCommunicatorCanSendMoreFileData(KMSCommunicator* c) {}
    virtual void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator* c, const QVariant& settingNum) {}
};

// The mirroring full-screen window as the key path needs it; none until that window exists.
class KMSFullScreenWindow {
public:
    virtual ~KMSFullScreenWindow() = default;
    virtual bool activateFullScreen() const = 0;
    virtual bool isHide() const = 0;
    virtual void shouldHideAllFullButtons(bool hide) = 0;
    virtual void shouldOptimizeRect() = 0;
};
