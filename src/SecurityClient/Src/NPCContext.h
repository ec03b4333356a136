// The protocol context one role object owns, and the initialisation, clearing
// and release that both NPC API variants share.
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

} // namespace npc
