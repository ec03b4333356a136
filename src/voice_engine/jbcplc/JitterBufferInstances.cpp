// The 20 jitter-buffer instances: creation, reset and release, the lock
// around their packet lists and the millisecond clock the buffer reads.
#include "voice_engine/jbcplc/JitterBufferInstances.h"

#include "voice_engine/dal/ZTrace.h"

#include <sys/time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Each instance is a fixed slot in a static array, paired by index with a delay estimator and a
// block of packet and PCM storage. Creating one claims the first slot not in use, empties its
// storage, writes the stream's identity into the record and then runs the reset, which derives the
// rate-dependent sizes from it; the identity therefore has to be in place first. Releasing empties
// the packet list under the lock, runs the same reset and nulls the caller's pointer. The storage
// stays allocated after a release and serves the next stream given that slot.
JBC_GlobVars_t JBControl[kJbcInstances];
JBC_GlobVars_t* pJBC_CH[kJbcInstances];
NetMon_t NetState[kJbcInstances];
std::mutex buffJBCMutex;

namespace {

// Storage is allocated when an instance is created, never while a step runs.
std::unique_ptr<JbcStorage> g_storage[kJbcInstances];
std::atomic<JbcClock> g_clock{nullptr};

uint32_t wallClockMs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Widened before multiplying, because seconds since 1970 times 1000 no longer fit 32 bits. The
    // result wraps about every 49.7 days, so two readings compare correctly only by unsigned
    // difference.
    return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

// Milliseconds in one frame, matched by exact, case-sensitive name; a name outside the list, even
// an unknown one, gets 10. The reset turns this into samples: SILK at 24000 Hz gives 20 ms, 480
// samples, two blocks of 240.
int16_t frameDurationFor(const char* name)
{
    static const char* const twenty[] = {"AMR-NB", "AMR-WB", "EVRC", "EVRC0", "EVRC1", "LPCM16", "SILK"};
    for (const char* n : twenty)
        if (std::strcmp(name, n) == 0)
            return 20;
    return 10; // "PCMU", "PCMA", "G729", "G729A", "G729AB", "G722"
}

// Only an exact level matches a row. With another level the factors stay as they were, which right
// after the reset's zeroing means 0.
void setFifoFactors(JBC_GlobVars_t& jbc)
{
    struct Row { int16_t level, f[4]; };
    static const Row rows[] = {{90, {3, 5, 3, 5}}, {85, {3, 0, 3, 0}}, {80, {3, 0, 2, 5}},
                               {75, {2, 0, 2, 0}}, {70, {1, 0, 1, 0}}};
    for (const Row& r : rows)
        if (r.level == jbc.qualityLevel)
            std::memcpy(jbc.fifoFactor, r.f, sizeof r.f);
}

// Frees the slots without touching the instance's list heads, so the caller has to null those as
// well or they would point at free slots.
void clearStorage(JbcStorage& s)
{
    for (InPkt_t& p : s.fifo) {
        // New storage comes zeroed and a zero flag means taken: without this pass Pkt_memalloc
        // would find no slot.
        p.free = 1;
        p.next = nullptr;
    }
    for (InPcm_t& p : s.pcm_list) {
        p.free = 1;
        p.next = nullptr;
    }
    std::memset(s.OutPcm, 0, sizeof s.OutPcm);
    s.outWrite = s.outRead = 0;
    std::memset(s.waveout, 0, sizeof s.waveout);
}

} // namespace

#if !defined(NDEBUG) || defined(VQ_JBC_CHECK_INDICES)
void jbcIndexFault(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "jitter buffer index out of range: %s (%s:%d)\n", what, file, line);
    std::abort();
}
#endif

void JBC_SetClock(JbcClock clock) { g_clock.store(clock); }

uint32_t JBC_NowMs()
{
    // Loaded once, so a clock exchanged between the test and the call cannot leave a null pointer
    // to call.
    const JbcClock c = g_clock.load();
    return c ? c() : wallClockMs();
}

// The reset puts its own seed back, so a seed set here lasts only until the next reset.
void JBC_SeedRandom(JBC_GlobVars_t& jbc, uint32_t seed) { jbc.randomState = seed; }

void Init_JBC_Buffer_All()
{
    for (int i = 0; i < kJbcInstances; ++i) {
        // An instance still in use belongs to no stream any more: it is free.
        if (JBControl[i].inUse) {
            // Released through a local pointer, so it works even when pJBC_CH no longer points at
            // the instance; that entry is nulled below.
            JBC_GlobVars_t* instance = &JBControl[i];
            Terminate_Tw_JBC_CH(instance);
        }
        pJBC_CH[i] = nullptr;
        if (g_storage[i])
            clearStorage(*g_storage[i]);
        NetState[i] = NetMon_t{};
    }
    Init_VC_table();
    _ZTrace("Init all JBC Buffer...\n");
}

// Copies out what must survive, zeroes the whole record and writes the copies back. A new field is
// therefore lost on reset unless it is added to both halves. The zeroing also drops the list heads
// without freeing their slots, which is why creation and release clear the storage beforehand.
void Reset_JBC_Buffer_CH(JBC_GlobVars_t& jbc)
{
    // What belongs to the stream rather than to the playout state survives.
    const SignalClassifier classifier = jbc.classifier;
    char codecName[sizeof jbc.codecName];
    std::memcpy(codecName, jbc.codecName, sizeof codecName);
    const int16_t duration = jbc.frameDuration, rate = jbc.sampleRate, index = jbc.index, pt = jbc.payloadType;
    const int32_t channel = jbc.channel;
    void* const decoder = jbc.decoder;
    const JbcRecordHandler handler = jbc.recordHandler;
    const JbcComfortNoise comfortNoise = jbc.comfortNoise;
    void* const comfortNoiseOwner = jbc.comfortNoiseOwner;
    JbcStorage* const storage = jbc.storage;
    NetMon_t* const estimator = jbc.estimator;

    std::memset(static_cast<void*>(&jbc), 0, sizeof jbc);
    jbc.classifier = classifier;
    std::memcpy(jbc.codecName, codecName, sizeof codecName);
    jbc.frameDuration = duration ? duration : 20;
    jbc.sampleRate = rate ? rate : 8000;
    jbc.index = index;
    jbc.payloadType = pt;
    jbc.channel = channel;
    jbc.decoder = decoder;
    jbc.recordHandler = handler;
    jbc.comfortNoise = comfortNoise;
    jbc.comfortNoiseOwner = comfortNoiseOwner;
    jbc.storage = storage;
    jbc.estimator = estimator;
    if (storage) {
        jbc.packetSlots = storage->fifo;
        jbc.pcmSlots = storage->pcm_list;
        jbc.outputFrame = storage->waveout;
    }
    // Only flagged here; EstimateJitter reinitialises the statistics itself when the next packet
    // arrives.
    if (estimator)
        estimator->initPending = 1;

    // Any rate other than 16000 or 24000 takes the 8 kHz row. At 16000 the block is 160 samples
    // (10 ms), the match window 320, the lags 40 to 240 and the tolerance 30.
    const int r = jbc.sampleRate == 16000 ? 1 : jbc.sampleRate == 24000 ? 2 : 0;
    static const int16_t block[] = {80, 160, 240}, delay[] = {40, 111, 120};
    jbc.block = block[r];
    jbc.halfBlock = int16_t(block[r] / 2);
    jbc.delayLength = delay[r];
    jbc.matchWindow = int16_t(2 * block[r]);
    jbc.maxLag = int16_t(block[r] * 3 / 2);
    jbc.minLag = int16_t(block[r] / 4);
    jbc.coarseStep = int16_t(2 * (r + 1));
    jbc.templateLength = jbc.halfBlock;
    jbc.historyLength = int16_t(3 * block[r]);
    jbc.tolerance = int16_t(jbc.maxLag / 8);
    jbc.predictionOrder = kJbcLpOrder;
    jbc.samplesPerFrame = int16_t(int32_t(jbc.sampleRate) * jbc.frameDuration / 1000);
    // Keeps a frame at least one block long, so that blocksPerFrame never becomes 0.
    if (jbc.samplesPerFrame < jbc.block)
        jbc.samplesPerFrame = jbc.block;
    jbc.blocksPerFrame = int16_t(jbc.samplesPerFrame / jbc.block);

    jbc.frameA.empty = jbc.frameB.empty = 1;
    jbc.currentPacket.empty = jbc.nextPacket.empty = 1;
    jbc.startPending = 1;
    jbc.gain = jbc.gainAtStart = 1.0f;
    jbc.gapToNext = kJbcNoGap;
    jbc.qualityLevel = 90;
    setFifoFactors(jbc);
    jbc.classifier.rate = r == 1 ? 16000 : r == 2 ? 24000 : 8000;
    jbc.randomState = uint32_t(index) + 1;
}

int Create_JBC_Buffer_CH(const _stNAE_CodecInfo& codec, int32_t channel)
{
    int i = 0;
    while (i < kJbcInstances && JBControl[i].inUse)
        ++i;
    if (i == kJbcInstances)
        return kJbcFull;
    if (!g_storage[i])
        g_storage[i] = std::make_unique<JbcStorage>();
    JbcStorage& storage = *g_storage[i];
    clearStorage(storage);

    JBC_GlobVars_t& jbc = JBControl[i];
    std::memset(jbc.codecName, 0, sizeof jbc.codecName);
    // At most 15 characters go into the zeroed array, so a longer name is cut and still ends in a
    // zero for the strcmp calls.
    std::memcpy(jbc.codecName, codec.name, strnlen(codec.name, sizeof jbc.codecName - 1));
    jbc.frameDuration = frameDurationFor(jbc.codecName);
    jbc.sampleRate = int16_t(codec.samplingRate);
    jbc.payloadType = int16_t(codec.payloadType);
    jbc.index = int16_t(i);
    jbc.channel = channel;
    jbc.storage = &storage;
    jbc.estimator = &NetState[i];
    // The reset carries these four pointers over, so whatever the slot's former stream left in
    // them would otherwise reach the new one.
    jbc.decoder = nullptr;
    jbc.recordHandler = nullptr;
    jbc.comfortNoise = nullptr;
    jbc.comfortNoiseOwner = nullptr;
    NetState[i] = NetMon_t{};
    Reset_JBC_Buffer_CH(jbc);
    Init_VC(jbc.classifier);
    jbc.packetHead = jbc.packetTail = nullptr;
    jbc.pcmHead = jbc.pcmTail = nullptr;
    pJBC_CH[i] = &jbc;
    // Set after the reset, which would have zeroed it.
    jbc.inUse = 1;
    return i;
}

void Terminate_Tw_JBC_CH(JBC_GlobVars_t*& slot)
{
    if (!slot)
        return;
    JBC_GlobVars_t& jbc = *slot;
    {
        // enqueue walks and fills the same list under this lock, so it cannot be holding a slot
        // that is being freed here.
        std::lock_guard<std::mutex> lock(buffJBCMutex);
        if (jbc.storage)
            clearStorage(*jbc.storage);
        jbc.packetHead = jbc.packetTail = nullptr;
        jbc.packetCount = 0;
    }
    if (jbc.estimator)
        *jbc.estimator = NetMon_t{};
    Release_VC(jbc.classifier);
    Reset_JBC_Buffer_CH(jbc); // leaves inUse cleared
    // The stream it served may go away now.
    jbc.comfortNoise = nullptr;
    jbc.comfortNoiseOwner = nullptr;
    slot = nullptr;
}

void Terminate_Tw_JBC_ALL()
{
    // By reference, so the array entries themselves become null; entries already null are passed
    // over.
    for (JBC_GlobVars_t*& p : pJBC_CH)
        Terminate_Tw_JBC_CH(p);
}
