// The simulated phone's Wi-Fi Display media: its bars as H.264 and a sine as
// AAC, packed into RTP by FFmpeg's rtp_mpegts muxer, one datagram per packet;
// and a UDP side that sends them from a chosen loopback address through a
// seeded relay (drops, duplicates, reorders) and records what comes back.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace phonesim {

struct WfdMediaOptions {
    int width = 640;
    int height = 360;
    int pictures = 60;
    bool audio = true;
    // From this picture on the sound is mono, its AAC frames in ADTS headers
    // of their own, as a phone that changes its sound in the stream sends it;
    // negative: stereo throughout.
    int monoSoundFromPicture = -1;
    // Before this picture only the sound goes out: the video stream is
    // announced, its pictures are not sent.
    int soundOnlyBeforePicture = 0;
    // The pictures go out a second time as a second video stream.
    bool secondVideoStream = false;
    // The stream tables (PAT, PMT) go out once, at the start.
    bool tablesOnce = false;
};

// The RTP packets of the whole stream, in order; empty when the encoders are missing.
std::vector<QByteArray> wfdRtpMpegtsPackets(const WfdMediaOptions& options);

struct WfdRelayOptions {
    unsigned seed = 1;
    double dropRate = 0;
    double duplicateRate = 0;
    double reorderRate = 0;
};

// The packets as the relay passes them on.
std::vector<QByteArray> wfdRelay(const std::vector<QByteArray>& packets, const WfdRelayOptions& options);

// A UDP socket of the phone on a loopback address: sends to the sink and
// records every datagram it receives (the sink's receiver reports).
class WfdUdpPeer {
public:
    ~WfdUdpPeer();
    // Binds address:port (port 0 picks one); the port, 0 on failure.
    int bind(const char* address, int port);
    bool sendTo(int port, const QByteArray& datagram);
    std::vector<QByteArray> received() const;

private:
    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    mutable std::mutex m_mutex;
    std::vector<QByteArray> m_received;
    std::thread m_thread;
};

} // namespace phonesim
