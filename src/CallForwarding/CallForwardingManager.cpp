/*
 * Runs a call's audio on the voice engine. Initialising brings the engine up and makes a key;
 * starting opens a channel, sets its addresses, ports and codec, and turns on SRTP with that key.
 * Stopping a channel also terminates the engine, on a worker thread, so the next call has to begin
 * with initialising again. Initialising, starting, stopping and destruction first join that
 * worker, which keeps their engine calls from overlapping its own. The worker writes no member but
 * the atomic state.
 */
#include "CallForwarding/CallForwardingManager.h"
#include "platform/Wiring.h"

#include "platform/QtLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* kTag = "CallForwarding";

void eventHandler(int32_t channel, int32_t event)
{
    std::printf("[CallForwarding VOIP Engin Error Callback : channel : %d, event : %d]\n", channel, event);
}

struct CodecValues {
    const char* name;
    int32_t payloadType;
    int32_t samplingRate;
    int32_t bitRate;
    int32_t inbandFec;
};

// The engine's last errors of a start that found a sound device missing.
int missingDevicesOf(int32_t error)
{
    // Error 19 gives 1 | 2 = 3, both flags; 0 tells the caller that no device was to blame.
    switch (error) {
    case 16:
        return CallForwardingManager::MissingMicrophone;
    case 17:
        return CallForwardingManager::MissingSpeaker;
    case 19:
        return CallForwardingManager::MissingMicrophone | CallForwardingManager::MissingSpeaker;
    default:
        return 0;
    }
}

constexpr CodecValues kSendCodecs[] = {
    {"SILK", 115, 16000, 35000, 1},
    {"AMR-WB", 113, 16000, 23850, 0},
    {"AMR-NB", 112, 8000, 12200, 0},
};

} // namespace

CallForwardingManager& CallForwardingManager::sharedInstance()
{
    // The engine pointer is filled from the first use on, so calls made before setSharedEngine
    // still reach an object.
    static CallForwardingManager manager(std::make_shared<UnavailableVoiceEngine>());
    return manager;
}

void CallForwardingManager::setSharedEngine(std::shared_ptr<VoiceEngineApi> engine)
{
    sharedInstance().setEngine(std::move(engine));
}

CallForwardingManager::CallForwardingManager(std::shared_ptr<VoiceEngineApi> engine, SrtpKey::ByteSource randomSource)
    : m_engine(std::move(engine)), m_randomSource(std::move(randomSource))
{
}

CallForwardingManager::~CallForwardingManager()
{
    // The worker uses this object, and destroying a std::thread that is still joinable would end
    // the program.
    waitForStop();
    m_engine->NAE_Terminate();
    VQ_LOG_INFO(kTag) << "[VeloquinMac CallForwarding] NAE_Terminate";
    m_isInited = false;
    m_srtpKey.fill('\0');
}

QString CallForwardingManager::srtpKey() const
{
    return m_hasKey ? QString::fromLatin1(m_srtpKey.data()) : QString();
}

void CallForwardingManager::initNortavoVoiceEngine()
{
    waitForStop();
    if (m_isInited)
        return;
    // After a failure m_isInited stays false, so a later call tries again.
    if (m_engine->NAE_Init() == -1)
        return;
    VQ_LOG_INFO(kTag) << "[VeloquinMac CallForwarding] NAE_Init";
    m_isInited = true;
    m_engine->NAE_SetEventHandler(&eventHandler);
    SrtpKey::makeRandomKey(m_srtpKey, m_randomSource);
    m_hasKey = true;
}

bool CallForwardingManager::fillSendCodec(const QString& codec, int32_t channel, NAECodecRecord& record)
{
    for (const CodecValues& values : kSendCodecs) {
        if (codec != QLatin1String(values.name))
            continue;
        // Clears what the fetched record held, so that no tail of a longer name remains and the
        // last byte stays zero.
        std::memset(record.name, 0, sizeof record.name);
        std::strncpy(record.name, values.name, sizeof record.name - 1);
        record.payloadType = values.payloadType;
        record.samplingRate = values.samplingRate;
        record.bitRate = values.bitRate;
        record.maxAverageBitRate = values.bitRate;
        record.packetTime = 20;
        record.inbandFec = values.inbandFec;
        record.dtx = 0;
        record.maxPacketTime = 20;
        record.flag = static_cast<uint8_t>(channel & 0xff);
        record.receiveParameter = 20;
        return true;
    }
    return false;
}

int32_t CallForwardingManager::startAudioEngineWithCodecSinkIPRemoteIP(const QString& codec, const QString& sinkIp,
                                                                       const QString& remoteIp)
{
    waitForStop();
    m_state = Starting;
    m_missingDevices = 0;
    m_soundDeviceError.clear();
    const int32_t channel = m_engine->NAE_CreateChannel();
    VQ_LOG_INFO(kTag) << "[VeloquinMac CallForwarding] NAE_CreateChannel() return=(" << channel << ")";
    if (channel < 0) {
        VQ_LOG_ERROR(kTag) << "[VeloquinMac CallForwarding] Invalid Channel!";
        m_state = Stopped;
        return channel;
    }
    m_callChannel = channel;

    const QByteArray remote = remoteIp.toLatin1();
    const QByteArray local = sinkIp.toLatin1();
    // The remote address goes first, the reverse of this method's own parameter order.
    m_engine->NAE_SetSendIP(channel, remote.constData(), local.constData());
    m_engine->NAE_SetRecPort(channel, kRecvPort);
    m_engine->NAE_SetSendPort(channel, kSendPort);
    m_engine->NAE_SetRTCPRecPort(channel, kRtcpRecvPort);
    m_engine->NAE_SetRTCPSendPort(channel, kRtcpSendPort);

    NAECodecRecord table[kMaxCodecs];
    // Keeps the loop inside the table: a count of -1 becomes 0, and 20 becomes 12.
    const int32_t count = std::min<int32_t>(std::max<int32_t>(m_engine->NAE_GetCodecCnt(), 0), kMaxCodecs);
    for (int32_t i = 0; i < count; ++i)
        m_engine->NAE_GetCodec(i, &table[i]);

    int32_t index = 0;
    // strnlen bounds the read for a name that fills its array without a terminating zero.
    while (index < count && codec != QLatin1String(table[index].name, strnlen(table[index].name, sizeof table[index].name)))
        ++index;
    NAECodecRecord sendCodec;
    m_engine->NAE_GetCodec(index, &sendCodec);
    if (fillSendCodec(codec, channel, sendCodec))
        m_engine->NAE_SetSendCodec(channel, &sendCodec);

    m_engine->NAE_EnableSRTP(channel, 3, 1, m_srtpKey.data(), static_cast<int32_t>(SrtpKey::kLength));

    if (m_engine->NAE_StartFDSR(channel, 0, 3, 0) >= 0) {
        m_state = Running;
        return channel;
    }
    // The error and the device text are read before the stop below, which terminates the engine.
    const int32_t error = m_engine->NAE_GetLastError();
    m_missingDevices = missingDevicesOf(error);
    if (m_missingDevices) {
        char text[512] = {};
        if (m_engine->NAE_GetSoundDeviceError(text, int32_t(sizeof text)) == 0)
            m_soundDeviceError = QString::fromUtf8(text);
    }
    m_errorCode = error;
    stopAudioEngineWithChannel(channel);
    return -1;
}

void CallForwardingManager::stopAudioEngineWithChannel(int32_t channel)
{
    waitForStop();
    // Nothing was opened, so the engine stays initialised and keeps its key.
    if (channel < 0) {
        m_state = Stopped;
        return;
    }
    m_state = Stopping;
    // Cleared on the caller's thread, so the next initialising makes a new key even if the worker
    // has only just finished.
    m_isInited = false;
    // The lambda holds its own reference to the engine, so replacing the manager's engine
    // meanwhile cannot free it.
    const auto stop = [this, engine = m_engine, channel] {
        engine->NAE_StopFDSR(channel);
        engine->NAE_DeleteChannel(channel);
        VQ_LOG_INFO(kTag) << "[VeloquinMac CallForwarding] NAE_DeleteChannel(" << channel << ")";
        engine->NAE_Terminate();
        m_state = Stopped;
    };
    try {
        // Assigning to a thread that is still joinable would end the program; the wait at the top
        // rules that out.
        m_stopping = std::thread(stop);
    } catch (const std::system_error&) {
        stop(); // no thread to be had: the caller waits instead
    }
}

void CallForwardingManager::waitForStop()
{
    // Not joinable before the first stop or after a join, so repeated waits return at once.
    if (m_stopping.joinable())
        m_stopping.join();
}

VQ_WIRED_SLOT("CallForwardingManager::sharedEngine", CallForwardingManager::sharedInstance().hasEngine());
