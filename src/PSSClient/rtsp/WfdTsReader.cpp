// Never answers 0: the demuxer would take it for the end of input.
#include "PSSClient/rtsp/WfdTsReader.h"

#include "PSSClient/PSSClientLog.h"

extern "C" {
#include <libavutil/error.h>
}

#include <chrono>
#include <cstring>
#include <thread>

const int WfdTsReader::EndOfInput = AVERROR_EOF;

WfdTsReader::WfdTsReader(std::shared_ptr<CRTPSocket> socket, std::shared_ptr<RtpReception> reception,
                         const std::atomic<bool>& rtpRunning, const std::atomic<bool>& rtspRunning)
    : m_socket(std::move(socket)), m_reception(std::move(reception)), m_rtpRunning(rtpRunning),
      m_rtspRunning(rtspRunning)
{
}

int WfdTsReader::read(std::uint8_t* buf, int size)
{
    if (!m_socket) {
        PSS_LOG(QStringLiteral("rtp socket invalid"));
        return EndOfInput;
    }
    for (;;) {
        if (!m_rtpRunning.load()) {
            PSS_LOG(QStringLiteral("rtp thread stopped"));
            return EndOfInput;
        }
        if (!m_socket->isOpen()) {
            PSS_LOG(QStringLiteral("rtpSocket->m_read_queue: nil, close read_cb"));
            return EndOfInput;
        }
        const int n = take(buf, size);
        if (n > 0)
            return n;
        if (!m_rtspRunning.load()) {
            PSS_LOG(QStringLiteral("thread stopped, close read_cb"));
            return EndOfInput;
        }
        if (++m_waits % 500 == 0)
            PSS_DEBUG(QStringLiteral("rtp data not found, duration: 1 (ms), retrycnt: %1").arg(m_waits));
        if (m_waits >= 1000000)
            m_waits = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int WfdTsReader::take(std::uint8_t* buf, int size)
{
    std::lock_guard lock(m_socket->queueMutex());
    auto& queue = m_socket->m_read_queue();
    if (queue.empty())
        return 0;
    if (queue.size() > FlushAbove) {
        PSS_LOG(QStringLiteral("rtp queue cnt: %1, flush previous packets").arg(queue.size()));
        queue.erase(queue.begin(), queue.end() - KeepAfterFlush);
    }
    int written = 0;
    while (!queue.empty()) {
        const QByteArray& packet = queue.front();
        if (packet.size() < qsizetype(RtpHeaderSize)) {
            PSS_LOG(QStringLiteral("rtp packet of %1 bytes dropped").arg(packet.size()));
            queue.pop_front();
            continue;
        }
        if (packet.size() > size - written) {
            if (written > 0)
                break;
            // Larger than the whole buffer: it could never be handed over.
            PSS_LOG(QStringLiteral("rtp packet of %1 bytes dropped").arg(packet.size()));
            queue.pop_front();
            continue;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet.constData());
        m_reception->consume(bytes, std::size_t(packet.size()), RtpReception::arrivalNow());
        const int payload = int(packet.size() - RtpHeaderSize);
        std::memcpy(buf + written, bytes + RtpHeaderSize, std::size_t(payload));
        if (m_dump)
            std::fwrite(bytes + RtpHeaderSize, 1, std::size_t(payload), m_dump);
        written += payload;
        queue.pop_front();
    }
    return written;
}
