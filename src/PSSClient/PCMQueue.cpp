// The pull rule and the locked PCM buffer.
#include "PSSClient/PCMQueue.h"

#include <cstring>

void pullPCMBlock(QByteArray& buffered, char* out, std::size_t asked)
{
    if (buffered.size() > PCMQueueLatencyCap)
        buffered.clear();
    if (static_cast<qsizetype>(asked) < buffered.size()) {
        std::memcpy(out, buffered.constData(), asked);
        buffered.remove(0, static_cast<qsizetype>(asked));
    } else {
        std::memset(out, 0, asked);
    }
}

void PCMQueue::append(const char* data, qsizetype size)
{
    std::lock_guard lock(m_mutex);
    m_bytes.append(data, size);
}

void PCMQueue::pull(char* out, std::size_t asked)
{
    std::lock_guard lock(m_mutex);
    pullPCMBlock(m_bytes, out, asked);
}

void PCMQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_bytes.clear();
}

qsizetype PCMQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes.size();
}
