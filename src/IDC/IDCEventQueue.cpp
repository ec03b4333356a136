// The event queues and their sending policies.
#include "IDC/IDCEventQueue.h"

#include "IDC/IDCMessage.h"
#include "platform/QtLog.h"

namespace {
constexpr const char* kTag = "IDC";
} // namespace

IDCEventQueue::IDCEventQueue(const QString& host, quint16 port, std::shared_ptr<const IDCSessionCrypto> crypto)
    : m_host(host)
    , m_port(port)
    , m_crypto(std::move(crypto))
{
}

IDCEventQueue::~IDCEventQueue() = default;

void IDCEventQueue::exeStart()
{
    clearInFlight();
    didStart();
    // Events queued while the start was pending would otherwise wait for the next one.
    if (m_queue.count() > 0)
        sendNextEvent();
}

void IDCEventQueue::enqueueMessage(std::shared_ptr<IDCMessage> message)
{
    m_queue.enqueue(std::move(message));
    didEnqueueMessage();
}

IDCEventSender* IDCEventQueue::postQueuedMessage()
{
    if (state() != ZROperatorStateStarted)
        return nullptr;
    std::shared_ptr<IDCMessage> message = m_queue.dequeue();
    if (!message)
        return nullptr;
    auto sender = std::make_shared<IDCEventSender>(std::move(message), m_host, m_port, m_crypto);
    sender->setExchangeTimeout(m_exchangeTimeout);
    sender->setDelegate(this);
    startChildOperator(sender);
    return sender.get();
}

void IDCEventQueue::sendNextEvent()
{
    m_inFlight = m_queue.count() > 0 ? postQueuedMessage() : nullptr;
}

void IDCEventQueue::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    // The base releases the child; it must outlive this report.
    const auto keepAlive = child->weak_from_this().lock();
    ZROperator::childOperatorDidStopWithError(child, error);
    auto* sender = dynamic_cast<IDCEventSender*>(child);
    if (!error || !sender) {
        if (m_inFlight == child)
            m_inFlight = nullptr;
        return;
    }
    VQ_LOG_WARN(kTag) << className() << " failed to send "
                      << QString::fromLatin1(sender->eventMessage()->classInfo().name)
                      << " due to an error " << error->toString();
    if (state() == ZROperatorStateStarted)
        didFailToSendMessage(sender);
    if (m_inFlight == child)
        m_inFlight = nullptr;
}

void IDCEventQueue::exeStop()
{
    while (m_queue.dequeue()) {
    }
    clearInFlight();
}

void IDCAsyncSingleEventQueue::didEnqueueMessage()
{
    if (!isInFlight())
        sendNextEvent();
}

void IDCAsyncSingleEventQueue::didWriteMessage(IDCEventSender* sender)
{
    if (!isInFlight(sender))
        return;
    clearInFlight();
    sendNextEvent();
}

void IDCAsyncSingleEventQueue::didFailToSendMessage(IDCEventSender* sender)
{
    if (!isInFlight(sender))
        return;
    clearInFlight();
    sendNextEvent();
}

void IDCAsyncConstantSizeEventQueue::didEnqueueMessage()
{
    if (!isInFlight()) {
        sendNextEvent();
        return;
    }
    while (queue().count() > 1)
        queue().dequeue();
}

void IDCAsyncConstantSizeEventQueue::didTransferMessage(IDCEventSender* sender)
{
    if (!isInFlight(sender))
        return;
    clearInFlight();
    sendNextEvent();
}

void IDCAsyncConstantSizeEventQueue::didFailToSendMessage(IDCEventSender* sender)
{
    if (!isInFlight(sender))
        return;
    clearInFlight();
    sendNextEvent();
}
