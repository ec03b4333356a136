// The handshake's log entry points: they keep level, format and stream for
// the caller's inspection and write nothing.
#include "DRMLog.h"

namespace NS_NPC_CLIENT {
DRMLogContext ClientNPCLogCTX = {nullptr, 0, 0};
}
namespace NS_NPC_SERVER {
DRMLogContext ServerNPCLogCTX = {nullptr, 0, 0};
}

void DRMLOG_SetOutput(DRMLogContext* log, FILE* stream)
{
    if (log != nullptr)
        log->stream = stream;
}

void DRMLOG_SetLevel(DRMLogContext* log, int32_t level)
{
    if (log != nullptr)
        log->level = level;
}

void DRMLOG_SetFormat(DRMLogContext* log, int32_t format)
{
    if (log != nullptr)
        log->format = format;
}

void DRMLOG_Message(DRMLogContext*, int32_t, const char*, int32_t, const char*, ...) {}

void DRMLOG_HexaBytes(DRMLogContext*, int32_t, const char*, int32_t, const char*, const uint8_t*, uint32_t) {}
