// The IDC communicator's life cycle: listening, the connect request and its
// answer, the outgoing list, the alive-check thread and the graceful stop.
#include "PSSSession/IDCCommunicator.h"

#include "IDC/IDCLinkMessages.h"
#include "IDC/IDCMessage.h"
#include "IDC/IDCScreenMessages.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "common/ZRSystemInfo.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"

#include <QTcpSocket>

#include <pthread.h>

namespace {
constexpr const char* kTag = "IDCCommunicator";
const QString kFolderTransfer = QStringLiteral("FOLDER_TRANSFER");
} // namespace

// Hears the end of the graceful stop's own senders, which are no children:
// the operator tree would otherwise take their end for the end of the stop.
class IDCCommunicator::GraceSenderParent : public ZROperatorParent {
public:
    explicit GraceSenderParent(IDCCommunicator& owner) : m_owner(owner) {}
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override
    {
        m_owner.graceSenderDidEnd(static_cast<IDCEventSender*>(child), error);
    }

private:
    IDCCommunicator& m_owner;
};

IDCCommunicator::IDCCommunicator(ConnectionInfo::Ptr connectionInfo, std::shared_ptr<const IDCSessionCrypto> crypto,
                                 const IDCCommunicatorServices& services, const IDCCommunicatorSettings& settings)
    : m_connectionInfo(std::move(connectionInfo))
    , m_crypto(std::move(crypto))
    , m_services(services)
    , m_settings(settings)
    , m_graceParent(std::make_unique<GraceSenderParent>(*this))
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, PSSSessionNotification::ScreenCaptureEnd, [this](const platform::Notification&) { sendScreenCaptureEnd(); });
}

IDCCommunicator::~IDCCommunicator()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    stop();
    stopAliveCheck();
    for (const auto& sender : {m_graceStateSender, m_disconnectSender}) {
        if (sender) {
            sender->setParentOperator(nullptr);
            sender->stop();
        }
    }
}

bool IDCCommunicator::isUSB() const
{
    return m_connectionInfo && m_connectionInfo->connectionType() == VeloquinConnectionTypeUSB;
}

void IDCCommunicator::exeStart()
{
    ++m_startGeneration;
    m_outgoing.clear();
    m_inFlight = nullptr;
    m_graceStarted = false;

    m_listener = new QTcpServer(this);
    connect(m_listener, &QTcpServer::newConnection, this, [this] { acceptConnections(); });
    if (!m_listener->listen(m_settings.listenAddress, m_settings.ports.idcListen)) {
        const platform::ErrorPtr error = platform::makeError(IDCSocketErrorDomain, long(m_listener->serverError()),
                                                             m_listener->errorString());
        VQ_LOG_ERROR(kTag) << "Cannot listen on " << m_settings.ports.idcListen << ": " << error->description;
        stopWithError(error);
        return;
    }

    auto request = std::make_shared<IDCVeloquinConnectMessage>();
    // The port actually bound, so that a test's free port (0) reaches the phone too.
    request->setServerPort(int(m_listener->serverPort()));
    request->setType(QStringLiteral("PC"));
    request->setNet(isUSB() ? QStringLiteral("USB") : QStringLiteral("WIRELESS"));
    // The phone takes the desktop's address from this field.
    request->setWifiMacAddress(m_connectionInfo->ourIpAddress());
    request->setName(ZRSystemInfo::hostName());

    // Over USB the main channel's forward of the connect-request port answers on the local address.
    const bool overWifi = m_connectionInfo->connectionType() == VeloquinConnectionTypeWifi;
    const QString host = overWifi ? m_connectionInfo->peerIpAddress() : m_connectionInfo->ourIpAddress();
    m_connectRequestor = std::make_shared<IDCRequestor>(request, host, m_settings.ports.idcConnectRequest, m_crypto);
    m_connectRequestor->setDelegate(this);
    m_connectRequestor->setExchangeTimeout(m_settings.exchangeTimeout);
    m_connectRequestor->setShouldNotFail(true);
    startChildOperator(m_connectRequestor);
}

void IDCCommunicator::acceptConnections()
{
    // Past the bound the rest wait in the listener and the system's backlog.
    while (m_receivers < MostReceivers) {
        QTcpSocket* socket = m_listener ? m_listener->nextPendingConnection() : nullptr;
        if (!socket)
            break;
        if (state() != ZROperatorStateSettingUp && state() != ZROperatorStateStarted) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto receiver = std::make_shared<IDCReceiver>(socket, m_crypto);
        receiver->setDelegate(this);
        receiver->setExchangeTimeout(m_settings.exchangeTimeout);
        ++m_receivers;
        startChildOperator(receiver);
    }
}

void IDCCommunicator::idcRequestorDidReceiveResponse(IDCRequestor* requestor, const std::shared_ptr<IDCMessage>& response)
{
    if (m_connectRequestor && requestor == m_connectRequestor.get())
        didReceiveConnectAnswer(response);
}

void IDCCommunicator::didReceiveConnectAnswer(const std::shared_ptr<IDCMessage>& response)
{
    const auto answer = std::dynamic_pointer_cast<IDCVeloquinConnectMessage>(response);
    if (!answer) {
        VQ_LOG_WARN(kTag) << "The connect request was answered with " << response->classInfo().name;
        return;
    }
    m_resolution = answer->resolution().toSizeF();
    emit resolutionChanged(m_resolution);
    if (isUSB())
        m_connectionInfo->setPeerMacAddress(answer->wifiMacAddress());

    const std::uint64_t generation = m_startGeneration;
    m_connectionInfo->connectionInfoForPort(answer->serverPort().toInt(), this,
                                            [this, generation](const ServiceInfo& endpoint) {
                                                if (generation == m_startGeneration
                                                    && state() == ZROperatorStateSettingUp)
                                                    postToEndpoint(endpoint);
                                            });
}

void IDCCommunicator::postToEndpoint(const ServiceInfo& endpoint)
{
    if (endpoint.ipAddress.isEmpty() || endpoint.port <= 0 || endpoint.port > 65535) {
        VQ_LOG_ERROR(kTag) << "No endpoint for the phone's IDC server " << endpoint.description();
        stopWithError(platform::makeError(IDCSocketErrorDomain, long(QAbstractSocket::HostNotFoundError),
                                          QStringLiteral("The phone's IDC server cannot be reached.")));
        return;
    }
    m_postingHost = endpoint.ipAddress;
    m_postingPort = quint16(endpoint.port);

    m_keyboardQueue = std::make_shared<IDCAsyncSingleEventQueue>(m_postingHost, m_postingPort, m_crypto);
    m_keyboardQueue->setExchangeTimeout(m_settings.exchangeTimeout);
    m_mouseQueue = std::make_shared<IDCAsyncConstantSizeEventQueue>(m_postingHost, m_postingPort, m_crypto);
    m_mouseQueue->setExchangeTimeout(m_settings.exchangeTimeout);
    startChildOperator(m_keyboardQueue);
    startChildOperator(m_mouseQueue);

    startAliveCheck();
    didStart();
    postQueuedMessageIfAvailable();
}

// ---- Outgoing list

void IDCCommunicator::postMessage(std::shared_ptr<IDCMessage> message)
{
    m_outgoing.push_back(std::move(message));
    postQueuedMessageIfAvailable();
}

void IDCCommunicator::postMessageInHighPriority(std::shared_ptr<IDCMessage> message)
{
    m_outgoing.push_front(std::move(message));
    postQueuedMessageIfAvailable();
}

std::shared_ptr<IDCEventSender> IDCCommunicator::makeSender(std::shared_ptr<IDCMessage> message, const QString& host,
                                                            quint16 port)
{
    auto sender = std::make_shared<IDCEventSender>(std::move(message), host, port, m_crypto);
    sender->setDelegate(this);
    sender->setExchangeTimeout(m_settings.exchangeTimeout);
    return sender;
}

void IDCCommunicator::postQueuedMessageIfAvailable()
{
    if (state() != ZROperatorStateStarted || m_inFlight || m_outgoing.empty())
        return;
    std::shared_ptr<IDCMessage> message = std::move(m_outgoing.front());
    m_outgoing.pop_front();

    ZROperator::Ptr transport;
    if (message->commandType() != IDCCommandTypeEvent && message->subCommand() != kFolderTransfer) {
        auto requestor = std::make_shared<IDCRequestor>(std::move(message), m_postingHost, m_postingPort, m_crypto);
        requestor->setDelegate(this);
        requestor->setExchangeTimeout(m_settings.exchangeTimeout);
        transport = requestor;
    } else {
        transport = makeSender(std::move(message), m_postingHost, m_postingPort);
    }
    m_inFlight = transport.get();
    startChildOperator(transport);
}

void IDCCommunicator::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    const ZROperator::Ptr keepAlive = child->weak_from_this().lock();
    ZROperator::childOperatorDidStopWithError(child, error);
    if (m_connectRequestor && child == m_connectRequestor.get()) {
        if (error)
            VQ_LOG_ERROR(kTag) << "The connect request failed: " << error->description;
        m_connectRequestor.reset();
        return;
    }
    if (child == m_inFlight) {
        m_inFlight = nullptr;
        if (error) {
            if (auto* sender = dynamic_cast<IDCEventSender*>(child)) {
                VQ_LOG_WARN(kTag) << "Failed to send IDC Message " << sender->eventMessage()->classInfo().name
                                  << " due to an error " << error->toString();
            } else if (auto* requestor = dynamic_cast<IDCRequestor*>(child)) {
                VQ_LOG_WARN(kTag) << "Failed to request IDC Message " << requestor->requestMessage()->classInfo().name
                                  << " due to an error " << error->toString();
            }
        }
        postQueuedMessageIfAvailable();
        return;
    }
    if (dynamic_cast<IDCReceiver*>(child)) {
        if (error)
            VQ_LOG_WARN(kTag) << "Failed to service IDC incoming connection due to an error " << error->toString();
        // A connection waiting behind the bound is taken once this one is gone.
        if (m_receivers-- == MostReceivers)
            QMetaObject::invokeMethod(this, [this] { acceptConnections(); }, Qt::QueuedConnection);
    }
}

// ---- Alive check

void IDCCommunicator::startAliveCheck()
{
    stopAliveCheck();
    auto check = std::make_shared<AliveCheck>();
    m_aliveCheck = check;
    const std::weak_ptr<ZROperator> weak = weak_from_this();
    const int ticks = m_settings.aliveCheckTicks;
    const auto tick = m_settings.aliveCheckTick;
    m_aliveThread = std::thread([check, weak, ticks, tick] {
        pthread_setname_np(pthread_self(), "IDCAlive");
        // Waits on the check's condition variable, so a stop ends the wait at once.
        const auto stopped = [&check](std::chrono::milliseconds interval) {
            std::unique_lock lock(check->mutex);
            return check->wake.wait_for(lock, interval, [&check] { return check->stopped; });
        };
        for (;;) {
            if (stopped(tick * ticks))
                return;
            VQ_LOG_DEBUG(kTag) << "{-ML-} Send Alive message(+)";
            platform::RunLoop::performOnMain([weak] {
                if (const auto self = weak.lock())
                    static_cast<IDCCommunicator*>(self.get())->postAliveCheckMessage();
            });
            VQ_LOG_DEBUG(kTag) << "{-ML-} Send Alive message(-)";
        }
    });
}

void IDCCommunicator::stopAliveCheck()
{
    if (const std::shared_ptr<AliveCheck> check = std::exchange(m_aliveCheck, nullptr)) {
        {
            std::lock_guard lock(check->mutex);
            check->stopped = true;
        }
        check->wake.notify_all();
    }
    if (m_aliveThread.joinable())
        m_aliveThread.join();
}

// ---- Stops

void IDCCommunicator::exeGraceStop()
{
    // The tree calls this again whenever the last child leaves; one farewell is enough.
    if (m_graceStarted)
        return;
    m_graceStarted = true;
    m_outgoing.clear();
    if (m_postingHost.isEmpty()) {
        exeStopWithError(nullptr);
        return;
    }
    auto message = std::make_shared<IDCSinkStateChangeMessage>();
    message->setState(IDCPSSStateSrcWork);
    m_graceStateSender = makeSender(message, m_postingHost, m_postingPort);
    m_graceStateSender->setParentOperator(m_graceParent.get());
    m_graceStateSender->start();
}

void IDCCommunicator::graceSenderDidEnd(IDCEventSender* sender, const platform::ErrorPtr& error)
{
    if (error) {
        VQ_LOG_WARN(kTag) << "Failed to send IDC Message " << sender->eventMessage()->classInfo().name
                          << " due to an error " << error->toString();
    }
    if (m_graceStateSender && sender == m_graceStateSender.get())
        platform::RunLoop::performAfter(this, "sendDisconnect", 0, [this] { sendDisconnect(); });
}

void IDCCommunicator::sendDisconnect()
{
    if (m_postingHost.isEmpty())
        return;
    auto message = std::make_shared<IDCVeloquinDisconnectMessage>();
    message->setStopReason(QStringLiteral("BY_PSS"));
    message->setName(ZRSystemInfo::hostName());
    message->setWifiMacAddress(m_connectionInfo->ourMacAddress());
    m_disconnectSender = makeSender(message, m_postingHost, m_postingPort);
    m_disconnectSender->setParentOperator(m_graceParent.get());
    m_disconnectSender->start();
}

void IDCCommunicator::idcEventSenderDidFinish(IDCEventSender* sender)
{
    if (m_disconnectSender && sender == m_disconnectSender.get() && state() == ZROperatorStateTearingDown)
        platform::RunLoop::performAfter(this, "disconnectWritten", 0, [this] { stop(); });
}

void IDCCommunicator::exeStop()
{
    platform::RunLoop::cancelPerforms(this);
    stopAliveCheck();
    m_outgoing.clear();
    m_inFlight = nullptr;
    m_keyboardQueue.reset();
    m_mouseQueue.reset();
    m_connectRequestor.reset();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
    }
    m_postingHost.clear();
    m_postingPort = 0;
}
