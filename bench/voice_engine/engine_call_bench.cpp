// One end of a SILK call with SRTP on 127.0.0.1 (a forked peer is the other
// end, both on the loopback sound device): the process's CPU time over the
// call's wall time, beside bare SILK encoding and decoding of the same audio
// in the same run. Goal: at most 0.05 of one core, and at most 3x the bare
// codec. Usage: engine_call_bench [seconds] (default 20).
#include "voice_engine/codec/SilkCodec.h"
#include "voice_engine/dal/LoopbackSoundBackend.h"
#include "voice_engine/framework/Framework.h"
#include "voice_engine/framework/NAEInterface.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr int kBitRate = 35000;
constexpr const char* kKey = "q7w2e9r4t1y8u3i6o5p0a2s7d4f9g1";

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

std::vector<int16_t> speechLike(double seconds)
{
    // A sweep with a slow envelope: voiced-like, never silent for long.
    std::vector<int16_t> s(size_t(seconds * kRate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double f = 200 + 1500 * (0.5 + 0.5 * std::sin(2 * M_PI * 0.3 * t));
        s[i] = int16_t(6000 * (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t)) * std::sin(2 * M_PI * f * t));
    }
    return s;
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

int startEnd(int localPort, int remotePort)
{
    if (NAE_Init() != 0)
        return -1;
    const int ch = NAE_CreateChannel();
    NAE_SetSendIP(ch, "127.0.0.1", "127.0.0.1");
    NAE_SetRecPort(ch, localPort);
    NAE_SetSendPort(ch, remotePort);
    _stNAE_CodecInfo c;
    NAE_GetCodec(4, &c); // SILK 16 kHz, as the call manager fills it
    c.payloadType = 115;
    c.bitRate = c.maxAverageBitRate = kBitRate;
    c.fec = 1;
    c.maxPacketTime = 20;
    c.recvParam = 20;
    if (NAE_SetSendCodec(ch, &c) != 0 || NAE_EnableSRTP(ch, 3, 1, kKey, 30) != 0)
        return -1;
    return NAE_StartFDSR(ch, 0, 3, 0) == 0 ? ch : -1;
}

// Bare encoding and decoding of the audio at the call's settings: the
// encoder as the engine sets it up for the codec record above, with the
// 2 % loss its loss estimate gives on a clean line (so the in-band
// redundancy is coded, as in the call).
double bareCodecSeconds(const std::vector<int16_t>& audio)
{
    SilkEncoderConfig config;
    config.apiSampleRate = config.maxInternalSampleRate = kRate;
    config.packetSize = 320;
    config.bitRate = kBitRate;
    config.packetLossPercentage = 2;
    config.complexity = 2;
    config.useInBandFEC = 1;
    void* encoder = silkCreateEncoder();
    void* decoder = silkCreateDecoder(kRate);
    uint8_t packet[kSilkMaxPayload];
    int16_t out[960];
    long packets = 0, payload = 0, failures = 0;
    const double start = cpuSeconds();
    for (size_t i = 0; i + 320 <= audio.size(); i += 320) {
        int bytes = 0;
        if (silkEncode(encoder, config, audio.data() + i, 320, packet, sizeof packet, &bytes) != 0)
            ++failures;
        if (bytes > 0 && silkDecodePacket(decoder, packet, bytes, out, 960, 0) > 0) {
            ++packets;
            payload += bytes;
        }
    }
    const double spent = cpuSeconds() - start;
    std::printf("bare SILK:    %ld packets, %ld payload bytes, %ld encoder failures\n", packets, payload, failures);
    silkDeleteEncoder(encoder);
    silkDeleteDecoder(decoder);
    return spent;
}

struct Usage {
    double user = 0;
    double system = 0;
};

Usage usage()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return {double(r.ru_utime.tv_sec) + r.ru_utime.tv_usec / 1e6, double(r.ru_stime.tv_sec) + r.ru_stime.tv_usec / 1e6};
}

// Reads one thread's file under /proc/self/task.
std::string taskFile(const char* task, const char* name)
{
    char path[128];
    std::snprintf(path, sizeof path, "/proc/%d/task/%s/%s", int(getpid()), task, name);
    std::string text;
    if (std::FILE* f = std::fopen(path, "r")) {
        char chunk[512];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// CPU seconds and wake-ups (voluntary context switches) per thread of this
// process, by thread name.
void printThreads()
{
    const long ticks = sysconf(_SC_CLK_TCK);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task", int(getpid()));
    DIR* dir = opendir(path);
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string stat = taskFile(e->d_name, "stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        unsigned long utime = 0, stime = 0;
        if (open == std::string::npos || close == std::string::npos ||
            std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                        &stime) != 2)
            continue;
        // schedstat counts nanoseconds on the processor exactly; stat's ticks
        // are sampled and overcharge threads that wake on the timer tick.
        const double exact = std::atof(taskFile(e->d_name, "schedstat").c_str()) / 1e9;
        const std::string status = taskFile(e->d_name, "status");
        const size_t at = status.find("voluntary_ctxt_switches:");
        const long wakeups = at == std::string::npos ? -1 : std::atol(status.c_str() + at + 24);
        std::printf("  thread %-18s %.3f s (sampled %.2f s) %7ld wake-ups\n",
                    stat.substr(open + 1, close - open - 1).c_str(), exact, double(utime + stime) / double(ticks),
                    wakeups);
    }
    closedir(dir);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!silkAvailable()) {
        std::puts("the SILK SDK is not in the cache; nothing to measure");
        return 0;
    }
    static LoopbackSoundBackend device;
    DAL_SetSoundBackend(&device);
    const std::vector<int16_t> audio = speechLike(seconds + 2);
    const int ours = freePort(), theirs = freePort();

    const pid_t peer = fork();
    if (peer == 0) {
        const int ch = startEnd(theirs, ours);
        device.feedCapture(audio.data(), audio.size());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds + 1));
        if (ch >= 0)
            NAE_StopFDSR(ch);
        NAE_Terminate();
        _exit(ch >= 0 ? 0 : 1);
    }
    const int ch = startEnd(ours, theirs);
    if (ch < 0) {
        std::fprintf(stderr, "the call did not start (last error %d)\n", NAE_GetLastError());
        return 1;
    }
    device.feedCapture(audio.data(), audio.size());
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const Usage usageStart = usage();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = cpuSeconds() - cpuStart;
    const Usage usageEnd = usage();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    printThreads();
    NAE_StopFDSR(ch);
    NAE_Terminate();
    waitpid(peer, nullptr, 0);

    const double bare = bareCodecSeconds(std::vector<int16_t>(audio.begin(), audio.begin() + long(seconds * kRate)));
    const double callLoad = cpu / wall;
    const double bareLoad = bare / seconds;
    std::printf("call end:     %.4f of one core (%.3f s CPU over %.2f s)\n", callLoad, cpu, wall);
    std::printf("bare SILK:    %.4f of one core (%.3f s CPU for %.0f s of audio, encode + decode)\n", bareLoad, bare,
                seconds);
    std::printf("split:        user %.3f s, system %.3f s (the kernel's share: wake-ups, timers, sockets)\n",
                usageEnd.user - usageStart.user, usageEnd.system - usageStart.system);
    std::printf("ratio:        %.2f x the bare codec (goal <= 3)\n", bareLoad > 0 ? callLoad / bareLoad : 0.0);
    std::printf("goal 0.05:    %s\n", callLoad <= 0.05 ? "met" : "missed");
    return 0;
}
