// The program's memory against a phone that frames well and says nothing of
// sense: for a minute it feeds the mirroring stream, IDC and the main channel
// as fast as the program takes them, while the program's resident size is
// sampled from /proc. A reader that keeps what it cannot use shows as growth.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace programtest;

namespace {

constexpr int kLaunchMs = 60000;
constexpr int kConnectMs = 60000;
constexpr int kShowMs = 30000;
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

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(m_desktop.start(&error)) << "no X server: " << error.toStdString();
        m_program = std::make_unique<Program>(m_desktop);
    }

    void TearDown() override
    {
        if (HasFailure() && m_program) {
            std::fprintf(stderr, "--- the program's log, its end:\n%s\n", m_program->log().right(6000).constData());
            if (m_phone)
                std::fprintf(stderr, "--- the phone's output:\n%s\n", m_phone->output().right(4000).constData());
        }
        m_phone.reset();
        m_program.reset();
    }

    Desktop m_desktop;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Phone> m_phone;
};

} // namespace

// A mirroring phone floods every channel the program reads from it: the
// program's memory stays within a bound of what it settled at, it never
// crashes, and once the flood is over it either still mirrors the phone or
// has ended the connection and shows its start screen.
TEST_F(MemoryTest, AMinuteOfWellFramedNonsenseLeavesTheProgramsMemoryFlat)
{
    m_program->start();
    Window main;
    ASSERT_TRUE(m_program->waitForStartScreen(&main, kLaunchMs)) << "no start screen";
    m_phone = std::make_unique<Phone>(m_program->home(),
                                      callBackArguments({QStringLiteral("--resolution"), QStringLiteral("720x1560")}));
    ASSERT_TRUE(m_phone->waitForOutput("phonesim: authenticated", kConnectMs)) << "the phone saw no authentication";
    ASSERT_TRUE(m_phone->waitForOutput("phonesim: mirroring stream 720x1560 started", kConnectMs))
        << "the program did not take the phone's stream";
    Window mirror;
    ASSERT_TRUE(m_program->waitForNewWindow({}, &mirror, kShowMs, [&](const Window& w) {
        return w.id != main.id && w.geometry.height() > 400;
    })) << "no mirroring window";

    const qint64 pid = m_program->pid();
    m_phone->command(QStringLiteral("flood %1").arg(kFloodSeconds));
    ASSERT_TRUE(m_phone->waitForOutput("phonesim: flood started", kShowMs));
    std::vector<Sample> samples;
    QElapsedTimer since;
    since.start();
    while (!m_phone->saw("phonesim: flood ended") && since.elapsed() < (kFloodSeconds + 60) * 1000) {
        samples.push_back({since.elapsed(), residentKiB(pid)});
        if (samples.back().kib == 0)
            break;
        waitFor([] { return false; }, 500);
    }
    ASSERT_FALSE(samples.empty());
    ASSERT_NE(samples.back().kib, 0) << "the program ended during the flood, " << samples.back().ms << " ms in";
    ASSERT_TRUE(m_phone->saw("phonesim: flood ended")) << "the flood did not end in time";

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
    const QByteArray ended = m_phone->output().mid(m_phone->output().indexOf("phonesim: flood ended"));
    std::printf("settled %lld MiB, later peak %lld MiB at %lld s; %s%s", settled / 1024, peak / 1024, peakMs / 1000,
                ended.left(ended.indexOf('\n') + 1).constData(), table.c_str());
    EXPECT_LE(peak, settled + kGrowthBoundKiB + kQuarantineKiB)
        << "the program grew by " << (peak - settled) / 1024 << " MiB past its settled size during the flood:\n"
        << table;

    // Afterwards: the same connection with its mirroring window still open,
    // or the connection ended and the start screen back.
    const bool settledAfter = waitFor([&] {
        if (m_phone->saw("phonesim: computer disconnected"))
            return looksLikeStartScreen(m_desktop.screenshot(), main.geometry);
        QRect geometry;
        return !m_phone->saw("phonesim: mirroring stream ended") && m_program->currentGeometry(mirror.id, &geometry);
    }, kShowMs);
    EXPECT_TRUE(settledAfter) << "after the flood neither the mirroring nor the start screen";
    EXPECT_EQ(m_program->terminate(), 0) << "the program did not end with 0 on SIGTERM";
}
