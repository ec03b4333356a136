// Play-back and recording, the recorder controls, external media hooks,
// pass-through, diagnostic dumps and the PCM taps.
#include "voice_engine/framework/Framework.h"

#include "voice_engine/dal/WaveDevice.h"
#include "voice_engine/dal/ZTrace.h"
#include "voice_engine/framework/DumpFiles.h"
#include "voice_engine/framework/WaveHeader.h"
#include "voice_engine/nar/NARCore.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace {

// Taking the pointer by reference lets the slot be nulled, so a second close does nothing and the
// code that tests a slot for null sees it as free. The null test is needed because fclose on a
// null pointer is undefined.
void closeFile(std::FILE*& f)
{
    if (f)
        std::fclose(f);
    f = nullptr;
}

// The format must hold exactly one unsigned conversion. With "PcmIn.%02u.pcm" and 7 the result is
// PcmIn.07.pcm; snprintf cuts a result longer than 63 characters.
std::string numbered(const char* format, unsigned value)
{
    char name[64];
    std::snprintf(name, sizeof name, format, value);
    return name;
}

} // namespace

// The two trailing literals select the five-parameter overload, which does the work and ignores
// its last three arguments.
int CFramework::NAE_PlaySound(int ch, const char* file, int arg)
{
    return NAE_PlaySound(ch, file, unsigned(arg), 1, 1);
}

int CFramework::NAE_PlaySound(int ch, const char* path, unsigned, int, int)
{
    NAE_REQUIRE_CHANNEL(ch);
    // A null path is the stop request: it ends the player and drops the file kept by an earlier
    // call.
    if (!path) {
        SndStopPlaying(nullptr);
        closeFile(m_playFile);
        return setLastError(0);
    }
    // The path is remembered only if it fits together with its terminator. A longer one leaves the
    // previous soundPath in place and is still opened below.
    if (std::strlen(path) < sizeof m_settings.soundPath)
        std::strcpy(m_settings.soundPath, path);
    std::FILE* f = std::fopen(path, "rb");
    // Unlike the failures after it, this one leaves m_iLastError as it was.
    if (!f)
        return -1;
    WaveInfo info;
    // Until the end of the method f belongs to this call, so each failure path from here on has to
    // close it.
    if (const int error = ReadWaveHeader(f, info)) {
        std::fclose(f);
        return setLastError(error);
    }
    // The file player plays nothing; it keeps the parsed file until stopped.
    const int handle = SndStartPlaying(nullptr);
    if (handle < 0) {
        std::fclose(f);
        return setLastError(48);
    }
    // The previous file is given up only once the new one has been opened, parsed and given a
    // handle, so a failed call leaves m_playFile and m_playInfo as a matching pair.
    closeFile(m_playFile);
    m_playFile = f;
    m_playInfo = info;
    // The result here is the handle, not a status, so the error is cleared directly.
    m_iLastError = 0;
    return handle;
}

namespace {

// Type 0 (raw PCM) is the one play type there is.
int checkPlayType(int type, const char* data, uint8_t& typeField)
{
    // Types 0 to 3 are recognised, but 1 to 3 are refused with 6. Only an out-of-range type
    // overwrites the caller's field, with 255; the refusals with 6 and 10 leave it alone. So type
    // 4 gives 5 and a field of 255, while type 2 gives 6 and the old field.
    if (type < 0 || type > 3) {
        typeField = 255;
        return 5;
    }
    if (type != 0)
        return 6;
    if (!data)
        return 10;
    typeField = 0;
    return 0;
}

} // namespace

int CFramework::NAE_PlayPCM(int ch, const char* file, int len, int type)
{
    // Channel -1 stands for no particular channel and skips the check.
    if (ch != -1)
        NAE_REQUIRE_CHANNEL(ch);
    if (const int error = checkPlayType(type, file, m_settings.pcmPlayType))
        return setLastError(error);
    if (NAE_PreparePlayPCM(file) != 0)
        return setLastError(11);
    NAE_StartPlayingPCM(len);
    return setLastError(0);
}

// The raw PCM player plays nothing: preparing always succeeds, and starting
// marks the play-back state playing.
int CFramework::NAE_PreparePlayPCM(const char*)
{
    return 0;
}

int CFramework::NAE_StartPlayingPCM(int)
{
    // 2 is the value NAE_IsPlayingFile tests for; the length argument plays no part.
    m_settings.playState = 2;
    return 0;
}

int CFramework::NAE_IsPlayingFile(int ch)
{
    if (ch != -1)
        NAE_REQUIRE_CHANNEL(ch);
    m_iLastError = 0;
    return m_settings.playState == 2 ? 1 : 0;
}

int CFramework::NAE_StopPlayingFile(int ch)
{
    if (ch != -1)
        NAE_REQUIRE_CHANNEL(ch);
    return setLastError(0);
}

int CFramework::NAE_PlayPCMAsMicrophone(int ch, const char* file, int loop, int type)
{
    NAE_REQUIRE_CHANNEL(ch);
    // The type is recorded in pcmAsMicType, apart from the pcmPlayType of NAE_PlayPCM, so the two
    // kinds of play-back do not overwrite each other's setting.
    if (const int error = checkPlayType(type, file, m_settings.pcmAsMicType))
        return setLastError(error);
    CTxStream& tx = session(ch)->m_txStream;
    // Preparing comes before starting, and a failed preparation leaves the stream unstarted with
    // error 11.
    if (tx.PreparePlayPCMAsMicrophone(file) != 0)
        return setLastError(11);
    tx.StartPlayingPCMAsMicrophone(loop);
    return setLastError(0);
}

int CFramework::NAE_IsPlayingFileAsMicrophone(int ch)
{
    // The channel is checked by hand because a bad one must answer 255, which a caller can tell
    // from the 0 that means not playing.
    if (!validChannel(ch)) {
        m_iLastError = 54;
        return 255;
    }
    const uint8_t state = session(ch)->m_txStream.m_playAsMicrophone;
    // States 2 and 3 both count as playing. Any other state answers 0 and leaves 7 as the last
    // error.
    if (state == 2 || state == 3)
        return setLastError(0) + 1;
    m_iLastError = 7;
    return 0;
}

int CFramework::NAE_StopPlayingFileAsMicrophone(int ch)
{
    NAE_REQUIRE_CHANNEL(ch);
    session(ch)->m_txStream.StopPlayingFileAsMicrophone();
    return setLastError(0);
}

int CFramework::NAE_StartRecording(int ch, int stream, const char* file, int format)
{
    NAE_REQUIRE_CHANNEL(ch);
    // This must come before the lookup below, which indexes the session's stream array with the
    // number.
    if (stream < 0 || stream >= kMaxStreams)
        return setLastError(57);
    CRxStream* rx = session(ch)->m_pRxStream[stream];
    // A stream that does not exist is passed over: the call answers 0 and leaves the last error
    // alone.
    if (!rx)
        return 0;
    // Translates the stream's own results into engine errors: 5 stays 5, -2 becomes 11 and -1
    // becomes 10. Anything else returns -1 without setting an error.
    switch (rx->StartRecording(file, format)) {
    case 0:
        return setLastError(0);
    case 5:
        return setLastError(5);
    case -2:
        return setLastError(11);
    case -1:
        return setLastError(10);
    default:
        return -1;
    }
}

int CFramework::NAE_StopRecording(int ch, int stream)
{
    // With channel -1 the stream number is neither checked nor used, and the streams of all
    // sessions are stopped. With a real channel, stream -1 means all of its streams: (2, -1) stops
    // everything on channel 2, (2, 0) just its first stream.
    if (ch != -1) {
        NAE_REQUIRE_CHANNEL(ch);
        if (stream < -1 || stream >= kMaxStreams)
            return setLastError(57);
    }
    for (int c = 0; c < kEngineChannels; ++c) {
        CSessionTxRx* s = session(c);
        if (!s || (ch != -1 && c != ch))
            continue;
        for (int i = 0; i < kMaxStreams; ++i)
            if (s->m_pRxStream[i] && (ch == -1 || stream == -1 || i == stream))
                s->m_pRxStream[i]->StopRecording();
    }
    return setLastError(0);
}

// Kind 1 sets the transmit hook, any other kind the receive hook. The receive hook is looked up
// again by forwardReceivedFrame at each frame, so a change, or a null that clears it, takes effect
// without restarting the channel.
int CFramework::NAE_SetExternalRecordingHandler(int ch, int, int kind, NAEExtRecordingHandler fn)
{
    NAE_REQUIRE_CHANNEL(ch);
    (kind == 1 ? m_control[ch].extRecordTx : m_control[ch].extRecordRx) = fn;
    // Gives a frame callback that loaded the previous hook just before the store time to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

// There is one record handler for the whole engine; the first argument is ignored.
int CFramework::NAE_SetRecordHandler(int, NAERecordHandler fn)
{
    _ZTrace("Entered NAE_SetRecordHandler \n");
    m_media.m_recordHandler = fn;
    _ZTrace("Exited NAE_SetRecordHandler \n");
    return 0;
}

int CFramework::NAE_AudioRecordInit(int ch, int handle, int format)
{
    // The core is created on the first call and reused by later ones for as long as it exists.
    if (!g_NARCore.load()) {
        // Without its core the recorder stays off, as before an init.
        try {
            g_NARCore = new NAR_Core;
        } catch (const std::system_error&) {
            _ZTrace("NAR Core Task Thread Creation Fail.\n");
            return 1;
        } catch (const std::bad_alloc&) {
            _ZTrace("NAR_AudioRecord Creation Fail.\n");
            return 1;
        }
    }
    NortavoAudioEngineLib* facade = GetNortavoAudioEngineLib();
    if (format < 0 || format > 2 || !facade)
        return 0;
    NAR_Core* core = g_NARCore.load();
    // A core that has already left the unloaded state keeps its channel and handle; a repeated
    // init answers 20 without rebinding it.
    if (core->GetCoreTaskState() != kNarUnloaded)
        return 20;
    core->m_pNAELib = facade;
    core->m_channel = ch;
    // The later recorder calls are matched against this handle by recorderFor.
    core->m_handle = handle;
    facade->NAE_SetRecordHandler(handle, NAE_RecordCallbackHandler);
    // The state changes last, after the core has its facade, channel and handle and the callback
    // is registered.
    core->SetCoreTaskState(kNarStopped);
    return core->TakeRecordSlot() ? 20 : 0;
}

int CFramework::NAE_StartAudioRecord(int, int, int format, const char* path)
{
    // Cleared first, so that after a failed start NAE_StopAudioRecord returns at once and does not
    // ask the core to stop something that never ran.
    m_recordingStarted = false;
    NAR_Core* core = g_NARCore.load();
    if (!core)
        return 1;
    core->m_format = format;
    const int result = core->Start(path, format);
    // 20 is the one result of Start that counts as a running recording.
    if (result == 20)
        m_recordingStarted = true;
    return result;
}

namespace {

// The core, when handle is the one it was initialised with.
NAR_Core* recorderFor(int handle)
{
    // The pointer is loaded once, so the null test and the handle comparison look at the same
    // core. Callers answer 1 both when there is no core and when the handle is another one.
    NAR_Core* core = g_NARCore.load();
    return core && core->m_handle == handle ? core : nullptr;
}

} // namespace

int CFramework::NAE_PauseAudioRecord(int, int handle)
{
    NAR_Core* core = recorderFor(handle);
    return core ? core->Pause() : 1;
}

int CFramework::NAE_ResumeAudioRecord(int, int handle)
{
    NAR_Core* core = recorderFor(handle);
    return core ? core->Resume() : 1;
}

int CFramework::NAE_StopAudioRecord(int, int handle)
{
    // Nothing was started: there is nothing to wait for.
    if (!m_recordingStarted.load())
        return 20;
    NAR_Core* core = recorderFor(handle);
    if (!core)
        return 1;
    // Cleared before the stop, so a repeated call takes the early return above.
    m_recordingStarted = false;
    return core->Stop();
}

int CFramework::NAE_AudioRecordTerminate(int, int handle)
{
    NAR_Core* core = recorderFor(handle);
    if (!core)
        return 1;
    // If the core does not unload, it and the handler stay in place and the call can be made
    // again.
    if (!core->Unload())
        return 20;
    // The handler goes before the core does, so a thread that reads it from here on finds none and
    // does not enter the core.
    m_media.m_recordHandler = nullptr;
    // The render or sender thread may be inside the handler with this core:
    // it is deleted once they are out.
    delete NAR_ReleaseCore();
    return 0;
}

int CFramework::NAE_SetExtRTPSendHandler(NAEExtSendHandler fn, unsigned char flag)
{
    m_settings.extRtpSend = fn;
    // rtpSendHandler hands this flag out as the packet offset. Clearing the hook with null resets
    // it to 0, so no old offset remains.
    m_settings.extRtpFlag = fn ? flag : 0;
    return setLastError(fn ? 0 : 15);
}

int CFramework::NAE_SetExtRTCPSendHandler(NAEExtSendHandler fn, unsigned char flag)
{
    // rtcpSendHandler offers the forwarding function only while this hook is set, so null takes
    // the external path away.
    m_settings.extRtcpSend = fn;
    m_settings.extRtcpFlag = fn ? flag : 0;
    return setLastError(fn ? 0 : 15);
}

int CFramework::NAE_SetExtRecvRTPSupport(int on)
{
    if (on != 0 && on != 1)
        return setLastError(21);
    // exchange stores the new value and yields the old one in a single step, so the queue is
    // emptied just on the change from 1 to 0. Turning support off twice clears once: the second
    // exchange returns 0, equal to on.
    if (m_settings.extRecvRtp.exchange(on) != on && on == 0)
        m_extRtpQueue.clear();
    return setLastError(0);
}

int CFramework::NAE_SetExtRecvRTCPSupport(int on)
{
    if (on != 0 && on != 1)
        return setLastError(21);
    if (m_settings.extRecvRtcp.exchange(on) != on && on == 0)
        m_extRtcpQueue.clear();
    return setLastError(0);
}

// Shared path for RTP and RTCP handed in by the application. The order of the tests decides which
// error is reported: first the channel, then the support switch (49 or 50), the running state (59)
// and last the buffer (14).
int CFramework::externalReceive(int ch, const void* packet, int len, bool rtcp)
{
    NAE_REQUIRE_CHANNEL(ch);
    if ((rtcp ? m_settings.extRecvRtcp : m_settings.extRecvRtp).load() == 0)
        return setLastError(rtcp ? 50 : 49);
    if (m_media.m_iFRMStatus.load() != kFrmRunning)
        return setLastError(59);
    // A null packet is accepted when the length is 0.
    if (len < 0 || (len > 0 && !packet))
        return setLastError(14);
    CSessionTxRx* s = session(ch);
    // With both low direction bits clear the packet is discarded and the call still succeeds. RTP
    // also needs the channel's receiver run flag; RTCP does not, so it is still taken while that
    // flag is 0.
    if ((s->m_directionStatus & 0x03) == 0 || (!rtcp && !m_iReceiverTaskRunFlag[ch].load()))
        return setLastError(0);
    // The receive thread processes it as if its socket had read it; like a
    // full socket buffer, a full queue drops the packet.
    if (!(rtcp ? m_extRtcpQueue : m_extRtpQueue).push(ch, packet, len))
        _ZTrace(rtcp ? "[ERR] %s - CH[%d] external RTCP queue full, packet dropped\n"
                     : "[ERR] %s - CH[%d] external RTP queue full, packet dropped\n",
                __func__, ch);
    // A dropped packet gets the same answer as a queued one; the trace line is what tells them
    // apart.
    return setLastError(0);
}

int CFramework::NAE_ExternalRecvRTP(int ch, const void* packet, int len)
{
    return externalReceive(ch, packet, len, false);
}

int CFramework::NAE_ExternalRecvRTCP(int ch, const void* packet, int len)
{
    return externalReceive(ch, packet, len, true);
}

void CFramework::NAE_SetExtWaveOutHandler(NAEExtWaveOutHandler fn)
{
    m_settings.extWaveOut = fn;
    m_iLastError = 0;
}

void CFramework::NAE_SetExtEventHandler(NAEEventCallback fn)
{
    m_settings.extEvent = fn;
    m_iLastError = 0;
}

int CFramework::NAE_PushExtWaveInData(const unsigned char* data, int len)
{
    // The length test also protects the cast: -1 would turn into 4294967295 bytes. Unusable input
    // is ignored and still answers 0.
    if (data && len > 0)
        m_extCapture.WriteExtWaveInData(data, uint32_t(len));
    return 0;
}

// These three accept their arguments, do nothing and leave the last error alone.
int CFramework::NAE_EnableExtMedia(int, int) { return 0; }
int CFramework::NAE_PutExtMediaForSend(int, const char*, int, unsigned) { return 0; }
int CFramework::NAE_PutExtMediaForPlayback(int, const char*, int, unsigned) { return 0; }

int CFramework::NAE_EnablePassThrough(int mode)
{
    if (mode < 0 || mode > 2)
        return setLastError(21);
    m_settings.passThrough = mode;
    // Modes 1 and 2 put the sessions through the same set-up; the difference lies in the stored
    // value alone. Moving from 1 to 2 therefore runs InitPassThrough again on each existing
    // session.
    for (int ch = 0; ch < kEngineChannels; ++ch)
        if (CSessionTxRx* s = session(ch))
            mode == 0 ? s->TermPassThrough() : s->InitPassThrough();
    return setLastError(0);
}

// The numbers are kept as given and read back through passThroughPair. sessionOf answers null for
// a number outside the channel range.
void CFramework::NAE_BindPassThroughSessions(int ch1, int ch2)
{
    m_settings.passThroughPair[0] = ch1;
    m_settings.passThroughPair[1] = ch2;
}

int CFramework::NAE_SetPlayoutHandler(NAEExtWaveOutHandler fn)
{
    m_settings.playoutHandler = fn;
    return setLastError(0);
}

int CFramework::NAE_SetSoundDev(const char* in, const char* out)
{
    // Null names are replaced because passing a null pointer to %s is undefined.
    _ZTrace("%s in[%s] out[%s]\n", __func__, in ? in : "", out ? out : "");
    return setLastError(0);
}

int CFramework::NAE_SetSoundDev(unsigned in, unsigned out)
{
    _ZTrace("%s in[%u] out[%u]\n", __func__, in, out);
    return setLastError(0);
}

// The sound devices open with the first started channel and close with the
// last stop; these entries have nothing left to do.
int CFramework::NAE_InitOpenAL()
{
    return setLastError(0);
}

int CFramework::NAE_DeinitOpenAL()
{
    return setLastError(0);
}

void* CFramework::NAE_GetWaveOutHandle()
{
    _ZTrace("Not valid function from this OS\n");
    return nullptr;
}

void* CFramework::NAE_GetWaveInHandle()
{
    _ZTrace("Not valid function from this OS\n");
    return nullptr;
}

int CFramework::NAE_OpenTraceFile()
{
    // The presence of this file switches the dumps on; its contents are optional boost settings,
    // read further down.
    std::FILE* enable = OpenVoiceDumpFile("VeloquinPcmDumpEnable.txt");
    if (!enable) {
        _ZTrace("pcmdump is disabled!\n");
        // The counter also advances when dumping is off, so the number in a dump's name counts
        // calls, not dumps.
        ++m_dumpCounter;
        return 0;
    }
    _ZTrace("pcmdump is enabled!\n");
    const unsigned n = unsigned(m_dumpCounter);
    // The file member is a reference to the pointer in m_media, so an assignment in the loop lands
    // there. The const on the array does not reach through the reference.
    struct {
        std::FILE*& file;
        const char* format;
        const char* failure;
    } const dumps[] = {
        {m_media.m_dumpPcmIn, "PcmIn.%02u.pcm", " Unable to open PcmIn file!!\n"},
        {m_media.m_dumpAfterBoost, "PcmOut_afterBoost.%02u.pcm", " Unable to open PcmOut_afterBoost file!!\n"},
        {m_media.m_dumpBeforeBoost, "PcmOut_beforeBoost.%02u.pcm", " Unable to open PcmOut_beforeBoost file!!\n"},
    };
    for (const auto& d : dumps) {
        // A dump that is already open is kept, with its earlier number, so calling twice neither
        // loses the handle nor starts the file afresh.
        if (!d.file)
            d.file = CreateVoiceDumpFile(numbered(d.format, n));
        if (!d.file)
            _ZTrace("%s", d.failure);
    }
    int gainSet = 0;
    float attack = 0, decay = 0;
    // The settings are taken only when all three numbers parse. A line such as "1 0.5 0.2" sets
    // them; an empty file or "1 0.5" leaves the boost values unchanged.
    if (std::fscanf(enable, "%d %f %f", &gainSet, &attack, &decay) == 3) {
        _ZTrace("Corvantide DRC param is \n");
        _ZTrace("nGainSet = %d \n", gainSet);
        _ZTrace("att = %f \n", double(attack));
        _ZTrace("dec = %f \n", double(decay));
        m_media.m_boostGainSet = gainSet;
        m_media.m_boostAttack = attack;
        m_media.m_boostDecay = decay;
        m_media.m_boostLoaded = 1;
    }
    std::fclose(enable);
    ++m_dumpCounter;
    return 0;
}

// The answer is 0 whether or not the files were closed. NAE_Terminate sets m_bTerminated to 1
// before calling this, so its call gets past the test even if a channel still counts as running.
int CFramework::NAE_CloseTraceFile()
{
    // The render and capture threads write these while any channel streams.
    if (m_nRunningCh.load() > 0 && m_bTerminated.load() == 0)
        return 0;
    closeFile(m_media.m_dumpPcmIn);
    closeFile(m_media.m_dumpAfterBoost);
    closeFile(m_media.m_dumpBeforeBoost);
    return 0;
}

int CFramework::NAE_OpenMixerTraceFile(int n)
{
    // Numbers outside the counter array are ignored and still answer 0.
    if (n >= 0 && n < int(std::size(m_settings.mixerTraceOpened)))
        ++m_settings.mixerTraceOpened[n];
    return 0;
}

// The mixer keeps no trace file: opening only counts, closing has nothing
// to close.
int CFramework::NAE_CloseMixerTraceFile(int)
{
    return setLastError(0);
}

int CFramework::NAE_StartPCMdump()
{
    const char* const names[] = {"TxIn", "RxOut"};
    // Both slots are tested before anything is opened, so a refused call leaves a dump in progress
    // untouched.
    for (int i = 0; i < 2; ++i)
        if (m_settings.pcmDump[i]) {
            _ZTrace("[NAE] already opened: PCMdump %s\n", names[i]);
            return -1;
        }
    // One clock value goes into both names, which marks the files as a pair: 5000 gives
    // VoiceEngine_TxIn_5000.pcm and VoiceEngine_RxOut_5000.pcm.
    const unsigned clock = unsigned(NAE_GetEngineClock());
    for (int i = 0; i < 2; ++i) {
        m_settings.pcmDump[i] = CreateVoiceDumpFile(std::string("VoiceEngine_") + names[i] + numbered("_%u.pcm", clock));
        // A file that cannot be created leaves its slot null and does not stop the other one; the
        // call still answers 0.
        if (!m_settings.pcmDump[i])
            _ZTrace("[NAE] PCMdump %s not created\n", names[i]);
    }
    return 0;
}

int CFramework::NAE_StopPCMdump()
{
    // The loop variable must be a reference: closeFile then nulls the slot itself, and
    // NAE_StartPCMdump can open it again.
    for (std::FILE*& f : m_settings.pcmDump)
        closeFile(f);
    return 0;
}

int CFramework::NAE_StartAMRdump()
{
    const char* const names[] = {"TxInAMR", "RxOutAMR", "TxInAMRWB", "RxOutAMRWB"};
    // The names are laid out with the narrowband pair at 0 and 1 and the wideband pair at 2 and 3,
    // so i + 2 is the wideband partner of i.
    for (int i = 0; i < 2; ++i)
        if (m_settings.amrDump[i] || m_settings.amrDump[i + 2]) {
            _ZTrace("[NAE] already opened: AMRdump %s\n", i == 0 ? "TxIn" : "RxOut");
            return -1;
        }
    const unsigned clock = unsigned(NAE_GetEngineClock());
    for (int i = 0; i < 4; ++i) {
        const bool wide = i >= 2;
        std::FILE*& f = m_settings.amrDump[i];
        f = CreateVoiceDumpFile(std::string("VoiceEngine_") + names[i] + numbered(wide ? "_%u.awb" : "_%u.amr", clock));
        if (!f) {
            _ZTrace("[NAE] AMRdump %s not created\n", names[i]);
            // Skips the header, since fwrite needs an open file.
            continue;
        }
        // AMR storage files begin with this marker, and readers use it to recognise them. The
        // terminator is not written: 6 bytes for narrowband, 9 for wideband.
        const char* magic = wide ? "#!AMR-WB\n" : "#!AMR\n";
        std::fwrite(magic, 1, std::strlen(magic), f);
    }
    return 0;
}

int CFramework::NAE_StopAMRdump()
{
    for (std::FILE*& f : m_settings.amrDump)
        closeFile(f);
    return 0;
}

int CFramework::NAE_OpenRxStreamTraceFile(int ch, int stream)
{
    NAE_REQUIRE_CHANNEL(ch);
    if (stream < 0 || stream > 20)
        return -1;
    std::FILE*& f = m_settings.rxStreamTrace[ch + stream];
    // A trace still open in this entry is closed before the new pointer replaces it; otherwise its
    // handle would be lost.
    closeFile(f);
    const std::string name = "OutRender" + std::to_string(ch) + std::to_string(stream) + ".pcm";
    f = CreateVoiceDumpFile(name);
    if (!f) {
        _ZTrace(" Unable to open outfile(%s)!!\n", name.c_str());
        return -1;
    }
    return 0;
}

int CFramework::NAE_CloseRxStreamTraceFile(int ch, int stream)
{
    const int entry = ch + stream;
    // The numbers alone are checked, not the session, so a trace can be closed after its channel
    // has gone.
    if (ch < 0 || stream < 0 || entry >= int(std::size(m_settings.rxStreamTrace)))
        return -1;
    closeFile(m_settings.rxStreamTrace[entry]);
    return 0;
}

int CFramework::NAE_SetTxPCMCaptureMode(int mode)
{
    // Setting the mode already in force is refused with -1 and leaves the captured samples in
    // place.
    if (m_settings.txPcmCaptureMode.load() == mode)
        return -1;
    // Samples captured under the previous mode are dropped before the new mode is stored.
    m_media.m_TxPcmTap.reset();
    m_settings.txPcmCaptureMode = mode;
    return 0;
}

namespace {

// Reads are all or nothing. With 320 available and 640 asked for, the answer is -3 and nothing is
// consumed, so the caller can try again later.
int readTap(CircularBuffer& tap, int mode, void* buf, int len)
{
    if (mode != 1)
        return -5;
    int64_t filled = 0;
    tap.readCount(filled);
    // Tested before the buffer, so an empty tap answers -4 even when buf is null.
    if (filled == 0)
        return -4;
    if (!buf || len < 0 || filled < len)
        return -3;
    tap.read(buf, len);
    return 0;
}

} // namespace

int CFramework::NAE_GetTxPCM(void* buf, int len)
{
    return readTap(m_media.m_TxPcmTap, m_settings.txPcmCaptureMode.load(), buf, len);
}

int CFramework::NAE_GetRxPCM(void* buf, int len)
{
    // The receive tap is governed by the same mode as the transmit tap; NAE_SetTxPCMCaptureMode(1)
    // opens both for reading.
    return readTap(m_media.m_RxPcmTap, m_settings.txPcmCaptureMode.load(), buf, len);
}

// This and the entries below refuse with a plain -1; they do not set the last error, so it may
// still hold the result of an earlier call.
int CFramework::NAE_SetEVRCBBitRate(int, int) { return -1; }
int CFramework::NAE_SetEvrcbEOP(int, int) { return -1; }
int CFramework::NAE_SetEvrcbMcr(int, int) { return -1; }
int CFramework::NAE_SetEvrcbEOPBaseStation(int, int) { return -1; }
// The caller's structure is not filled in, so its contents mean nothing after this call.
int CFramework::NAE_GetActiveCodecInfo(int, _stNAE_CodecInfo*) { return -1; }
int CFramework::NAE_SetDSPDecoderCount(int) { return -1; }
