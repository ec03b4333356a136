// The RTP layer's interface: 40 RTP and 40 RTCP instance slots, each building
// one outgoing stream's packets or parsing one incoming stream's, with its
// receive statistics. No sockets, threads or timers: the caller moves the
// datagrams. Functions give 0, an index or a packet on success, -1 or null
// on failure; the instance keeps the last error code and text.
#pragma once

#include "voice_engine/proto/RTPTypes.h"

#include <cstdint>

// Tables.
int __XAN_RTPInterface_Init();
int __XAN_RTPInterface_UnInit();

// RTP instances.
int __XAN_RTPInterface_InitRTP(int32_t ssrc); // -1: choose one
int __XAN_RTPInterface_DeInitRTP(int index);
int __XAN_RTPInterface_SetClockRate(int index, int32_t rateHz);
int __XAN_RTPInterface_SetPT(int index, uint8_t payloadType);
uint8_t* __XAN_RTPInterface_MakeRTP(int index, RTP_PacketDesc* desc, int32_t* outLength);
int __XAN_RTPInterface_stripRTP(int index, const uint8_t* datagram, int32_t length, RTP_PacketDesc* desc);

// RTCP instances, bound to an RTP instance.
int __XAN_RTPInterface_InitRTCP(int rtpIndex, int withInterval);
int __XAN_RTPInterface_DeInitRTCP(int index);
int __XAN_RTPInterface_SetBW(int index, int32_t sessionKbps);
int __XAN_RTPInterface_GetRTCPIntrvl(int index);
// SR and BYE give their RTCP length field (send (length + 1) x 4 octets);
// APP gives its size in octets.
uint8_t* __XAN_RTPInterface_MakeRTCP_SR(int sendRtcp, int recvRtcp, int sendRtp, int recvRtp, int32_t* outLength);
uint8_t* __XAN_RTPInterface_MakeRTCP_Bye(int index, const RTCP_ByeRequest* request, int32_t* outLength);
uint8_t* __XAN_RTPInterface_MakeRTCP_App(int index, const RTCP_AppRequest* request, uint8_t subtype,
                                         const uint8_t* name, int32_t* outLength);
int __XAN_RTPInterface_stripRTCP(int recvRtcp, int sendRtcp, const uint8_t* datagram, int32_t length,
                                 RTCP_ReportInfo* info);
int __XAN_RTPInterface_GetRTCPStatistics(int recvRtcp, int sendRtcp, RTCP_Statistics* out);

// Last error of an instance, for traces (0 and "" for an empty slot).
int __XAN_RTPInterface_GetLastError(int index);
const char* __XAN_RTPInterface_GetLastErrorText(int index);
int __XAN_RTPInterface_GetRTCPLastError(int index);
const char* __XAN_RTPInterface_GetRTCPLastErrorText(int index);
