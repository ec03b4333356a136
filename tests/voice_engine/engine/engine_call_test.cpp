// A call between two processes on 127.0.0.1, one engine each (the engine is
// process-wide), ports crossed and SRTP profile 1 with one 30-character key:
// a sine sweep enters the peer's loopback microphone and must come out of
// this side's receive tap, per codec; a wrong key gives event 82 and silence.
#include "EngineTestSupport.h"
#include "InteropSupport.h"

#include "VoiceCorpus.h"
#include "voice_engine/codec/SilkCodec.h"
#include "voice_engine/framework/NAEInterface.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace enginetest;

namespace {

// Exactly 30 characters, because startSide passes the length 30 explicitly beside the pointer; a
// key of another length needs that number changed too.
constexpr const char* kKey = "q7w2e9r4t1y8u3i6o5p0a2s7d4f9g1";
// Differs from kKey in the first character only, so the length and every other setting stay equal
// and the key alone decides the outcome.
constexpr const char* kWrongKey = "z7w2e9r4t1y8u3i6o5p0a2s7d4f9g1";
constexpr double kSweepSeconds = 3.0;
// Neighbouring digits differ, so the listener can accept a change of digit at once without waiting
// for a pause.
constexpr int kDigits[] = {1, 5, 9, 0};

struct CallCase {
    const char* codec;
    // startSide copies these into the codec record; bitRate also becomes the maximum average rate.
    int32_t payloadType, rate, bitRate, fec;
    double threshold;       // delay-aligned correlation the codec keeps, measured with margin
    double speechThreshold; // the same for espeak-ng speech
};

// Builds the same samples for the same rate, which lets the test rebuild its reference locally
// instead of fetching it from the forked peer. The top of 3400 Hz stays below the 4000 Hz limit of
// 8 kHz sampling.
std::vector<int16_t> sweep(int rate)
{
    // 200 Hz to 3400 Hz, linear: no two windows look alike.
    const size_t n = size_t(kSweepSeconds * rate);
    std::vector<int16_t> s(n);
    const double f0 = 200, f1 = 3400, k = (f1 - f0) / kSweepSeconds;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The phase is the integral of the frequency f0 + k*t, hence the t*t/2. With k = 3200/3,
        // about 1067 Hz per second, t = 3 gives 3400 Hz; using (f0 + k*t)*t instead would climb
        // twice as fast. The amplitude of 8000 is about a quarter of the 16-bit range.
        s[i] = int16_t(8000 * std::sin(2 * M_PI * (f0 * t + k * t * t / 2)));
    }
    return s;
}

// Best normalised correlation of a received window against any stretch of sent.
double bestCorrelation(const std::vector<int16_t>& sent, const std::vector<int16_t>& window)
{
    double windowEnergy = 0;
    for (int16_t v : window)
        windowEnergy += double(v) * v;
    // A silent window would divide by zero below, and a reference shorter than the window has no
    // place to compare; both score 0.
    if (windowEnergy == 0 || sent.size() < window.size())
        return 0;
    double best = 0;
    // The lag moves by single samples because one sample at 3400 Hz and 8 kHz is already about 153
    // degrees of phase, enough to spoil a match.
    for (size_t offset = 0; offset + window.size() <= sent.size(); offset += 1) {
        double dot = 0, sentEnergy = 0;
        for (size_t i = 0; i < window.size(); i += 2) { // every other sample is plenty
            dot += double(sent[offset + i]) * window[i];
            sentEnergy += double(sent[offset + i]) * sent[offset + i];
        }
        // Dividing by both energies makes the score independent of volume. windowEnergy covers all
        // samples while dot and sentEnergy cover every other one, so it is halved to match. As
        // best starts at 0, an inverted signal scores 0 rather than a negative value.
        if (sentEnergy > 0)
            best = std::max(best, dot / std::sqrt(sentEnergy * windowEnergy / 2));
    }
    return best;
}

// The best of the eight loudest quarter-second stretches of what arrived
// (half overlapping), each against what was sent at its best lag. A starved
// machine makes the jitter buffer conceal or skip a frame now and then, and a
// longer stretch across such a step matches no one lag.
double bestStretchCorrelation(const std::vector<int16_t>& sent, const std::vector<int16_t>& received, int rate)
{
    const size_t span = size_t(rate / 4);
    std::vector<std::pair<double, size_t>> stretches;
    // At 8 kHz span is 2000 and the step 1000, so 3 s of audio (24000 samples) gives 23 stretches.
    // A tail shorter than span is dropped, and input shorter than one span yields no stretches and
    // a result of 0.
    for (size_t from = 0; from + span <= received.size(); from += span / 2) {
        double e = 0;
        for (size_t i = from; i < from + span; ++i)
            e += double(received[i]) * received[i];
        stretches.emplace_back(e, from);
    }
    // Sorting through reverse iterators puts the highest energy first. Quiet stretches, such as a
    // silent lead-in, fall to the back, and only eight go through the costly search over every
    // lag.
    std::sort(stretches.rbegin(), stretches.rend());
    double best = 0;
    for (size_t k = 0; k < std::min<size_t>(8, stretches.size()); ++k) {
        const auto from = received.begin() + long(stretches[k].second);
        best = std::max(best, bestCorrelation(sent, std::vector<int16_t>(from, from + long(span))));
    }
    return best;
}

// The DTMF digit whose row and column tones carry a 20 ms block, or -1.
int goertzelDigit(const int16_t* x, int n, int rate)
{
    static const double rows[] = {697, 770, 852, 941};
    static const double cols[] = {1209, 1336, 1477, 1633};
    // Indexed by row, then column. Digits map to themselves, so a result compares directly with
    // kDigits; 10 and 11 are star and hash, 12 to 15 the letters A to D.
    static const int keys[4][4] = {{1, 2, 3, 12}, {4, 5, 6, 13}, {7, 8, 9, 14}, {10, 0, 11, 15}};
    // Goertzel filter: a two-state recursion that gives the squared magnitude at one frequency
    // without a full transform. A 20 ms block resolves about 50 Hz, finer than the 73 Hz between
    // the closest row tones.
    const auto power = [&](double f) {
        const double k = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (int i = 0; i < n; ++i) {
            const double s0 = x[i] + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - k * s1 * s2;
    };
    double total = 0;
    for (int i = 0; i < n; ++i)
        total += double(x[i]) * x[i];
    // Scaled by n so that the limit is the same loudness at every rate: 1e6 for 160 samples and
    // 2e6 for 320 are both an RMS of about 79. It also keeps an all-zero block away from the
    // energy test below.
    if (total < 1e6 * n / 160)
        return -1;
    // Index 0 is the starting candidate, so the loop begins at 1. Some row and column always win,
    // even for speech; the energy share in the return decides whether they count.
    int r = 0, c = 0;
    for (int i = 1; i < 4; ++i) {
        if (power(rows[i]) > power(rows[r]))
            r = i;
        if (power(cols[i]) > power(cols[c]))
            c = i;
    }
    // Both tones must hold most of the block's energy.
    return (power(rows[r]) + power(cols[c])) * 2 / n > 0.6 * total ? keys[r][c] : -1;
}

// One side of the call: the codec as the call manager writes it, SRTP both ways.
int startSide(const CallCase& c, int localPort, int remotePort, const char* key)
{
    if (NAE_Init() != 0)
        return -1;
    NAE_SetEventHandler(Events::handler);
    const int ch = NAE_CreateChannel();
    NAE_SetSendIP(ch, "127.0.0.1", "127.0.0.1");
    NAE_SetRecPort(ch, localPort);
    NAE_SetSendPort(ch, remotePort);
    // RTCP uses the port just above RTP, which is why callers take ports from freePortPair.
    NAE_SetRTCPRecPort(ch, localPort + 1);
    NAE_SetRTCPSendPort(ch, remotePort + 1);
    _stNAE_CodecInfo codec = codecNamed(c.codec, c.rate);
    codec.payloadType = c.payloadType;
    codec.samplingRate = c.rate;
    codec.bitRate = codec.maxAverageBitRate = c.bitRate;
    codec.packetTime = 20;
    codec.fec = c.fec;
    codec.dtx = 0;
    codec.maxPacketTime = 20;
    codec.recvParam = 20;
    if (NAE_SetSendCodec(ch, &codec) != 0 || NAE_EnableSRTP(ch, 3, 1, key, 30) != 0)
        return -1;
    return NAE_StartFDSR(ch, 0, 3, 0) == 0 ? ch : -1;
}

// Runs each test once per CallCase. Tests must call startPeer before startSide: fork copies only
// the calling thread, so the child has to begin before this process has a running engine.
class EngineCall : public ::testing::TestWithParam<CallCase> {
protected:
    void SetUp() override
    {
        if (std::strcmp(GetParam().codec, "SILK") == 0 && !silkAvailable())
            GTEST_SKIP() << "the SILK SDK is not in the cache";
        // Set before any fork, so the child inherits the backend and works on its own copy of the
        // device.
        DAL_SetSoundBackend(&soundDevice());
    }

    // The peer: starts, then speaks the sweep into its microphone until told
    // to stop (or for at most 10 s).
    pid_t startPeer(const CallCase& c, int localPort, int remotePort, const char* key, int (&ready)[2],
                    bool dialDigits = false)
    {
        pipe(ready);
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            const int ch = startSide(c, localPort, remotePort, key);
            // Read only after startSide has chosen the codec, so the generated sweep fits the
            // engine's rate.
            const uint32_t rate = cFramework.m_media.nWAVE_SAMPLING_RATE.load();
            const std::vector<int16_t> s = peerAudio_.empty() ? sweep(int(rate)) : peerAudio_;
            if (!dialDigits)
                soundDevice().feedCapture(s.data(), s.size());
            // Written after the microphone is fed, so a parent returning from its read knows the
            // peer's start is over and its audio is queued.
            const char status = ch >= 0 ? 'y' : 'n';
            ::write(ready[1], &status, 1);
            ::close(ready[1]);
            if (dialDigits && ch >= 0) {
                NAE_SetDTMFMode(ch, 1);
                for (int digit : kDigits) {
                    // The pause precedes each send, which keeps sends at least 400 ms apart and
                    // leaves the parent time to begin listening before the first digit.
                    std::this_thread::sleep_for(std::chrono::milliseconds(400));
                    NAE_SendDTMF(digit, ch);
                }
            }
            std::this_thread::sleep_for(std::chrono::seconds(dialDigits ? 2 : 4));
            if (ch >= 0)
                NAE_StopFDSR(ch);
            NAE_Terminate();
            // _exit skips the exit handlers and stdio buffers copied from the test process, so the
            // child neither repeats its output nor returns into the test runner.
            _exit(0);
        }
        ::close(ready[1]);
        return pid;
    }

    // What the peer speaks instead of the sweep, at the codec's rate.
    std::vector<int16_t> peerAudio_;
};

TEST_P(EngineCall, PeerSweepComesOutOfTheReceiveTap)
{
    const CallCase c = GetParam();
    const int ours = freePortPair();
    const int theirs = freePortPair();
    ASSERT_NE(ours, theirs);
    int ready[2];
    const pid_t peer = startPeer(c, theirs, ours, kKey, ready);
    ASSERT_GT(peer, 0);
    const int ch = startSide(c, ours, theirs, kKey);
    char status = 0;
    // The read blocks until the peer has started. Since the parent closed its copy of the write
    // end, a peer that dies early gives 0 bytes and a failed assertion instead of a hang.
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(status, 'y');
    ASSERT_GE(ch, 0) << NAE_GetLastError();
    ASSERT_EQ(cFramework.NAE_SetTxPCMCaptureMode(1), 0);

    const int rate = int(cFramework.m_media.nWAVE_SAMPLING_RATE.load());
    std::vector<int16_t> received;
    const size_t wanted = size_t(3.0 * rate);
    std::vector<int16_t> block(size_t(rate / 50));
    // Bounded by polls as well as by length. Three seconds take 150 blocks of 20 ms, leaving 850
    // empty polls of at least 5 ms each, over 4 s of waiting, before the loop gives up.
    for (int polls = 0; received.size() < wanted && polls < 1000; ++polls) {
        // The size is in bytes: 160 samples at 8 kHz are 320. A nonzero result is taken as no
        // block yet.
        if (cFramework.NAE_GetRxPCM(block.data(), int(block.size() * 2)) == 0)
            received.insert(received.end(), block.begin(), block.end());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Teardown comes before the checks on the audio because a failed ASSERT leaves the test at
    // once, and would leave the process-wide engine running and the child unreaped.
    NAE_StopFDSR(ch);
    NAE_Terminate();
    int peerStatus = 0;
    waitpid(peer, &peerStatus, 0);
    EXPECT_TRUE(WIFEXITED(peerStatus));
    ASSERT_GE(received.size(), size_t(2 * rate)) << "the receive tap stayed short";
    EXPECT_TRUE(Events::instance().of(82).empty());

    const double correlation = bestStretchCorrelation(sweep(rate), received, rate);
    std::printf("%s: delay-aligned correlation %.3f\n", c.codec, correlation);
    EXPECT_GE(correlation, c.threshold) << c.codec;
}

TEST_P(EngineCall, PeerSpeechComesOutOfTheReceiveTap)
{
    const CallCase c = GetParam();
    const voice_corpus::Programs programs = voice_corpus::Programs::find();
    if (!programs.complete())
        GTEST_SKIP() << "espeak-ng or sox is not installed; CI installs them through scripts/deps/voice.list";
    voice_interop::ScratchDir scratch;
    // Must be filled before startPeer, since the forked child speaks its own copy while this
    // process keeps the original as the reference.
    peerAudio_ = voice_corpus::speak(programs, {"the quick brown fox jumps over the lazy dog", "en-us+m3", 170, 50},
                                     c.rate, scratch.path());
    ASSERT_GT(peerAudio_.size(), size_t(c.rate));
    const int ours = freePortPair();
    const int theirs = freePortPair();
    int ready[2];
    const pid_t peer = startPeer(c, theirs, ours, kKey, ready);
    const int ch = startSide(c, ours, theirs, kKey);
    char status = 0;
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    ASSERT_GE(ch, 0) << NAE_GetLastError();
    ASSERT_EQ(cFramework.NAE_SetTxPCMCaptureMode(1), 0);

    const int rate = int(cFramework.m_media.nWAVE_SAMPLING_RATE.load());
    std::vector<int16_t> received, block(size_t(rate / 50));
    for (int polls = 0; received.size() < size_t(3 * rate) && polls < 1000; ++polls) {
        if (cFramework.NAE_GetRxPCM(block.data(), int(block.size() * 2)) == 0)
            received.insert(received.end(), block.begin(), block.end());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    NAE_StopFDSR(ch);
    NAE_Terminate();
    waitpid(peer, nullptr, 0);
    ASSERT_GE(received.size(), size_t(2 * rate));

    const double correlation = bestStretchCorrelation(peerAudio_, received, rate);
    std::printf("%s speech: delay-aligned correlation %.3f\n", c.codec, correlation);
    EXPECT_GE(correlation, c.speechThreshold) << c.codec;
}

TEST_P(EngineCall, WrongKeyGivesEventAndSilence)
{
    const CallCase c = GetParam();
    if (std::strcmp(c.codec, "PCMU") != 0)
        GTEST_SKIP() << "the key check does not depend on the codec";
    // The event record is shared by the tests in this process, so an 82 left from earlier would
    // satisfy the expectation below.
    Events::instance().clear();
    const int ours = freePortPair();
    const int theirs = freePortPair();
    int ready[2];
    // Only the peer gets the wrong key, so it is this side that fails to accept what arrives.
    const pid_t peer = startPeer(c, theirs, ours, kWrongKey, ready);
    const int ch = startSide(c, ours, theirs, kKey);
    char status = 0;
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    ASSERT_GE(ch, 0) << NAE_GetLastError();
    ASSERT_EQ(cFramework.NAE_SetTxPCMCaptureMode(1), 0);

    const int rate = int(cFramework.m_media.nWAVE_SAMPLING_RATE.load());
    std::vector<int16_t> block(size_t(rate / 50));
    // A sum of squares is exactly 0 only if every sample is 0, so the comparison below needs no
    // tolerance. It would also be 0 if no block came, and the event shows that packets did arrive.
    double energy = 0;
    for (int polls = 0; polls < 300; ++polls) {
        if (cFramework.NAE_GetRxPCM(block.data(), int(block.size() * 2)) == 0)
            for (int16_t v : block)
                energy += double(v) * v;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    NAE_StopFDSR(ch);
    NAE_Terminate();
    waitpid(peer, nullptr, 0);
    EXPECT_FALSE(Events::instance().of(82).empty());
    EXPECT_EQ(energy, 0.0);
}

TEST_P(EngineCall, InBandDigitsReachThePeer)
{
    const CallCase c = GetParam();
    if (std::strcmp(c.codec, "PCMU") != 0 && std::strcmp(c.codec, "AMR-WB") != 0)
        GTEST_SKIP() << "one narrow-band and one wide-band codec suffice";
    const int ours = freePortPair();
    const int theirs = freePortPair();
    int ready[2];
    const pid_t peer = startPeer(c, theirs, ours, kKey, ready, true);
    const int ch = startSide(c, ours, theirs, kKey);
    char status = 0;
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ::close(ready[0]);
    ASSERT_GE(ch, 0) << NAE_GetLastError();
    ASSERT_EQ(cFramework.NAE_SetTxPCMCaptureMode(1), 0);

    const int rate = int(cFramework.m_media.nWAVE_SAMPLING_RATE.load());
    std::vector<int16_t> block(size_t(rate / 50));
    std::vector<int> heard;
    // A tone broken by a concealed block is still one digit; digits are
    // 200 ms apart.
    int quietBlocks = 100;
    for (int polls = 0; polls < 600 && heard.size() < std::size(kDigits); ++polls) {
        if (cFramework.NAE_GetRxPCM(block.data(), int(block.size() * 2)) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const int digit = goertzelDigit(block.data(), int(block.size()), rate);
        if (digit < 0) {
            ++quietBlocks;
            continue;
        }
        // For a repeated digit, five quiet blocks (100 ms) mark a new press, half of the 200 ms
        // gap. Blocks 5, -1, 5 give one digit, as quietBlocks is only 1; 5, ten quiet blocks, 5
        // would give two. Empty polls do not count as quiet.
        if (heard.empty() || digit != heard.back() || quietBlocks >= 5)
            heard.push_back(digit);
        quietBlocks = 0;
    }
    NAE_StopFDSR(ch);
    NAE_Terminate();
    waitpid(peer, nullptr, 0);
    // Compares order and count, so a missed, doubled or misread digit fails.
    EXPECT_EQ(heard, std::vector<int>(std::begin(kDigits), std::end(kDigits)));
}

INSTANTIATE_TEST_SUITE_P(Codecs, EngineCall,
                         // Measured, sweep: 1.00, 1.00, 0.998, 0.999, 0.987; speech: 1.0, 1.0,
                         // 0.85, 0.96, 0.91.
                         ::testing::Values(CallCase{"PCMU", 0, 8000, 64000, 0, 0.95, 0.8},
                                           CallCase{"PCMA", 8, 8000, 64000, 0, 0.95, 0.8},
                                           CallCase{"AMR-NB", 112, 8000, 12200, 0, 0.9, 0.6},
                                           CallCase{"AMR-WB", 113, 16000, 23850, 0, 0.9, 0.7},
                                           CallCase{"SILK", 115, 16000, 35000, 1, 0.9, 0.7}),
                         [](const ::testing::TestParamInfo<CallCase>& info) {
                             std::string name = info.param.codec;
                             // Test names may hold only letters, digits and underscores, so AMR-NB
                             // becomes AMRNB; names must also stay unique within the suite.
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

} // namespace
