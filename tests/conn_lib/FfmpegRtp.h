// Real RTP for the tunnel tests: a short MPEG-2 video encoded and packed into
// RTP carrying MPEG-TS by FFmpeg's own libraries, as the phone's mirroring does.
#pragma once

#include <cstdint>
#include <vector>

namespace conntest {

// The RTP packets in the order FFmpeg wrote them; empty when FFmpeg failed.
std::vector<std::vector<uint8_t>> ffmpegRtpPackets(int frames);

} // namespace conntest
