// What the engine tests share: the loopback sound device installed for the
// whole process, an event recorder, free UDP ports on 127.0.0.1, channels set
// up on them, PCMU packets, and a fixture that starts the engine per test.
#pragma once

#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/framework/Framework.h"
#include "voice_engine/framework/NAEInterface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace enginetest {

// Never destroyed: a test process may end while the engine's media threads
// still play and record on it.
inline LoopbackSoundBackend& soundDevice()
{
    static auto* backend = new LoopbackSoundBackend;
    return *backend;
}

struct Event {
    int channel;
    int event;
    std::chrono::steady_clock::time_point at;
};

// Events arrive on engine threads.
class Events {
public:
    static Events& instance()
    {
        static Events e;
        return e;
    }
    static void handler(int channel, int event)
    {
        std::lock_guard<std::mutex> lock(instance().mutex_);
        instance().events_.push_back({channel, event, std::chrono::steady_clock::now()});
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    std::vector<Event> of(int event)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Event> found;
        for (const Event& e : events_)
            if (e.event == event)
                found.push_back(e);
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<Event> events_;
};

// A UDP port on 127.0.0.1 that was free a moment ago, and the one above it.
inline int freePortPair()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int a = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len);
        const int port = ntohs(addr.sin_port);
        const int b = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in next = addr;
        next.sin_port = htons(uint16_t(port + 1));
        const bool pairFree = port < 65534 && ::bind(b, reinterpret_cast<sockaddr*>(&next), sizeof next) == 0;
        ::close(a);
        ::close(b);
        if (pairFree)
            return port;
    }
    return 0;
}

inline _stNAE_CodecInfo codecNamed(const char* name, int rate = 0)
{
    _stNAE_CodecInfo c;
    std::memset(&c, 0, sizeof c);
    for (int i = 0; i < NAE_GetCodecCnt(); ++i) {
        NAE_GetCodec(i, &c);
        if (std::strcmp(c.name, name) == 0 && (rate == 0 || c.samplingRate == rate))
            return c;
    }
    std::memset(&c, 0, sizeof c);
    return c;
}

// A channel configured for 127.0.0.1 with free ports and the codec; its number.
inline int configuredChannel(const char* codec, int rate = 0)
{
    const int ch = NAE_CreateChannel();
    const int local = freePortPair();
    const int remote = freePortPair();
    NAE_SetSendIP(ch, "127.0.0.1", "127.0.0.1");
    NAE_SetRecPort(ch, local);
    NAE_SetSendPort(ch, remote);
    _stNAE_CodecInfo c = codecNamed(codec, rate);
    if (c.payloadType < 0)
        c.payloadType = 96;
    if (c.name[0])
        NAE_SetSendCodec(ch, &c);
    return ch;
}

// An engine started for each test over the loopback sound device, its events
// recorded; the test's end terminates it.
class EngineFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DAL_SetSoundBackend(&soundDevice()); }
    void SetUp() override
    {
        ASSERT_EQ(NAE_Init(), 0);
        Events::instance().clear();
        ASSERT_EQ(NAE_SetEventHandler(Events::handler), 0);
    }
    void TearDown() override { EXPECT_EQ(NAE_Terminate(), 0); }
};

// A PCMU packet of one 20 ms frame whose every payload byte is fill.
inline std::vector<uint8_t> pcmuPacket(uint16_t sequence, uint32_t timestamp, uint8_t fill, uint8_t payloadType = 0)
{
    std::vector<uint8_t> p = {0x80, payloadType, uint8_t(sequence >> 8), uint8_t(sequence), uint8_t(timestamp >> 24),
                              uint8_t(timestamp >> 16), uint8_t(timestamp >> 8), uint8_t(timestamp), 0x11, 0x22,
                              0x33, 0x44};
    p.insert(p.end(), 160, fill);
    return p;
}

} // namespace enginetest
