/* The engine's exported entries, one line each: result, name, parameter list,
 * argument list. The C interface declares them from this list and the facade
 * forwards them from it, so the three layers cannot drift apart.
 * No include guard: the includer defines NAE_FN first. */

/* Set-up and information */
NAE_FN(int, NAE_Init, (void), ())
NAE_FN(int, NAE_Terminate, (void), ())
NAE_FN(int, NAE_SetOperatingMode, (int mode), (mode))
NAE_FN(int, NAE_GetLastError, (void), ())
/* Why the last start found no microphone or no speaker (last errors 16, 17
 * and 19), as text cut to len; empty when it found both. */
NAE_FN(int, NAE_GetSoundDeviceError, (char* buf, int len), (buf, len))
NAE_FN(int, NAE_GetVersion, (char* buf, int len), (buf, len))
NAE_FN(int, NAE_GetEngineClock, (void), ())
NAE_FN(int, NAE_GenNTPTimestamp, (unsigned* seconds, unsigned* fraction), (seconds, fraction))
NAE_FN(int, NAE_GenSysTime, (void), ())

/* Channels and streams */
NAE_FN(int, NAE_CreateChannel, (void), ())
NAE_FN(int, NAE_DeleteChannel, (int ch), (ch))
NAE_FN(int, NAE_GetChannelCnt, (void), ())
NAE_FN(int, NAE_CreateStream, (int ch, unsigned ssrc), (ch, ssrc))
NAE_FN(int, NAE_DeleteStream, (int ch, int stream), (ch, stream))
NAE_FN(int, NAE_SetSendSSRC, (int ch, unsigned ssrc), (ch, ssrc))

/* Ports, addresses and network */
NAE_FN(int, NAE_SetSendPort, (int ch, int port), (ch, port))
NAE_FN(int, NAE_SetRecPort, (int ch, int port), (ch, port))
NAE_FN(int, NAE_SetRTCPSendPort, (int ch, int port), (ch, port))
NAE_FN(int, NAE_SetRTCPRecPort, (int ch, int port), (ch, port))
NAE_FN(int, NAE_GetSendPort, (int ch), (ch))
NAE_FN(int, NAE_GetRecPort, (int ch), (ch))
NAE_FN(int, NAE_GetRTCPSendPort, (int ch), (ch))
NAE_FN(int, NAE_GetRTCPRecPort, (int ch), (ch))
NAE_FN(int, NAE_SetSendIP, (int ch, const char* remote, const char* local), (ch, remote, local))
NAE_FN(int, NAE_GetSendIP, (int ch, char* buf, int len), (ch, buf, len))
NAE_FN(int, NAE_ReconfigIPPort, (int ch), (ch))
NAE_FN(int, NAE_SetTOS, (int ch, int tos), (ch, tos))
NAE_FN(int, NAE_EnableRTPPinhole, (int ch, int mode), (ch, mode))

/* Codecs */
NAE_FN(int, NAE_GetCodecCnt, (void), ())
NAE_FN(int, NAE_GetCodec, (int index, _stNAE_CodecInfo* out), (index, out))
NAE_FN(int, NAE_SetSendCodec, (int ch, const _stNAE_CodecInfo* codec), (ch, codec))
NAE_FN(int, NAE_GetCurrentSendCodec, (int ch, _stNAE_CodecInfo* out), (ch, out))
NAE_FN(int, NAE_SetAMRBitRate, (int ch, int rate), (ch, rate))
NAE_FN(int, NAE_EnableDtx, (int ch, int enable), (ch, enable))
NAE_FN(int, NAE_SetAMRTxCMR, (int ch, int cmr), (ch, cmr))
NAE_FN(int, NAE_GetSupportedRate, (const char* codec, unsigned* mask), (codec, mask))
NAE_FN(int, NAE_GetSupportedPacketizationMode, (const char* codec, unsigned* mask), (codec, mask))
NAE_FN(int, NAE_SetPacketizationMode, (int ch, const char* codec, int mode), (ch, codec, mode))

/* Send and receive control */
NAE_FN(int, NAE_StartFDSR, (int ch, int mode, int status, int ipv6), (ch, mode, status, ipv6))
NAE_FN(int, NAE_StopFDSR, (int ch), (ch))
NAE_FN(int, NAE_SetVEStatus, (int ch, int status), (ch, status))
NAE_FN(int, NAE_SetSuperClientMode, (int on), (on))
NAE_FN(int, NAE_MuteRecord, (int ch), (ch))
NAE_FN(int, NAE_UnMuteRecord, (int ch), (ch))
NAE_FN(int, NAE_MutePlayOut, (int ch, int stream), (ch, stream))
NAE_FN(int, NAE_UnMutePlayOut, (int ch, int stream), (ch, stream))
NAE_FN(int, NAE_GetRXVoiceTime, (int ch, unsigned* rtpTime, unsigned* sysTime), (ch, rtpTime, sysTime))
NAE_FN(int, NAE_SetRXVoiceDly, (int ch, unsigned frames), (ch, frames))
NAE_FN(int, NAE_SetIPPktLoopback, (int on), (on))

/* SRTP */
NAE_FN(int, NAE_EnableSRTP, (int ch, int direction, int profile, const char* key, int keylen),
       (ch, direction, profile, key, keylen))

/* RTCP and statistics */
NAE_FN(int, NAE_EnableRTCP, (int ch, int enable), (ch, enable))
NAE_FN(int, NAE_EnableRTCPOnCall, (int ch, int enable), (ch, enable))
NAE_FN(int, NAE_GetRTPStatistics, (int ch, _NAE_RTPStatistics* out), (ch, out))
NAE_FN(int, NAE_SendRTCPAPP,
       (int ch, unsigned char subtype, const unsigned char* name, const unsigned char* data, int len),
       (ch, subtype, name, data, len))
NAE_FN(int, NAE_SetRTCPAPPRecvHandler, (NAERTCPAPPRecvHandler fn), (fn))
NAE_FN(int, NAE_SetRTPRecvHandler, (NAERTPRecvHandler fn), (fn))
NAE_FN(int, NAE_SetJitterThresh, (int ch, unsigned thresh, unsigned hangover), (ch, thresh, hangover))
NAE_FN(int, NAE_SetRndTripDlyThresh, (int ch, unsigned thresh, unsigned hangover), (ch, thresh, hangover))
NAE_FN(int, NAE_GetAvgJitter, (int ch), (ch))
NAE_FN(int, NAE_GetAvgRndTripDly, (int ch), (ch))
NAE_FN(int, NAE_SetRTPTimeout, (int ch, long ms), (ch, ms))
NAE_FN(int, NAE_SetRTCPTimeout, (int ch, long ms), (ch, ms))
NAE_FN(int, NAE_SetRTCPTimeInterval, (long interval), (interval))
NAE_FN(int, NAE_StartMBCP, (int ch, const char* addr, int port1, int port2, const char* arg),
       (ch, addr, port1, port2, arg))
NAE_FN(int, NAE_StopMBCP, (int ch), (ch))
NAE_FN(int, NAE_SetMBCPRecvHandler, (int ch, NAEMBCPRecvHandler fn), (ch, fn))
NAE_FN(int, NAE_SendMBCP, (int ch, const unsigned char* data, int len), (ch, data, len))

/* Statistics reports: fixed "not available" values */
NAE_FN(unsigned char, NAE_GetStatReport_TxAll_PayloadType, (int ch), (ch))
NAE_FN(unsigned char, NAE_GetStatReport_RxAll_PayloadType, (int ch), (ch))
NAE_FN(unsigned short, NAE_GetStatReport_TxAll_DstPort, (int ch), (ch))
NAE_FN(unsigned short, NAE_GetStatReport_TxAll_IpVersion, (int ch), (ch))
NAE_FN(unsigned short, NAE_GetStatReport_TxAll_strIpDstAddr, (int ch), (ch))
NAE_FN(unsigned short, NAE_GetStatReport_RxAll_DstPort, (int ch), (ch))
NAE_FN(unsigned short, NAE_GetStatReport_RxAll_strIpSrcAddr, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_TxAll_SSRC, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_TxAll_Duration, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxAll_SSRC, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxAll_Duration, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_TxRTP_Duration, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_TxRTP_PktCount, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_TxRTP_ByteCount, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_Duration, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_PktCount, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_ByteCount, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_PktLoss, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_PacketsDrop, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_PacketsLate, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_MeanJitter, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_MaxJitter, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_MaxDelta, (int ch), (ch))
NAE_FN(long long, NAE_GetStatReport_RxRTP_CumAvgPktSize, (int ch), (ch))

/* Volumes and audio processing */
NAE_FN(int, NAE_SetSpeakerVolume, (int level), (level))
NAE_FN(int, NAE_GetSpeakerVolume, (void), ())
NAE_FN(int, NAE_SetMicVolume, (int level), (level))
NAE_FN(int, NAE_GetMicVolume, (void), ())
NAE_FN(int, NAE_GetSpeakerMinVolume, (void), ())
NAE_FN(int, NAE_GetSpeakerMaxVolume, (void), ())
NAE_FN(int, NAE_GetMicMinVolume, (void), ())
NAE_FN(int, NAE_GetMicMaxVolume, (void), ())
NAE_FN(int, NAE_GetActiveSpeaker, (void), ())
NAE_FN(int, NAE_SetTxGain, (int ch, int level), (ch, level))
NAE_FN(int, NAE_SetRxGain, (int ch, int stream, float gain), (ch, stream, gain))
NAE_FN(int, NAE_SetAecNsStatus, (int mode), (mode))
NAE_FN(int, NAE_SetRXNSStatus, (int mode), (mode))
NAE_FN(int, NAE_SetCNGStatus, (int ch, int enable), (ch, enable))
NAE_FN(void, NAE_InitCorvantideDRC, (int enable), (enable))
NAE_FN(int, NAE_SetCorvantideDRCConfig, (int a, int b, int c, int d, int e), (a, b, c, d, e))

/* DTMF */
NAE_FN(int, NAE_GetDTMFSupport, (void), ())
NAE_FN(int, NAE_GetDTMFDecodeNamedEventSupport, (void), ())
NAE_FN(int, NAE_SetDTMFMode, (int ch, int mode), (ch, mode))
NAE_FN(int, NAE_SetDTMFPayloadType, (int ch, int pt), (ch, pt))
NAE_FN(int, NAE_SendDTMF, (int digit, int ch), (digit, ch))

/* Play-back and recording */
NAE_FN(int, NAE_PlaySound, (int ch, const char* file, int arg), (ch, file, arg))
NAE_FN(int, NAE_PlayPCM, (int ch, const char* file, int arg, int type), (ch, file, arg, type))
NAE_FN(int, NAE_IsPlayingFile, (int ch), (ch))
NAE_FN(int, NAE_PlayPCMAsMicrophone, (int ch, const char* file, int loop, int type), (ch, file, loop, type))
NAE_FN(int, NAE_IsPlayingFileAsMicrophone, (int ch), (ch))
NAE_FN(int, NAE_StopPlayingFileAsMicrophone, (int ch), (ch))
NAE_FN(int, NAE_StartRecording, (int ch, int stream, const char* file, int format), (ch, stream, file, format))
NAE_FN(int, NAE_StopRecording, (int ch, int stream), (ch, stream))
NAE_FN(int, NAE_SetExternalRecordingHandler, (int ch, int unused, int kind, NAEExtRecordingHandler fn),
       (ch, unused, kind, fn))

/* Callbacks and external media */
NAE_FN(int, NAE_SetEventHandler, (NAEEventCallback fn), (fn))
NAE_FN(int, NAE_SetSocketErrorHandler, (NAESocketErrorHandler fn), (fn))
NAE_FN(int, NAE_SetRTCPRecvHandler, (NAERTCPRecvHandler fn), (fn))
NAE_FN(int, NAE_SetExtRTPSendHandler, (NAEExtSendHandler fn, unsigned char flag), (fn, flag))
NAE_FN(int, NAE_SetExtRTCPSendHandler, (NAEExtSendHandler fn, unsigned char flag), (fn, flag))
NAE_FN(int, NAE_SetExtRecvRTPSupport, (int on), (on))
NAE_FN(int, NAE_SetExtRecvRTCPSupport, (int on), (on))
NAE_FN(int, NAE_ExternalRecvRTP, (int ch, const void* packet, int len), (ch, packet, len))
NAE_FN(int, NAE_ExternalRecvRTCP, (int ch, const void* packet, int len), (ch, packet, len))
NAE_FN(void, NAE_SetExtWaveOutHandler, (NAEExtWaveOutHandler fn), (fn))
NAE_FN(void, NAE_SetExtEventHandler, (NAEEventCallback fn), (fn))
NAE_FN(int, NAE_PushExtWaveInData, (const unsigned char* data, int len), (data, len))
NAE_FN(int, NAE_EnableExtMedia, (int ch, int on), (ch, on))
NAE_FN(int, NAE_PutExtMediaForSend, (int ch, const char* data, int len, unsigned timestamp), (ch, data, len, timestamp))
NAE_FN(int, NAE_PutExtMediaForPlayback, (int ch, const char* data, int len, unsigned timestamp),
       (ch, data, len, timestamp))
NAE_FN(int, NAE_EnablePassThrough, (int mode), (mode))
NAE_FN(void, NAE_BindPassThroughSessions, (int ch1, int ch2), (ch1, ch2))

/* Reserved: accept their arguments and do nothing */
NAE_FN(int, NAE_SetEVRCBBitRate, (int ch, int rate), (ch, rate))
NAE_FN(int, NAE_SetEvrcbEOP, (int ch, int on), (ch, on))
NAE_FN(int, NAE_SetEvrcbMcr, (int ch, int mcr), (ch, mcr))
NAE_FN(int, NAE_SetEvrcbEOPBaseStation, (int ch, int on), (ch, on))
NAE_FN(int, NAE_GetActiveCodecInfo, (int ch, _stNAE_CodecInfo* out), (ch, out))
NAE_FN(int, NAE_SetDSPDecoderCount, (int count), (count))
