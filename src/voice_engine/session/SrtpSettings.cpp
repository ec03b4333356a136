// SRTP settings; key slots are wiped when replaced or dropped so that no
// stale key stays in memory longer than the session needs it.
#include "voice_engine/session/SrtpSettings.h"

#include <cstring>

namespace {

void wipe(char* p, size_t n)
{
    volatile char* v = p;
    while (n--)
        *v++ = 0;
}

void store(char* slot, int32_t& slotLength, int32_t& profileField, int profile, const char* key, int len)
{
    wipe(slot, SrtpSettings::kKeyMax);
    if (len > 0 && key)
        std::memcpy(slot, key, size_t(len));
    slotLength = len;
    profileField = profile;
}

} // namespace

SrtpSettings::~SrtpSettings() { ClearSrtpKeys(*this); }

void ClearSrtpKeys(SrtpSettings& s)
{
    wipe(s.sendKey, sizeof s.sendKey);
    wipe(s.recvKey, sizeof s.recvKey);
}

int EnableSRTP(SrtpSettings& s, int direction, int profile, const char* key, int len)
{
    if (len > SrtpSettings::kKeyMax || len < 0)
        return 22;
    if (direction < 1 || direction > 3) {
        s.enabled = 0;
        return 18;
    }
    if (direction & 1)
        store(s.sendKey, s.sendKeyLength, s.sendProfile, profile, key, len);
    if (direction & 2)
        store(s.recvKey, s.recvKeyLength, s.recvProfile, profile, key, len);
    s.enabled = 1;
    return 0;
}
