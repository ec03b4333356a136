// What both roles of the key agreement share: the message header and types,
// states, error and result codes, the handle context, and the steps both
// engines run the same way (message checks and builders, key pair, password
// encryption, key schedule, record protection).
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
// A fresh key pair in the loaded group: x drawn from the X9.31 generator and
// reduced mod p, and g^x mod p, both written as 128 bytes. 0, -183
// (container, group or an output missing, or a group of another size), -180
// (memory), -190 (the generator failed), or a big-number library code.
int32_t NAKEP_GenerateBSPublic(_NAKEPContainer* container, uint8_t* privateValue, uint8_t* publicValue);

// Zero-filled block, or null when memory runs out; NAKEPFree ignores null.
void* NAKEPMalloc(size_t size);
void NAKEPFree(void* block);

// The steps both engines share, parameterised by what sets the roles apart
// (message type, label, error and result codes). Results use the codes above.
namespace nakep {

void writeHeader(uint8_t* out, uint8_t type, uint8_t payloadCipher, uint32_t payloadLength);
NAKEPMessageHeader readHeader(const uint8_t* message); // at least NAKEP_HEADER_LENGTH bytes
void writeTrailerHead(uint8_t* out, uint8_t integrityType, uint32_t integrityLength);
// Writes the error report carrying ctx's error code; state 7.
void writeErrorReport(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength);
// With an error code above 128 in ctx, writes the error report in place of
// the message and says so; what the builder then returns is its role's choice.
bool reportPending(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength);
// Sets ctx's error code and hands result back.
int32_t refuse(Handle_CTX* ctx, int error, int32_t result);

// The checks every handshake parser opens with: a whole header, version 1, the
// expected type (any other type byte becomes the error code, so a peer's error
// report is adopted; the result is wrongType) and a clear payload. 0 or -182.
int32_t checkHandshakeHeader(Handle_CTX* ctx, const uint8_t* message, uint32_t length, uint8_t type,
                             int32_t wrongType, NAKEPMessageHeader* header);
// A hello's header and its user id length n, with n + fixed bytes received
// (fixed: NAKEP_SERVER_HELLO_FIXED or NAKEP_CLIENT_HELLO_FIXED).
int32_t checkHelloHead(Handle_CTX* ctx, const uint8_t* message, uint32_t length, uint8_t type, uint32_t fixed,
                       uint32_t* userIdLength);
// A handshake message's trailer head: integrity type 0 (else 131) and length
// 0 (else lengthError); 0 or -182.
int32_t checkClearTrailer(Handle_CTX* ctx, const uint8_t* trailer, int lengthError);
// A hello's header, user id length and user id; its public value follows at
// userIdLength + 15.
void writeHelloHead(uint8_t* out, uint8_t type, uint32_t fixed, const uint8_t* userId, uint32_t userIdLength);

// One acknowledgement as its builder and its checker see it.
struct AckStep {
    uint8_t type;    // NAKEP_SERVER_ACK or NAKEP_CLIENT_ACK
    uint8_t label;   // the settings' label for that acknowledgement
    int stateBefore; // the step is refused (133, -184) in any other state
    int stateAfter;
};
// The ServerAck (type 3, states 4 to 5) and the ClientAck (type 4, states 5
// to 8), the same for the role that builds one and the role that checks it.
AckStep serverAck(const NAKEPConfig& config);
AckStep clientAck(const NAKEPConfig& config);
// What the two roles' acknowledgement checks answer differently.
struct AckRefusals {
    int32_t missingInput;   // context or message missing, or length 0
    int32_t wrongType;      // result for an unexpected type byte
    int payloadLengthError; // payload length not 20
    int valueError;         // the acknowledgement value differs
};
// Builds the acknowledgement (out holds 36 bytes). Results: -183 without
// context or output, reportResult after an error report, 0, -180, -184.
int32_t buildAck(Handle_CTX* ctx, const AckStep& step, int32_t reportResult, uint8_t* out, uint32_t* outLength);
// Checks the acknowledgement against SHA-1(pSKPrime, label). Results:
// refusals' codes, 0, -180, -182, -184.
int32_t parseAck(Handle_CTX* ctx, const AckStep& step, const AckRefusals& refusals, const uint8_t* message,
                 uint32_t length);

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n); // constant time
// p - 2, both 128-byte big-endian strings.
void minusTwo(const uint8_t* p, uint8_t* out);
// 2 <= v <= p - 2, both 128-byte big-endian strings and p odd.
bool inOpenRange(const uint8_t* v, const uint8_t* p);
void wipe(void* p, size_t n);
// Copies one 128-byte group value; -181 when either end is missing.
int32_t copyGroupValue(const uint8_t* from, uint8_t* to);

// A local secret that is wiped when the step leaves, whichever way.
template <size_t N> struct Secret {
    uint8_t bytes[N] = {};
    ~Secret() { wipe(bytes, N); }
    uint8_t* data() { return bytes; }
};

// A held copy of a user id or password: one zero byte longer than its length,
// from NAKEPMalloc, wiped when replaced or released.
class HeldBytes {
public:
    HeldBytes() = default;
    ~HeldBytes() { release(); }
    HeldBytes(const HeldBytes&) = delete;
    HeldBytes& operator=(const HeldBytes&) = delete;

    // 0, -181 (bytes missing for a non-zero length), -180 (the old copy kept).
    int32_t assign(const uint8_t* bytes, uint32_t length);
    // The first length bytes; -181 without an output or beyond the copy.
    int32_t copyOut(uint8_t* bytes, uint32_t length) const;
    void release();
    const uint8_t* data() const { return m_bytes; }
    uint32_t size() const { return m_length; }

private:
    uint8_t* m_bytes = nullptr;
    uint32_t m_length = 0;
};

// A zero-filled copy one byte longer than length, or null.
void* copyBytes(const void* bytes, uint32_t length);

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

// The password encryption of a 128-byte public value (before the white-box
// layer) or its inverse: AES-128-CBC under the first 16 bytes of
// SHA-1(password), zero IV, no padding. -181 for a missing argument or an
// input that is not 128 bytes; otherwise 0 or -180, outLength 128 or 0.
int32_t passwordCipher(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                       uint8_t* out, uint32_t* outLength, bool encrypt);
// The eight blocks of a public value through the white-box transform.
void whiteBox(const NAKEPConfig& config, const uint8_t* in, uint8_t* out, bool forward);

// pSK kept XORed with a mask the engine draws once.
void scramble(uint8_t* pSK, const uint8_t* key, const uint8_t* mask);
void restore(const uint8_t* pSK, const uint8_t* mask, uint8_t* key);

// Z = SHA-1(client user id, S); 0 or -180.
int32_t authValue(const Part& clientId, const uint8_t* secret, uint8_t* z);
// pSKPrime = SHA-1(server user id, client user id, server public value,
// client public value, S) and pSK from it, stored in ctx (pSK scrambled under
// mask) only when both are made; 0 or -180.
int32_t deriveKeys(Handle_CTX* ctx, const uint8_t* mask, const Part& serverId, const Part& clientId,
                   const uint8_t* serverPublic, const uint8_t* clientPublic, const uint8_t* secret);

// What one role's record builder sends and answers.
struct RecordSender {
    uint8_t type;         // NAKEP_CLIENT_RECORD or NAKEP_SERVER_RECORD
    int32_t missingInput; // an input or output missing, or length 0
    int32_t reportResult; // after an error report
};
// The record around plaintext (out holds length + 52 bytes), or the error
// report when one is pending. A failure sets 142 and gives -180.
int32_t buildRecord(Handle_CTX* ctx, const uint8_t* mask, const RecordSender& sender, const uint8_t* plaintext,
                    uint32_t length, uint8_t* out, uint32_t* outLength);
// Checks and opens one record into out (capacity bytes). acceptClientRecords:
// whether type 18 is taken besides 17. Sets ctx's error code on failure and
// clears it on success. Results: 0, -180, -181 (an argument missing), -182.
int32_t parseRecord(Handle_CTX* ctx, const uint8_t* mask, bool acceptClientRecords, const uint8_t* record,
                    uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength);

// What both engines hold: the settings they were constructed with and the
// mask their pSK is kept under, drawn once and wiped on destruction.
class Engine {
protected:
    Engine();
    // Also clears the context's error code.
    explicit Engine(Handle_CTX* ctx);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    NAKEPConfig m_config;
    uint8_t m_skMask[NAKEP_KEY_LENGTH] = {};
};

} // namespace nakep
