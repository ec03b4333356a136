// A session's SRTP choice as the application gives it: profile and master
// key with salt per direction, kept until the next choice; the streams are
// opened from it at every start.
#pragma once

#include <cstdint>

struct SrtpSettings {
    static constexpr int kKeyMax = 30;
    uint8_t enabled = 0;
    int32_t sendProfile = 0, recvProfile = 0;
    int32_t sendKeyLength = 0, recvKeyLength = 0;
    char sendKey[kKeyMax] = {};
    char recvKey[kKeyMax] = {};

    ~SrtpSettings();
};

// direction 1 send, 2 receive, 3 both. 0; 22 for a key length over 30 (or
// below 0), nothing changes; 18 for another direction, SRTP off.
int EnableSRTP(SrtpSettings& s, int direction, int profile, const char* key, int len);
// Wipes both key slots.
void ClearSrtpKeys(SrtpSettings& s);
