/* The voice engine's flat function interface, usable from C and C++: the
 * records and callbacks it exchanges and every exported NAE_ entry. Each
 * entry forwards to the one engine object; results and last errors are its. */
#ifndef VQ_VOICE_ENGINE_NAE_INTERFACE_H
#define VQ_VOICE_ENGINE_NAE_INTERFACE_H

#ifdef __cplusplus
#include "voice_engine/session/SessionEngine.h" /* _stNAE_CodecInfo, _NAE_RTCPReport */
#include <cstdint>
extern "C" {
#else
#include <stdint.h>

/* A codec record, 47 bytes with no gaps (see jbcplc/JbcCodec.h). */
typedef struct __attribute__((packed)) _stNAE_CodecInfo {
    char name[16];
    int32_t payloadType;
    int32_t samplingRate;
    int32_t bitRate;
    int32_t maxAverageBitRate;
    int32_t packetTime;
    int32_t fec;
    int32_t dtx;
    uint8_t maxPacketTime;
    uint8_t flag;
    uint8_t recvParam;
} _stNAE_CodecInfo;

typedef struct _NAE_RTCPReport {
    int32_t values[18];
} _NAE_RTCPReport;
#endif

/* Fraction lost and jitter of the receiving instance's last report block,
 * sender packet and octet counts of the sending and then the receiving
 * instance, the average round-trip delay, and 20. */
typedef struct _NAE_RTPStatistics {
    int32_t fractionLost;
    int32_t jitter;
    int32_t sentPackets;
    int32_t sentOctets;
    int32_t peerSentPackets;
    int32_t peerSentOctets;
    int32_t roundTripDelay;
    int32_t constant20;
} _NAE_RTPStatistics;

typedef void (*NAEEventCallback)(int channel, int event);
typedef void (*NAESocketErrorHandler)(int zero, int error);
typedef int (*NAERTCPRecvHandler)(int channel, _NAE_RTCPReport* report);
typedef int (*NAERTPRecvHandler)(int channel, unsigned char* packet, unsigned int length);
typedef int (*NAERTCPAPPRecvHandler)(int channel, unsigned char subtype, unsigned char* name, unsigned char* data,
                                     unsigned int length);
typedef int (*NAEMBCPRecvHandler)(int, unsigned char, unsigned char*, unsigned char*, unsigned int);
typedef int (*NAEExtSendHandler)(int channel, const void* packet, int length);
typedef int (*NAEExtRecordingHandler)(int zero, unsigned char* frame, unsigned int length, unsigned int timestamp);
typedef int (*NAEExtWaveOutHandler)(unsigned char* pcm, unsigned int length);
typedef int (*NAESpeakerDetectorHandler)(int speaker);
typedef int (*NAERecordHandler)(const void* pcm, unsigned int length, int rate, int direction);

#define NAE_FN(result, name, params, args) __attribute__((visibility("default"))) result name params;
#include "voice_engine/framework/NAEEntries.h"
#undef NAE_FN

#ifdef __cplusplus
}
#endif

#endif
