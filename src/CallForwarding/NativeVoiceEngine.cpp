// The call-audio manager's engine: the process's own voice engine through its
// function interface.
#include "CallForwarding/NativeVoiceEngine.h"

#include "voice_engine/framework/NAEInterface.h"
#include "voice_engine/proto/SRTPSession.h"

#include <cstddef>
#include <cstring>
#include <system_error>

// The manager's record and the engine's packed one hold the same fields at the
// same offsets; only the manager's has a byte of padding at the end.
static_assert(sizeof(_stNAE_CodecInfo) == 47);
static_assert(offsetof(NAECodecRecord, payloadType) == offsetof(_stNAE_CodecInfo, payloadType));
static_assert(offsetof(NAECodecRecord, maxPacketTime) == offsetof(_stNAE_CodecInfo, maxPacketTime));
static_assert(offsetof(NAECodecRecord, receiveParameter) == offsetof(_stNAE_CodecInfo, recvParam));

// A call's engine start runs on the main thread, as the call is taken; the
// SRTP kernel it brings up costs most of a second there unless it is up
// already.
NativeVoiceEngine::NativeVoiceEngine()
{
    try {
        m_warmUp = std::thread(NAE_SRTP_KeepKernelUp);
    } catch (const std::system_error&) {
        // No thread to be had: the first call's start brings the kernel up.
    }
}

NativeVoiceEngine::~NativeVoiceEngine()
{
    if (m_warmUp.joinable())
        m_warmUp.join();
}

int32_t NativeVoiceEngine::NAE_Init() { return ::NAE_Init(); }

int32_t NativeVoiceEngine::NAE_SetEventHandler(NAEEventHandler handler)
{
    return ::NAE_SetEventHandler(handler);
}

int32_t NativeVoiceEngine::NAE_CreateChannel() { return ::NAE_CreateChannel(); }

int32_t NativeVoiceEngine::NAE_SetSendIP(int32_t channel, const char* remoteIp, const char* localIp)
{
    return ::NAE_SetSendIP(channel, remoteIp, localIp);
}

int32_t NativeVoiceEngine::NAE_SetRecPort(int32_t channel, int32_t port) { return ::NAE_SetRecPort(channel, port); }

int32_t NativeVoiceEngine::NAE_SetSendPort(int32_t channel, int32_t port) { return ::NAE_SetSendPort(channel, port); }

int32_t NativeVoiceEngine::NAE_SetRTCPRecPort(int32_t channel, int32_t port)
{
    return ::NAE_SetRTCPRecPort(channel, port);
}

int32_t NativeVoiceEngine::NAE_SetRTCPSendPort(int32_t channel, int32_t port)
{
    return ::NAE_SetRTCPSendPort(channel, port);
}

int32_t NativeVoiceEngine::NAE_GetCodecCnt() { return ::NAE_GetCodecCnt(); }

int32_t NativeVoiceEngine::NAE_GetCodec(int32_t index, NAECodecRecord* record)
{
    _stNAE_CodecInfo codec{};
    const int32_t result = ::NAE_GetCodec(index, &codec);
    if (record)
        std::memcpy(record, &codec, sizeof codec);
    return result;
}

int32_t NativeVoiceEngine::NAE_SetSendCodec(int32_t channel, const NAECodecRecord* record)
{
    if (!record)
        return ::NAE_SetSendCodec(channel, nullptr);
    _stNAE_CodecInfo codec{};
    std::memcpy(&codec, record, sizeof codec);
    return ::NAE_SetSendCodec(channel, &codec);
}

int32_t NativeVoiceEngine::NAE_EnableSRTP(int32_t channel, int32_t direction, int32_t profile, const char* key,
                                          int32_t keyLength)
{
    return ::NAE_EnableSRTP(channel, direction, profile, key, keyLength);
}

int32_t NativeVoiceEngine::NAE_StartFDSR(int32_t channel, int32_t mode, int32_t status, int32_t ipVersion)
{
    return ::NAE_StartFDSR(channel, mode, status, ipVersion);
}

int32_t NativeVoiceEngine::NAE_GetLastError() { return ::NAE_GetLastError(); }

int32_t NativeVoiceEngine::NAE_GetSoundDeviceError(char* text, int32_t length)
{
    return ::NAE_GetSoundDeviceError(text, length);
}

int32_t NativeVoiceEngine::NAE_StopFDSR(int32_t channel) { return ::NAE_StopFDSR(channel); }

int32_t NativeVoiceEngine::NAE_DeleteChannel(int32_t channel) { return ::NAE_DeleteChannel(channel); }

int32_t NativeVoiceEngine::NAE_Terminate() { return ::NAE_Terminate(); }
