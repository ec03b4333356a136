// The desktop's end of a mirroring session's IDC channel: the listener for the
// phone's messages, the connect request, the first-in first-out list of
// outgoing messages, the key and wheel queues, the alive check and the
// dispatch of what the phone sends.
#pragma once

#include "IDC/IDCEventQueue.h"
#include "IDC/IDCEventSender.h"
#include "IDC/IDCExchangeOperator.h"
#include "IDC/IDCReceiver.h"
#include "IDC/IDCRequestor.h"
#include "PSSSession/IDCFileListAssembly.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/MirroringPorts.h"
#include "common/ZROperator.h"

#include <QHostAddress>
#include <QPointer>
#include <QSizeF>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class IDCCommunicator;
class IDCDragStartMessage;
class IDCDeviceRotateChangedEventMessage;
class IDCMessage;
class IDCSessionCrypto;
class VeloquinMainController;
class VQMainWindowServices;
class VQMirroringWindowServices;

// What the phone tells the session over IDC.
class IDCCommunicatorDelegate {
public:
    virtual ~IDCCommunicatorDelegate() = default;
    // The answer to an enable request: the names of its result and source status.
    virtual void idcDidEnableScreenShareWithResult(IDCCommunicator*, const QString& result, const QString& status) {}
    virtual void idcDidChangePSSState(IDCCommunicator*, const QString& state) {}
    virtual void idcDidReceiveClipboardText(IDCCommunicator*, const QString& text) {}
    virtual void idcDidReceiveMediaShare(IDCCommunicator*, const std::shared_ptr<IDCFileInfo>& fileInfo) {}
    virtual void idcDidReceivefileTransferCountMessage(IDCCommunicator*, const QString& count) {}
    virtual void idcDidReceiveFileListShareWithFileInfos(IDCCommunicator*, const QList<std::shared_ptr<IDCFileInfo>>& infos) {}
    virtual void idcStartDragFile(IDCCommunicator*, const std::shared_ptr<IDCDragStartMessage>& message) {}
    virtual void idcDidReceiveDeviceRotateChangedEvent(IDCCommunicator*,
                                                       const std::shared_ptr<IDCDeviceRotateChangedEventMessage>& message) {}
    virtual void idcDidReceiveFileShareStopMessage(IDCCommunicator*) {}
    // The phone asks for the synthesized unlock swipe (locked) or click.
    virtual void showImageIntoMessageBox(IDCCommunicator*, bool locked) {}
};

// Where the communicator listens and reaches the phone, and its waits; tests
// use free loopback ports and short intervals.
struct IDCCommunicatorSettings {
    MirroringPorts ports;
    QHostAddress listenAddress = QHostAddress::Any;
    std::chrono::milliseconds exchangeTimeout = IDCExchangeOperator::DefaultExchangeTimeout;
    // The alive check goes out after this many ticks.
    int aliveCheckTicks = 89;
    std::chrono::milliseconds aliveCheckTick{100};
};

// The neighbours the received messages act on; a null one is skipped.
struct IDCCommunicatorServices {
    VeloquinMainController* connectionController = nullptr;
    VQMirroringWindowServices* mirroringWindow = nullptr;
    VQMainWindowServices* mainWindow = nullptr;
};

class IDCCommunicator : public ZROperator,
                        public IDCRequestorDelegate,
                        public IDCEventSenderDelegate,
                        public IDCReceiverDelegate {
    Q_OBJECT
public:
    IDCCommunicator(ConnectionInfo::Ptr connectionInfo, std::shared_ptr<const IDCSessionCrypto> crypto,
                    const IDCCommunicatorServices& services, const IDCCommunicatorSettings& settings = {});
    ~IDCCommunicator() override;

    // The phone's connections served at once; more wait, unaccepted, until
    // one of these ends (each reads one packet or times out).
    static constexpr std::size_t MostReceivers = 64;

    QString className() const override { return QStringLiteral("IDCCommunicator"); }
    IDCCommunicatorDelegate* delegate() const { return m_delegate; }
    void setDelegate(IDCCommunicatorDelegate* delegate) { m_delegate = delegate; }

    // Values others read.
    QSizeF resolution() const { return m_resolution; }
    bool isEnableKeyEvent() const { return m_isEnableKeyEvent; }
    void setIsEnableKeyEvent(bool enable) { m_isEnableKeyEvent = enable; }
    bool isDeviceSupportTransferFolder() const { return m_isDeviceSupportTransferFolder; }
    bool isDowloadWithdDragDrop() const { return m_fileLists.isDowloadWithdDragDrop(); }
    int numberFiles() const { return m_fileLists.numberFiles(); }
    // The phone's IDC server, known after the connect answer.
    const QString& postingHost() const { return m_postingHost; }
    quint16 postingPort() const { return m_postingPort; }
    std::size_t outgoingCount() const { return m_outgoing.size(); }

    // Sending: the tail or the head of the outgoing list.
    void postMessage(std::shared_ptr<IDCMessage> message);
    void postMessageInHighPriority(std::shared_ptr<IDCMessage> message);

    void sendScreenShareMessage();
    // The display size (height, width) the screen-share request asks for:
    // over Wi-Fi by the user's "PositionSlider", over USB always the largest.
    static std::pair<QString, QString> screenShareDisplaySize(bool overUSB);
    void checkDeviceSupportTransferFolder();
    void checkSupportCallForward();
    void deviceScreenOn();
    void sendStateChange(const QString& state);
    void sendKeyDown(int scanCode);
    void sendKeyUp(int scanCode);
    void sendMouseRightButtonDown();
    void sendMouseRightButtonUp();
    void sendMouseMiddleButtonDown();
    void sendMouseMiddleButtonUp();
    // A wheel event type name of the mouse event table and a phone-pixel position.
    void sendWheelEvent(const QString& eventType, int x, int y);
    void requestActionShowHideQuickPanel();
    void sendLockKeyStateMessageWithNumLock(const QString& numLock, const QString& capsLock, const QString& scrollLock);
    void sendDeviceRotateEventMessage(int degree);
    void sendRemoveBlackScreenRequest(const QString& parameter);
    void sendIDCToOpenApp(const QString& appName);
    void sendScreenCaptureEnd();
    void sendDragDropMessage();
    void sendOpenFileTransferBrowserActionMessage();
    void sendOpenFileTransferHistoryMessage();
    void sendFileShareFinishMessageWithInfo(const QString& info);
    void postRequestUrl();
    void postAliveCheckMessage();
    void sendDisconnect();

    // Transports.
    void idcRequestorDidReceiveResponse(IDCRequestor* requestor, const std::shared_ptr<IDCMessage>& response) override;
    void idcEventSenderDidFinish(IDCEventSender* sender) override;
    void idcReceiverDidReceiveMessage(IDCReceiver* receiver, const std::shared_ptr<IDCMessage>& message) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

signals:
    void resolutionChanged(QSizeF resolution);

protected:
    void exeStart() override;
    void exeStop() override;
    void exeGraceStop() override;

private:
    class GraceSenderParent;

    bool isUSB() const;
    void acceptConnections();
    void didReceiveConnectAnswer(const std::shared_ptr<IDCMessage>& response);
    // The phone's IDC server has an endpoint: the event queues post to it, or the channel ends.
    void postToEndpoint(const ServiceInfo& endpoint);
    void postQueuedMessageIfAvailable();
    void startAliveCheck();
    void stopAliveCheck();
    void dispatch(const std::shared_ptr<IDCMessage>& message);
    void dispatchFileList(const IDCFileListShareMessage& message);
    void didChangeSourceState(const QString& state);
    void openSharedUrl(const QString& address);
    int mouseButtonKeyCode(const char* settingKey) const;
    bool fullScreenButtonsHidden() const;
    std::shared_ptr<IDCEventSender> makeSender(std::shared_ptr<IDCMessage> message, const QString& host, quint16 port);
    void graceSenderDidEnd(IDCEventSender* sender, const platform::ErrorPtr& error);

    ConnectionInfo::Ptr m_connectionInfo;
    std::shared_ptr<const IDCSessionCrypto> m_crypto;
    IDCCommunicatorServices m_services;
    IDCCommunicatorSettings m_settings;
    IDCCommunicatorDelegate* m_delegate = nullptr;

    QPointer<QTcpServer> m_listener;
    std::shared_ptr<IDCRequestor> m_connectRequestor;
    QString m_postingHost;
    quint16 m_postingPort = 0;
    // Counts starts, so an endpoint answered for an earlier start is not used.
    std::uint64_t m_startGeneration = 0;
    std::deque<std::shared_ptr<IDCMessage>> m_outgoing;
    ZROperator* m_inFlight = nullptr;
    std::size_t m_receivers = 0; // of the phone's connections, being served
    std::shared_ptr<IDCAsyncSingleEventQueue> m_keyboardQueue;
    std::shared_ptr<IDCAsyncConstantSizeEventQueue> m_mouseQueue;

    // One start's alive check: what its thread waits on and what stops it.
    struct AliveCheck {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopped = false;
    };
    std::shared_ptr<AliveCheck> m_aliveCheck;
    std::thread m_aliveThread;

    QSizeF m_resolution;
    bool m_isEnableKeyEvent = true;
    bool m_isDeviceSupportTransferFolder = false;
    IDCFileListAssembly m_fileLists;

    bool m_graceStarted = false;
    std::unique_ptr<GraceSenderParent> m_graceParent;
    std::shared_ptr<IDCEventSender> m_graceStateSender;
    std::shared_ptr<IDCEventSender> m_disconnectSender;
};
