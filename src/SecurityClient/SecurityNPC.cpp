// The handling every role gives the results of its NPC API.
#include "SecurityNPC.h"

#include "NPCContext.h"

#include "platform/Log.h"

#include <cstdlib>

namespace {

void logRefusal(const char* step, int result, const NPCHandle_CTX* ctx)
{
    VQ_LOG_WARN("Security") << step << " fail. result " << result << ", error "
                            << (ctx != nullptr ? ctx->Handle_CTX.eErrorType : 0);
}

} // namespace

unsigned char* SecurityNPC::handOut(const char* step, int result, const NPCHandle_CTX* ctx, unsigned char* out,
                                    unsigned int length, unsigned int& outLength)
{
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
