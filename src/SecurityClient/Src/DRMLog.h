// The log facility the handshake reports through. It stores its settings and
// emits nothing: no key material leaves the process this way.
#pragma once

#include <cstdint>
#include <cstdio>

struct DRMLogContext {
    FILE* stream;
    int32_t level;
    int32_t format;
};

namespace NS_NPC_CLIENT {
extern DRMLogContext ClientNPCLogCTX;
}
namespace NS_NPC_SERVER {
extern DRMLogContext ServerNPCLogCTX;
}

void DRMLOG_SetOutput(DRMLogContext* log, FILE* stream);
void DRMLOG_SetLevel(DRMLogContext* log, int32_t level);
void DRMLOG_SetFormat(DRMLogContext* log, int32_t format);
void DRMLOG_Message(DRMLogContext* log, int32_t level, const char* sourcePath, int32_t line, const char* format, ...);
void DRMLOG_HexaBytes(DRMLogContext* log, int32_t level, const char* sourcePath, int32_t line, const char* label,
                      const uint8_t* bytes, uint32_t count);
