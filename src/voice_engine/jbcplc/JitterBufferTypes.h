// The jitter buffer's records: packet and PCM slots, the frame buffers, the
// delay estimator, the concealment state and the instance itself, with the
// per-instance storage that is allocated when an instance is created.
#pragma once

#include "voice_engine/jbcplc/VoiceClassifier.h"

#include <atomic>
#include <cstdint>

inline constexpr int kJbcInstances = 20;
inline constexpr int kJbcFull = 21; // Create_JBC_Buffer_CH when all are in use
inline constexpr int kJbcPacketSlots = 500;
inline constexpr int kJbcPcmSlots = 1000;
inline constexpr int kJbcPayloadMax = 1440;
inline constexpr int kJbcBlockMax = 360;    // 10 ms storage of a PCM slot
inline constexpr int kJbcFrameMax = 720;    // a frame buffer's halves
inline constexpr int kJbcHistoryMax = 720;  // 30 ms at 24 kHz
inline constexpr int kJbcDelayLineMax = 1080;
inline constexpr int kJbcCarryMax = 2280;
inline constexpr int kJbcRing = 7200;
inline constexpr int kJbcWaveoutMax = 780;
inline constexpr int kJbcLpMax = 720;
inline constexpr int kJbcExcitationMax = 1040;
inline constexpr int kJbcSynthesisMax = 1044;
inline constexpr int kJbcLpOrder = 4;
inline constexpr int kJbcNoGap = 100;       // "gap to next": no real frame known
inline constexpr uint16_t kJbcAheadWindow = 65436;
// How long after a late packet the playout still waits for missing frames.
inline constexpr uint32_t kJbcLateMemoryMs = 10000;
// The packet time the engine sends and expects.
inline constexpr int kJbcPacketMs = 20;

// Indices into the fixed buffers are checked in debug and fuzz builds.
#if !defined(NDEBUG) || defined(VQ_JBC_CHECK_INDICES)
#define JBC_CHECK(cond) ((cond) ? (void)0 : jbcIndexFault(#cond, __FILE__, __LINE__))
[[noreturn]] void jbcIndexFault(const char* what, const char* file, int line);
#else
#define JBC_CHECK(cond) ((void)0)
#endif

// The few fields one thread writes and the other reads without the lock (the
// delay estimate and variation, the start-pending flag, the decode
// timestamp): the single writer publishes, the other side observes.
template <typename T>
inline void jbcPublish(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
inline T jbcObserve(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

// A difference of 16-bit numbers: below the window counts as ahead.
inline int jbcDiff16(uint16_t a, uint16_t b)
{
    const uint16_t d = uint16_t(a - b);
    return d < kJbcAheadWindow ? int(d) : int(d) - 65536;
}
inline bool jbcAfter(uint16_t a, uint16_t b) { return jbcDiff16(a, b) > 0; }

struct InPkt_t {
    uint8_t payload[kJbcPayloadMax];
    int16_t length;
    int16_t free;
    int16_t comfortNoise; // the frame of a comfort-noise payload
    uint16_t frameNumber;
    uint32_t timestamp;
    uint32_t arrival;
    InPkt_t* next;
};

struct InPcm_t {
    int16_t samples[kJbcBlockMax];
    uint16_t blockNumber;
    int32_t timestamp;
    int16_t free;
    int16_t cls;
    int16_t needsClass;
    int16_t fromRedundancy;
    int16_t concealed;
    int16_t dtx;
    InPcm_t* next;
};

struct PktInfo_t {
    uint8_t payload[kJbcPayloadMax];
    uint32_t arrival;
    uint16_t frameNumber;
    int16_t empty;
    int16_t length;
    int16_t comfortNoise;
    uint32_t timestamp;
};

struct PcmInfo_t {
    int16_t delayed[kJbcFrameMax]; // what is played: the front of the delay line
    int16_t current[kJbcFrameMax]; // the block as decoded
    uint16_t blockNumber;
    int16_t empty;
    int16_t cls; // 0 background, 1 unvoiced, 6 voiced
    int16_t dtx;
    uint32_t timestamp;
};

struct NetMon_t {
    int16_t initPending = 1;
    uint16_t lastSequence = 0;
    int16_t spikeRemaining = 0;
    uint16_t highestSequence = 0;
    uint16_t spikeHighest = 0;
    uint16_t spikeStart = 0;
    uint32_t lastArrival = 0;
    uint32_t lastTimestamp = 0;
    int16_t mode = 1; // 1 normal, 2 spike, 3 spike ended
    float mean = 0;
    float variation = 0;
    float estimate = 0;
    float savedMean = 0;
    float savedVariation = 0;
    int16_t windowLength = 10;
    float deviations[10] = {};
    uint32_t windowIndex = 0;
    float variationFactor = 2.0f;
    float largestDeviation = 2.0f;
    float deviationCeiling = 4.0f;
    int16_t spikePackets = 0;
    float spikeLimit = 0;
};

struct LPInfo_t {
    float analysis[kJbcLpMax];
    float windowed[kJbcLpMax];
    float autocorr[kJbcLpOrder + 1];
    float predictor[kJbcLpOrder];
    float residual[kJbcLpMax];
    float excitation[kJbcExcitationMax];
    float savedExcitation[kJbcExcitationMax];
    float synthesis[kJbcSynthesisMax]; // filter memory, then samples not yet handed out
    float extension[kJbcSynthesisMax];
    int16_t available;
    int16_t pitch;
    int16_t excitationLength;
    int16_t phase;
    float peak; // the largest magnitude of the signal analysed
    int16_t realAhead; // decoded samples at the head of the synthesis, handed out unattenuated
};

// The per-instance storage behind an instance (about 1.5 MB).
struct JbcStorage {
    InPkt_t fifo[kJbcPacketSlots];
    InPcm_t pcm_list[kJbcPcmSlots];
    int16_t OutPcm[kJbcRing];
    int16_t outWrite;
    int16_t outRead;
    int16_t waveout[kJbcWaveoutMax];
};

// Called by DecodePkt with each received G.711 or AMR frame before it is decoded.
using JbcRecordHandler = void (*)(int zero, const uint8_t* frame, int length, uint32_t timestamp);
// Fills count samples with comfort noise at the level (-dBov) a comfort-noise
// payload signals; owner is the receive stream the instance serves.
using JbcComfortNoise = void (*)(void* owner, uint8_t level, int16_t* out, int count);

// What the AMR decoding keeps to handle losses: the last speech frame
// decoded (from its ToC octet; none after comfort noise) and the levels
// (RMS) of the last three frames, oldest first.
struct AmrLossState {
    uint8_t lastFrame[64];
    int16_t lastFrameLength;
    float levels[3];
    // AMR-WB: the gain indices of the last two speech frames the decoder
    // took one after the other (gains[1] the last), and how many of them
    // are known (0 to 2).
    uint8_t gains[2][4];
    int16_t gainFrames;
};

struct JBC_GlobVars_t {
    int16_t blockCount;
    int16_t packetCount;
    int16_t previousClass, currentClass, nextClass;
    int16_t matchOffset;
    int16_t mergeMode;
    int16_t nextFollows;
    uint16_t lastDecodedFrame;
    uint16_t lastPlayedBlock;
    int16_t resync;
    int16_t concealedCount;
    int16_t buffered;
    int16_t bufferToggle;
    int16_t fifoAdjustment;
    int16_t fadePosition;
    int16_t startPending;
    int16_t gapToNext;
    char codecName[16];
    float gain;
    float gainAtStart;
    float history[kJbcHistoryMax];
    float delayEstimate;
    PktInfo_t currentPacket, nextPacket;
    PcmInfo_t frameA, frameB;
    int16_t samplesPerFrame;
    // Rate parameters.
    int16_t block, halfBlock, delayLength, matchWindow, maxLag, minLag, coarseStep, templateLength,
        historyLength, tolerance, predictionOrder;
    int16_t frameDuration;
    int16_t sampleRate;
    InPcm_t* pcmSlots;
    InPcm_t* pcmHead;
    InPcm_t* pcmTail;
    JbcStorage* storage;
    InPkt_t* packetSlots;
    InPkt_t* packetHead;
    InPkt_t* packetTail;
    NetMon_t* estimator;
    int16_t* outputFrame;
    int16_t inUse;
    int16_t mergedThisStep, mergedLastStep;
    int16_t delayLine[kJbcDelayLineMax];
    int16_t carryLength, carryWindowLength, carryPosition;
    float carryStep;
    float carry[kJbcCarryMax];
    int16_t blocksPerFrame;
    SignalClassifier classifier;
    int32_t arrivalCurrent;
    uint32_t now;
    int16_t lostSilkFrames;
    void* decoder;
    int16_t index;
    uint16_t lastFrameNumber;
    uint32_t lastFrameTimestamp;
    // Bit i: frame lastDecodedFrame - i was decoded from its own packet, so a
    // stale packet of a frame without its bit came after its place was played.
    uint64_t decodedFrames;
    // When such a late packet was last seen (wall-clock ms); 0 never.
    uint32_t lateArrivalMs;
    int16_t numbered; // the receive thread has numbered a packet since the reset
    uint32_t decodeTimestamp;
    int16_t dtx;
    int16_t telephoneEvent;
    uint32_t queueLevel;
    int16_t previousLevel, smoothedTarget;
    int16_t fifoFactor[4];
    int16_t qualityLevel;
    uint32_t silenceTime;
    LPInfo_t lp;
    LPInfo_t lpBackward;
    double latencySum;
    int32_t latencyCount;
    int32_t channel;
    // Kept per instance: the SID re-decode toggle of AMR discontinuous transmission.
    int16_t DTX_op;
    int16_t payloadType; // the channel's payload type (G.711 0 or 8, else dynamic)
    JbcRecordHandler recordHandler;
    // The receive stream's comfort-noise generation; without it comfort-noise frames are silent.
    JbcComfortNoise comfortNoise;
    void* comfortNoiseOwner;
    uint32_t randomState; // the 0..39-sample silence extension
    AmrLossState amrLoss;
    // Counts for callers and tests; the playout logic never reads them.
    struct Counts {
        uint32_t steps, concealed, merged, bridged, droppedSilence, droppedFifo, stale, duplicates, overflow,
            decodedFrames;
        uint32_t late; // stale packets of frames that were passed over, not decoded
    } counts;
};
