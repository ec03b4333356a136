// The program's memory against a phone that frames well and says nothing of
// sense: for a minute it feeds the mirroring stream, IDC and the main channel
// as fast as the program takes them, while the program's resident size is
// sampled from /proc. A reader that keeps what it cannot use shows as growth.
#include "ProgramFixture.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kFloodSeconds = 60;
// The program's size once the flood's decoders and buffers have filled: the
// largest sample of the flood's first seconds.
constexpr qint64 kSettleMs = 15000;
// What it may grow past that by the flood's end. Measured over the whole
// minute: 2 MiB (197 to 199 MiB) while the phone sent 177 MB on the main
// channel, 319 MB on the stream and 16,000 IDC packets; a reader keeping the
// flood's bytes grows by hundreds.
constexpr qint64 kGrowthBoundKiB = 48 * 1024;
// A sanitized build's freed memory waits in its quarantine (256 MiB) first.
constexpr qint64 kQuarantineKiB = kSanitizedBuild ? 256 * 1024 : 0;

// The resident size of a process in KiB; 0 once it is gone.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Sample {
    qint64 ms;
    qint64 kib;
};

class MemoryTest : public ProgramTest {};

} // namespace

// A mirroring phone floods every channel the program reads from it: the
// program's memory stays within a bound of what it settled at, it never
// crashes, and once the flood is over it either still mirrors the phone, its
// picture moving again, or has ended the connection and shows its start screen.
TEST_F(MemoryTest, AMinuteOfWellFramedNonsenseLeavesTheProgramsMemoryFlat)
{
    launch();
    ASSERT_FALSE(HasFailure());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());

    const qint64 pid = m_program->pid();
    phone.command(QStringLiteral("flood %1").arg(kFloodSeconds));
    ASSERT_TRUE(phone.waitForOutput("phonesim: flood started", kShowMs));
    std::vector<Sample> samples;
    QElapsedTimer since;
    since.start();
    while (!phone.saw("phonesim: flood ended") && since.elapsed() < (kFloodSeconds + 60) * 1000) {
        samples.push_back({since.elapsed(), residentKiB(pid)});
        if (samples.back().kib == 0)
            break;
        waitFor([] { return false; }, 500);
    }
    ASSERT_FALSE(samples.empty());
    ASSERT_NE(samples.back().kib, 0) << "the program ended during the flood, " << samples.back().ms << " ms in";
    ASSERT_TRUE(phone.saw("phonesim: flood ended")) << "the flood did not end in time";

    qint64 settled = 0;
    qint64 peak = 0;
    qint64 peakMs = 0;
    std::string table;
    for (const Sample& s : samples) {
        if (s.ms <= kSettleMs)
            settled = std::max(settled, s.kib);
        else if (s.kib > peak) {
            peak = s.kib;
            peakMs = s.ms;
        }
        if (table.empty() || s.ms / 5000 != (&s - 1)->ms / 5000)
            table += std::to_string(s.ms / 1000) + " s: " + std::to_string(s.kib / 1024) + " MiB\n";
    }
    const QByteArray ended = phone.output().mid(phone.output().indexOf("phonesim: flood ended"));
    std::printf("settled %lld MiB, later peak %lld MiB at %lld s; %s%s", settled / 1024, peak / 1024, peakMs / 1000,
                ended.left(ended.indexOf('\n') + 1).constData(), table.c_str());
    EXPECT_LE(peak, settled + kGrowthBoundKiB + kQuarantineKiB)
        << "the program grew by " << (peak - settled) / 1024 << " MiB past its settled size during the flood:\n"
        << table;

    // Afterwards: the same connection with its mirroring window still open,
    // or the connection ended and the start screen back.
    const bool settledAfter = waitFor([&] {
        if (phone.saw("phonesim: computer disconnected"))
            return startScreenShown();
        QRect geometry;
        return !phone.saw("phonesim: mirroring stream ended") && m_program->currentGeometry(mirror.id, &geometry);
    }, kShowMs);
    EXPECT_TRUE(settledAfter) << "after the flood neither the mirroring nor the start screen";
    // Still mirroring: the phone's pictures come back on their own.
    if (settledAfter && !phone.saw("phonesim: computer disconnected")) {
        const QImage first = m_desktop.screenshot();
        EXPECT_TRUE(waitFor([&] { return countChanged(first, m_desktop.screenshot(), movingStrip(picture)) > 20; },
                            kShowMs))
            << "the mirroring window's picture stands still after the flood";
        expectScreen({mainWindow(), mirroringWindow()});
    } else if (settledAfter) {
        expectScreen({mainWindow()});
    }
    quit();
}
