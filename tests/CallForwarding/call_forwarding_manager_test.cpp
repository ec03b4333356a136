// The call-audio manager against a recording engine: call order and
// arguments, the failure paths and the SRTP key's form and spread.
#include "CallForwarding/CallForwardingManager.h"
#include "RecordingVoiceEngine.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace {

// Each case builds its own engine and manager, sets the engine's answers, runs the manager and
// compares the recorded calls. The order matters as much as the arguments: initialise, open and
// configure a channel, start, and later stop, delete and terminate. Teardown runs on another
// thread, so tests wait for it before they read the list. The key tests at the end need no engine
// and drive the generator directly, once with chosen bytes and once with its own random source.
struct Fixture {
    std::shared_ptr<RecordingVoiceEngine> engine = std::make_shared<RecordingVoiceEngine>();
    // Declared after the engine because its initialiser uses it. No byte source is passed, so keys
    // come from the manager's default one.
    CallForwardingManager manager{engine};
};

} // namespace

TEST(CallForwardingManager, StartsAChannelWithTheCallPortsCodecAndKeyInOrder)
{
    Fixture f;
    // A channel other than the default 0 shows that the manager hands the engine's own number on
    // to each later call.
    f.engine->channelResult = 2;
    f.manager.initNortavoVoiceEngine();
    const int32_t channel = f.manager.startAudioEngineWithCodecSinkIPRemoteIP("SILK", "10.0.0.5", "10.0.0.9");

    EXPECT_EQ(channel, 2);
    EXPECT_EQ(f.manager.state(), CallForwardingManager::Running);
    // Comparing the whole list catches an extra or misplaced call as well as a missing one.
    EXPECT_EQ(f.engine->calls, QStringList({
                                   "NAE_Init()",
                                   "NAE_SetEventHandler(handler)",
                                   "NAE_CreateChannel()",
                                   "NAE_SetSendIP(2,10.0.0.9,10.0.0.5)", // phone first, then the desktop
                                   "NAE_SetRecPort(2,13600)",
                                   "NAE_SetSendPort(2,13700)",
                                   "NAE_SetRTCPRecPort(2,13601)",
                                   "NAE_SetRTCPSendPort(2,13701)",
                                   "NAE_GetCodecCnt()",
                                   "NAE_GetCodec(0)",
                                   "NAE_GetCodec(1)",
                                   "NAE_GetCodec(2)",
                                   "NAE_GetCodec(1)", // "SILK" fetched again by its index
                                   "NAE_SetSendCodec(2,SILK)",
                                   "NAE_EnableSRTP(2,3,1,key,30)", // both ways, profile 1, 30 characters
                                   "NAE_StartFDSR(2,0,3,0)",
                               }));
    // The key given to the engine must be the one the manager reports, since the phone needs the
    // same key to decode the audio.
    EXPECT_EQ(f.engine->lastKey, f.manager.srtpKey());

    // The engine offered SILK with payload type 7; the manager is expected to replace that with
    // its own settings before sending the record back.
    const NAECodecRecord& codec = f.engine->sentCodec;
    EXPECT_EQ(codec.payloadType, 115);
    EXPECT_EQ(codec.samplingRate, 16000);
    EXPECT_EQ(codec.bitRate, 35000);
    EXPECT_EQ(codec.maxAverageBitRate, 35000);
    EXPECT_EQ(codec.packetTime, 20);
    EXPECT_EQ(codec.inbandFec, 1);
    EXPECT_EQ(codec.dtx, 0);
    EXPECT_EQ(codec.maxPacketTime, 20);
    EXPECT_EQ(codec.flag, 2);
    EXPECT_EQ(codec.receiveParameter, 20);

    f.engine->calls.clear();
    f.manager.stopAudioEngineWithChannel(channel);
    // The manager counts as not initialised as soon as the stop is requested, before the engine's
    // teardown is known to be done.
    EXPECT_FALSE(f.manager.isInited());
    // The stopping thread appends to the same call list, so reading it before this wait would be a
    // race.
    f.manager.waitForStop();
    EXPECT_EQ(f.engine->calls, QStringList({"NAE_StopFDSR(2)", "NAE_DeleteChannel(2)", "NAE_Terminate()"}));
    EXPECT_FALSE(f.manager.isInited());
    EXPECT_EQ(f.manager.state(), CallForwardingManager::Stopped);
}

TEST(CallForwardingManager, SendCodecRecordsAreCompleteEvenWhenTheEngineLacksTheCodec)
{
    struct Case {
        const char* name;
        int32_t payloadType, rate, bitRate, fec;
    };
    for (const Case& c : {Case{"SILK", 115, 16000, 35000, 1}, Case{"AMR-WB", 113, 16000, 23850, 0},
                          Case{"AMR-NB", 112, 8000, 12200, 0}}) {
        SCOPED_TRACE(c.name);
        // A fresh pair for each codec keeps the state and the recorded calls of one pass out of
        // the next.
        Fixture f;
        f.engine->codecs.clear(); // fetch of the missing index fails; every field is still written
        f.manager.initNortavoVoiceEngine();
        f.manager.startAudioEngineWithCodecSinkIPRemoteIP(c.name, "127.0.0.1", "127.0.0.1");
        EXPECT_STREQ(f.engine->sentCodec.name, c.name);
        EXPECT_EQ(f.engine->sentCodec.payloadType, c.payloadType);
        EXPECT_EQ(f.engine->sentCodec.samplingRate, c.rate);
        EXPECT_EQ(f.engine->sentCodec.bitRate, c.bitRate);
        EXPECT_EQ(f.engine->sentCodec.inbandFec, c.fec);
    }
    Fixture other;
    other.manager.startAudioEngineWithCodecSinkIPRemoteIP("G722", "127.0.0.1", "127.0.0.1");
    // A codec name outside the known ones leads to no send-codec call, rather than to a record
    // with made-up settings.
    EXPECT_FALSE(other.engine->calls.join(' ').contains("NAE_SetSendCodec"));
}

TEST(CallForwardingManager, FailurePaths)
{
    {
        SCOPED_TRACE("no free channel: nothing stopped, engine stays initialised");
        Fixture f;
        f.engine->channelResult = -1;
        f.manager.initNortavoVoiceEngine();
        EXPECT_EQ(f.manager.startAudioEngineWithCodecSinkIPRemoteIP("SILK", "127.0.0.1", "127.0.0.1"), -1);
        EXPECT_EQ(f.manager.state(), CallForwardingManager::Stopped);
        // Opening the channel is the last call made: the error is not fetched and nothing is torn
        // down, because no channel exists yet.
        EXPECT_EQ(f.engine->calls.last(), "NAE_CreateChannel()");
        EXPECT_TRUE(f.manager.isInited());
        EXPECT_EQ(f.manager.getLastError(), 0);

        f.engine->calls.clear();
        // The failed start returned -1, and a caller may pass that straight on to the stop. It has
        // to be harmless: no engine call, no change of state.
        f.manager.stopAudioEngineWithChannel(-1);
        EXPECT_TRUE(f.engine->calls.isEmpty());
        EXPECT_EQ(f.manager.state(), CallForwardingManager::Stopped);
    }
    {
        SCOPED_TRACE("full-duplex start fails: error kept, channel torn down");
        Fixture f;
        f.engine->channelResult = 4;
        // The engine's own failure code is -3, yet the manager answers -1, so callers have one
        // value to test for. The detail is in getLastError().
        f.engine->startResult = -3;
        f.engine->lastError = 1207;
        f.manager.initNortavoVoiceEngine();
        EXPECT_EQ(f.manager.startAudioEngineWithCodecSinkIPRemoteIP("SILK", "127.0.0.1", "127.0.0.1"), -1);
        EXPECT_EQ(f.manager.getLastError(), 1207);
        f.manager.waitForStop();
        EXPECT_EQ(f.manager.state(), CallForwardingManager::Stopped);
        EXPECT_FALSE(f.manager.isInited());
        // The list is cut from the error query onwards to show that the error is read while the
        // channel still exists, ahead of the three teardown calls.
        EXPECT_EQ(f.engine->calls.mid(f.engine->calls.indexOf("NAE_GetLastError()")),
                  QStringList({"NAE_GetLastError()", "NAE_StopFDSR(4)", "NAE_DeleteChannel(4)", "NAE_Terminate()"}));
        // Error 1207 is not one of the device errors, so no device is reported missing and the
        // device text is not asked for.
        EXPECT_EQ(f.manager.missingDevices(), 0);
    }
    {
        SCOPED_TRACE("no microphone, no speaker or neither: the devices and why, read before the teardown");
        struct Case {
            int32_t error;
            int missing;
        } const cases[] = {{16, CallForwardingManager::MissingMicrophone},
                           {17, CallForwardingManager::MissingSpeaker},
                           {19, CallForwardingManager::MissingMicrophone | CallForwardingManager::MissingSpeaker}};
        // Error 16 maps to the microphone, 17 to the speaker and 19 to both flags combined, which
        // is why the result is compared as a bit mask.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.error);
            Fixture f;
            f.engine->startResult = -1;
            f.engine->lastError = c.error;
            f.engine->deviceError = "the default capture device did not open (no backend)";
            f.manager.initNortavoVoiceEngine();
            EXPECT_EQ(f.manager.startAudioEngineWithCodecSinkIPRemoteIP("SILK", "127.0.0.1", "127.0.0.1"), -1);
            EXPECT_EQ(f.manager.missingDevices(), c.missing);
            EXPECT_EQ(f.manager.soundDeviceError(), "the default capture device did not open (no backend)");
            f.manager.waitForStop();
            // Both queries have to come before the stop. The channel in the third call is 0, the
            // engine double's default.
            EXPECT_EQ(f.engine->calls.mid(f.engine->calls.indexOf("NAE_GetLastError()"), 3),
                      QStringList({"NAE_GetLastError()", "NAE_GetSoundDeviceError()", "NAE_StopFDSR(0)"}));

            // The next start that runs forgets them.
            f.engine->startResult = 0;
            // The failed start also terminated the engine, so it must be initialised again before
            // a second start.
            f.manager.initNortavoVoiceEngine();
            // Here 0 is the channel number and means success; failure would be -1.
            EXPECT_EQ(f.manager.startAudioEngineWithCodecSinkIPRemoteIP("SILK", "127.0.0.1", "127.0.0.1"), 0);
            EXPECT_EQ(f.manager.missingDevices(), 0);
            EXPECT_TRUE(f.manager.soundDeviceError().isEmpty());
        }
    }
    {
        SCOPED_TRACE("initialisation fails: no key");
        Fixture f;
        f.engine->initResult = -1;
        f.manager.initNortavoVoiceEngine();
        EXPECT_FALSE(f.manager.isInited());
        EXPECT_TRUE(f.manager.srtpKey().isEmpty());
        // After a failed initialisation the manager goes no further, not even to set the event
        // handler.
        EXPECT_EQ(f.engine->calls, QStringList({"NAE_Init()"}));
    }
}

TEST(CallForwardingManager, EveryInitialisationMakesANewKey)
{
    Fixture f;
    const QRegularExpression form("^[a-z0-9]{30}$");
    f.manager.initNortavoVoiceEngine();
    const QString first = f.manager.srtpKey();
    f.manager.initNortavoVoiceEngine(); // still initialised: same key
    EXPECT_EQ(f.manager.srtpKey(), first);
    // The start's result goes directly into the stop, which ends the initialised state; only then
    // does the next initialisation draw a new key.
    f.manager.stopAudioEngineWithChannel(f.manager.startAudioEngineWithCodecSinkIPRemoteIP("SILK", "a", "b"));
    f.manager.initNortavoVoiceEngine();
    const QString second = f.manager.srtpKey();
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(form.match(second).hasMatch()) << second.toStdString();
    // With 36 symbols in 30 places, two random keys being equal by chance is not a practical
    // concern.
    EXPECT_NE(first, second);
}

// Symbols are taken modulo 36, and 252 is 7 times 36, the largest multiple that fits in a byte.
// Byte 251 gives 251 - 216 = 35, the last symbol, 9. Bytes 252 to 255 would give a to d an eighth
// chance each, so they are answered with a zero character and drawn again.
TEST(SrtpKey, RejectsTheBytesThatWouldBiasTheFirstSymbols)
{
    EXPECT_EQ(SrtpKey::symbolForByte(0), 'a');
    EXPECT_EQ(SrtpKey::symbolForByte(25), 'z');
    EXPECT_EQ(SrtpKey::symbolForByte(26), '0');
    EXPECT_EQ(SrtpKey::symbolForByte(35), '9');
    EXPECT_EQ(SrtpKey::symbolForByte(251), '9');
    EXPECT_EQ(SrtpKey::symbolForByte(252), '\0');
    EXPECT_EQ(SrtpKey::symbolForByte(255), '\0');

    // A source that gives only rejected bytes at first still ends in a full key.
    int round = 0;
    SrtpKey::Buffer key;
    // Rounds 0 to 2 deliver nothing usable; round 3 counts up from 0, so byte 26 becomes the digit
    // 0 and byte 29 the digit 3.
    SrtpKey::makeRandomKey(key, [&round](uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = round < 3 ? 255 : uint8_t(i);
        ++round;
    });
    EXPECT_EQ(QString::fromLatin1(key.data()), "abcdefghijklmnopqrstuvwxyz0123");
    // The buffer has room for a closing zero after the 30 symbols, which the conversion from
    // key.data() above relies on.
    EXPECT_EQ(key[30], '\0');
}

TEST(SrtpKey, EverySymbolIsEquallyLikely)
{
    constexpr int kKeys = 100000;
    // One counter for each ASCII code, so a symbol outside the alphabet is counted and reported
    // too.
    std::array<int, 128> counts{};
    SrtpKey::Buffer key;
    for (int i = 0; i < kKeys; ++i) {
        SrtpKey::makeRandomKey(key);
        for (std::size_t j = 0; j < SrtpKey::kLength; ++j)
            ++counts[size_t(key[j])];
    }
    // Three million symbols over 36 give about 83333 each, with a standard deviation near 285, so
    // the limit of six is about 1708. Without the rejection, a to d would each come up about 93750
    // times, far outside it.
    const double expected = double(kKeys) * SrtpKey::kLength / 36.0;
    const double sigma = std::sqrt(expected * (1 - 1 / 36.0));
    int symbols = 0;
    for (int c = 0; c < 128; ++c) {
        if (!counts[size_t(c)])
            continue;
        ++symbols;
        EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) << c;
        EXPECT_LT(std::abs(counts[size_t(c)] - expected), 6 * sigma) << char(c);
    }
    // The loop skips codes that were not seen, so this count is what catches a symbol that never
    // occurs.
    EXPECT_EQ(symbols, 36);
}
