// The sending end of the UIBC input channel: one TCP connection to the UIBC
// port the phone announced, carrying generic input packets. The phone's bytes
// are read and discarded. Main thread only.
#pragma once

#include "UIBC/PSSInputTiming.h"
#include "UIBC/UIBCMessages.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZRFifoQueue.h"
#include "common/ZROperator.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QTcpSocket;

extern const QString UIBCCommunicatorErrorDomain; // "UIBCCommunicatorErrorDomain": code is the socket error

class UIBCCommunicator : public ZROperator {
    Q_OBJECT
public:
    UIBCCommunicator(ConnectionInfo::Ptr connectionInfo, int port, PSSInputTiming timing = {});
    ~UIBCCommunicator() override;

    QString className() const override { return QStringLiteral("UIBCCommunicator"); }
    int port() const { return m_port; }
    std::uint64_t sendingMessagesCount() const { return m_sendingMessagesCount; }
    // Runs when the last packet of a zoom gesture, its single-pointer up, is written.
    void setZoomDidEndHandler(std::function<void()> handler) { m_zoomDidEnd = std::move(handler); }

    void sendMouseDownInX(int x, int y);
    void sendMouseUpInX(int x, int y);
    void sendMouseMoveToX(int x, int y);
    void sendMenuButtonDown();
    void sendMenuButtonUp();
    void sendHomeButtonDown();
    void sendHomeButtonUp();
    void sendBackButtonDown();
    void sendBackButtonUp();
    void sendAppSwitchButtonUp();

    // A zoom gesture, played out one packet per zoom tick.
    void sendMouseDownPendingZoomInX(int x, int y);
    void sendDoubleMouseDownPendingZoomInX0(int x0, int y0, int x1, int y1);
    void sendDoubleMouseMovePendingZoomInX0(int x0, int y0, int x1, int y1);
    void sendDoubleMouseUpPendingZoomInX0(int x0, int y0, int x1, int y1);
    void sendMouseUpPendingZoomInX(int x, int y);

    void postMessage(const UIBCMessage::Ptr& message);
    void postMessageZoom(const UIBCMessage::Ptr& message);

protected:
    void exeStart() override;
    void exeStop() override;

private:
    // The phone's UIBC port has an endpoint: connect to it, or end without one.
    void connectToEndpoint(const ServiceInfo& endpoint);
    template <typename Key> void postKey(void (UIBCKeyMessage::*preset)());
    void postPendingMessages();
    void postPendingZoomMessages();
    void write(const UIBCMessage::Ptr& message);
    void socketDidConnect();
    void socketDidWrite(qint64 bytes);
    void socketDidDisconnect();
    void releaseSocket();

    ConnectionInfo::Ptr m_connectionInfo;
    int m_port;
    PSSInputTiming m_timing;
    QPointer<QTcpSocket> m_socket;
    std::unique_ptr<ZRFifoQueue<UIBCMessage>> m_queue;
    std::unique_ptr<ZRFifoQueue<UIBCMessage>> m_actionZoomQueue;
    // Sizes of the packets handed to the socket and not yet written, oldest first.
    std::deque<qint64> m_unwrittenPackets;
    qint64 m_writtenOfFirstPacket = 0;
    std::uint64_t m_sendingMessagesCount = 0;
    // Counts starts, so an endpoint answered for an earlier start is not used.
    std::uint64_t m_startGeneration = 0;
    QTimer m_zoomTimer;
    std::function<void()> m_zoomDidEnd;
};
