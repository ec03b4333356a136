// The sending end of the EventShare input channel of the framed stream: one
// TCP connection to the phone's EventShare port carrying framed JSON notices.
// It never reports itself started; a message is written only while the socket
// is connected and is dropped otherwise. Main thread only.
#pragma once

#include "UIBC/EventShareNewPSS/EventShareMessages.h"
#include "UIBC/PSSInputTiming.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/MirroringPorts.h"
#include "common/ZRFifoQueue.h"
#include "common/ZROperator.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QTcpSocket;

extern const QString EventShareCommunicatorErrorDomain; // "EventShareCommunicatorErrorDomain"

class EventShareCommunicator : public ZROperator {
    Q_OBJECT
public:
    explicit EventShareCommunicator(ConnectionInfo::Ptr connectionInfo, PSSInputTiming timing = {},
                                    quint16 phonePort = MirroringPorts{}.eventShare);
    ~EventShareCommunicator() override;

    QString className() const override { return QStringLiteral("EventShareCommunicator"); }
    ConnectionInfo::Ptr connectionInfo() const { return m_connectionInfo; }
    std::uint32_t sequenceNumber() const { return m_sequenceNumber; }
    bool isAllowSendEventWheelMessage() const { return m_isAllowSendEventWheelMessage; }
    // Whether what is sent now reaches the phone: until the socket connects it is dropped.
    bool isConnected() const;
    // Runs when the single-pointer up of a zoom gesture is written.
    void setZoomDidEndHandler(std::function<void()> handler) { m_zoomDidEnd = std::move(handler); }

    void sendMouseDownInX(int x, int y);
    void sendMouseUpInX(int x, int y);
    void sendMouseMoveInX(int x, int y);
    // 7 wheel up, 8 wheel down.
    void sendMouseWheelEventType(int eventType, int x, int y);
    void sendHomeButtonDown();
    void sendHomeButtonUp();
    void sendBackButtonDown();
    void sendBackButtonUp();
    void sendMenuButtonDown();
    void sendMenuButtonUp();

    // A zoom gesture, played out one message per zoom tick.
    void sendSingleMouseDownZoomInX(int x, int y);
    void sendDoubleMouseDownZoomInX0(int x0, int y0, int x1, int y1);
    void sendDoubleMouseMoveZoomInX0(int x0, int y0, int x1, int y1);
    void sendDoubleMouseUpZoomInX0(int x0, int y0, int x1, int y1);
    void sendSingleMouseUpZoomInX(int x, int y);
    void sendMouseWheelZoomEventType(int eventType, int x, int y);

    void postMessage(const EventShareMessage::Ptr& message);
    void postMessageZoom(const EventShareMessage::Ptr& message);

protected:
    void exeStart() override;
    void exeStop() override;

private:
    // The phone's EventShare port has an endpoint: connect to it, or end without one.
    void connectToEndpoint(const ServiceInfo& endpoint);
    void postPendingMessage();
    void postPendingZoomMessages();
    // The wheel tick: opens the gate for one wheel message.
    void allowSendWheelMessage();
    void write(const EventShareMessage::Ptr& message);
    void releaseSocket();

    ConnectionInfo::Ptr m_connectionInfo;
    PSSInputTiming m_timing;
    quint16 m_phonePort;
    std::uint32_t m_sequenceNumber = 1;
    QPointer<QTcpSocket> m_socket;
    QString m_currentAddr;
    int m_currentPort = 0;
    // Counts starts and stops, so an endpoint answered for an earlier start is not used.
    std::uint64_t m_startGeneration = 0;
    std::unique_ptr<ZRFifoQueue<EventShareMessage>> m_queue;
    std::unique_ptr<ZRFifoQueue<EventShareMessage>> m_zoomQueue;
    bool m_isAllowSendEventWheelMessage = false;
    QTimer m_zoomTimer;
    QTimer m_wheelTimer;
    std::mutex m_writeLock;
    std::function<void()> m_zoomDidEnd;
};
