// A voice engine that records every call with its arguments and answers what
// the test sets. The manager stops it on a thread of its own: a test reads
// the calls once the stop is done (CallForwardingManager::waitForStop).
#pragma once

#include "CallForwarding/VoiceEngineApi.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <functional>
#include <vector>

// Each engine call is written as text into one list, in the order made, and answered from result
// fields that a test sets beforehand. The defaults let a call succeed on channel 0 with three
// codecs on offer. Arguments that do not fit in a line of text, the codec record and the key, are
// kept in fields of their own. The stop hook lets a test act while the engine is being stopped.
class RecordingVoiceEngine : public VoiceEngineApi {
public:
    int32_t initResult = 0;
    int32_t channelResult = 0;
    int32_t startResult = 0;
    int32_t lastError = 0;
    QString deviceError;
    // The codecs the engine offers, found by index. A test that clears the list gets a count of 0
    // and a failing fetch for every index.
    std::vector<NAECodecRecord> codecs;
    QStringList calls;
    QString lastKey;
    NAECodecRecord sentCodec;
    // Runs inside NAE_StopFDSR, on the thread that stops the engine.
    std::function<void()> whileStopping;

    RecordingVoiceEngine()
    {
        for (const char* name : {"PCMU", "SILK", "AMR-WB"}) {
            NAECodecRecord record;
            std::strncpy(record.name, name, sizeof record.name - 1);
            // The payload type 7 differs from the ones the manager is expected to send, such as
            // 115 for SILK, so a record passed on unchanged would be noticed.
            record.payloadType = 7;
            codecs.push_back(record);
        }
    }

    int32_t NAE_Init() override { return note("NAE_Init()", initResult); }
    int32_t NAE_SetEventHandler(NAEEventHandler handler) override
    {
        // A handler cannot be compared as text, so only whether one was given is recorded.
        return note(QStringLiteral("NAE_SetEventHandler(%1)").arg(handler ? "handler" : "none"), 0);
    }
    int32_t NAE_CreateChannel() override { return note("NAE_CreateChannel()", channelResult); }
    int32_t NAE_SetSendIP(int32_t c, const char* remote, const char* local) override
    {
        return note(QStringLiteral("NAE_SetSendIP(%1,%2,%3)").arg(c).arg(remote, local), 0);
    }
    int32_t NAE_SetRecPort(int32_t c, int32_t p) override { return note(two("NAE_SetRecPort", c, p), 0); }
    int32_t NAE_SetSendPort(int32_t c, int32_t p) override { return note(two("NAE_SetSendPort", c, p), 0); }
    int32_t NAE_SetRTCPRecPort(int32_t c, int32_t p) override { return note(two("NAE_SetRTCPRecPort", c, p), 0); }
    int32_t NAE_SetRTCPSendPort(int32_t c, int32_t p) override { return note(two("NAE_SetRTCPSendPort", c, p), 0); }
    int32_t NAE_GetCodecCnt() override { return note("NAE_GetCodecCnt()", int32_t(codecs.size())); }
    int32_t NAE_GetCodec(int32_t index, NAECodecRecord* record) override
    {
        // The call is noted before the range check, so failed fetches appear in the list too. On
        // failure the caller's record is left untouched.
        note(QStringLiteral("NAE_GetCodec(%1)").arg(index), 0);
        if (index < 0 || index >= int32_t(codecs.size()))
            return -1;
        *record = codecs[size_t(index)];
        return 0;
    }
    int32_t NAE_SetSendCodec(int32_t c, const NAECodecRecord* record) override
    {
        // The record is copied because the pointer belongs to the caller and may not last beyond
        // this call.
        sentCodec = *record;
        return note(QStringLiteral("NAE_SetSendCodec(%1,%2)").arg(c).arg(record->name), 0);
    }
    int32_t NAE_EnableSRTP(int32_t c, int32_t direction, int32_t profile, const char* key, int32_t length) override
    {
        // The key changes with each initialisation, so the call list shows the fixed word key and
        // the real text goes to lastKey. That keeps the list comparable with constant strings.
        lastKey = QString::fromLatin1(key, length);
        return note(QStringLiteral("NAE_EnableSRTP(%1,%2,%3,key,%4)").arg(c).arg(direction).arg(profile).arg(length),
                    0);
    }
    int32_t NAE_StartFDSR(int32_t c, int32_t mode, int32_t status, int32_t ip) override
    {
        return note(QStringLiteral("NAE_StartFDSR(%1,%2,%3,%4)").arg(c).arg(mode).arg(status).arg(ip), startResult);
    }
    int32_t NAE_GetLastError() override { return note("NAE_GetLastError()", lastError); }
    int32_t NAE_GetSoundDeviceError(char* text, int32_t length) override
    {
        // One byte is kept back for the closing zero: a length of 8 leaves room for 7 bytes of
        // text. The buffer must hold at least one byte.
        const QByteArray bytes = deviceError.toUtf8().left(length - 1);
        std::memcpy(text, bytes.constData(), size_t(bytes.size()));
        text[bytes.size()] = '\0';
        return note("NAE_GetSoundDeviceError()", 0);
    }
    int32_t NAE_StopFDSR(int32_t c) override
    {
        // Noted before the hook runs, so the hook already finds the stop in the list.
        note(QStringLiteral("NAE_StopFDSR(%1)").arg(c), 0);
        if (whileStopping)
            whileStopping();
        return 0;
    }
    int32_t NAE_DeleteChannel(int32_t c) override { return note(QStringLiteral("NAE_DeleteChannel(%1)").arg(c), 0); }
    int32_t NAE_Terminate() override { return note("NAE_Terminate()", 0); }

private:
    // two("NAE_SetRecPort", 2, 13600) gives "NAE_SetRecPort(2,13600)".
    static QString two(const char* name, int32_t a, int32_t b)
    {
        return QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(a).arg(b);
    }
    // Returning the result passed in lets an override record and answer in one expression.
    int32_t note(const QString& call, int32_t result)
    {
        calls << call;
        return result;
    }
};
