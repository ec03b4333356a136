// Reception statistics of the sink's RTP stream as RFC 3550 keeps them
// (sequence tracking, loss, interarrival jitter), the sequence-gap count that
// asks for IDR pictures, and the figures of each receiver report. The decode
// thread consumes packets and the report thread reads, under one lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct RtcpSource {
    std::uint16_t max_seq = 0;
    std::uint32_t cycles = 0;
    std::uint32_t base_seq = 0;
    std::uint32_t bad_seq = 0;
    std::uint32_t probation = 0;
    std::uint32_t received = 0;
    std::uint32_t expected_prior = 0;
    std::uint32_t received_prior = 0;
    std::uint32_t transit = std::uint32_t(-1); // none measured yet
    std::uint32_t jitter = 0;
};

constexpr int RtpMaxDropout = 3000;
constexpr int RtpMaxMisorder = 100;
constexpr int RtpSeqMod = 1 << 16;
constexpr std::size_t RtpHeaderSize = 12;

void init_seq(RtcpSource& source, std::uint16_t seq);
// 1 when the packet is counted as received, 0 when not.
int update_seq(RtcpSource& source, std::uint16_t seq);

struct ReceiverReportFigures {
    int extended_max = 0;
    int expected = 0;
    int packet_lost = 0; // cumulative, in 24 bits
    int expected_interval = 0;
    int received_interval = 0;
    int lost_interval = 0;
    std::uint8_t fraction_lost = 0;
    std::uint32_t jitter = 0;
    std::uint32_t source_ssrc = 0; // as received
};

// Whether the IDR check follows a report (one report a second): only when
// the repeat time divides a second, so 500 or 250 behave like 1000, and
// 3000 or 300 never ask.
constexpr bool idrCheckFollowsReport(int repeatTimeMs)
{
    return repeatTimeMs > 0 && 1000 % repeatTimeMs == 0;
}

class RtpReception {
public:
    // The wall clock in 90 kHz units, modulo 2^32.
    static std::uint32_t arrivalNow();

    // A new session's first packet starts the sequence tracking again.
    void sessionStarted();
    // One packet taken from the queue (header included), at its arrival
    // time; packets shorter than the header are not counted.
    bool consume(const std::uint8_t* packet, std::size_t size, std::uint32_t arrival90kHz);
    bool received() const;

    // The figures of a report, moving the interval's start to now.
    ReceiverReportFigures takeReport();
    // Gaps seen since the last call, cleared.
    int takeSeqnumDropCount();

    RtcpSource source() const;

private:
    mutable std::mutex m_mutex;
    std::array<std::uint8_t, RtpHeaderSize> m_rtp_header{};
    int m_rtp_seqnum_drop_count = 0;
    bool m_rtp_received = false;
    RtcpSource m_rtcp_source;
};
