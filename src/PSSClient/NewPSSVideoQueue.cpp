// The framed stream's video queue.
#include "PSSClient/NewPSSVideoQueue.h"

#include "PSSClient/PSSClientLog.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

void NewPSSVideoQueue::push(QByteArray chunk)
{
    if (chunk.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        if (m_chunks.size() >= MaxChunks || m_bytes + chunk.size() > MaxBytes) {
            // The newest few, as long as they keep within the bytes.
            while (m_chunks.size() > FlushKeep || (!m_chunks.empty() && m_bytes + chunk.size() > MaxBytes))
                popFront();
            m_frontOffset = 0;
            m_dropped = true;
        }
        m_bytes += chunk.size();
        m_chunks.push_back(std::move(chunk));
    }
    m_arrived.notify_all();
}

void NewPSSVideoQueue::popFront()
{
    m_bytes -= m_chunks.front().size();
    m_chunks.pop_front();
}

void NewPSSVideoQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_chunks.clear();
        m_bytes = 0;
        m_frontOffset = 0;
    }
    m_arrived.notify_all();
}

bool NewPSSVideoQueue::isClosed() const
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t NewPSSVideoQueue::chunkCount() const
{
    std::lock_guard lock(m_mutex);
    return m_chunks.size();
}

bool NewPSSVideoQueue::takeDropped()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_dropped, false);
}

void NewPSSVideoQueue::setMoreExpected(bool more)
{
    {
        std::lock_guard lock(m_mutex);
        m_moreExpected = more;
    }
    if (!more)
        m_arrived.notify_all();
}

bool NewPSSVideoQueue::moreExpected() const
{
    std::lock_guard lock(m_mutex);
    return m_moreExpected;
}

int NewPSSVideoQueue::read(std::uint8_t* buf, int size, bool wait, const std::atomic<bool>& running)
{
    std::unique_lock lock(m_mutex);
    const bool expecting = m_moreExpected;
    while (!m_closed && m_chunks.empty()) {
        if (!wait || !running.load() || (expecting && !m_moreExpected))
            return 0;
        m_arrived.wait_for(lock, std::chrono::milliseconds(WaitStepMs));
        if (++m_waits % 500 == 0)
            PSS_DEBUG(QStringLiteral("video data not found, duration: %1 (ms), retrycnt: %2").arg(WaitStepMs).arg(m_waits));
        if (m_waits >= 1000000)
            m_waits = 0;
    }
    if (m_closed)
        return EndOfInput;
    if (m_chunks.size() > FlushThreshold) {
        PSS_LOG(QStringLiteral("rtp queue cnt: %1, flush previous packets").arg(m_chunks.size()));
        while (m_chunks.size() > FlushKeep)
            popFront();
        m_frontOffset = 0;
        m_dropped = true;
    }
    int written = 0;
    while (!m_chunks.empty() && written < size) {
        const QByteArray& front = m_chunks.front();
        const qsizetype left = front.size() - m_frontOffset;
        if (written > 0 && left > size - written)
            break; // whole chunks only after the first
        const int n = static_cast<int>(std::min<qsizetype>(left, size - written));
        std::memcpy(buf + written, front.constData() + m_frontOffset, n);
        written += n;
        m_frontOffset += n;
        if (m_frontOffset == front.size()) {
            popFront();
            m_frontOffset = 0;
        }
    }
    return written;
}
