// Ordered streams of input events to the phone, one sender per event:
// IDCAsyncSingleEventQueue keeps every key and overlaps connections,
// IDCAsyncConstantSizeEventQueue keeps one wheel event in flight and only the
// newest waiting.
#pragma once

#include "IDC/IDCEventSender.h"
#include "common/ZRFifoQueue.h"
#include "common/ZROperator.h"

#include <chrono>
#include <memory>

class IDCMessage;
class IDCSessionCrypto;

class IDCEventQueue : public ZROperator, public IDCEventSenderDelegate {
    Q_OBJECT
public:
    IDCEventQueue(const QString& host, quint16 port, std::shared_ptr<const IDCSessionCrypto> crypto);
    ~IDCEventQueue() override;

    QString className() const override { return QStringLiteral("IDCEventQueue"); }
    const QString& host() const { return m_host; }
    quint16 port() const { return m_port; }
    std::uint64_t waitingCount() const { return m_queue.count(); }
    // Handed to every sender.
    void setExchangeTimeout(std::chrono::milliseconds timeout) { m_exchangeTimeout = timeout; }

    void enqueueMessage(std::shared_ptr<IDCMessage> message);
    // Sends the head message while started; answers its sender, if any.
    IDCEventSender* postQueuedMessage();

    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;
    void idcEventSenderDidWrite(IDCEventSender* sender) override { didWriteMessage(sender); }
    void idcEventSenderDidFinish(IDCEventSender* sender) override { didTransferMessage(sender); }

protected:
    void exeStart() override;
    void exeStop() override;

    virtual void didEnqueueMessage() {}
    virtual void didWriteMessage(IDCEventSender* sender) { Q_UNUSED(sender); }
    virtual void didTransferMessage(IDCEventSender* sender) { Q_UNUSED(sender); }
    virtual void didFailToSendMessage(IDCEventSender* sender) { Q_UNUSED(sender); }

    // The in-flight event: only its sender's reports move the queue on, so a
    // late failure of an earlier sender cannot put a second event in flight.
    bool isInFlight() const { return m_inFlight != nullptr; }
    bool isInFlight(IDCEventSender* sender) const { return sender && sender == m_inFlight; }
    void clearInFlight() { m_inFlight = nullptr; }
    void sendNextEvent();
    ZRFifoQueue<IDCMessage>& queue() { return m_queue; }

private:
    QString m_host;
    quint16 m_port;
    std::shared_ptr<const IDCSessionCrypto> m_crypto;
    std::chrono::milliseconds m_exchangeTimeout = IDCExchangeOperator::DefaultExchangeTimeout;
    ZRFifoQueue<IDCMessage> m_queue;
    IDCEventSender* m_inFlight = nullptr;
};

// Keys: none dropped; the next connection starts once the previous one is up.
class IDCAsyncSingleEventQueue : public IDCEventQueue {
    Q_OBJECT
public:
    using IDCEventQueue::IDCEventQueue;
    QString className() const override { return QStringLiteral("IDCAsyncSingleEventQueue"); }

protected:
    void didEnqueueMessage() override;
    void didWriteMessage(IDCEventSender* sender) override;
    void didFailToSendMessage(IDCEventSender* sender) override;
};

// Wheel events: one in flight, the newest waiting, the others dropped.
class IDCAsyncConstantSizeEventQueue : public IDCEventQueue {
    Q_OBJECT
public:
    using IDCEventQueue::IDCEventQueue;
    QString className() const override { return QStringLiteral("IDCAsyncConstantSizeEventQueue"); }

protected:
    void didEnqueueMessage() override;
    void didTransferMessage(IDCEventSender* sender) override;
    void didFailToSendMessage(IDCEventSender* sender) override;
};
