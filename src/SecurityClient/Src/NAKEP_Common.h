// What both roles of the key agreement share: the message header and types,
// states, error and result codes, the handle context, and the steps both
// engines run the same way (key pair, password encryption, key schedule,
// record protection).
#pragma once

#include "NAKEPConfig.h"

#include <cstddef>
#include <cstdint>

// ---- wire layout ----
constexpr uint8_t NAKEP_VERSION = 1;
constexpr uint32_t NAKEP_HEADER_LENGTH = 11;     // version, type, reserved[4], payload cipher, payload length
constexpr uint32_t NAKEP_TRAILER_HEAD_LENGTH = 5; // integrity type, integrity length
constexpr uint32_t NAKEP_DIGEST_LENGTH = 20;
constexpr uint32_t NAKEP_KEY_LENGTH = 16;
constexpr uint32_t NAKEP_ERROR_REPORT_LENGTH = NAKEP_HEADER_LENGTH;
constexpr uint32_t NAKEP_ACK_LENGTH = NAKEP_HEADER_LENGTH + NAKEP_DIGEST_LENGTH + NAKEP_TRAILER_HEAD_LENGTH; // 36
// Hello sizes beyond the user id: header, id length, W, [Z,] trailer head;
// 148 and 168.
constexpr uint32_t NAKEP_SERVER_HELLO_FIXED = NAKEP_HEADER_LENGTH + 4 + NAKEP_GROUP_BYTES + NAKEP_TRAILER_HEAD_LENGTH;
constexpr uint32_t NAKEP_CLIENT_HELLO_FIXED = NAKEP_SERVER_HELLO_FIXED + NAKEP_DIGEST_LENGTH;
// A record adds the header, the trailer head, the MAC and up to a block of padding.
constexpr uint32_t NAKEP_RECORD_FIXED = NAKEP_HEADER_LENGTH + NAKEP_TRAILER_HEAD_LENGTH + NAKEP_DIGEST_LENGTH; // 36
constexpr uint32_t NAKEP_ENCRYPTION_OVERHEAD = NAKEP_RECORD_FIXED + NAKEP_BLOCK_BYTES;                         // 52
// The most plaintext one record may deliver to its receiver.
constexpr uint32_t NAKEP_MAX_RECORD_PLAINTEXT = 1450;

enum NAKEPMessageType : uint8_t {
    NAKEP_CLIENT_HELLO = 1,
    NAKEP_SERVER_HELLO = 2,
    NAKEP_SERVER_ACK = 3,
    NAKEP_CLIENT_ACK = 4,
    NAKEP_SERVER_RECORD = 17,
    NAKEP_CLIENT_RECORD = 18,
};

enum : uint8_t {
    NAKEP_CIPHER_CLEAR = 0,
    NAKEP_CIPHER_AES = 1,
    NAKEP_INTEGRITY_NONE = 0,
    NAKEP_INTEGRITY_HMAC_SHA1 = 1,
    NAKEP_SESSION_KEY_LABEL = 0x00,
    NAKEP_MAC_KEY_LABEL = 0xff,
};

struct NAKEPMessageHeader {
    uint8_t version;
    uint8_t type;
    uint8_t payloadCipher;
    uint32_t payloadLength;
};

// ---- handshake states (eState) ----
enum : int {
    NAKEP_STATE_CLIENT_MODE = 0, // set by InitNPCContext for the client mode
    NAKEP_STATE_SERVER_MODE = 1, // set by InitNPCContext for the server mode
    NAKEP_STATE_HELLO = 2,       // first hello built (client) or parsed (server)
    NAKEP_STATE_INITIAL = 3,
    NAKEP_STATE_KEYS = 4, // keys derived
    NAKEP_STATE_ACK = 5,  // first acknowledgement done
    NAKEP_STATE_ERROR = 7,
    NAKEP_STATE_DONE = 8,
};

// ---- error codes (eErrorType; the type of an error report) ----
enum : int {
    NAKEP_E_NONE = 0,
    NAKEP_E_VERSION = 129,
    NAKEP_E_CHECK = 131,          // authentication value, ack value (server), integrity type
    NAKEP_E_INTEGRITY_LENGTH = 132, // also: the message ends before its trailer
    NAKEP_E_STATE = 133,          // wrong state, or a record type the receiver does not take
    NAKEP_E_HELLO = 134,
    NAKEP_E_ACK = 137,
    NAKEP_E_CLIENT_ACK_VALUE = 141,
    NAKEP_E_RECORD_BUILD = 142,
    NAKEP_E_RECORD_PARSE = 143, // also: no plaintext, or more than the receiver's buffer holds
    NAKEP_E_RECORD_MAC = 144,
    NAKEP_E_PAYLOAD_CIPHER = 147,
    NAKEP_E_HELLO_INPUT = 148,
    NAKEP_E_SERVER_ACK_LENGTH = 149,
    NAKEP_E_RETRY_BUDGET = 150,
    NAKEP_E_USER_ID = 154,
    NAKEP_E_REPORT_THRESHOLD = 128, // codes above it are sent as error reports
};

// ---- result codes of the steps ----
enum : int32_t {
    NAKEP_OK = 0,
    NAKEP_ERR_MEMORY = -180,
    NAKEP_ERR_MISSING_INPUT = -181,
    NAKEP_ERR_MALFORMED = -182,
    NAKEP_ERR_MISSING_CONTEXT = -183,
    NAKEP_ERR_STATE = -184,
    NAKEP_ERR_GROUP_SERVER = -186,
    NAKEP_ERR_GENERATE_SERVER = -187,
    NAKEP_ERR_KEY_PAIR_SERVER = -188,
    NAKEP_ERR_GROUP = -189,
    NAKEP_ERR_GENERATE = -190,
    NAKEP_ERR_HELLO_STATE = -191,
    NAKEP_ERR_KEY_PAIR = -200,
    NAKEP_ERR_ENCRYPT_OWN_SERVER = -212,
    NAKEP_ERR_DECRYPT_PEER = -213,
    NAKEP_ERR_DECRYPT_PEER_SERVER = -214,
    NAKEP_ERR_ENCRYPT_OWN = -215,
};

// The engine's part of the protocol context. pSK is held scrambled by the
// engine that derived it.
struct Handle_CTX {
    uint8_t pSK[NAKEP_KEY_LENGTH];
    uint8_t pSKPrime[NAKEP_DIGEST_LENGTH];
    int eState;
    int eErrorType;
};

enum ModeType : int {
    NPC_MODE_SERVER = 0,
    NPC_MODE_CLIENT = 1,
};

// Holder of the group for one computation.
struct NAKEPParam;
struct _NAKEPContainer {
    NAKEPParam* param;
};

_NAKEPContainer* create_NAKEPContainer();
void destroy_NAKEPContainer(_NAKEPContainer* container);
// 0, -183 (container, record or an input missing), -180 (memory).
int32_t NAKEP_SetBSParam(_NAKEPContainer* container, const uint8_t* prime, uint32_t primeLength,
                         const uint8_t* generator, uint32_t generatorLength);

// Zero-filled block, or null when memory runs out; NAKEPFree ignores null.
void* NAKEPMalloc(size_t size);
void NAKEPFree(void* block);

// The steps both engines share. Results use the codes above; nothing here
// touches a context's state or error code.
namespace nakep {

void writeHeader(uint8_t* out, uint8_t type, uint8_t payloadCipher, uint32_t payloadLength);
NAKEPMessageHeader readHeader(const uint8_t* message); // at least NAKEP_HEADER_LENGTH bytes
void writeTrailerHead(uint8_t* out, uint8_t integrityType, uint32_t integrityLength);
// Writes the error report carrying ctx's error code; state 7.
void writeErrorReport(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength);

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n); // constant time
// 2 <= v <= p - 2, both 128-byte big-endian strings and p odd.
bool inOpenRange(const uint8_t* v, const uint8_t* p);
void wipe(void* p, size_t n);

// A local secret that is wiped when the step leaves, whichever way.
template <size_t N> struct Secret {
    uint8_t bytes[N] = {};
    ~Secret() { wipe(bytes, N); }
    uint8_t* data() { return bytes; }
};

struct Part {
    const void* data;
    size_t length;
};
// SHA-1 over the parts in order; 0 or -180.
int32_t sha1(const Part* parts, size_t count, uint8_t* digest);
// SHA-1(pSKPrime, label).
int32_t labelled(const uint8_t* pSKPrime, uint8_t label, uint8_t* digest);

// A fresh key pair (Algorithms, key pair). Results: 0, -180 (no container),
// the group or generation code given, or a big-number library code.
int32_t makeKeyPair(const NAKEPConfig& config, uint8_t* privateValue, uint8_t* publicValue, int32_t groupError,
                    int32_t generateError);
// S = peer^x mod p as 128 bytes. A peer value outside 2..p-2 is refused with
// -182 before any exponentiation. Other results: 0, -180, -189, or a
// big-number library code.
int32_t sharedSecret(const NAKEPConfig& config, const uint8_t* privateValue, const uint8_t* peerPublic,
                     uint8_t* secret);

// AES-128-CBC under the first 16 bytes of SHA-1(password), zero IV, no padding,
// over 128 bytes; 0 or -180.
int32_t passwordCipher(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint8_t* out, bool encrypt);
// The eight blocks of a public value through the white-box transform.
void whiteBox(const NAKEPConfig& config, const uint8_t* in, uint8_t* out, bool forward);

// pSK kept XORed with a mask the engine draws once.
void scramble(uint8_t* pSK, const uint8_t* key, const uint8_t* mask);
void restore(const uint8_t* pSK, const uint8_t* mask, uint8_t* key);

// The record of the given type around plaintext (out holds length + 52
// bytes). 0, or -180 with the context's error code left to the caller.
int32_t buildRecord(const Handle_CTX* ctx, const uint8_t* mask, uint8_t type, const uint8_t* plaintext,
                    uint32_t length, uint8_t* out, uint32_t* outLength);
// Checks and opens one record into out (capacity bytes). acceptClientRecords:
// whether type 18 is taken besides 17. Sets ctx's error code on failure and
// clears it on success. Results: 0, -180, -182.
int32_t parseRecord(Handle_CTX* ctx, const uint8_t* mask, bool acceptClientRecords, const uint8_t* record,
                    uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength);

} // namespace nakep
