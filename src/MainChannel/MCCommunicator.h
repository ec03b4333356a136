// The main control channel of one phone connection: one TCP connection to the
// phone's port 15000 carrying framed messages, the authentication handshake,
// the terminal information, a keep-alive with its watchdog, the routing of
// everything the phone sends, and the requests the rest of the application
// sends to the phone.
#pragma once

#include "MainChannel/MCAuthenticationHandshake.h"
#include "MainChannel/MCCommunicatorDelegate.h"
#include "MainChannel/MCCommunicatorServices.h"
#include "MainChannel/MCMessageCodec.h"
#include "MainChannel/MCPacket.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class CryptoppUtil;
class MCCallForwardMessage;
class MCMidLaunchAppRequestMessage;
class MCTerminalInfoResponseMessage;
class QTcpSocket;

// Errors the channel ends with besides the socket's own.
extern const QString MCCommunicatorErrorDomain; // "MCCommunicatorErrorDomain"
extern const QString MCCommunicatorDisconnectErrorDomain; // "MCCommunicator willDisconnectWithError"
extern const QString MCCommunicatorSocketErrorDomain; // "MCCommunicatorSocketErrorDomain": code is the socket error
extern const QString MCKeepAliveErrorDomain; // "Disconnected"
constexpr long MCKeepAliveTimeoutErrorCode = 601;

enum MCCommunicatorError : long {
    // The phone announced a frame longer than MCPacket::MaxPayloadLength.
    MCCommunicatorErrorFrameTooLong = 1,
    // The phone's endpoint cannot be connected to (no address, or a refused forward).
    MCCommunicatorErrorNoEndpoint = 2,
};

class MCCommunicator : public ZROperator, private MCAuthenticationHandshake::Delegate {
    Q_OBJECT
public:
    static constexpr int MainChannelPort = 15000;
    // Write tag of the finish request: once it is written the channel stops.
    static constexpr long FinishAppWriteTag = 99;
    // Watchdog ticks without a keep-alive answer after which the connection counts as lost.
    static constexpr int KeepAliveMissedTickLimit = 199;

    // Intervals of the channel; tests shorten them.
    struct Timing {
        double reconnectDelay = 1.0;
        double didStartDelay = 1.0;
        double listAppRequestDelay = 0.5;
        double musicSupportDelay = 1.0;
        std::chrono::milliseconds keepAliveInterval{5000};
        std::chrono::milliseconds watchdogTick{100};
    };

    // The channel of the connection (a null model stands for one that reaches
    // no phone); services must outlive it. Held by a shared pointer, since the
    // check threads reach it through a weak one.
    explicit MCCommunicator(ConnectionInfo::Ptr connectionInfo, const MCCommunicatorServices& services = {});
    ~MCCommunicator() override;

    ConnectionInfo::Ptr connectionInfo() const { return m_connectionInfo; }
    MCCommunicatorDelegate* delegate() const { return m_delegate; }
    void setDelegate(MCCommunicatorDelegate* delegate) { m_delegate = delegate; }
    const MCCommunicatorServices& services() const { return m_services; }

    // Set before start.
    void setTiming(const Timing& timing) { m_timing = timing; }
    const Timing& timing() const { return m_timing; }
    // The phone's port of the channel: 15000; tests point it at a loopback server.
    void setPhonePort(int port) { m_phonePort = port; }
    // The session's cipher; the process-wide one unless set.
    void setCryptUtil(CryptoppUtil* crypto) { m_cryptUtil = crypto; }

    // Write path, any thread. Messages are written in the order they got their
    // sequence ids; a message is dropped with a log while the socket is not connected.
    void postMessage(const std::shared_ptr<MCMessage>& message) { postMessageTag(message, 0); }
    void postMessageTag(const std::shared_ptr<MCMessage>& message, long tag);
    std::uint32_t sequenceNumber() const;

    QByteArray encodedDataWithMessage(const MCMessage& message) const
    {
        return m_codec.encodedDataWithMessage(message);
    }
    std::shared_ptr<MCMessage> messageWithEncodedData(const QByteArray& frame)
    {
        return m_codec.messageWithEncodedData(frame);
    }
    static bool checkMsgEncryptedWithData(const QByteArray& payload)
    {
        return MCMessageCodec::checkMsgEncryptedWithData(payload);
    }
    bool isAuthenticationComplete() const { return m_codec.isAuthenticationComplete(); }
    bool isMessageEncrypted() const { return m_codec.isMessageEncrypted(); }
    // A read has completed on this connection.
    bool didConnected() const { return m_didConnected; }

    // The pass-key popup closed with a button (1 OK, 2 Cancel).
    void popUpDidClosedWithSenderTag(int tag);

    // Routes one received message (main thread).
    void didReadMessage(const std::shared_ptr<MCMessage>& message);
    // The battery level of the last "Battery_Info".
    int batteryPercent() const { return m_batteryPercent; }
    int getBatteryPercent() const { return m_batteryPercent; }

    // Terminal information.
    void postTerminalInfo();
    // Supported unless the text is ordered before "7.0"; a missing text is supported.
    static bool checkPlatformVersion(const QString& platformVersion);
    bool isSupportAudioPathChange() const { return m_isSupportAudioPathChange; }
    ConnectionInfo::Ptr saveConnectionInfo() const { return m_saveConnectionInfo; }

    // Requests to the phone (main thread). None waits for an answer.
    void enablePSS();
    void enablePSSMulti();
    void replyToSetPSSModeRequest();
    void enableKMS();
    void postFinishApp();
    void launchAppRequestWithPackage(const QVariantMap& package);
    void launchAppRequestWithMessage(const QString& notiInfo);
    void postOpeningAppMessage();
    void postClearAllNotificationMessage();
    void sendMidLaunchAppMessage(const std::shared_ptr<MCMidLaunchAppRequestMessage>& message);
    void postQuickInputMessage(const QString& text);
    void shouldSendClipboardWithText(const QString& text);
    void postSupportMusic();
    void postSupportMusic(const QString& command);
    void requestDashboardVideoShare();
    void postToggleContinuePlayVideoMessageWithParam(const QString& enable);
    void sendAudioPathChange();
    void enableMobileHotspot();
    void enableMobileHotspot_OK();
    void disableMobileHotspot();
    void requestInstanceHotspotInfo();
    void sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& message);
    void postRequestListAppMessage();
    void postConnectCheckMessage();

protected:
    void exeStart() override;
    void didStart() override;
    void exeStop() override;
    void exeGraceStop() override;

private:
    // Delayed actions of the channel, cancelled together at stop.
    static constexpr const char* ReconnectSelector = "reconnect";
    static constexpr const char* DidStartSelector = "didStart";
    static constexpr const char* ListAppRequestSelector = "postRequestListAppMessage";
    static constexpr const char* MusicSupportSelector = "postSupportMusic";

    struct PendingFrame {
        QByteArray frame;
        long tag = 0;
    };
    struct AliveCheck; // the keep-alive and watchdog threads of one start
    struct ReadingSocket; // a socket whose readyRead is being handled, on the stack of socketDidRead

    // Socket.
    // The main channel's endpoint is known: connect to it, or end without one.
    void connectToEndpoint(const ServiceInfo& endpoint);
    void connectSocket();
    void socketDidConnect();
    void socketDidRead();
    void socketDidWrite(qint64 bytes);
    void socketDidDisconnect();
    void reconnect();
    void releaseSocket();
    void flushOutgoing();

    // Keep-alive.
    void startConnectionChecks();
    void stopConnectionChecks();
    void keepAliveLoop(AliveCheck& check);
    void watchdogLoop(AliveCheck& check);
    void resetRecvMsgCnt();

    // Handshake.
    void authenticationHandshakeSendMessage(const std::shared_ptr<MCMessage>& message) override;
    void authenticationHandshakeDidComplete() override;
    void authenticationHandshakeDidFail(const platform::ErrorPtr& error) override;

    // Terminal information and the dispatcher's rules.
    void processTerminalInfo(const std::shared_ptr<MCTerminalInfoResponseMessage>& info);
    void preOpenUSBForwards();
    void stopPhoneConnectionGracefully();
    void addNotificationWithText(const QString& text);

    ConnectionInfo::Ptr m_connectionInfo;
    MCCommunicatorServices m_services;
    MCCommunicatorDelegate* m_delegate = nullptr;
    Timing m_timing;
    int m_phonePort = MainChannelPort;
    CryptoppUtil* m_cryptUtil = nullptr;

    // Main thread.
    QPointer<QTcpSocket> m_socket;
    ReadingSocket* m_readingSocket = nullptr; // innermost socketDidRead on the stack
    QString m_remoteAddress;
    int m_remotePort = 0;
    MCPacketReader m_reader;
    qint64 m_receivedBytes = 0;
    bool m_didConnected = false;
    std::unique_ptr<MCAuthenticationHandshake> m_handshake;
    qint64 m_queuedBytes = 0;
    qint64 m_writtenBytes = 0;
    std::optional<qint64> m_finishAppWrittenAt;
    int m_batteryPercent = 0;
    bool m_isSupportAudioPathChange = false;
    ConnectionInfo::Ptr m_saveConnectionInfo;

    // Shared with the keep-alive thread.
    MCMessageCodec m_codec;
    std::atomic<bool> m_socketConnected{false};
    std::atomic<std::uint64_t> m_runGeneration{0};
    mutable std::mutex m_writeMutex; // the one writer lock: sequence ids and the outgoing queue
    std::uint32_t m_sequenceNumber = 1;
    std::deque<PendingFrame> m_outgoing;

    std::atomic<bool> m_stopAliveCheck{true};
    std::unique_ptr<AliveCheck> m_aliveCheck;
    int m_recvMsgCnt = 0; // guarded by the class-wide lock
};
