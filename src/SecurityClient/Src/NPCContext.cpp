// Protocol context handling shared by the client and server NPC API.
#include "NPCContext.h"

namespace npc {

// Releases the old content first, so ctx must be zeroed or initialised before; a stray pUserID
// would be wiped and freed.
int initContext(NPCHandle_CTX* ctx, ModeType mode, const char* userId, uint32_t userIdLength)
{
    if (ctx == nullptr || (userId == nullptr && userIdLength != 0))
        return NAKEP_ERR_MISSING_INPUT;
    destroyContext(ctx);
    auto* copy = static_cast<char*>(nakep::copyBytes(userId, userIdLength));
    if (copy == nullptr)
        return NAKEP_ERR_MEMORY;
    ctx->pUserID = copy;
    ctx->UserIDLen = userIdLength;
    ctx->LoginCount = NPC_LOGIN_BUDGET;
    // Must follow destroyContext, which wipes this part.
    ctx->Handle_CTX.eState = mode == NPC_MODE_CLIENT ? NAKEP_STATE_CLIENT_MODE : NAKEP_STATE_SERVER_MODE;
    return NAKEP_OK;
}

void destroyContext(NPCHandle_CTX* ctx)
{
    if (ctx == nullptr)
        return;
    // Wiped before the release and while UserIDLen still holds the length.
    if (ctx->pUserID != nullptr)
        nakep::wipe(ctx->pUserID, ctx->UserIDLen);
    NAKEPFree(ctx->pUserID);
    ctx->pUserID = nullptr;
    ctx->UserIDLen = 0;
    nakep::wipe(&ctx->Handle_CTX, sizeof ctx->Handle_CTX);
}

// LoginCount is left alone as well, so clearing a session does not renew the budget.
void clearSession(NPCHandle_CTX* ctx)
{
    if (ctx == nullptr)
        return;
    ctx->Handle_CTX.eState = 0;
    ctx->Handle_CTX.eErrorType = NAKEP_E_NONE;
}

} // namespace npc
