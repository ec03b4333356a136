// The phone's side of the framed stream, written apart from the computer's
// reader: 8-byte headers (type, length as signed 32-bit little-endian) and
// payloads, the video cut wherever the test says, and a 1 kHz-style sine.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <random>
#include <vector>

namespace phonesim {

constexpr std::int32_t StreamTypeVideo = 0;
constexpr std::int32_t StreamTypeAudio = 128;

QByteArray streamPacket(std::int32_t type, const QByteArray& payload);
// A header alone, whatever it says (bad headers for tests).
QByteArray streamHeader(std::int32_t type, std::int32_t length);

// The bytes cut into video packets whose payload sizes cycle through cuts.
QByteArray videoPackets(const QByteArray& h264, const std::vector<int>& cuts);

// One piece of video that frames well and decodes to nothing: bytes of no NAL
// unit, a picture's first slice that never ends, slices continuing a picture
// that never began, or filler units. At most 32 KiB and a little more.
QByteArray videoNonsense(std::mt19937& random);
// Bytes of any value.
QByteArray randomBytes(std::mt19937& random, int size);

// Interleaved 16-bit stereo at 48000 Hz: frames of a sine of the given
// frequency starting at sample index first (so pieces join smoothly).
QByteArray pcmSine(double frequency, std::int64_t first, int frames, double amplitude = 0.5);

} // namespace phonesim
