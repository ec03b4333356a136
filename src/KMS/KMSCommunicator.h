// The protocol engine of keyboard and mouse sharing: opens the main and file
// connections (and, over Wi-Fi, the mouse datagram socket), runs the key
// exchange or the USB confirmation, keeps the heartbeat, wraps protected
// messages, carries the send paths and dispatches what the phone sends.
#pragma once

#include "KMS/KMSCommunicatorDelegate.h"
#include "KMS/KMSDataCommonMessage.h"
#include "KMS/KMSFileInfo.h"
#include "KMS/KMSFileSocketOperator.h"
#include "KMS/KMSMessages.h"
#include "KMS/KMSTcpSocketOperator.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZRBufferOperators.h"
#include "common/ZRFifoQueue.h"

#include <QPointer>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class QTimer;
class QUdpSocket;
class SecurityHandler;
class VQFile;

extern const QString KMSCommunicatorErrorDomain;

class KMSCommunicator : public ZROperator,
                        private KMSTcpSocketOperatorDelegate,
                        private KMSFileSocketOperatorDelegate,
                        private ZRBufferSenderDelegate,
                        private ZRBufferReceiverDelegate {
    Q_OBJECT
public:
    static constexpr int MainPort = 30830;
    static constexpr int FilePort = 30831;
    static constexpr int UdpPort = 30829;
    // Write tags; a completion is handled by its tag on either connection.
    enum Tag : quint64 {
        TagDefault = 0,
        TagDataCommonRequest = 10,
        TagDataCommonResponse = 11,
        TagClipboard = 12,
        TagFileTransmission = 13,
        TagMouse = 14,
    };
    static constexpr int kMaxMouseMessagesInFlight = 3;
    // Announced incoming data-common and clipboard payloads above this are refused.
    static constexpr quint64 kMaxIncomingDataLength = 16 * 1024 * 1024;

    // Phone ports, the heartbeat and the MAC text of a local address; tests shorten and replace them.
    struct Environment {
        int mainPort = MainPort;
        int filePort = FilePort;
        int udpPort = UdpPort;
        double heartBeatInterval = 1.0;
        // The MAC address text ("AA:BB:CC:DD:EE:FF") of the interface holding a local address.
        std::function<QString(const QString& localHost)> macAddressForLocalHost;
    };

    explicit KMSCommunicator(ConnectionInfo::Ptr connectionInfo);
    ~KMSCommunicator() override;

    void setEnvironment(const Environment& environment) { m_environment = environment; }
    KMSCommunicatorDelegate* delegate() const { return m_delegate; }
    void setDelegate(KMSCommunicatorDelegate* delegate) { m_delegate = delegate; }
    void setFullScreenWindow(KMSFullScreenWindow* window) { m_fullScreenWindow = window; }
    const ConnectionInfo::Ptr& connectionInfo() const { return m_connectionInfo; }
    bool isWifi() const { return m_isWifi; }
    bool isSupportTransferFolder() const { return m_isSupportTransferFolder; }
    void setIsSupportTransferFolder(bool v) { m_isSupportTransferFolder = v; }
    bool didReceiveConfirmConnected() const { return m_didReceiveConfirmConnected; }
    quint64 sendingMouseMessagesCount() const { return m_sendingMouseMessagesCount; }

    // Posting primitives. Nothing but the handshake leaves before the start.
    // Each answers whether the message was handed to its socket.
    bool postMessage(const KMSMessage::Ptr& message, bool securely = false, quint64 tag = TagDefault);
    bool postFileTransferMessage(const KMSMessage::Ptr& message, bool securely, quint64 tag);
    void postMessageAnyway(const KMSMessage::Ptr& message);
    bool postUdpMessage(const KMSMessage::Ptr& message, quint64 tag = TagDefault);

    // Pointer, in phone pixels.
    void sendMouseMessageWithType(KMSMouseEventType type, quint32 x, quint32 y);
    void sendMouseMoveToX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeMove, x, y); }
    void sendMouseMoveWithFileToX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeMoveFileDrag, x, y); }
    void sendMouseLeftUpWithFileInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeFileDrop, x, y); }
    void sendMouseLeftDownInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeLeftDown, x, y); }
    void sendMouseLeftUpInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeLeftUp, x, y); }
    void sendMouseRightDownInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeRightDown, x, y); }
    void sendMouseRightUpInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeRightUp, x, y); }
    void sendMouseScrollUpInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeScrollUp, x, y); }
    void sendMouseScrollDownInX(quint32 x, quint32 y) { sendMouseMessageWithType(KMSMouseEventTypeScrollDown, x, y); }
    // The right and middle buttons act as the phone functions the settings map them to.
    void sendMouseRightDown();
    void sendMouseRightUp();
    void sendMouseMiddleDown();
    void sendMouseMiddleUp();

    // Keys: phone key codes, or -1 (switch sharing) and -2 (switch mirroring).
    void sendKeyboardDownWithScancode(qint64 code);
    void sendKeyboardUpWithScancode(qint64 code);
    void sendKeyUpMessageWithScanCode(int code) { sendKeyboardUpWithScancode(code); }
    void sendKeyboardWithAction(KMSKeyboardActionType action, KMSKeyboardEncodeType encode, qint64 keyCode);

    void sendFocusIn();
    void sendFocusOut();

    // Data-common messages; each path sends one message at a time, in order.
    void sendDataCommonRequestMessage(const KMSDataCommonMessage::Ptr& message);
    void sendDataCommonResponseMessage(const KMSDataCommonMessage::Ptr& message);
    void requestTerminalInfo();
    void requestFeatureList();
    void enableScreenManager(bool enable);
    void postKeyboardStateMessage(bool capsLock, bool numLock, bool scrollLock);
    void replyFileTransferRequestWithId(qint64 transferId, bool shouldProceed);
    void sendDragDropFileTransferNotificationWithId(qint64 transferId, bool shouldProceed);
    void sendFileTransferRequestWithId(qint64 transferId, const QList<std::shared_ptr<KMSFileInfo>>& fileInfos);
    // A folder offer: rewrites each record's parent folder ("clear", "previous") in place first.
    void sendFileTransferRequestWithId(qint64 transferId, const QList<std::shared_ptr<KMSFileInfo>>& fileInfos,
                                       const QList<std::shared_ptr<KMSFileInfo>>& emptyFolders);
    // The folder offer's request as the call above sends it, made on any thread.
    static KMSDataCommonMessage::Ptr folderTransferRequest(qint64 transferId,
                                                           const QList<std::shared_ptr<KMSFileInfo>>& fileInfos,
                                                           const QList<std::shared_ptr<KMSFileInfo>>& emptyFolders);
    void cancelOneFileNotification(qint64 transferId, const QString& fileName);
    void cancelAllFilesNotification(qint64 transferId);
    void sendMeNextFileNotification(qint64 transferId, const QString& fileName);

    // File transmission; safe from the file thread.
    void sendWillStartFileTransfer(const VQFile& file);
    void sendFileData(const QByteArray& data);
    void sendDidEndFileTransfer(const VQFile& file);
    void sendDidFailFileTransfer();
    void sendDidCancelFileTransfer();
    void sendFileTransmissionSendCanceledMessage();

    void sendClipboardWithText(const QString& text);

protected:
    void exeStart() override;
    void exeStop() override;

public:
    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

private:
    // The rest of the start, once both phone ports have an endpoint.
    void startWithEndpoints(const ServiceInfo& main, const ServiceInfo& file);
    struct OutgoingPath {
        std::deque<KMSDataCommonMessage::Ptr> toSend; // data-common paths only
        std::shared_ptr<ZRInMemoryBufferSender> sender;
    };
    // One step of an incoming sequence: a start (with its length), a segment or the end.
    struct IncomingEvent {
        enum Kind { Start, Segment, End } kind;
        quint64 length = 0;
        QByteArray segment;
    };
    struct IncomingPath {
        std::shared_ptr<ZRInMemoryBufferReceiver> receiver;
        // A receiver starts on a later pass; what arrives meanwhile waits here, in order.
        std::deque<IncomingEvent> pending;
        quint64 pendingBytes = 0;
    };
    enum class Path { Request, Response, Clipboard };

    bool isStarted() const { return state() == ZROperatorStateStarted; }
    std::shared_ptr<KMSSocketOperator> fileSocketOperator() const;
    bool postOn(KMSSocketOperator* op, const KMSMessage::Ptr& message, bool securely, quint64 tag);
    // The message in a type-91 record; null when it could not be protected.
    KMSMessage::Ptr encryptMessage(const KMSMessage::Ptr& message);
    KMSMessage::Ptr decryptMessage(const KMSEncryptedMessage& message);

    // Handshake and start.
    void postSecurityHelloMessage();
    void postConfirmConnectedMessage();
    void processKeyExchangeMessage(const KMSSecurityKeyExchangeMessage& message);
    void checkAndSetToStart();
    void postHeartBeatMessage();

    // Sending.
    void sendPendingMouseMessages();
    void mouseMessageCompleted();
    void sendFunctionKeyOfButton(const char* settingKey, bool down);
    void sendNextDataCommonMessage(Path path);
    OutgoingPath& outgoing(Path path);
    Path pathOfSender(ZRBufferSender* sender) const;
    void observeKeyNotifications();
    void handleKeyNotification(const QVariantMap& userInfo, bool down);

    // Receiving (main thread unless said otherwise).
    void didReadMessage(const KMSMessage::Ptr& message, bool decrypted);
    void didReadFileConnectionMessage(const KMSMessage::Ptr& message); // file thread
    bool deliverFileTransmissionMessage(const KMSMessage& message); // any thread
    // Over Wi-Fi once the key is exchanged, what must come protected and did not is dropped.
    bool isDroppedAsUnprotected(const KMSMessage& message, bool decrypted) const; // any thread
    void handleWriteCompletion(quint64 tag);
    void receiveIncomingEvent(Path path, IncomingEvent event);
    void applyIncomingEvent(Path path, const IncomingEvent& event);
    void replayIncomingEvents(Path path);
    IncomingPath& incoming(Path path);
    void handleReceivedRequest(const KMSDataCommonMessage::Ptr& message);
    void handleReceivedResponse(const KMSDataCommonMessage::Ptr& message);
    void handOnMain(std::function<void(KMSCommunicator&)> fn);

    // KMSTcpSocketOperatorDelegate
    void kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator* op, const KMSMessage::Ptr& message) override;
    void kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator* op, quint64 tag) override;
    // KMSFileSocketOperatorDelegate (file thread)
    void kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator* op, const KMSMessage::Ptr& message) override;
    void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator* op, quint64 tag) override;
    // ZRBufferSenderDelegate
    void bufferSenderShouldSendData(ZRBufferSender* sender, const QByteArray& segment) override;
    void bufferSenderDidFinish(ZRBufferSender* sender) override;
    // ZRBufferReceiverDelegate
    void bufferReceiverFinsihed(ZRBufferReceiver* receiver) override;
    void bufferReceiverOverflowed(ZRBufferReceiver* receiver) override;
    void bufferReceiverUnderflowed(ZRBufferReceiver* receiver) override;

    const ConnectionInfo::Ptr m_connectionInfo;
    const bool m_isWifi;
    // Counts starts, so an endpoint answered for an earlier one is not used.
    std::uint64_t m_startGeneration = 0;
    Environment m_environment;
    KMSCommunicatorDelegate* m_delegate = nullptr;
    KMSFullScreenWindow* m_fullScreenWindow = nullptr;

    // Record protection is used from both threads.
    mutable std::mutex m_securityMutex;
    std::unique_ptr<SecurityHandler> m_securityHandler;

    mutable std::mutex m_operatorsMutex; // guards the file operator pointer against the file thread
    std::shared_ptr<KMSTcpSocketOperator> m_mainSocketOperator;
    std::shared_ptr<KMSFileSocketOperator> m_fileSocketOperator;
    QPointer<QUdpSocket> m_udpSocket;
    QPointer<QTimer> m_heartBeatTimer;

    bool m_didReceiveConfirmConnected = false;
    bool m_isSupportTransferFolder = false;
    bool m_observingNotifications = false;
    quint64 m_commonDataRequestId = 1;
    std::unique_ptr<ZRFifoQueue<KMSMouseMessage>> m_mouseQueue;
    quint64 m_sendingMouseMessagesCount = 0;
    OutgoingPath m_requestsOut;
    OutgoingPath m_responsesOut;
    OutgoingPath m_clipboardOut;
    IncomingPath m_requestsIn;
    IncomingPath m_responsesIn;
    IncomingPath m_clipboardIn;
};
