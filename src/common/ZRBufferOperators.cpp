/*
 * Cuts a payload into segments on request and collects segments against an announced length,
 * handing data and outcome to delegates. The sender advances only when canSendMoreData is called;
 * the receiver stops itself on completion, overflow or early end. Both act only while started, and
 * starting again resets their counters.
 */
#include "common/ZRBufferOperators.h"

#include <algorithm>

void ZRBufferSender::exeStart()
{
    ZROperator::exeStart();
    // The first segment goes out on the next pass, after the caller finished starting us.
    platform::RunLoop::performAfter(this, "canSendMoreData", 0, [this] { canSendMoreData(); });
}

void ZRInMemoryBufferSender::exeStart()
{
    m_sentLength = 0;
    ZRBufferSender::exeStart();
}

void ZRInMemoryBufferSender::canSendMoreData()
{
    if (state() != ZROperatorStateStarted)
        return;
    const auto total = static_cast<std::uint64_t>(m_data.size());
    // 1200 bytes go out as 512, 512 and 176; the fourth request reports the finish. Empty data
    // finishes on the first request.
    if (m_sentLength < total) {
        const auto length = std::min<std::uint64_t>(total - m_sentLength, kMaxSegmentLength);
        const QByteArray segment = m_data.mid(qsizetype(m_sentLength), qsizetype(length));
        // Advanced before the delegate runs, so a request made from inside the callback gets the
        // next segment, not the same one.
        m_sentLength += length;
        if (delegate())
            delegate()->bufferSenderShouldSendData(this, segment);
    } else if (delegate()) {
        delegate()->bufferSenderDidFinish(this);
    }
}

void ZRBufferReceiver::receiveDataSegment(const QByteArray& segment)
{
    if (state() != ZROperatorStateStarted)
        return;
    const auto keepAlive = weak_from_this().lock(); // the delegate may drop us
    m_receivedLength += static_cast<std::uint64_t>(segment.size());
    // The segment that crosses the total is counted but not processed.
    if (m_receivedLength > m_bufferLength) {
        if (m_delegate)
            m_delegate->bufferReceiverOverflowed(this);
        stop();
        return;
    }
    processDataSegment(segment);
    if (m_receivedLength == m_bufferLength) {
        if (m_delegate)
            m_delegate->bufferReceiverFinsihed(this);
        // Stopping empties the in-memory buffer, so the delegate has to take the data during its
        // callback.
        stop();
    }
}

void ZRBufferReceiver::receiveFinished()
{
    if (state() != ZROperatorStateStarted)
        return;
    const auto keepAlive = weak_from_this().lock();
    if (m_delegate)
        m_delegate->bufferReceiverUnderflowed(this);
    stop();
}

void ZRInMemoryBufferReceiver::exeStart()
{
    m_receivingData = QByteArray();
    m_receivingData.reserve(qsizetype(std::min(bufferLength(), kMaxCapacityHint)));
    resetReceivedLength();
    ZRBufferReceiver::exeStart();
}

void ZRInMemoryBufferReceiver::exeStop() { m_receivingData = QByteArray(); }

void ZRInMemoryBufferReceiver::processDataSegment(const QByteArray& segment) { m_receivingData.append(segment); }
