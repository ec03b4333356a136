// Packets of the simulated phone's framed stream.
#include "PhoneStreamFraming.h"

#include <algorithm>
#include <cmath>

namespace phonesim {

namespace {
void putLE32(QByteArray& out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.append(char((u >> (8 * i)) & 0xff));
}
} // namespace

QByteArray streamHeader(std::int32_t type, std::int32_t length)
{
    QByteArray out;
    putLE32(out, type);
    putLE32(out, length);
    return out;
}

QByteArray streamPacket(std::int32_t type, const QByteArray& payload)
{
    return streamHeader(type, std::int32_t(payload.size())) + payload;
}

QByteArray videoPackets(const QByteArray& h264, const std::vector<int>& cuts)
{
    QByteArray out;
    std::size_t next = 0;
    for (qsizetype at = 0; at < h264.size();) {
        const int cut = cuts.empty() ? int(h264.size()) : std::max(1, cuts[next++ % cuts.size()]);
        const qsizetype n = std::min<qsizetype>(cut, h264.size() - at);
        out += streamPacket(StreamTypeVideo, h264.mid(at, n));
        at += n;
    }
    return out;
}

QByteArray randomBytes(std::mt19937& random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random() & 0xff);
    return bytes;
}

QByteArray videoNonsense(std::mt19937& random)
{
    const int size = 1 + int(random() % (32 * 1024));
    switch (random() % 4) {
    case 0: // bytes of no NAL unit
        return randomBytes(random, size);
    case 1: { // a picture's first slice whose rest never ends: no start code, a zero last
        QByteArray unit("\0\0\0\1\x65\x88", 6);
        QByteArray rest = randomBytes(random, size);
        std::replace(rest.begin(), rest.end(), '\0', '\x5a');
        rest.back() = '\0';
        return unit + rest;
    }
    case 2: { // slices that continue a picture (first_mb_in_slice not 0), endlessly
        QByteArray slices;
        while (slices.size() < size) {
            QByteArray rest = randomBytes(random, 64 + int(random() % 1024));
            std::replace(rest.begin(), rest.end(), '\0', '\x33');
            slices += QByteArray("\0\0\1\x41\x40", 5) + rest;
        }
        return slices;
    }
    default: // filler units
        return QByteArray("\0\0\1\x0c", 4) + QByteArray(size, '\xff');
    }
}

QByteArray pcmSine(double frequency, std::int64_t first, int frames, double amplitude)
{
    QByteArray out;
    out.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        const double t = double(first + i) / 48000.0;
        const auto s = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * frequency * t)));
        for (int c = 0; c < 2; ++c) {
            out.append(char(s & 0xff));
            out.append(char((s >> 8) & 0xff));
        }
    }
    return out;
}

} // namespace phonesim
