// The server role's NPC API: checks the inputs of every engine step, keeps the
// retry budget in front of the handshake steps, and owns the engine.
#pragma once

#include "NAKEP_Server.h"
#include "NPCContext.h"

namespace NS_NPC_SERVER {

class ServerNPCApi : public npc::ApiBase<NAkepApi> {
public:
    // The four handshake steps answer 150 (a positive value, the engine not
    // called) once the budget is out of its range 0..5.
    int ParseServerHello(NPCHandle_CTX* ctx, const uint8_t* message, uint32_t length);
    // Builds with the context's own user id.
    int GeneratorClientHello(NPCHandle_CTX* ctx, const uint8_t* password, uint32_t passwordLength, uint8_t* out,
                             uint32_t* outLength);
    int ParseServerAck(NPCHandle_CTX* ctx, const uint8_t* message, uint32_t length);
    int GeneratorClientAck(NPCHandle_CTX* ctx, uint8_t* out, uint32_t* outLength);
    // A failure spends one unit of the budget.
    int GeneratorRecordMsg(NPCHandle_CTX* ctx, const uint8_t* plaintext, uint32_t length, uint8_t* out,
                           uint32_t* outLength);

private:
    bool budgetExhausted(NPCHandle_CTX* ctx);
    int spend(NPCHandle_CTX* ctx, int result);
};

} // namespace NS_NPC_SERVER
