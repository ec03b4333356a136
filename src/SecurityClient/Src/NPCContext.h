// The protocol context one role object owns, and what both NPC API variants
// share: its initialisation, clearing and release, and opening records.
#pragma once

#include "NAKEP_Common.h"

struct NPCHandle_CTX {
    char* pUserID;      // the role's user id, one zero byte longer than UserIDLen
    uint32_t UserIDLen;
    int LoginCount;     // retry budget
    struct Handle_CTX Handle_CTX;
};

constexpr int NPC_LOGIN_BUDGET = 5;

namespace npc {

// -181 without a context or user id, -180 when memory runs out (the user id
// then stays unset).
int initContext(NPCHandle_CTX* ctx, ModeType mode, const char* userId, uint32_t userIdLength);
// Releases the user id and wipes the engine's part.
void destroyContext(NPCHandle_CTX* ctx);
// State and error code back to 0; the keys stay.
void clearSession(NPCHandle_CTX* ctx);

// What both NPC API variants do alike around their engine: the context's
// initialisation, clearing and release, and opening records.
template <class RoleEngine> class ApiBase {
public:
    int InitNPCContext(NPCHandle_CTX* ctx, ModeType mode, const char* userId, uint32_t userIdLength)
    {
        return initContext(ctx, mode, userId, userIdLength);
    }
    void DestroyNPCContext(NPCHandle_CTX* ctx) { destroyContext(ctx); }
    void ClearNPCSessionContext(NPCHandle_CTX* ctx) { clearSession(ctx); }

    // A record that fails spends the whole retry budget.
    int ParseRecordMsg(NPCHandle_CTX* ctx, const uint8_t* record, uint32_t length, uint8_t* out, uint32_t capacity,
                       uint32_t* outLength)
    {
        if (ctx == nullptr || record == nullptr || length == 0)
            return NAKEP_ERR_MISSING_INPUT;
        const int rc = m_engine.ParseRecordMsg(&ctx->Handle_CTX, record, length, out, capacity, outLength);
        if (rc != NAKEP_OK)
            ctx->LoginCount = 0;
        return rc;
    }

protected:
    RoleEngine m_engine;
};

} // namespace npc
