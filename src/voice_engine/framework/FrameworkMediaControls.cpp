// Media controls: processing switches and gains, volumes, codec controls,
// DTMF, the conference mixer and muting.
#include "voice_engine/framework/Framework.h"

#include "voice_engine/codec/DtmfToneGenerator.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/CodecTable.h"
#include "voice_engine/framework/DtmfEvents.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

// Checks the arguments of control calls and stores the accepted values: engine-wide ones in
// m_settings and m_media, per-channel ones in the session, its streams or m_control. Results are
// reported through m_iLastError, so a later call can overwrite the code of an earlier one. In the
// DTMF and mute calls channel -1 stands for every created channel. Muting has two routes: the
// mixer while super client mode is on, the streams otherwise. DTMF digits become event records or
// tone frames in the channel's rings, which NAE_StartFDSR creates and NAE_StopFDSR releases.
bool is(const char* name, const char* wanted)
{
    return name && std::strncmp(name, wanted, 16) == 0;
}

// Looks at the low four bits alone. A status of 0xF0 is nonzero, yet counts as not streaming here,
// so gains may be changed in that state.
bool streaming(const CSessionTxRx& s)
{
    return (s.m_directionStatus & 0x0F) != 0;
}

} // namespace

int CFramework::NAE_SetAGCStatus(int on)
{
    m_settings.agc = uint8_t(on);
    return setLastError(0);
}

// Writes the same rxAgc field as NAE_SetRXAGCStatus, whose name differs only in case and which
// accepts just 0 and 1. The later of the two calls wins.
int CFramework::NAE_SetRxAGCStatus(int on)
{
    m_settings.rxAgc = uint8_t(on);
    return setLastError(0);
}

int CFramework::NAE_SetAecNsStatus(int mode)
{
    if (mode < 0 || mode > 3) {
        _ZTrace("[ERR]%s Invalid mode =%d!It must be in the range 0 to 3 \n", __func__, mode);
        return setLastError(21);
    }
    return setLastError(0);
}

int CFramework::NAE_SetRXNSStatus(int mode)
{
    if (mode < 0 || mode > 3) {
        _ZTrace("[ERR]%s Invalid mode =%d!It must be in the range 0 to 3 \n", __func__, mode);
        return setLastError(21);
    }
    return setLastError(0);
}

int CFramework::NAE_GetRXNSStatus()
{
    return m_settings.rxNs;
}

// Answers with the value NAE_SetTXNSStatus stored and leaves the last error as it was.
int CFramework::NAE_GetTXNSStatus()
{
    return m_settings.txNs;
}

int CFramework::NAE_SetDyVEStatus(int on)
{
    m_settings.dynamicVoice = on != 0;
    return setLastError(0);
}

int CFramework::NAE_SetIPPktLoopback(int on)
{
    // Switching on touches the first element only and keeps the second as it is; switching off
    // clears both.
    if (on)
        m_settings.ipLoopback[0] = 1;
    else
        m_settings.ipLoopback[0] = m_settings.ipLoopback[1] = 0;
    return setLastError(0);
}

namespace {

// Shared body of the on/off setters below. A value other than 0 or 1 gives error 22 and leaves the
// field unchanged, so a refused call keeps the previous switch position.
int storeSwitch(uint8_t& field, int on, CFramework& engine)
{
    if (on != 0 && on != 1)
        return engine.setLastError(22);
    field = uint8_t(on);
    return engine.setLastError(0);
}

} // namespace

int CFramework::NAE_SetTXAGCStatus(int on) { return storeSwitch(m_settings.txAgc, on, *this); }
int CFramework::NAE_SetRXAGCStatus(int on) { return storeSwitch(m_settings.rxAgc, on, *this); }
int CFramework::NAE_SetTXFIRStatus(int on) { return storeSwitch(m_settings.txFir, on, *this); }
int CFramework::NAE_SetRXFIRStatus(int on) { return storeSwitch(m_settings.rxFir, on, *this); }
int CFramework::NAE_SetTXLiveVolStatus(int on) { return storeSwitch(m_settings.txLiveVol, on, *this); }
int CFramework::NAE_SetRXLiveVolStatus(int on) { return storeSwitch(m_settings.rxLiveVol, on, *this); }
int CFramework::NAE_SetRXVBStatus(int on) { return storeSwitch(m_settings.rxVoiceBoost, on, *this); }
int CFramework::NAE_SetRXCNGStatus(int on) { return storeSwitch(m_settings.rxComfortNoise, on, *this); }
int CFramework::NAE_SetTXMuteStatus(int on) { return storeSwitch(m_settings.txMute, on, *this); }

int CFramework::NAE_SetAECStatus(int on)
{
    // Traced ahead of the check in storeSwitch, so a refused value shows up in the trace too.
    _ZTrace("[NAE] Tx NAE_SetAECStatus = %d\n", on);
    return storeSwitch(m_settings.aec, on, *this);
}

int CFramework::NAE_SetTXNSStatus(int on)
{
    _ZTrace("[NAE] NAE_SetTXNSStatus = %d\n", on);
    return storeSwitch(m_settings.txNs, on, *this);
}

int CFramework::NAE_SetCNGStatus(int, int enable)
{
    return setLastError(enable == 0 || enable == 1 ? 0 : 21);
}

int CFramework::NAE_SetTxNsGainConfig(int pre, int post)
{
    // What is stored and traced is the result of VolumeTableGain, not the caller's number. Code
    // that reads these fields must not convert them a second time.
    m_settings.txPreAmp = VolumeTableGain(pre);
    m_settings.txPostAmp = VolumeTableGain(post);
    _ZTrace("[NAE] Tx preamp = %d\n", m_settings.txPreAmp);
    _ZTrace("[NAE] Tx postamp = %d\n", m_settings.txPostAmp);
    return setLastError(0);
}

int CFramework::NAE_SetRxNsGainConfig(int pre, int post)
{
    m_settings.rxPreAmp = VolumeTableGain(pre);
    m_settings.rxPostAmp = VolumeTableGain(post);
    _ZTrace("[NAE] Rx preamp = %d\n", m_settings.rxPreAmp);
    _ZTrace("[NAE] Rx postamp = %d\n", m_settings.rxPostAmp);
    return setLastError(0);
}

int CFramework::NAE_SetTxLiveVolConfig(int db)
{
    m_settings.txVolume = VolumeTableGain(db);
    _ZTrace("[NAE] Tx volume = %d\n", m_settings.txVolume);
    return setLastError(0);
}

int CFramework::NAE_SetRxLiveVolConfig(int db)
{
    m_settings.rxVolume = VolumeTableGain(db);
    _ZTrace("[NAE] Rx volume = %d\n", m_settings.rxVolume);
    return setLastError(0);
}

int CFramework::NAE_SetRxVBConfig(int a, int b, int c, int d)
{
    // The four values are copied as one block in argument order, so rxVoiceBoostValues must have
    // room for four ints. The last error is not touched.
    const int values[4] = {a, b, c, d};
    std::memcpy(m_settings.rxVoiceBoostValues, values, sizeof values);
    return 0;
}

int CFramework::NAE_SetRxCNGConfig(int value)
{
    m_settings.rxComfortNoiseSetting = value;
    return 0;
}

int CFramework::NAE_SetRxAGCCompThr(int value)
{
    m_settings.rxAgcCompThreshold = value;
    return m_iLastError.load() != 0 ? -1 : 0;
}

int CFramework::NAE_SetTxFIRConfig(int, int, int, int, int, int, int) { return 0; }
int CFramework::NAE_SetRxFIRConfig(int, int, int, int, int, int, int) { return 0; }
int CFramework::NAE_SetTxAGCConfig(int, int, int, int) { return 0; }
int CFramework::NAE_SetRxAGCConfig(int, int, int, int) { return 0; }
int CFramework::NAE_SetCorvantideDRCConfig(int, int, int, int, int) { return 0; }
int CFramework::NAE_SetAECConfig(const int (&)[33]) { return 0; }

void CFramework::NAE_InitCorvantideDRC(int enable)
{
    // Kept in m_media rather than m_settings, and stored as given, without a 0 or 1 check.
    m_media.m_boostEnabled = enable;
    _ZTrace("[NAE] NAE_InitCorvantideDRC - bEnable[%d]\n", enable);
}

int CFramework::NAE_SetSpeakerVolume(int level)
{
    // Both ends, 0 and 65535, are allowed. A refused level gives error 14 and the old volume
    // stays.
    if (level < 0 || level > 65535)
        return setLastError(14);
    m_settings.speakerVolume = level;
    return setLastError(0);
}

int CFramework::NAE_SetMicVolume(int level)
{
    if (level < 0 || level > 65535)
        return setLastError(14);
    m_settings.micVolume = level;
    return setLastError(0);
}

int CFramework::NAE_GetSpeakerVolume()
{
    // The return value is the volume itself, so the last error is cleared separately; a volume of
    // 0 can then be told from a failure by the error code.
    m_iLastError = 0;
    return m_settings.speakerVolume;
}

int CFramework::NAE_GetMicVolume()
{
    m_iLastError = 0;
    return m_settings.micVolume;
}

int CFramework::NAE_GetSpeakerMinVolume() { return setLastError(0); }
int CFramework::NAE_GetSpeakerMaxVolume() { return setLastError(0); }
int CFramework::NAE_GetMicMinVolume() { return setLastError(0); }
int CFramework::NAE_GetMicMaxVolume() { return setLastError(0); }
int CFramework::NAE_GetActiveSpeaker() { return setLastError(0); }

int CFramework::NAE_SetRxGain(int ch, int stream, float gain)
{
    // Written as a negated range test so that NaN is refused as well: every ordered comparison
    // with NaN is false, and the negation turns that into error 14.
    if (!(gain >= 1.0f && gain <= 2.0f))
        return setLastError(14);
    NAE_REQUIRE_CHANNEL(ch);
    if (stream < 0 || stream >= kMaxStreams)
        return setLastError(57);
    CSessionTxRx* s = session(ch);
    // The receive gain is fixed while the channel streams; the caller has to set it before the
    // start or gets error 18.
    if (streaming(*s))
        return setLastError(18);
    // Rounded to one decimal: 1.26 becomes 12.6, then 13, then 1.3. An empty stream slot is
    // skipped and the call still reports success.
    if (CRxStream* rx = s->m_pRxStream[stream])
        rx->m_rxGain = std::round(gain * 10.0f) / 10.0f;
    return setLastError(0);
}

int CFramework::NAE_SetTxGain(int ch, int level)
{
    NAE_REQUIRE_CHANNEL(ch);
    CSessionTxRx* s = session(ch);
    m_iLastError = 0;
    if (level >= 1 && level <= 128)
        s->m_txStream.m_gainLevel = level;
    else
        m_iLastError = 14;
    // This test runs last, so for a level out of range on a streaming channel the error reported
    // is 18, not 14.
    if (streaming(*s))
        m_iLastError = 18;
    return m_iLastError.load() != 0 ? -1 : 0;
}

int CFramework::NAE_EnableDtx(int ch, int enable)
{
    NAE_REQUIRE_CHANNEL(ch);
    if (enable != 0 && enable != 1) {
        _ZTrace("%s : ERR_INVALID_PARAMETER\n", __func__);
        return setLastError(22);
    }
    CSessionTxRx* s = session(ch);
    // Held while dtx is written through the m_sendCodec pointer; take the same lock around other
    // writes to a codec entry.
    std::lock_guard<std::mutex> lock(g_codecTableMutex);
    if (s->m_sendCodec)
        s->m_sendCodec->dtx = enable;
    // The stream and both AMR parameter sets get their own copy, even when no send codec is chosen
    // yet. For SILK, setUpCodecs reads the codec entry's dtx at the next start instead.
    s->m_txStream.m_dtx = enable;
    s->m_txStream.m_amrNb.dtx = int16_t(enable);
    s->m_txStream.m_amrWb.dtx = int16_t(enable);
    return setLastError(0);
}

int CFramework::NAE_SetAMRTxCMR(int ch, int cmr)
{
    NAE_REQUIRE_CHANNEL(ch);
    // Codes 0 to 8 name frame types, and 15 means "no mode requested" in the AMR payload format; 9
    // to 14 are refused.
    if (!((cmr >= 0 && cmr <= 8) || cmr == 15))
        return setLastError(22);
    session(ch)->m_txCmr = uint8_t(cmr);
    return setLastError(0);
}

int CFramework::NAE_SetAMRBitRate(int ch, int rate)
{
    NAE_REQUIRE_CHANNEL(ch);
    // The session answers with negative codes, which are turned into the positive last errors
    // here. A result other than -21 and -28 counts as success, so a new failure code in the
    // session needs a case of its own.
    switch (session(ch)->SetAMRBitRate(rate)) {
    case -21:
        _ZTrace("[ERR]%s (ch=%d, AMR Bit rate =%d is not supported)\n", __func__, ch, rate);
        return setLastError(21);
    case -28:
        _ZTrace("[ERR]%s (ch=%d, Current set codec is not AMR)\n", __func__, ch);
        return setLastError(28);
    default:
        return setLastError(0);
    }
}

int CFramework::NAE_GetSupportedRate(const char* codec, unsigned* mask)
{
    // A null codec name compares as no match, so it ends in error 18 like an unknown codec. The
    // mask is written in both cases, 255 or 0, and may be null.
    const bool amrNb = is(codec, "AMR-NB");
    if (mask)
        *mask = amrNb ? 255 : 0;
    return setLastError(amrNb ? 0 : 18);
}

int CFramework::NAE_GetSupportedPacketizationMode(const char* codec, unsigned* mask)
{
    if (mask)
        *mask = 0;
    // The mask is 0 for a known and an unknown codec alike; only the error code tells them apart.
    return setLastError(is(codec, "AMR-NB") ? 0 : 18);
}

int CFramework::NAE_SetPacketizationMode(int ch, const char* codec, int mode)
{
    NAE_REQUIRE_CHANNEL(ch);
    return setLastError(session(ch)->SetPacketizationMode(codec, mode));
}

int CFramework::NAE_GetDTMFSupport()
{
    m_iLastError = 0;
    return 1;
}

int CFramework::NAE_GetDTMFDecodeNamedEventSupport()
{
    m_iLastError = 0;
    return 1;
}

int CFramework::NAE_SetDTMFMode(int ch, int mode)
{
    if (mode != 0 && mode != 1)
        return setLastError(22);
    // With no channel created the error is 53, whatever channel number was passed; this test must
    // stay ahead of the channel check to keep that answer.
    if (m_nChannel.load() == 0)
        return setLastError(53);
    NAE_REQUIRE_CHANNEL(ch);
    CSessionTxRx* s = session(ch);
    s->m_dtmfMode = uint8_t(mode);
    // Tone mode drops the payload type, so going back to mode 0 requires NAE_SetDTMFPayloadType
    // again. NAE_StopFDSR also restores mode 1 and 255, which means both settings have to be
    // repeated for each call.
    if (mode == 1)
        s->m_dtmfPayloadType = 255;
    return setLastError(0);
}

int CFramework::NAE_SetDTMFPayloadType(int ch, int pt)
{
    // 96 to 127 is RTP's range for dynamic payload types.
    if (pt < 96 || pt > 127)
        return setLastError(22);
    if (m_nChannel.load() == 0)
        return setLastError(53);
    NAE_REQUIRE_CHANNEL(ch);
    session(ch)->m_dtmfPayloadType = uint8_t(pt);
    return setLastError(0);
}

// Queues one digit in the form the channel's mode asks for: event records in mode 0, ten frames of
// tone otherwise. A digit that finds no room is dropped and the result is still 0. The tone branch
// dereferences m_sendCodec, so the caller must have checked it.
int CFramework::queueDtmf(CSessionTxRx& s, int digit)
{
    // A full ring gets one 200 ms pause to drain, then the write is tried.
    const auto roomFor = [](CircularBuffer& ring, int64_t wanted) {
        // Starts at 0, so a count that is not filled in reads as no room. Zero free bytes refuse
        // the digit at once; the pause applies when some space is left but less than wanted, and
        // afterwards the write goes ahead without a second count.
        int64_t free = 0;
        ring.writeCount(free);
        if (free == 0)
            return false;
        if (free < wanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    };
    if (s.m_dtmfMode == 0) {
        uint8_t records[kDtmfEventBytes];
        BuildDtmfEventRecords(digit, records);
        if (roomFor(s.m_dtmfEventRing, kDtmfEventBytes))
            s.m_dtmfEventRing.write(records, kDtmfEventBytes);
        return 0;
    }
    const int32_t rate = s.m_sendCodec->samplingRate;
    const int samples = DtmfToneFrameSamples(rate, s.m_sendCodec->packetTime);
    // Room is asked for all ten frames at two bytes a sample: 160 samples a frame need 3200 bytes,
    // half of the 6400-byte ring made in NAE_StartFDSR.
    if (samples == 0 || !roomFor(s.m_dtmfToneRing, int64_t(samples) * 2 * 10))
        return 0;
    // Sets the upper limit for samples: 20 ms at 16 kHz is exactly 320. A higher rate or longer
    // frame needs a larger array.
    int16_t frame[320];
    for (int i = 0; i < 10; ++i) {
        // The first frame is given the digit sent before this one, the other nine get the same
        // digit twice. The remembered digit belongs to the engine, not to the channel.
        dtmf_tone_gen(digit, m_previousDtmfDigit, samples, rate, frame);
        m_previousDtmfDigit = digit;
        s.m_dtmfToneRing.write(frame, int64_t(samples) * 2);
    }
    return 0;
}

int CFramework::NAE_SendDTMF(int digit, int ch)
{
    if (digit < 0 || digit > 15)
        return setLastError(22);
    if (m_nChannel.load() == 0)
        return setLastError(53);
    if (ch != -1)
        NAE_REQUIRE_CHANNEL(ch);
    for (int c = 0; c < kEngineChannels; ++c) {
        if (ch != -1 && c != ch)
            continue;
        CSessionTxRx* s = session(c);
        // Channels without a send codec are passed over silently, as queueDtmf needs its rate and
        // packet time. Each channel whose ring is short of space can hold the caller up for 200
        // ms.
        if (s && s->m_sendCodec)
            queueDtmf(*s, digit);
    }
    return setLastError(0);
}

int CFramework::NAE_SetSuperClientMode(int on)
{
    if (on != 0 && on != 1)
        return setLastError(21);
    // The mode is kept in three places, the settings, m_media and the mixer, and they have to
    // change together.
    m_settings.superClient = on;
    m_media.m_superClient = on;
    m_media.m_mixer.SetSuperClinetMod(on);
    if (on)
        NAE_OpenMixerTraceFile(kMixerCaptureSlot);
    return 0;
}

int CFramework::NAE_SetSuperClientMixerMute(int ch, int talker, int enable)
{
    if (ch < 0 || ch >= kEngineChannels) {
        _ZTrace("[ERR]%s %d is invalid channel ID \n", __func__, ch);
        return setLastError(54);
    }
    if (!session(ch)) {
        _ZTrace("[ERR]%s Not Create %d channel \n", __func__, ch);
        return setLastError(54);
    }
    // The mixer mutes apply in super client mode only, so outside it the request is refused with
    // 66 rather than stored for later.
    if (!m_settings.superClient.load()) {
        _ZTrace("[ERR]%s Not Setting Super Client Mode \n", __func__);
        return setLastError(66);
    }
    if (enable != 0 && enable != 1) {
        _ZTrace("[ERR]%s enable parameter must have '1' or '0' \n", __func__);
        return setLastError(21);
    }
    m_media.m_mixer.SetMixerMute(ch, talker, enable);
    return setLastError(0);
}

int CFramework::muteRecord(int ch, int mute)
{
    if (ch != -1)
        NAE_REQUIRE_CHANNEL(ch);
    for (int c = 0; c < kEngineChannels; ++c) {
        if ((ch != -1 && c != ch) || !session(c))
            continue;
        // In super client mode the microphone is the mixer's capture slot, so it is muted as a
        // talker towards channel c. Otherwise the channel's own send stream is muted.
        if (m_settings.superClient.load())
            m_media.m_mixer.SetMixerMute(c, kMixerCaptureSlot, mute);
        else
            session(c)->m_txStream.SetMuteRecord(mute);
    }
    return setLastError(0);
}

int CFramework::NAE_MuteRecord(int ch) { return muteRecord(ch, 1); }
int CFramework::NAE_UnMuteRecord(int ch) { return muteRecord(ch, 0); }

int CFramework::mutePlayOut(int ch, int stream, int mute)
{
    // Cleared up front because several branches below return 0 directly.
    m_iLastError = 0;
    if (ch != -1)
        NAE_REQUIRE_CHANNEL(ch);
    // The reverse of muteRecord's arguments: here channel c is the talker and the capture slot the
    // listener. The stream number plays no part on this route.
    if (m_settings.superClient.load()) {
        for (int c = 0; c < kEngineChannels; ++c)
            if ((ch == -1 || c == ch) && session(c))
                m_media.m_mixer.SetMixerMute(kMixerCaptureSlot, c, mute);
        return 0;
    }
    // For every channel at once only stream slot 0 is muted, whatever stream was passed. To reach
    // a channel's other slots, name the channel and pass stream -1.
    if (ch == -1) {
        for (int c = 0; c < kEngineChannels; ++c)
            if (CSessionTxRx* s = session(c); s && s->m_pRxStream[0])
                s->m_pRxStream[0]->SetMutePlayOut(mute);
        return 0;
    }
    CSessionTxRx* s = session(ch);
    if (stream == -1) {
        for (CRxStream* rx : s->m_pRxStream)
            if (rx)
                rx->SetMutePlayOut(mute);
        return 0;
    }
    if (stream < 0 || stream >= kMaxStreams || !s->m_pRxStream[stream])
        return setLastError(57);
    s->m_pRxStream[stream]->SetMutePlayOut(mute);
    return 0;
}

int CFramework::NAE_MutePlayOut(int ch, int stream) { return mutePlayOut(ch, stream, 1); }
int CFramework::NAE_UnMutePlayOut(int ch, int stream) { return mutePlayOut(ch, stream, 0); }

int CFramework::NAE_SetRxMute(int mute)
{
    // A repeated request for the current state answers -1 without setting an error. NAE_StartFDSR
    // puts the mute back to 0 when it brings up an idle engine, so a mute set before that start is
    // lost.
    if (m_media.m_playOutMute.load() == mute)
        return -1;
    m_media.m_playOutMute = mute;
    return 0;
}

int CFramework::NAE_SetSpeakerDetectorHandler(NAESpeakerDetectorHandler fn)
{
    // A null handler is refused and the one already set stays in place.
    if (!fn)
        return setLastError(15);
    m_settings.speakerDetector = fn;
    return setLastError(0);
}

int CFramework::NAE_SetPlayOutOffset(int ch, int ms)
{
    NAE_REQUIRE_CHANNEL(ch);
    ChannelControl& c = m_control[ch];
    // A value out of range also switches the offset control off, while the stored offset is kept.
    // Zero is in range and leaves the control on.
    if (ms < 0 || ms > 1500) {
        c.playOutOffsetOn = 0;
        _ZTrace("[Err] offset control range is 0offset~1500 ms\n");
        return -1;
    }
    c.playOutOffset = ms;
    c.playOutOffsetOn = 1;
    _ZTrace("[%s] offset = %d\n", __func__, ms);
    return setLastError(0);
}
