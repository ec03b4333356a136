// The engine's media-control settings: processing switches and gains, the
// volumes, loop-back and pass-through, play-back state, the hooks and the
// dump files. Values the worker threads read are atomics.
#pragma once

#include "voice_engine/framework/NAEInterface.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

struct EngineSettings {
    // Processing switches (stored; nothing in the audio path acts on them).
    uint8_t agc = 0, dynamicVoice = 0, txAgc = 0, rxAgc = 0, aec = 0, txNs = 0, rxNs = 0;
    uint8_t txFir = 0, rxFir = 0, txLiveVol = 0, rxLiveVol = 0, rxVoiceBoost = 0, rxComfortNoise = 0, txMute = 0;
    int32_t txPreAmp = 0, txPostAmp = 0, txVolume = 0, rxPreAmp = 0, rxPostAmp = 0, rxVolume = 0;
    int32_t rxVoiceBoostValues[4] = {};
    int32_t rxComfortNoiseSetting = 0;
    int32_t rxAgcCompThreshold = 0;
    int32_t speakerVolume = -1, micVolume = -1;

    // Read by the media session.
    std::atomic<uint8_t> ipLoopback[2] = {};
    std::atomic<int32_t> passThrough{0};
    int32_t passThroughPair[2] = {0, 0};
    std::atomic<int32_t> superClient{0};
    std::atomic<int32_t> txPcmCaptureMode{0};

    uint8_t playState = 1; // 1 idle, 2 playing
    uint8_t pcmPlayType = 255;
    uint8_t pcmAsMicType = 255;
    char soundPath[256] = {};

    std::atomic<NAEExtSendHandler> extRtpSend{nullptr};
    std::atomic<uint8_t> extRtpFlag{0};
    std::atomic<NAEExtSendHandler> extRtcpSend{nullptr};
    std::atomic<uint8_t> extRtcpFlag{0};
    std::atomic<int32_t> extRecvRtp{0};
    std::atomic<int32_t> extRecvRtcp{0};
    NAEExtWaveOutHandler extWaveOut = nullptr;
    NAEEventCallback extEvent = nullptr;
    NAEExtWaveOutHandler playoutHandler = nullptr;
    NAESpeakerDetectorHandler speakerDetector = nullptr;

    int32_t mixerTraceOpened[20] = {};
    std::FILE* pcmDump[2] = {};   // TxIn, RxOut
    std::FILE* amrDump[4] = {};   // TxIn, RxOut (AMR), TxIn, RxOut (AMR-WB)
    std::FILE* rxStreamTrace[40] = {};

    // What engine start-up resets.
    void resetForInit();
};
