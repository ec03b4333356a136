// The voice engine's function interface as the call-audio manager uses it:
// exactly the entries it calls, so a recording double can stand in for the
// engine in tests and until the engine is linked in.
#pragma once

#include <cstdint>

// One codec record of the engine's codec table, fields in the engine's order.
struct NAECodecRecord {
    char name[16] = {};
    int32_t payloadType = 0;
    int32_t samplingRate = 0;     // Hz
    int32_t bitRate = 0;          // bit/s
    int32_t maxAverageBitRate = 0;
    int32_t packetTime = 0;       // ms
    int32_t inbandFec = 0;
    int32_t dtx = 0;
    uint8_t maxPacketTime = 0;    // ms
    uint8_t flag = 0;
    uint8_t receiveParameter = 0;
};

// Receives the engine's events on an engine thread.
using NAEEventHandler = void (*)(int32_t channel, int32_t event);

class VoiceEngineApi {
public:
    virtual ~VoiceEngineApi() = default;
    virtual int32_t NAE_Init() = 0;
    virtual int32_t NAE_SetEventHandler(NAEEventHandler handler) = 0;
    virtual int32_t NAE_CreateChannel() = 0;
    virtual int32_t NAE_SetSendIP(int32_t channel, const char* remoteIp, const char* localIp) = 0;
    virtual int32_t NAE_SetRecPort(int32_t channel, int32_t port) = 0;
    virtual int32_t NAE_SetSendPort(int32_t channel, int32_t port) = 0;
    virtual int32_t NAE_SetRTCPRecPort(int32_t channel, int32_t port) = 0;
    virtual int32_t NAE_SetRTCPSendPort(int32_t channel, int32_t port) = 0;
    virtual int32_t NAE_GetCodecCnt() = 0;
    virtual int32_t NAE_GetCodec(int32_t index, NAECodecRecord* record) = 0;
    virtual int32_t NAE_SetSendCodec(int32_t channel, const NAECodecRecord* record) = 0;
    // direction 3 both ways; profile 1 AES-CM-128 with an 80-bit HMAC-SHA1 tag.
    virtual int32_t NAE_EnableSRTP(int32_t channel, int32_t direction, int32_t profile, const char* key,
                                   int32_t keyLength) = 0;
    virtual int32_t NAE_StartFDSR(int32_t channel, int32_t mode, int32_t status, int32_t ipVersion) = 0;
    virtual int32_t NAE_GetLastError() = 0;
    // Why the last start found no microphone or no speaker, cut to length.
    virtual int32_t NAE_GetSoundDeviceError(char* text, int32_t length) = 0;
    virtual int32_t NAE_StopFDSR(int32_t channel) = 0;
    virtual int32_t NAE_DeleteChannel(int32_t channel) = 0;
    virtual int32_t NAE_Terminate() = 0;
};

// The engine while none is linked in: it never initialises and has no channel.
class UnavailableVoiceEngine : public VoiceEngineApi {
public:
    int32_t NAE_Init() override { return -1; }
    int32_t NAE_SetEventHandler(NAEEventHandler) override { return -1; }
    int32_t NAE_CreateChannel() override { return -1; }
    int32_t NAE_SetSendIP(int32_t, const char*, const char*) override { return -1; }
    int32_t NAE_SetRecPort(int32_t, int32_t) override { return -1; }
    int32_t NAE_SetSendPort(int32_t, int32_t) override { return -1; }
    int32_t NAE_SetRTCPRecPort(int32_t, int32_t) override { return -1; }
    int32_t NAE_SetRTCPSendPort(int32_t, int32_t) override { return -1; }
    int32_t NAE_GetCodecCnt() override { return 0; }
    int32_t NAE_GetCodec(int32_t, NAECodecRecord*) override { return -1; }
    int32_t NAE_SetSendCodec(int32_t, const NAECodecRecord*) override { return -1; }
    int32_t NAE_EnableSRTP(int32_t, int32_t, int32_t, const char*, int32_t) override { return -1; }
    int32_t NAE_StartFDSR(int32_t, int32_t, int32_t, int32_t) override { return -1; }
    int32_t NAE_GetLastError() override { return 0; }
    int32_t NAE_GetSoundDeviceError(char*, int32_t) override { return -1; }
    int32_t NAE_StopFDSR(int32_t) override { return -1; }
    int32_t NAE_DeleteChannel(int32_t) override { return -1; }
    int32_t NAE_Terminate() override { return 0; }
};
