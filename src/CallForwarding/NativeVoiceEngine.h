// The call-audio manager's engine: the process's own voice engine through its
// function interface.
#pragma once

#include "CallForwarding/VoiceEngineApi.h"

#include <thread>

// Each override forwards to the global function of the same name; the codec calls also convert
// between the two record layouts.
class NativeVoiceEngine final : public VoiceEngineApi {
public:
    NativeVoiceEngine();
    // Waits for the warm-up to finish, since destroying a std::thread that is still joinable ends
    // the program.
    ~NativeVoiceEngine() override;
    NativeVoiceEngine(const NativeVoiceEngine&) = delete;
    NativeVoiceEngine& operator=(const NativeVoiceEngine&) = delete;

    int32_t NAE_Init() override;
    int32_t NAE_SetEventHandler(NAEEventHandler handler) override;
    int32_t NAE_CreateChannel() override;
    int32_t NAE_SetSendIP(int32_t channel, const char* remoteIp, const char* localIp) override;
    int32_t NAE_SetRecPort(int32_t channel, int32_t port) override;
    int32_t NAE_SetSendPort(int32_t channel, int32_t port) override;
    int32_t NAE_SetRTCPRecPort(int32_t channel, int32_t port) override;
    int32_t NAE_SetRTCPSendPort(int32_t channel, int32_t port) override;
    int32_t NAE_GetCodecCnt() override;
    // The record is filled whatever the result, with zeros where the engine wrote nothing, so
    // check the result first; a null record is skipped.
    int32_t NAE_GetCodec(int32_t index, NAECodecRecord* record) override;
    // A null record is passed on as null for the engine to judge.
    int32_t NAE_SetSendCodec(int32_t channel, const NAECodecRecord* record) override;
    int32_t NAE_EnableSRTP(int32_t channel, int32_t direction, int32_t profile, const char* key,
                           int32_t keyLength) override;
    int32_t NAE_StartFDSR(int32_t channel, int32_t mode, int32_t status, int32_t ipVersion) override;
    int32_t NAE_GetLastError() override;
    int32_t NAE_GetSoundDeviceError(char* text, int32_t length) override;
    int32_t NAE_StopFDSR(int32_t channel) override;
    int32_t NAE_DeleteChannel(int32_t channel) override;
    int32_t NAE_Terminate() override;

private:
    // Stays empty, and so not joinable, when no thread could be started.
    std::thread m_warmUp;
};
