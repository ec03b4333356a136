// The server role's NPC API: input checks and the retry budget in front of the
// engine.
#include "NPCApi_Server.h"

namespace NS_NPC_SERVER {

// Tells whether LoginCount has left the range 0 to NPC_LOGIN_BUDGET, and if so also records the
// refusal in the context. Zero still counts as inside: starting from 5, the sixth failure brings
// the count to -1 and the next handshake step is refused.
bool ServerNPCApi::budgetExhausted(NPCHandle_CTX* ctx)
{
    if (ctx->LoginCount >= 0 && ctx->LoginCount <= NPC_LOGIN_BUDGET)
        return false;
    ctx->LoginCount = 0;
    ctx->Handle_CTX.eErrorType = NAKEP_E_RETRY_BUDGET;
    return true;
}

// Passes the engine's result through and takes one unit off for anything but NAKEP_OK. An error
// report that a builder wrote comes back as NAKEP_OK and so costs nothing.
int ServerNPCApi::spend(NPCHandle_CTX* ctx, int result)
{
    if (result != NAKEP_OK)
        --ctx->LoginCount;
    return result;
}

int ServerNPCApi::ParseServerHello(NPCHandle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    // Has to follow the null check, since it reads and writes the context.
    if (budgetExhausted(ctx))
        return NAKEP_E_RETRY_BUDGET;
    return spend(ctx, m_engine.ParseServerHello(&ctx->Handle_CTX, message, length));
}

int ServerNPCApi::GeneratorClientHello(NPCHandle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                       uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || password == nullptr || passwordLength == 0 || out == nullptr || ctx->pUserID == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    if (budgetExhausted(ctx))
        return NAKEP_E_RETRY_BUDGET;
    // A hello and an error report in its place both return NAKEP_OK here; the caller sends either
    // one to the peer.
    return spend(ctx, m_engine.GeneratorClientHello(&ctx->Handle_CTX, password, passwordLength,
                                                    reinterpret_cast<const uint8_t*>(ctx->pUserID),
                                                    ctx->UserIDLen, out, outLength));
}

int ServerNPCApi::ParseServerAck(NPCHandle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    if (budgetExhausted(ctx))
        return NAKEP_E_RETRY_BUDGET;
    return spend(ctx, m_engine.ParseServerAck(&ctx->Handle_CTX, message, length));
}

int ServerNPCApi::GeneratorClientAck(NPCHandle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    if (budgetExhausted(ctx))
        return NAKEP_E_RETRY_BUDGET;
    const int rc = spend(ctx, m_engine.GeneratorClientAck(&ctx->Handle_CTX, out, outLength));
    // NAKEP_OK alone may also mean that an error report was built, so the error code must be clear
    // too before the budget is refilled to 5.
    if (rc == NAKEP_OK && ctx->Handle_CTX.eErrorType == NAKEP_E_NONE)
        ctx->LoginCount = NPC_LOGIN_BUDGET;
    return rc;
}

// Does not ask for the remaining budget, unlike the handshake steps, yet its failures still lower
// the count they check.
int ServerNPCApi::GeneratorRecordMsg(NPCHandle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                     uint32_t* outLength)
{
    if (ctx == nullptr || plaintext == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    return spend(ctx, m_engine.GeneratorRecordMsg(&ctx->Handle_CTX, plaintext, length, out, outLength));
}

} // namespace NS_NPC_SERVER
