// Life cycle of the sharing communicator: connections, key exchange or USB
// confirmation, the start check, heartbeat, record protection and stop.
#include "KMS/KMSCommunicator.h"

#include "KMS/KMSSharedPassword.h"
#include "SecurityHandler.h"
#include "common/ViewUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

#include <QTimer>
#include <QUdpSocket>

#include <cstdlib>

const QString KMSCommunicatorErrorDomain = QStringLiteral("KMSCommunicatorErrorDomain");

namespace {

constexpr const char* kTag = "KMS";

// Frees a buffer the security handler allocated.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using HandlerBuffer = std::unique_ptr<char, FreeDeleter>;

// length is read after the call that fills it: it is taken by reference.
QByteArray takeBuffer(char* data, const int& length)
{
    HandlerBuffer owned(data);
    return data && length > 0 ? QByteArray(data, length) : QByteArray();
}

} // namespace

KMSCommunicator::KMSCommunicator(ConnectionInfo::Ptr connectionInfo)
    : m_connectionInfo(std::move(connectionInfo))
    , m_isWifi(m_connectionInfo && m_connectionInfo->connectionType() == VeloquinConnectionTypeWifi)
    , m_securityHandler(std::make_unique<SecurityHandler>())
{
    m_securityHandler->initialize(false);
    m_environment.macAddressForLocalHost = &KMSSharedPassword::macAddressTextForLocalHost;
}

KMSCommunicator::~KMSCommunicator()
{
    stop();
    if (m_observingNotifications)
        platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<KMSSocketOperator> KMSCommunicator::fileSocketOperator() const
{
    std::lock_guard<std::mutex> lock(m_operatorsMutex);
    return m_fileSocketOperator;
}

void KMSCommunicator::exeStart()
{
    m_didReceiveConfirmConnected = false;
    const std::uint64_t generation = ++m_startGeneration;
    if (m_isWifi) {
        const QString host = m_connectionInfo->peerIpAddress();
        startWithEndpoints({host, m_environment.mainPort}, {host, m_environment.filePort});
        return;
    }
    // The forwards of both phone ports were opened by the main channel in
    // advance; the library's worker answers for them in the order asked.
    auto main = std::make_shared<ServiceInfo>();
    m_connectionInfo->connectionInfoForPort(m_environment.mainPort, this,
                                            [main](const ServiceInfo& endpoint) { *main = endpoint; });
    m_connectionInfo->connectionInfoForPort(m_environment.filePort, this,
                                            [this, main, generation](const ServiceInfo& file) {
                                                if (m_startGeneration == generation
                                                    && state() == ZROperatorStateSettingUp)
                                                    startWithEndpoints(*main, file);
                                            });
}

void KMSCommunicator::startWithEndpoints(const ServiceInfo& main, const ServiceInfo& file)
{
    const QString mainHost = main.ipAddress;
    const QString fileHost = file.ipAddress;
    const int mainPort = main.port;
    const int filePort = file.port;
    if (mainHost.isEmpty() || fileHost.isEmpty() || mainPort <= 0 || mainPort > 0xFFFF || filePort <= 0 ||
        filePort > 0xFFFF) {
        stopWithError(platform::makeError(KMSCommunicatorErrorDomain, 2,
                                          QStringLiteral("The sharing channel has no endpoint on the phone.")));
        return;
    }

    auto mainOperator = std::make_shared<KMSTcpSocketOperator>(mainHost, mainPort);
    mainOperator->setShouldNotFail(true);
    mainOperator->setDelegate(this);
    auto fileOperator = std::make_shared<KMSFileSocketOperator>(fileHost, filePort);
    fileOperator->setShouldNotFail(true);
    fileOperator->setDelegate(this);
    {
        std::lock_guard<std::mutex> lock(m_operatorsMutex);
        m_mainSocketOperator = mainOperator;
        m_fileSocketOperator = fileOperator;
    }
    startChildOperator(mainOperator);
    startChildOperator(fileOperator);

    if (m_isWifi) {
        delete m_udpSocket;
        m_udpSocket = new QUdpSocket(this);
        // Only a default destination: a failure to set it is not fatal, sends then fail one by one.
        m_udpSocket->connectToHost(mainHost, quint16(m_environment.udpPort), QIODevice::WriteOnly);
    }

    {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        m_securityHandler->reset(false);
    }
    m_commonDataRequestId = 1;
    m_mouseQueue = std::make_unique<ZRFifoQueue<KMSMouseMessage>>();
    m_sendingMouseMessagesCount = 0;
    ViewUtil::OnConnectionWorking(false);
    observeKeyNotifications();
}

void KMSCommunicator::childOperatorDidStart(ZROperator* child)
{
    if (!platform::RunLoop::isMainThread()) {
        // The file connection's connect event: checked on the main thread, in order with its other events.
        handOnMain([](KMSCommunicator& self) { self.checkAndSetToStart(); });
        return;
    }
    if (child == m_mainSocketOperator.get()) {
        delete m_heartBeatTimer;
        m_heartBeatTimer = new QTimer(this);
        m_heartBeatTimer->setInterval(int(m_environment.heartBeatInterval * 1000));
        connect(m_heartBeatTimer, &QTimer::timeout, this, [this] { postHeartBeatMessage(); });
        m_heartBeatTimer->start();
        if (m_isWifi)
            postSecurityHelloMessage();
        else
            postConfirmConnectedMessage();
        return;
    }
    // The file connection, or a buffer sender or receiver.
    if (auto* receiver = dynamic_cast<ZRInMemoryBufferReceiver*>(child)) {
        for (Path path : {Path::Request, Path::Response, Path::Clipboard}) {
            if (incoming(path).receiver.get() == receiver)
                replayIncomingEvents(path);
        }
    }
    checkAndSetToStart();
}

void KMSCommunicator::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    // Writes in flight on a connection that ended quietly never complete: their mouse slots are free again.
    if (!m_isWifi && child == m_mainSocketOperator.get())
        m_sendingMouseMessagesCount = 0;
    ZROperator::childOperatorDidStopWithError(child, error);
}

void KMSCommunicator::handOnMain(std::function<void(KMSCommunicator&)> fn)
{
    const std::weak_ptr<ZROperator> weak = weak_from_this();
    platform::RunLoop::performOnMain([weak, fn = std::move(fn)] {
        if (const auto self = weak.lock())
            fn(static_cast<KMSCommunicator&>(*self));
    });
}

void KMSCommunicator::postSecurityHelloMessage()
{
    const QString macAddress = m_mainSocketOperator ? m_environment.macAddressForLocalHost(m_mainSocketOperator->localHost())
                                                    : QString();
    const std::optional<QString> password =
        KMSSharedPassword::passwordFromMacAddress(macAddress, KMSSharedPassword::positions());
    QByteArray packet;
    if (password) {
        const QByteArray text = password->toLatin1();
        int length = 0;
        std::lock_guard<std::mutex> lock(m_securityMutex);
        packet = takeBuffer(m_securityHandler->createHelloPacket(text.constData(), int(text.size()), length), length);
    } else {
        VQ_LOG_ERROR(kTag) << "No shared password: the local interface has no usable MAC address";
    }
    if (packet.isEmpty())
        VQ_LOG_ERROR(kTag) << "The security hello could not be built";
    auto message = std::make_shared<KMSSecurityKeyExchangeMessage>();
    message->setSecurityKey(packet);
    postMessageAnyway(message);
}

void KMSCommunicator::postConfirmConnectedMessage() { postMessageAnyway(std::make_shared<KMSConfirmConnectedMessage>()); }

void KMSCommunicator::processKeyExchangeMessage(const KMSSecurityKeyExchangeMessage& message)
{
    // After the start the exchange is over: a late packet changes nothing.
    if (state() != ZROperatorStateSettingUp)
        return;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        result = m_securityHandler->parseSecurityPacket(message.securityKey().constData(),
                                                        int(message.securityKey().size()));
    }
    switch (result) {
    case SecurityHandler::Refused:
        VQ_LOG_ERROR(kTag) << className() << ": Parsing security packet failed";
        stopWithError(platform::makeError(KMSCommunicatorErrorDomain, 1,
                                          QStringLiteral("The phone's key exchange packet was refused.")));
        return;
    case SecurityHandler::SendAck: {
        QByteArray packet;
        {
            int length = 0;
            std::lock_guard<std::mutex> lock(m_securityMutex);
            packet = takeBuffer(m_securityHandler->createAckPacket(length), length);
        }
        auto ack = std::make_shared<KMSSecurityKeyExchangeMessage>();
        ack->setSecurityKey(packet);
        postMessageAnyway(ack);
        break;
    }
    case SecurityHandler::SendHello: postSecurityHelloMessage(); break;
    default: break;
    }
    checkAndSetToStart();
}

void KMSCommunicator::checkAndSetToStart()
{
    if (state() != ZROperatorStateSettingUp || !m_mainSocketOperator ||
        m_mainSocketOperator->state() != ZROperatorStateStarted)
        return;
    if (m_isWifi) {
        const auto file = fileSocketOperator();
        if (!file || file->state() != ZROperatorStateStarted)
            return;
        std::lock_guard<std::mutex> lock(m_securityMutex);
        if (!m_securityHandler->isKeyExchanged())
            return;
    } else if (!m_didReceiveConfirmConnected) {
        return;
    }
    didStart();
}

void KMSCommunicator::postHeartBeatMessage() { postMessage(std::make_shared<KMSHeartBeatMessage>()); }

KMSMessage::Ptr KMSCommunicator::encryptMessage(const KMSMessage::Ptr& message)
{
    const QByteArray plain = message->data();
    QByteArray record;
    {
        int length = 0;
        std::lock_guard<std::mutex> lock(m_securityMutex);
        record = takeBuffer(m_securityHandler->encryptData(plain.constData(), int(plain.size()), length), length);
    }
    if (record.isEmpty())
        return nullptr;
    auto wrapper = std::make_shared<KMSEncryptedMessage>();
    wrapper->setEncryptedData(record);
    return wrapper;
}

KMSMessage::Ptr KMSCommunicator::decryptMessage(const KMSEncryptedMessage& message)
{
    QByteArray plain;
    {
        int length = 0;
        std::lock_guard<std::mutex> lock(m_securityMutex);
        plain = takeBuffer(m_securityHandler->decryptData(message.encryptedData().constData(),
                                                          int(message.encryptedData().size()), length),
                           length);
    }
    if (plain.isEmpty()) {
        VQ_LOG_WARN(kTag) << "Dropped a protected message that does not open";
        return nullptr;
    }
    const KMSMessage::Ptr inner = KMSMessage::kmsMessageWithData(plain);
    // Only the kind of what was protected is logged, never its content.
    if (inner && inner->shouldLogMessage())
        VQ_LOG_DEBUG(kTag) << "KMS Decrypted message: " << inner->className();
    return inner;
}

void KMSCommunicator::exeStop()
{
    for (OutgoingPath* out : {&m_requestsOut, &m_responsesOut, &m_clipboardOut}) {
        if (out->sender)
            out->sender->setDelegate(nullptr);
        out->sender.reset();
        out->toSend.clear();
    }
    for (IncomingPath* in : {&m_requestsIn, &m_responsesIn, &m_clipboardIn}) {
        if (in->receiver)
            in->receiver->setDelegate(nullptr);
        *in = IncomingPath();
    }
    {
        std::lock_guard<std::mutex> lock(m_operatorsMutex);
        if (m_mainSocketOperator)
            m_mainSocketOperator->setDelegate(nullptr);
        if (m_fileSocketOperator)
            m_fileSocketOperator->setDelegate(nullptr);
        m_mainSocketOperator.reset();
        m_fileSocketOperator.reset();
    }
    delete m_udpSocket;
    delete m_heartBeatTimer;
    m_mouseQueue.reset();
    if (m_observingNotifications) {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        m_observingNotifications = false;
    }
}
