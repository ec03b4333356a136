// The pull rule of the mirroring audio, shared by both transports.
#include "PSSClient/PCMQueue.h"
#include "PSSClient/TsDecodeThread.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(PCMPullRule, Table)
{
    const struct {
        const char* name;
        qsizetype buffered;
        std::size_t asked;
        bool copied;
        qsizetype left;
    } cases[] = {
        {"empty: silence", 0, 4096, false, 0},
        {"fewer than asked: silence, kept", 100, 4096, false, 100},
        {"exactly as asked: silence, kept", 4096, 4096, false, 4096},
        {"one more than asked: copied", 4097, 4096, true, 1},
        {"at the cap: copied", 65536, 4096, true, 65536 - 4096},
        {"one over the cap: all dropped", 65537, 4096, false, 0},
        {"70000 bytes: all dropped", 70000, 4096, false, 0},
    };
    for (const auto& c : cases) {
        QByteArray buffered(c.buffered, Qt::Uninitialized);
        for (qsizetype i = 0; i < buffered.size(); ++i)
            buffered[i] = char(1 + i % 251);
        std::vector<char> out(c.asked, char(0x55));
        pullPCMBlock(buffered, out.data(), c.asked);
        EXPECT_EQ(buffered.size(), c.left) << c.name;
        for (std::size_t i = 0; i < c.asked; ++i) {
            const char expected = c.copied ? char(1 + i % 251) : char(0);
            if (out[i] != expected) {
                ADD_FAILURE() << c.name << ": byte " << i;
                break;
            }
        }
        if (c.copied && c.left > 0) {
            EXPECT_EQ(buffered[0], char(1 + c.asked % 251)) << c.name << ": the rest is the newer bytes";
        }
    }
}

TEST(PCMPullRule, QueueAppendsAndPullsUnderItsLock)
{
    PCMQueue queue;
    queue.append("abcdef", 6);
    char out[4];
    queue.pull(out, 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(queue.size(), 2);
    queue.clear();
    EXPECT_EQ(queue.size(), 0);
}

// A close clears the thread flags before the decode thread stops its output:
// what is still queued then must not be heard.
TEST(PCMPullRule, SessionSoundPlaysOnlyWhileItsRtspAndDecodeThreadsRun)
{
    const struct {
        const char* name;
        bool rtsp;
        bool decode;
        bool copied;
    } cases[] = {
        {"both running", true, true, true},
        {"RTSP thread ended", false, true, false},
        {"decode thread stop signalled", true, false, false},
        {"both ended", false, false, false},
    };
    for (const auto& c : cases) {
        TsDecodeThreadContext context;
        auto rtsp = std::make_shared<std::atomic<bool>>(c.rtsp);
        context.rtspRunning = rtsp;
        context.running = c.decode;
        context.audioData->append(QByteArray(8192, char(7)).constData(), 8192);
        std::vector<char> out(4096, char(0x55));
        au_render_cb(context, out.data(), out.size());
        EXPECT_EQ(out[0], c.copied ? char(7) : char(0)) << c.name;
        EXPECT_EQ(out[4095], c.copied ? char(7) : char(0)) << c.name;
        EXPECT_EQ(context.audioData->size(), c.copied ? 4096 : 8192) << c.name;
    }
}

} // namespace
