// The key agreement's settings: the Diffie-Hellman group, the white-box block
// transform, the two acknowledgement labels and the fixed user id. Both ends of
// an exchange must hold the same values; the defaults live in NAKEPConfig.cpp.
#pragma once

#include <cstdint>

constexpr uint32_t NAKEP_GROUP_BYTES = 128; // p, g and every Diffie-Hellman value
constexpr uint32_t NAKEP_BLOCK_BYTES = 16;  // one white-box block
constexpr uint32_t NAKEP_USER_ID_LENGTH = 6;

// One 16-byte block in, one out (in and out may be the same buffer); tables
// is the key material the transform was configured with.
using NAKEPBlockTransform = void (*)(const void* tables, const uint8_t* in, uint8_t* out);

struct NAKEPConfig {
    uint8_t prime[NAKEP_GROUP_BYTES];     // big-endian, exactly 1024 bits, odd
    uint8_t generator[NAKEP_GROUP_BYTES]; // big-endian, 2 <= g <= p - 2
    NAKEPBlockTransform whiteBoxForward;  // applied by the sender
    NAKEPBlockTransform whiteBoxInverse;  // undoes whiteBoxForward
    const void* whiteBoxTables;           // must outlive every handshake using it
    uint8_t serverAckLabel;               // neither 0x00 nor 0xFF, nor the other label
    uint8_t clientAckLabel;
    char userId[NAKEP_USER_ID_LENGTH + 1]; // six decimal digits, terminated
};

// Key tables of the default white-box transform: AES-128 under a 16-byte key,
// forward = encryption, inverse = decryption.
struct NAKEPWhiteBoxTables {
    uint32_t encrypt[44];
    uint32_t decrypt[44];
    int rounds;
};

// The default transform's key: the first 16 bytes of SHA-1("NAKEP white-box").
extern const uint8_t NAKEP_DefaultWhiteBoxKey[16];

// Expands a 16-byte key into tables for the default transform; 0, or -181
// when an argument is missing.
int32_t NAKEP_MakeWhiteBoxTables(const uint8_t* key, NAKEPWhiteBoxTables* tables);
void NAKEP_WhiteBoxForward(const void* tables, const uint8_t* in, uint8_t* out);
void NAKEP_WhiteBoxInverse(const void* tables, const uint8_t* in, uint8_t* out);

// The built-in settings.
const NAKEPConfig& NAKEP_DefaultConfig();

// The settings in force; engines copy them when they are constructed, so a
// handshake keeps the values it started with.
const NAKEPConfig& NAKEP_GetConfig();

// Replaces the settings for engines constructed afterwards. Set them at
// start-up, before any handshake runs: they are not guarded by a lock.
// Returns 0, -181 for a missing argument, or -182 (settings unchanged) when a
// value is out of its range or the inverse transform does not undo the forward
// one.
int32_t NAKEP_SetConfig(const NAKEPConfig* config);
// Back to the built-in settings.
void NAKEP_ResetConfig();
