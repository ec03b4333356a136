// The client role's NPC API: input checks in front of the engine.
#include "NPCApi_Client.h"

namespace NS_NPC_CLIENT {

// The context must already hold a user id, which initContext puts there.
int ClientNPCApi::GeneratorServerHello(NPCHandle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                       const char* userId, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || password == nullptr || passwordLength == 0 || userId == nullptr || out == nullptr
        || ctx->pUserID == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    // The id goes on as bytes with an explicit length. UserIDLen leaves out the closing zero byte,
    // so that byte is not part of what the engine is given.
    return m_engine.GeneratorServerHello(&ctx->Handle_CTX, password, passwordLength,
                                         reinterpret_cast<const uint8_t*>(ctx->pUserID), ctx->UserIDLen, out,
                                         outLength);
}

// Only the context and the message are checked here; the password reaches the engine as it came.
int ClientNPCApi::ParseClientHello(NPCHandle_CTX* ctx, const uint8_t* password, uint32_t passwordLength,
                                   const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    return m_engine.ParseClientHello(&ctx->Handle_CTX, password, passwordLength, message, length);
}

// The engine is handed the inner Handle_CTX alone, so it gets no access to the retry budget
// through it. The steps in this class do not count failures either; the inherited ParseRecordMsg
// does set LoginCount to 0.
int ClientNPCApi::GeneratorServerAck(NPCHandle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    return m_engine.GeneratorServerAck(&ctx->Handle_CTX, out, outLength);
}

int ClientNPCApi::ParseClientAck(NPCHandle_CTX* ctx, const uint8_t* message, uint32_t length)
{
    if (ctx == nullptr || message == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    return m_engine.ParserClientAck(&ctx->Handle_CTX, message, length);
}

// Empty plaintext is refused before the engine is called, so this API builds no record without
// content.
int ClientNPCApi::GeneratorRecordMsg(NPCHandle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                                     uint32_t* outLength)
{
    if (ctx == nullptr || plaintext == nullptr || length == 0)
        return NAKEP_ERR_MISSING_INPUT;
    return m_engine.GeneratorRecordMsg(&ctx->Handle_CTX, plaintext, length, out, outLength);
}

} // namespace NS_NPC_CLIENT
