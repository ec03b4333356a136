// RFC 3550 appendix A.1 and A.8, with the interval figures of A.3.
#include "PSSClient/rtsp/RtpReception.h"

#include "PSSClient/PSSClientLog.h"

#include <sys/time.h>


void init_seq(RtcpSource& s, std::uint16_t seq)
{
    s.base_seq = seq;
    s.max_seq = seq;
    s.bad_seq = RtpSeqMod + 1;
    s.cycles = 0;
    s.received = 0;
    s.received_prior = 0;
    s.expected_prior = 0;
}

int update_seq(RtcpSource& s, std::uint16_t seq)
{
    const std::uint16_t udelta = std::uint16_t(seq - s.max_seq);
    if (udelta < RtpMaxDropout) {
        if (seq < s.max_seq)
            s.cycles += RtpSeqMod;
        s.max_seq = seq;
    } else if (udelta <= RtpSeqMod - RtpMaxMisorder) {
        if (seq == s.bad_seq) {
            // Two packets in sequence after a jump: the source restarted.
            init_seq(s, seq);
        } else {
            s.bad_seq = (std::uint32_t(seq) + 1) & (RtpSeqMod - 1);
            return 0;
        }
    }
    // Else a duplicate or reordered packet, counted as well.
    ++s.received;
    return 1;
}

std::uint32_t RtpReception::arrivalNow()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const std::uint64_t ticks = std::uint64_t(now.tv_sec) * 90000
        + (std::uint64_t(now.tv_usec) * 180000 + 1000000) / 2000000;
    return std::uint32_t(ticks);
}

void RtpReception::sessionStarted()
{
    std::lock_guard lock(m_mutex);
    m_rtp_received = false;
}

bool RtpReception::consume(const std::uint8_t* packet, std::size_t size, std::uint32_t arrival)
{
    if (size < RtpHeaderSize)
        return false;
    const std::uint16_t seq = std::uint16_t((packet[2] << 8) | packet[3]);
    const std::uint32_t timestamp = std::uint32_t(packet[4]) << 24 | std::uint32_t(packet[5]) << 16
        | std::uint32_t(packet[6]) << 8 | packet[7];
    std::lock_guard lock(m_mutex);
    // Every packet is checked, a session's first one against the header kept
    // from before it (zero at first): that gap makes the first IDR check ask
    // the phone for a full picture at once.
    const int previous = (m_rtp_header[2] << 8) | m_rtp_header[3];
    const int diff = int(seq) - previous;
    if (diff > 1) {
        ++m_rtp_seqnum_drop_count;
        PSS_DEBUG(QStringLiteral("prev_seq: %1, cur_seq: %2, seq_diff: %3, seq_drop: %4")
                    .arg(previous, 6)
                    .arg(seq, 6)
                    .arg(diff, 3)
                    .arg(m_rtp_seqnum_drop_count, 2));
    }
    std::copy(packet, packet + RtpHeaderSize, m_rtp_header.begin());
    if (!m_rtp_received) {
        init_seq(m_rtcp_source, seq);
        m_rtp_received = true;
    } else {
        update_seq(m_rtcp_source, seq);
    }
    RtcpSource& s = m_rtcp_source;
    const std::uint32_t transit = arrival - timestamp;
    if (s.transit == std::uint32_t(-1))
        s.transit = transit;
    // The magnitude of the 32-bit difference, taken unsigned: a difference of
    // exactly 2^31 has no positive int, and its negative would drive the
    // estimate below zero.
    const std::uint32_t change = transit - s.transit;
    const std::uint32_t d = change > 0x80000000u ? 0u - change : change;
    s.transit = transit;
    s.jitter = std::uint32_t(double(s.jitter) + (double(d) - double(s.jitter)) / 16.0);
    return true;
}

bool RtpReception::received() const
{
    std::lock_guard lock(m_mutex);
    return m_rtp_received;
}

ReceiverReportFigures RtpReception::takeReport()
{
    std::lock_guard lock(m_mutex);
    RtcpSource& s = m_rtcp_source;
    ReceiverReportFigures f;
    f.extended_max = int(s.cycles + s.max_seq);
    f.expected = int(std::uint32_t(f.extended_max) - s.base_seq + 1);
    int lost = int(std::uint32_t(f.expected) - s.received);
    if (lost > 0x7FFFFF)
        lost = 0x7FFFFF;
    else if (lost < 0)
        lost &= 0xFFFFFF;
    f.packet_lost = lost;
    // Differences of 32-bit counters, taken modulo 2^32 as the counters wrap.
    f.expected_interval = int(std::uint32_t(f.expected) - s.expected_prior);
    f.received_interval = int(s.received - s.received_prior);
    f.lost_interval = int(std::uint32_t(f.expected_interval) - std::uint32_t(f.received_interval));
    s.expected_prior = std::uint32_t(f.expected);
    s.received_prior = s.received;
    if (f.expected_interval > 0 && f.lost_interval > 0) {
        // Everything lost is 256/256, which the 8-bit field cannot hold. In 64
        // bits: a phone's sequence leaps can lose millions within one report.
        const std::int64_t fraction = (std::int64_t(f.lost_interval) << 8) / f.expected_interval;
        f.fraction_lost = std::uint8_t(fraction > 255 ? 255 : fraction);
    }
    f.jitter = s.jitter;
    f.source_ssrc = std::uint32_t(m_rtp_header[8]) << 24 | std::uint32_t(m_rtp_header[9]) << 16
        | std::uint32_t(m_rtp_header[10]) << 8 | m_rtp_header[11];
    return f;
}

int RtpReception::takeSeqnumDropCount()
{
    std::lock_guard lock(m_mutex);
    const int count = m_rtp_seqnum_drop_count;
    m_rtp_seqnum_drop_count = 0;
    return count < 1 ? 0 : count;
}

RtcpSource RtpReception::source() const
{
    std::lock_guard lock(m_mutex);
    return m_rtcp_source;
}
