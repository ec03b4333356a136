// The engine's layer over libsrtp. libsrtp keeps its crypto kernel
// process-wide, so the kernel is initialised once for the process and each
// module only counts as one of its users; the last one to go shuts it down.
#include "voice_engine/proto/SRTPSession.h"

#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>
#include <new>

struct NAE_SRTP_Module {
    bool counted = false;
};

struct NAE_SRTP_Session {
    srtp_t context = nullptr;
    // The session's own zero-terminated copy of the key; wiped at close.
    uint8_t key[NAE_SRTP_KEY_LENGTH + 1] = {};
};

namespace {

std::mutex kernelLock;
int kernelUsers = 0;

bool cryptoPolicyFor(int profile, srtp_crypto_policy_t& policy)
{
    switch (profile) {
    case NAE_SRTP_PROFILE_AES_CM_SHA1_80:
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy);
        return true;
    case NAE_SRTP_PROFILE_AES_CM_SHA1_32:
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy);
        return true;
    case NAE_SRTP_PROFILE_NULL_SHA1_80:
        // libsrtp's own null-cipher policy keeps the 30-octet key length so
        // that the authentication key derives from the call's master key.
        srtp_crypto_policy_set_null_cipher_hmac_sha1_80(&policy);
        return true;
    default:
        return false;
    }
}

// RTCP authenticated only, with the RTP policy's authentication.
srtp_crypto_policy_t authenticationOnly(const srtp_crypto_policy_t& rtp)
{
    srtp_crypto_policy_t rtcp = rtp;
    rtcp.cipher_type = SRTP_NULL_CIPHER;
    rtcp.sec_serv = sec_serv_auth;
    return rtcp;
}

void wipe(NAE_SRTP_Session& session)
{
    explicit_bzero(session.key, sizeof session.key);
}

bool usable(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length, int bufferSize)
{
    return module && session && session->context && packet && length && *length >= 0 && *length <= bufferSize;
}

} // namespace

int NAE_SRTP_RtpTrailerRoom()
{
    return SRTP_MAX_TRAILER_LEN;
}

int NAE_SRTP_RtcpTrailerRoom()
{
    return SRTP_MAX_TRAILER_LEN + 4;
}

int NAE_SRTP_InitModule(NAE_SRTP_Module** module)
{
    if (!module)
        return srtp_err_status_fail;
    std::lock_guard<std::mutex> guard(kernelLock);
    if (*module) // already a user: the kernel is up while it is counted
        return srtp_err_status_ok;
    NAE_SRTP_Module* created = new (std::nothrow) NAE_SRTP_Module();
    if (!created)
        return srtp_err_status_fail;
    if (kernelUsers == 0) {
        // The debug modules stay off: they would print keys.
        srtp_err_status_t status = srtp_init();
        if (status != srtp_err_status_ok) {
            delete created;
            return status;
        }
    }
    ++kernelUsers;
    created->counted = true;
    *module = created;
    return srtp_err_status_ok;
}

// libsrtp's cryptographic back end here loads its library for each cipher it
// allocates while no other cipher holds it, and unloads it with the last one:
// the kernel's start, whose self-tests allocate every cipher, took more than
// half a second each time, and each session a tenth, on the thread that
// starts a call. The kept module makes the kernel outlive every engine, and
// the kept session the library.
void NAE_SRTP_KeepKernelUp()
{
    // Both live as long as the process, in one object whose address escapes:
    // a session pointer that nothing reads would be dropped by an optimising
    // build, and a leak checker would report the session at every exit.
    static struct {
        NAE_SRTP_Module* module = nullptr;
        NAE_SRTP_Session* session = nullptr;
    } kept;
    static std::once_flag once;
    std::call_once(once, [] {
        if (NAE_SRTP_InitModule(&kept.module) != srtp_err_status_ok)
            return;
        const uint8_t unused[NAE_SRTP_KEY_LENGTH] = {}; // the session protects nothing
        int error = 0;
        kept.session = NAE_SRTP_OpenSession(kept.module, NAE_SRTP_PROFILE_AES_CM_SHA1_80, 0, unused,
                                            NAE_SRTP_KEY_LENGTH, 2, 2, &error);
    });
}

int NAE_SRTP_DeInitModule(NAE_SRTP_Module** module)
{
    if (!module || !*module)
        return srtp_err_status_fail;
    std::lock_guard<std::mutex> guard(kernelLock);
    if ((*module)->counted && kernelUsers == 1) {
        srtp_err_status_t status = srtp_shutdown();
        if (status != srtp_err_status_ok)
            return status;
    }
    if ((*module)->counted)
        --kernelUsers;
    delete *module;
    *module = nullptr;
    return srtp_err_status_ok;
}

NAE_SRTP_Session* NAE_SRTP_OpenSession(NAE_SRTP_Module* module, int profile, uint32_t ssrc, const uint8_t* key,
                                       int keyLength, int direction, int rtcpDirection, int* error)
{
    int ignored = 0;
    int& result = error ? *error : ignored;
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    if (!module || !cryptoPolicyFor(profile, policy.rtp)) {
        result = srtp_err_status_fail;
        return nullptr;
    }
    // libsrtp reads exactly 30 octets of key and salt from the policy's key.
    if (!key || keyLength != NAE_SRTP_KEY_LENGTH) {
        result = srtp_err_status_bad_param;
        return nullptr;
    }
    NAE_SRTP_Session* session = new (std::nothrow) NAE_SRTP_Session();
    if (!session) {
        result = srtp_err_status_fail;
        return nullptr;
    }
    std::memcpy(session->key, key, NAE_SRTP_KEY_LENGTH);

    policy.ssrc.type = (direction & 1) ? ssrc_any_outbound : ssrc_any_inbound;
    policy.ssrc.value = ssrc;
    policy.rtcp = (rtcpDirection != 0 && rtcpDirection == direction) ? policy.rtp : authenticationOnly(policy.rtp);
    policy.key = session->key;
    policy.next = nullptr;

    srtp_err_status_t status = srtp_create(&session->context, &policy);
    if (status != srtp_err_status_ok) {
        wipe(*session);
        delete session;
        result = status;
        return nullptr;
    }
    result = srtp_err_status_ok;
    return session;
}

int NAE_SRTP_CloseSession(NAE_SRTP_Session* session)
{
    if (!session)
        return srtp_err_status_bad_param;
    if (session->context)
        srtp_dealloc(session->context);
    wipe(*session);
    delete session;
    return srtp_err_status_ok;
}

int NAE_SRTP_EncryptRtp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                        int bufferSize)
{
    if (!usable(module, session, packet, length, bufferSize) || bufferSize - *length < SRTP_MAX_TRAILER_LEN)
        return srtp_err_status_bad_param;
    return srtp_protect(session->context, packet, length);
}

int NAE_SRTP_DecryptRtp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                        int bufferSize)
{
    if (!usable(module, session, packet, length, bufferSize))
        return srtp_err_status_bad_param;
    return srtp_unprotect(session->context, packet, length);
}

int NAE_SRTP_EncryptRtcp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                         int bufferSize)
{
    if (!usable(module, session, packet, length, bufferSize) || bufferSize - *length < SRTP_MAX_TRAILER_LEN + 4)
        return srtp_err_status_bad_param;
    return srtp_protect_rtcp(session->context, packet, length);
}

int NAE_SRTP_DecryptRtcp(NAE_SRTP_Module* module, NAE_SRTP_Session* session, uint8_t* packet, int* length,
                         int bufferSize)
{
    if (!usable(module, session, packet, length, bufferSize))
        return srtp_err_status_bad_param;
    return srtp_unprotect_rtcp(session->context, packet, length);
}
