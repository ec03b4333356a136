// The UIBC channel's connection, its two queues and the zoom pacing.
#include "UIBC/UIBCCommunicator.h"

#include "common/ViewUtil.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/QtLog.h"

#include <QTcpSocket>

namespace {

constexpr const char* kTag = "UIBC";
constexpr int kSocketBufferSize = 524288;

} // namespace

const QString UIBCCommunicatorErrorDomain = QStringLiteral("UIBCCommunicatorErrorDomain");

UIBCCommunicator::UIBCCommunicator(ConnectionInfo::Ptr connectionInfo, int port, PSSInputTiming timing)
    : m_connectionInfo(std::move(connectionInfo))
    , m_port(port)
    , m_timing(timing)
    // Input posted before the connection is up waits here.
    , m_queue(std::make_unique<ZRFifoQueue<UIBCMessage>>())
    , m_actionZoomQueue(std::make_unique<ZRFifoQueue<UIBCMessage>>())
{
    m_zoomTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_zoomTimer, &QTimer::timeout, this, &UIBCCommunicator::postPendingZoomMessages);
}

UIBCCommunicator::~UIBCCommunicator()
{
    releaseSocket();
}

void UIBCCommunicator::exeStart()
{
    m_unwrittenPackets.clear();
    m_writtenOfFirstPacket = 0;
    m_sendingMessagesCount = 0;
    ViewUtil::OnConnectionWorking(false);
    m_zoomTimer.start(int(m_timing.zoomInterval * 1000));
    const std::uint64_t generation = ++m_startGeneration;
    m_connectionInfo->connectionInfoForPort(m_port, this, [this, generation](const ServiceInfo& endpoint) {
        if (generation == m_startGeneration && state() == ZROperatorStateSettingUp)
            connectToEndpoint(endpoint);
    });
}

void UIBCCommunicator::connectToEndpoint(const ServiceInfo& endpoint)
{
    if (endpoint.ipAddress.isEmpty() || endpoint.port <= 0 || endpoint.port > 0xFFFF) {
        stopWithError(platform::makeError(UIBCCommunicatorErrorDomain, long(QAbstractSocket::HostNotFoundError),
                                          QStringLiteral("No endpoint for UIBC port %1").arg(m_port)));
        return;
    }
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &UIBCCommunicator::socketDidConnect);
    connect(socket, &QTcpSocket::bytesWritten, this, &UIBCCommunicator::socketDidWrite);
    // Nothing the phone sends is interpreted.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QTcpSocket::disconnected, this, &UIBCCommunicator::socketDidDisconnect);
    connect(socket, &QTcpSocket::errorOccurred, this, &UIBCCommunicator::socketDidDisconnect);
    socket->connectToHost(endpoint.ipAddress, quint16(endpoint.port));
}

void UIBCCommunicator::exeStop()
{
    releaseSocket();
    m_queue.reset();
    // A zoom gesture cut short ends here: its last touch will never be written.
    const bool zoomCut = m_actionZoomQueue && m_actionZoomQueue->count() > 0;
    m_actionZoomQueue.reset();
    m_zoomTimer.stop();
    if (zoomCut && m_zoomDidEnd)
        m_zoomDidEnd();
}

void UIBCCommunicator::releaseSocket()
{
    if (QTcpSocket* socket = m_socket.data()) {
        socket->disconnect(this);
        socket->abort();
        // The channel may be released from inside the socket's own signal:
        // the socket must not go down with it.
        socket->setParent(nullptr);
        socket->deleteLater();
    }
    m_socket.clear();
}

void UIBCCommunicator::socketDidConnect()
{
    VQ_LOG_INFO(kTag) << "socket:" << m_socket.data() << " didConnectToHost:" << m_socket->peerAddress().toString()
                      << " port:" << m_socket->peerPort();
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBufferSize);
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketBufferSize);
    didStart();
    // Input posted while connecting leaves now, one packet per completed write.
    postPendingMessages();
}

void UIBCCommunicator::socketDidDisconnect()
{
    QTcpSocket* socket = m_socket.data();
    VQ_LOG_WARN(kTag) << "socketDidDisconnect:" << socket << " withError:"
                      << (socket ? socket->errorString() : QStringLiteral("none"));
    if (!socket || (state() != ZROperatorStateSettingUp && state() != ZROperatorStateStarted))
        return;
    const platform::ErrorPtr error
        = platform::makeError(UIBCCommunicatorErrorDomain, long(socket->error()), socket->errorString());
    releaseSocket();
    stopWithError(error);
}

void UIBCCommunicator::socketDidWrite(qint64 bytes)
{
    m_writtenOfFirstPacket += bytes;
    while (!m_unwrittenPackets.empty() && m_writtenOfFirstPacket >= m_unwrittenPackets.front()) {
        m_writtenOfFirstPacket -= m_unwrittenPackets.front();
        m_unwrittenPackets.pop_front();
        --m_sendingMessagesCount;
        postPendingMessages();
    }
}

void UIBCCommunicator::postMessage(const UIBCMessage::Ptr& message)
{
    if (!m_queue) {
        VQ_LOG_DEBUG(kTag) << "Not running; input dropped";
        return;
    }
    m_queue->enqueue(message);
    postPendingMessages();
}

void UIBCCommunicator::postMessageZoom(const UIBCMessage::Ptr& message)
{
    if (m_actionZoomQueue)
        m_actionZoomQueue->enqueue(message);
}

// One packet per pass: every post and every completed write runs one.
void UIBCCommunicator::postPendingMessages()
{
    if (state() != ZROperatorStateStarted || !m_queue)
        return;
    const UIBCMessage::Ptr message = m_queue->dequeue();
    if (!message)
        return;
    if (dynamic_cast<const UIBCMouseMessage*>(message.get()))
        VQ_LOG_DEBUG(kTag) << "UIBC WRITE: " << message->description() << ' ' << m_queue->count();
    write(message);
}

void UIBCCommunicator::postPendingZoomMessages()
{
    if (state() != ZROperatorStateStarted || !m_actionZoomQueue)
        return;
    const UIBCMessage::Ptr message = m_actionZoomQueue->dequeue();
    if (!message)
        return;
    VQ_LOG_DEBUG(kTag) << "UIBC WRITE: " << message->description();
    write(message);
    if (dynamic_cast<const UIBCMouseUpMessage*>(message.get()) && m_zoomDidEnd)
        m_zoomDidEnd();
}

void UIBCCommunicator::write(const UIBCMessage::Ptr& message)
{
    const QByteArray packet = message->data();
    ++m_sendingMessagesCount;
    VQ_LOG_DEBUG(kTag) << "count++ " << m_sendingMessagesCount;
    m_unwrittenPackets.push_back(packet.size());
    m_socket->write(packet);
}

template <typename Key> void UIBCCommunicator::postKey(void (UIBCKeyMessage::*preset)())
{
    auto message = std::make_shared<Key>();
    (message.get()->*preset)();
    postMessage(message);
}

void UIBCCommunicator::sendMouseDownInX(int x, int y) { postMessage(std::make_shared<UIBCMouseDownMessage>(x, y)); }
void UIBCCommunicator::sendMouseUpInX(int x, int y) { postMessage(std::make_shared<UIBCMouseUpMessage>(x, y)); }
void UIBCCommunicator::sendMouseMoveToX(int x, int y) { postMessage(std::make_shared<UIBCMouseMoveMessage>(x, y)); }
void UIBCCommunicator::sendMenuButtonDown() { postKey<UIBCKeyDownMessage>(&UIBCKeyMessage::setAsMenuKey); }
void UIBCCommunicator::sendMenuButtonUp() { postKey<UIBCKeyUpMessage>(&UIBCKeyMessage::setAsMenuKey); }
void UIBCCommunicator::sendHomeButtonDown() { postKey<UIBCKeyDownMessage>(&UIBCKeyMessage::setAsHomeKey); }
void UIBCCommunicator::sendHomeButtonUp() { postKey<UIBCKeyUpMessage>(&UIBCKeyMessage::setAsHomeKey); }
void UIBCCommunicator::sendBackButtonDown() { postKey<UIBCKeyDownMessage>(&UIBCKeyMessage::setAsBackKey); }
void UIBCCommunicator::sendBackButtonUp() { postKey<UIBCKeyUpMessage>(&UIBCKeyMessage::setAsBackKey); }
void UIBCCommunicator::sendAppSwitchButtonUp() { postKey<UIBCKeyUpMessage>(&UIBCKeyMessage::setAsAppSwitchKey); }

void UIBCCommunicator::sendMouseDownPendingZoomInX(int x, int y)
{
    postMessageZoom(std::make_shared<UIBCMouseDownMessage>(x, y));
}

void UIBCCommunicator::sendDoubleMouseDownPendingZoomInX0(int x0, int y0, int x1, int y1)
{
    postMessageZoom(std::make_shared<UIBCDoubleMouseDownMessage>(x0, y0, x1, y1));
}

void UIBCCommunicator::sendDoubleMouseMovePendingZoomInX0(int x0, int y0, int x1, int y1)
{
    postMessageZoom(std::make_shared<UIBCDoubleMouseMoveMessage>(x0, y0, x1, y1));
}

void UIBCCommunicator::sendDoubleMouseUpPendingZoomInX0(int x0, int y0, int x1, int y1)
{
    postMessageZoom(std::make_shared<UIBCDoubleMouseUpMessage>(x0, y0, x1, y1));
}

void UIBCCommunicator::sendMouseUpPendingZoomInX(int x, int y)
{
    postMessageZoom(std::make_shared<UIBCMouseUpMessage>(x, y));
}
