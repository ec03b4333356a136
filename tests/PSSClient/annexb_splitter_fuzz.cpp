// The phone's raw H.264 bytes, cut anywhere, through the access-unit splitter
// as the decode thread drives it: every unit handed to the decoder is
// non-empty and opens with a start code, and nothing comes out that did not go
// in, save the tail's last NAL unit taken again to finish a cut picture.
#include "PSSClient/AnnexBSplitter.h"

#include <cstddef>
#include <cstdint>

namespace {

bool opensWithStartCode(const QByteArray& unit)
{
    return unit.startsWith(QByteArray("\0\0\1", 3)) || unit.startsWith(QByteArray("\0\0\0\1", 4));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the piece size, the second how each piece ends.
    const std::size_t piece = 1 + data[0] % 97;
    const std::uint8_t pattern = data[1];
    AnnexBSplitter splitter;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    std::uint64_t tails = 0;
    auto check = [&](const QByteArray& unit) {
        if (unit.isEmpty())
            return false;
        if (!opensWithStartCode(unit) || (out += std::uint64_t(unit.size())) > in + tails)
            __builtin_trap();
        return true;
    };
    int round = 0;
    for (std::size_t at = 2; at < size; at += piece, ++round) {
        const std::size_t n = std::min(piece, size - at);
        splitter.append(reinterpret_cast<const char*>(data + at), qsizetype(n));
        in += n;
        while (check(splitter.takeAccessUnit())) {
        }
        const int choice = (pattern >> (round % 8)) & 1;
        if (choice && (round % 3) != 2) {
            const QByteArray tail = splitter.takeTail();
            tails += std::uint64_t(tail.size());
            check(tail);
            if (round % 2)
                splitter.tailFinishedPicture();
        } else if (choice) {
            splitter.markDiscontinuity();
        }
        splitter.takeDamaged();
    }
    // The input, repeated to a quarter MiB, goes on a splitter that lasts
    // across inputs, as the decode thread's does across reads, its tail taken
    // when the input asks: what it keeps of units that never end grows that
    // much a run until the memory limit stops it.
    static AnnexBSplitter* stream = new AnnexBSplitter;
    QByteArray repeated(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    while (!repeated.isEmpty() && repeated.size() < 256 * 1024)
        repeated += repeated;
    stream->append(repeated.constData(), repeated.size());
    while (!stream->takeAccessUnit().isEmpty()) {
    }
    if (pattern & 1)
        stream->takeTail();
    stream->takeDamaged();
    return 0;
}
