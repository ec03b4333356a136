// SRTP (RFC 3711) for the voice engine over libsrtp: the module each engine
// object holds, one session per media-session direction built from a
// numbered protection profile and the call's 30-octet key, and the in-place
// protect and unprotect wrappers. Results are libsrtp's status codes
// (0 ok, 1 failure, 2 bad parameter, 3 allocation failure, ...).
#pragma once

#include <cstdint>

struct NAE_SRTP_Module;
struct NAE_SRTP_Session;

// Profiles: 1 AES-CM-128 with HMAC-SHA1-80, 2 AES-CM-128 with HMAC-SHA1-32,
// 5 no encryption with HMAC-SHA1-80.
inline constexpr int NAE_SRTP_PROFILE_AES_CM_SHA1_80 = 1;
inline constexpr int NAE_SRTP_PROFILE_AES_CM_SHA1_32 = 2;
inline constexpr int NAE_SRTP_PROFILE_NULL_SHA1_80 = 5;
// 16-octet master key followed by the 14-octet master salt.
inline constexpr int NAE_SRTP_KEY_LENGTH = 30;
// Room a buffer needs behind a packet for protection to write its trailer.
int NAE_SRTP_RtpTrailerRoom();
int NAE_SRTP_RtcpTrailerRoom();

int NAE_SRTP_InitModule(NAE_SRTP_Module** module);
int NAE_SRTP_DeInitModule(NAE_SRTP_Module** module);

// Brings the kernel up for the rest of the process, with one session that
// keeps the cryptographic library loaded; later modules and sessions then cost
// next to nothing. Slow (the kernel's self-tests): for a worker thread. Only
// the first call does anything.
void NAE_SRTP_KeepKernelUp();

// direction 1 sends (any outbound SSRC), 2 receives (any inbound SSRC); RTCP
// is protected like RTP when rtcpDirection equals direction, otherwise
// authenticated only. Null with *error set on failure.
NAE_SRTP_Session* NAE_SRTP_OpenSession(NAE_SRTP_Module* module, int profile, uint32_t ssrc, const uint8_t* key,
                                       int keyLength, int direction, int rtcpDirection, int* error);
int NAE_SRTP_CloseSession(NAE_SRTP_Session* session);

// The packet in packet[0, *length) is replaced in place and *length updated;
// bufferSize is what the buffer holds, which must leave room for the trailer.
int NAE_SRTP_EncryptRtp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                        int bufferSize);
int NAE_SRTP_DecryptRtp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                        int bufferSize);
int NAE_SRTP_EncryptRtcp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                         int bufferSize);
int NAE_SRTP_DecryptRtcp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                         int bufferSize);
