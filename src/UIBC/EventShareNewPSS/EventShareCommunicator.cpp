// The EventShare channel's connection, its queues, the wheel gate and the zoom pacing.
#include "UIBC/EventShareNewPSS/EventShareCommunicator.h"

#include "UIBC/EventShareNewPSS/EventShareFrame.h"
#include "common/ViewUtil.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/QtLog.h"

#include <QTcpSocket>

namespace {

constexpr const char* kTag = "EventShare";
constexpr int kSocketBufferSize = 524288;

// The phone's MotionEvent actions and KeyEvent codes.
enum : int {
    ActionDown = 0,
    ActionUp = 1,
    ActionMove = 2,
    ActionPointerDown = 5,
    ActionPointerUp = 6,
};
enum : int { KeyHome = 3, KeyBack = 4, KeyAppSwitch = 187 };
enum : int { MotionDown = 0, MotionUp = 1 };

} // namespace

const QString EventShareCommunicatorErrorDomain = QStringLiteral("EventShareCommunicatorErrorDomain");

EventShareCommunicator::EventShareCommunicator(ConnectionInfo::Ptr connectionInfo, PSSInputTiming timing,
                                               quint16 phonePort)
    : m_connectionInfo(std::move(connectionInfo))
    , m_timing(timing)
    , m_phonePort(phonePort)
{
    m_zoomTimer.setTimerType(Qt::PreciseTimer);
    m_wheelTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_zoomTimer, &QTimer::timeout, this, &EventShareCommunicator::postPendingZoomMessages);
    connect(&m_wheelTimer, &QTimer::timeout, this, &EventShareCommunicator::allowSendWheelMessage);
}

EventShareCommunicator::~EventShareCommunicator()
{
    releaseSocket();
}

void EventShareCommunicator::allowSendWheelMessage()
{
    m_isAllowSendEventWheelMessage = true;
}

void EventShareCommunicator::exeStart()
{
    m_sequenceNumber = 1;
    releaseSocket();
    m_currentAddr.clear();
    m_queue = std::make_unique<ZRFifoQueue<EventShareMessage>>();
    m_zoomQueue = std::make_unique<ZRFifoQueue<EventShareMessage>>();
    m_isAllowSendEventWheelMessage = false;
    ViewUtil::OnConnectionWorking(false);
    m_zoomTimer.start(int(m_timing.zoomInterval * 1000));
    m_wheelTimer.start(int(m_timing.wheelInterval * 1000));
    // Until the endpoint is known there is no socket, and messages are dropped
    // as before a connect.
    const std::uint64_t generation = ++m_startGeneration;
    m_connectionInfo->connectionInfoForPort(m_phonePort, this, [this, generation](const ServiceInfo& endpoint) {
        if (generation == m_startGeneration)
            connectToEndpoint(endpoint);
    });
}

void EventShareCommunicator::connectToEndpoint(const ServiceInfo& endpoint)
{
    auto* socket = new QTcpSocket(this);
    m_socket = socket;
    m_currentAddr = endpoint.ipAddress;
    m_currentPort = endpoint.port;
    if (m_currentAddr.isEmpty() || m_currentPort <= 0 || m_currentPort > 0xFFFF) {
        stopWithError(platform::makeError(EventShareCommunicatorErrorDomain, long(QAbstractSocket::HostNotFoundError),
                                          QStringLiteral("No endpoint for EventShare port %1").arg(m_phonePort)));
        return;
    }
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        VQ_LOG_INFO(kTag) << "socket:" << socket << " didConnectToHost:" << m_currentAddr << " port:" << m_currentPort;
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBufferSize);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketBufferSize);
    });
    // Nothing the phone sends is interpreted: read and let go, so the socket
    // keeps no growing buffer of it.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    // A lost connection leaves the channel in place; later messages are dropped at the write.
    connect(socket, &QTcpSocket::errorOccurred, this, [socket] {
        VQ_LOG_WARN(kTag) << "socketDidDisconnect:withError: Error " << socket->errorString();
    });
    socket->connectToHost(m_currentAddr, quint16(m_currentPort));
}

void EventShareCommunicator::exeStop()
{
    VQ_LOG_INFO(kTag) << "EventShare Communicator exeStop";
    ++m_startGeneration; // an endpoint still on its way finds nothing to start
    releaseSocket();
    m_queue.reset();
    // A zoom gesture cut short ends here: its last touch will never be written.
    const bool zoomCut = m_zoomQueue && m_zoomQueue->count() > 0;
    m_zoomQueue.reset();
    m_zoomTimer.stop();
    m_wheelTimer.stop();
    if (zoomCut && m_zoomDidEnd)
        m_zoomDidEnd();
}

void EventShareCommunicator::releaseSocket()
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

void EventShareCommunicator::postMessage(const EventShareMessage::Ptr& message)
{
    if (!m_queue)
        return;
    if (dynamic_cast<const EventShareScrollMessage*>(message.get()) && !m_isAllowSendEventWheelMessage) {
        VQ_LOG_DEBUG(kTag) << "Wheel Speed Too Fast!";
        postPendingMessage();
        return;
    }
    m_queue->enqueue(message);
    postPendingMessage();
}

void EventShareCommunicator::postMessageZoom(const EventShareMessage::Ptr& message)
{
    if (m_zoomQueue)
        m_zoomQueue->enqueue(message);
}

// Closing the wheel gate on every pass lets at most one wheel message through
// per wheel tick, and none right behind another message.
void EventShareCommunicator::postPendingMessage()
{
    m_isAllowSendEventWheelMessage = false;
    if (const EventShareMessage::Ptr message = m_queue ? m_queue->dequeue() : nullptr)
        write(message);
}

void EventShareCommunicator::postPendingZoomMessages()
{
    const EventShareMessage::Ptr message = m_zoomQueue ? m_zoomQueue->dequeue() : nullptr;
    if (!message)
        return;
    write(message);
    const auto* touch = dynamic_cast<const EventShareMouseMessage*>(message.get());
    if (touch && touch->eventType() == ActionUp && m_zoomDidEnd)
        m_zoomDidEnd();
}

bool EventShareCommunicator::isConnected() const
{
    const QTcpSocket* socket = m_socket.data();
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

void EventShareCommunicator::write(const EventShareMessage::Ptr& message)
{
    QTcpSocket* socket = m_socket.data();
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        VQ_LOG_DEBUG(kTag) << "{-ML-} Socket is not connected or busy";
        return;
    }
    const QByteArray payload = EventShareFrame::payloadForDictionary(message->dictionary());
    if (payload.isEmpty()) {
        VQ_LOG_WARN(kTag) << "{MC} Packtet data is nil, so this packet cannot send to device.";
        return;
    }
    message->setSid(m_sequenceNumber++);
    VQ_LOG_DEBUG(kTag) << "EventShareChannel WRITE:" << message->description();
    const std::lock_guard lock(m_writeLock);
    socket->write(EventShareFrame::frame(payload, message->sid()));
}

void EventShareCommunicator::sendMouseDownInX(int x, int y)
{
    postMessage(std::make_shared<EventShareMouseMessage>(ActionDown, x, y));
}

void EventShareCommunicator::sendMouseUpInX(int x, int y)
{
    postMessage(std::make_shared<EventShareMouseMessage>(ActionUp, x, y));
}

void EventShareCommunicator::sendMouseMoveInX(int x, int y)
{
    postMessage(std::make_shared<EventShareMouseMessage>(ActionMove, x, y));
}

void EventShareCommunicator::sendMouseWheelEventType(int eventType, int x, int y)
{
    postMessage(std::make_shared<EventShareScrollMessage>(eventType, x, y));
}

void EventShareCommunicator::sendHomeButtonDown() { postMessage(std::make_shared<EventShareKeyMessage>(KeyHome, MotionDown)); }
void EventShareCommunicator::sendHomeButtonUp() { postMessage(std::make_shared<EventShareKeyMessage>(KeyHome, MotionUp)); }
void EventShareCommunicator::sendBackButtonDown() { postMessage(std::make_shared<EventShareKeyMessage>(KeyBack, MotionDown)); }
void EventShareCommunicator::sendBackButtonUp() { postMessage(std::make_shared<EventShareKeyMessage>(KeyBack, MotionUp)); }
void EventShareCommunicator::sendMenuButtonDown()
{
    postMessage(std::make_shared<EventShareKeyMessage>(KeyAppSwitch, MotionDown));
}
void EventShareCommunicator::sendMenuButtonUp()
{
    postMessage(std::make_shared<EventShareKeyMessage>(KeyAppSwitch, MotionUp));
}

void EventShareCommunicator::sendSingleMouseDownZoomInX(int x, int y)
{
    VQ_LOG_DEBUG(kTag) << "Zoom Step 1, Single Mouse Down";
    postMessageZoom(std::make_shared<EventShareMouseMessage>(ActionDown, x, y));
}

void EventShareCommunicator::sendDoubleMouseDownZoomInX0(int x0, int y0, int x1, int y1)
{
    VQ_LOG_DEBUG(kTag) << "Zoom Step 2, Double Mouse Down";
    postMessageZoom(std::make_shared<DoubleMouseMessage>(ActionPointerDown, x0, y0, x1, y1));
}

void EventShareCommunicator::sendDoubleMouseMoveZoomInX0(int x0, int y0, int x1, int y1)
{
    VQ_LOG_DEBUG(kTag) << "Zoom Step 3, Double Mouse Move";
    postMessageZoom(std::make_shared<DoubleMouseMessage>(ActionMove, x0, y0, x1, y1));
}

void EventShareCommunicator::sendDoubleMouseUpZoomInX0(int x0, int y0, int x1, int y1)
{
    VQ_LOG_DEBUG(kTag) << "Zoom Step 4, Double Mouse Up";
    postMessageZoom(std::make_shared<DoubleMouseMessage>(ActionPointerUp, x0, y0, x1, y1));
}

void EventShareCommunicator::sendSingleMouseUpZoomInX(int x, int y)
{
    VQ_LOG_DEBUG(kTag) << "Zoom Step 5, Single Mouse Up";
    postMessageZoom(std::make_shared<EventShareMouseMessage>(ActionUp, x, y));
}

void EventShareCommunicator::sendMouseWheelZoomEventType(int eventType, int x, int y)
{
    postMessageZoom(std::make_shared<EventShareScrollMessage>(eventType, x, y));
}
