// The handling every role gives the results of its NPC API, and what both
// roles share around it: the protocol context and the records.
#include "SecurityNPC.h"

#include "NPCApi_Client.h"
#include "NPCApi_Server.h"
#include "NPCContext.h"

#include "platform/Log.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Runs one role's protocol context from allocation to release and turns plaintext into records and
// back through the role's API. Each record call allocates an output buffer, lets the API fill it
// and passes both to handOut, which either gives the buffer to the caller or frees it. Handshake
// parsing in the derived roles ends in verdict instead, which reduces API codes to 0 or 1.
// initialize() must run before the other calls, since it fills the context they share.
void logRefusal(const char* step, int result, const NPCHandle_CTX* ctx)
{
    VQ_LOG_WARN("Security") << step << " fail. result " << result << ", error "
                            << (ctx != nullptr ? ctx->Handle_CTX.eErrorType : 0);
}

} // namespace

unsigned char* SecurityNPC::handOut(const char* step, int result, const NPCHandle_CTX* ctx, unsigned char* out,
                                    unsigned int length, unsigned int& outLength)
{
    // Success needs a buffer too: a result of 0 with a null out still counts as a refusal.
    if (result == 0 && out != nullptr) {
        outLength = length;
        return out;
    }
    std::free(out);
    outLength = 0;
    logRefusal(step, result, ctx);
    return nullptr;
}

int SecurityNPC::verdict(const char* step, int result, const NPCHandle_CTX* ctx)
{
    if (result == 0)
        return 0;
    logRefusal(step, result, ctx);
    return 1;
}

// calloc leaves the context zeroed, or null when memory is short; initialize() reports the latter
// by returning null.
template <class Api>
SecurityNPCRole<Api>::SecurityNPCRole(ModeType mode)
    : m_api(std::make_unique<Api>())
    , m_ctx(static_cast<NPCHandle_CTX*>(std::calloc(1, sizeof(NPCHandle_CTX))))
    , m_mode(mode)
{
}

template <class Api> SecurityNPCRole<Api>::~SecurityNPCRole()
{
    // The context is cleared while its memory is still held. m_api is a member, so it outlives
    // this body and can serve both calls.
    m_api->ClearNPCSessionContext(m_ctx);
    m_api->DestroyNPCContext(m_ctx);
    std::free(m_ctx);
}

template <class Api> NPCHandle_CTX* SecurityNPCRole<Api>::initialize()
{
    if (m_ctx == nullptr)
        return nullptr;
    const char* userId = NAKEP_GetConfig().userId;
    m_api->InitNPCContext(m_ctx, m_mode, userId, uint32_t(std::strlen(userId)));
    // Set after InitNPCContext, so these two values stand whatever that call leaves in the fields.
    m_ctx->Handle_CTX.eState = NAKEP_STATE_INITIAL;
    m_ctx->LoginCount = NPC_LOGIN_BUDGET;
    return m_ctx;
}

template <class Api>
unsigned char* SecurityNPCRole<Api>::encryptData(const unsigned char* data, unsigned int length,
                                                 unsigned int& outLength)
{
    outLength = 0;
    // Keeps the record's length within 32 bits, as n and outLength could not hold a larger one.
    if (length > UINT_MAX - NAKEP_ENCRYPTION_OVERHEAD)
        return nullptr;
    auto* out = static_cast<unsigned char*>(std::malloc(size_t(length) + NAKEP_ENCRYPTION_OVERHEAD));
    uint32_t n = 0;
    const int rc = m_api->GeneratorRecordMsg(m_ctx, data, length, out, &n);
    return handOut("GeneratorRecordMsg", rc, m_ctx, out, n, outLength);
}

template <class Api>
unsigned char* SecurityNPCRole<Api>::decryptData(const unsigned char* data, unsigned int length,
                                                 unsigned int& outLength)
{
    outLength = 0;
    // The buffer has a fixed size whatever the input length, and the same constant goes to the API
    // as its capacity; the two must stay equal.
    auto* out = static_cast<unsigned char*>(std::malloc(NAKEP_MAX_RECORD_PLAINTEXT));
    uint32_t n = 0;
    const int rc = m_api->ParseRecordMsg(m_ctx, data, length, out, NAKEP_MAX_RECORD_PLAINTEXT, &n);
    return handOut("ParseRecordMsg", rc, m_ctx, out, n, outLength);
}

template <class Api> int SecurityNPCRole<Api>::getEncryptionOverhead()
{
    return int(NAKEP_ENCRYPTION_OVERHEAD);
}

// The template bodies live in this source and the header declares both instances extern, so a role
// over another API needs its own line here.
template class SecurityNPCRole<NS_NPC_CLIENT::ClientNPCApi>;
template class SecurityNPCRole<NS_NPC_SERVER::ServerNPCApi>;
