// The steps both roles of the key agreement run alike: group holder, message
// checks and builders, key pair, shared secret, password encryption, white-box
// layer, key schedule and record protection. Every secret that passes through a
// local buffer is wiped.
#include "NAKEP_Common.h"

#include "CryptoCoreContainer.h"
#include "Util.h"

#include "base/NDRM_BN.h"
#include "base/NDRM_Internal.h"
#include "base/NDRM_Random.h"
#include "base/NDRM_X931.h"

#include <cstdlib>
#include <cstring>
#include <memory>

// The loaded group. Both numbers are owned here and freed by releaseParam; modulusLength counts
// bytes and is 0 while no group is loaded.
struct NAKEPParam {
    uint32_t modulusLength;
    NDRM_BN* prime;
    NDRM_BN* generator;
};

namespace {

// Words for one group value and what the modular routines need beside it.
constexpr uint32_t kGroupWords = 2 * (NAKEP_GROUP_BYTES / 4) + 1;

// Frees a big number after wiping its digits, since x, the random bits and the shared secret all
// live in such numbers. size counts 32-bit words, hence the factor 4 for bytes.
struct BnDeleter {
    void operator()(NDRM_BN* n) const
    {
        if (n != nullptr) {
            nakep::wipe(n->digits, size_t(n->size) * 4);
            std::free(n);
        }
    }
};
using Bn = std::unique_ptr<NDRM_BN, BnDeleter>;

struct ContainerDeleter {
    void operator()(CryptoCoreContainer* c) const { destroy_CryptoCoreContainer(c); }
};
using Container = std::unique_ptr<CryptoCoreContainer, ContainerDeleter>;

struct NAKEPContainerDeleter {
    void operator()(_NAKEPContainer* c) const { destroy_NAKEPContainer(c); }
};
using GroupHolder = std::unique_ptr<_NAKEPContainer, NAKEPContainerDeleter>;

// Frees both numbers but not the record itself. The pointers go back to null so that a second
// call, from a reload or from destroy_NAKEPContainer, frees nothing twice. param must not be null.
void releaseParam(NAKEPParam* param)
{
    std::free(param->prime);
    std::free(param->generator);
    param->prime = nullptr;
    param->generator = nullptr;
    param->modulusLength = 0;
}

// The group loaded into a fresh holder, or null (with *rc set).
GroupHolder loadGroup(const NAKEPConfig& config, int32_t* rc)
{
    GroupHolder holder(create_NAKEPContainer());
    if (!holder) {
        *rc = NAKEP_ERR_MEMORY;
        return nullptr;
    }
    *rc = NAKEP_SetBSParam(holder.get(), config.prime, NAKEP_GROUP_BYTES, config.generator, NAKEP_GROUP_BYTES);
    // On failure the holder goes out of scope here and takes its partly filled record with it.
    return *rc == NAKEP_OK ? std::move(holder) : nullptr;
}

} // namespace

// ---- group holder ----

_NAKEPContainer* create_NAKEPContainer()
{
    auto* holder = static_cast<_NAKEPContainer*>(NAKEPMalloc(sizeof(_NAKEPContainer)));
    if (holder == nullptr)
        return nullptr;
    // The zero fill matters: NAKEP_SetBSParam releases the old group before loading, and on a new
    // record that must find null pointers.
    holder->param = static_cast<NAKEPParam*>(NAKEPMalloc(sizeof(NAKEPParam)));
    if (holder->param == nullptr) {
        // A holder is handed out only together with its parameter record.
        NAKEPFree(holder);
        return nullptr;
    }
    return holder;
}

void destroy_NAKEPContainer(_NAKEPContainer* container)
{
    if (container == nullptr)
        return;
    if (container->param != nullptr) {
        releaseParam(container->param);
        NAKEPFree(container->param);
    }
    NAKEPFree(container);
}

// Loads a group from two big-endian byte strings, replacing the one held. The old group is
// released before the new one is read, so after a failure past the argument check the holder has
// no group at all, not the former one.
int32_t NAKEP_SetBSParam(_NAKEPContainer* container, const uint8_t* prime, uint32_t primeLength,
                         const uint8_t* generator, uint32_t generatorLength)
{
    if (container == nullptr || container->param == nullptr || prime == nullptr || generator == nullptr
        || primeLength == 0 || generatorLength == 0)
        return NAKEP_ERR_MISSING_CONTEXT;
    NAKEPParam* param = container->param;
    releaseParam(param);
    // Rounds the byte length up to 32-bit words and doubles it, plus one word, for the modular
    // routines: 128 bytes give 2 * 32 + 1 = 65 words, the same as kGroupWords.
    const uint32_t words = 2 * ((primeLength + 3) / 4) + 1;
    param->prime = NDRM_BN_Init(words);
    param->generator = NDRM_BN_Init(words);
    if (param->prime == nullptr || param->generator == nullptr) {
        releaseParam(param);
        return NAKEP_ERR_MEMORY;
    }
    int32_t rc = NDRM_OS2BN(prime, primeLength, param->prime);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_OS2BN(generator, generatorLength, param->generator);
    if (rc != NDRM_SUCCESS) {
        releaseParam(param);
        return rc;
    }
    // Set last, so a non-zero length means that both numbers were read in full.
    param->modulusLength = primeLength;
    return NAKEP_OK;
}

// Draws random bits, reduces them mod p to get x, computes y = g^x mod p and writes both at full
// group size. Each step runs only if the one before it succeeded, so the first failing code is
// what the caller gets. privateValue may already be filled when writing publicValue fails; use the
// outputs only after a zero result.
int32_t NAKEP_GenerateBSPublic(_NAKEPContainer* container, uint8_t* privateValue, uint8_t* publicValue)
{
    if (container == nullptr || container->param == nullptr || container->param->prime == nullptr
        || privateValue == nullptr || publicValue == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    const NAKEPParam* param = container->param;
    // Both engines exchange values of exactly one group size.
    if (param->modulusLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_CONTEXT;
    Bn random(NDRM_BN_Init(kGroupWords));
    Bn x(NDRM_BN_Init(kGroupWords));
    Bn y(NDRM_BN_Init(kGroupWords));
    if (!random || !x || !y)
        return NAKEP_ERR_MEMORY;
    nakep::Secret<NAKEP_GROUP_BYTES> bits;
    nakep::Secret<16> state; // a fresh all-zero generator state for every pair
    if (NDRM_RNG_X931(state.data(), 8 * param->modulusLength, bits.data()) != NDRM_SUCCESS)
        return NAKEP_ERR_GENERATE;
    int32_t rc = NDRM_OS2BN(bits.data(), NAKEP_GROUP_BYTES, random.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModRed(x.get(), random.get(), param->prime);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp2(y.get(), param->generator, x.get(), param->prime);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_I2OSP(x.get(), NAKEP_GROUP_BYTES, privateValue);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_I2OSP(y.get(), NAKEP_GROUP_BYTES, publicValue);
    return rc;
}

void* NAKEPMalloc(size_t size)
{
    // A request for 0 bytes still gets a one-byte block, so null can only mean that memory ran
    // out.
    return std::calloc(1, size == 0 ? 1 : size);
}

void NAKEPFree(void* block)
{
    std::free(block);
}

namespace nakep {

// ---- layout ----

void writeHeader(uint8_t* out, uint8_t type, uint8_t payloadCipher, uint32_t payloadLength)
{
    // Byte 0 is the version, 1 the type, 2 to 5 reserved, 6 the payload cipher and 7 to 10 the
    // payload length: 11 bytes in all. The reserved bytes are zeroed so that no old buffer content
    // is sent.
    out[0] = NAKEP_VERSION;
    out[1] = type;
    std::memset(out + 2, 0, 4);
    out[6] = payloadCipher;
    ConvertUint32ToUint8(payloadLength, out + 7);
}

// Reads the fields at the offsets writeHeader uses. The reserved bytes 2 to 5 are skipped, so
// their content never causes a refusal. It touches bytes up to offset 10, so callers check the
// length first.
NAKEPMessageHeader readHeader(const uint8_t* message)
{
    NAKEPMessageHeader h{};
    h.version = message[0];
    h.type = message[1];
    h.payloadCipher = message[6];
    ConvertUint8ToUint32(message + 7, &h.payloadLength);
    return h;
}

void writeTrailerHead(uint8_t* out, uint8_t integrityType, uint32_t integrityLength)
{
    out[0] = integrityType;
    ConvertUint32ToUint8(integrityLength, out + 1);
}

// The report is a bare header whose type byte is the error code, with no payload and no trailer.
// The code stays in ctx, so later builder calls send the report again until something resets
// eErrorType, as a successful parseRecord does.
void writeErrorReport(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    writeHeader(out, uint8_t(ctx->eErrorType), NAKEP_CIPHER_CLEAR, 0);
    *outLength = NAKEP_ERROR_REPORT_LENGTH;
    ctx->eState = NAKEP_STATE_ERROR;
}

bool reportPending(Handle_CTX* ctx, uint8_t* out, uint32_t* outLength)
{
    // Code 129 is reported, 128 and below are not. A refused handshake message of type 2, for
    // instance, leaves error code 2, which fails the step but sends no report.
    if (ctx->eErrorType <= NAKEP_E_REPORT_THRESHOLD)
        return false;
    writeErrorReport(ctx, out, outLength);
    return true;
}

// Overwrites an earlier code and leaves eState alone. With a code above 128, the next builder call
// sends an error report instead of its message.
int32_t refuse(Handle_CTX* ctx, int error, int32_t result)
{
    ctx->eErrorType = error;
    return result;
}

// ---- handshake messages ----

int32_t checkHandshakeHeader(Handle_CTX* ctx, const uint8_t* message, uint32_t length, uint8_t type,
                             int32_t wrongType, NAKEPMessageHeader* header)
{
    // Must come before readHeader, which reads 11 bytes whatever the length says.
    if (length < NAKEP_HEADER_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    *header = readHeader(message);
    if (header->version != NAKEP_VERSION)
        return refuse(ctx, NAKEP_E_VERSION, NAKEP_ERR_MALFORMED);
    // A peer's error report with type 144 ends up here: 144 becomes the local error code, and the
    // next builder called on this context answers with a report of 144.
    if (header->type != type)
        return refuse(ctx, header->type, wrongType);
    if (header->payloadCipher != NAKEP_CIPHER_CLEAR)
        return refuse(ctx, NAKEP_E_PAYLOAD_CIPHER, NAKEP_ERR_MALFORMED);
    return NAKEP_OK;
}

// Checks the header, then reads the user id length from bytes 11 to 14. *userIdLength is already
// set when the final size check refuses the message, so it may be used only after NAKEP_OK.
int32_t checkHelloHead(Handle_CTX* ctx, const uint8_t* message, uint32_t length, uint8_t type, uint32_t fixed,
                       uint32_t* userIdLength)
{
    NAKEPMessageHeader h{};
    const int32_t rc = checkHandshakeHeader(ctx, message, length, type, NAKEP_ERR_MALFORMED, &h);
    if (rc != NAKEP_OK)
        return rc;
    if (length < NAKEP_HEADER_LENGTH + 4)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    ConvertUint8ToUint32(message + NAKEP_HEADER_LENGTH, userIdLength);
    // The sum is made in 64 bits: a claimed id length of 0xFFFFFFFF plus 148 would wrap to 147 in
    // 32 bits and pass. Bytes beyond the expected end are accepted.
    if (uint64_t(*userIdLength) + fixed > length)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    return NAKEP_OK;
}

// Reads 5 bytes at trailer, so the caller must have checked that they were received. The type is
// judged before the length, which decides the error code when both are wrong.
int32_t checkClearTrailer(Handle_CTX* ctx, const uint8_t* trailer, int lengthError)
{
    uint32_t integrityLength = 0;
    ConvertUint8ToUint32(trailer + 1, &integrityLength);
    if (trailer[0] != NAKEP_INTEGRITY_NONE)
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    if (integrityLength != 0)
        return refuse(ctx, lengthError, NAKEP_ERR_MALFORMED);
    return NAKEP_OK;
}

void writeHelloHead(uint8_t* out, uint8_t type, uint32_t fixed, const uint8_t* userId, uint32_t userIdLength)
{
    // fixed covers the whole message except the id, so header and trailer head are taken off
    // again. For a ServerHello with a 10-byte id: 10 + 148 - 11 - 5 = 142, which is 4 + 10 + 128.
    writeHeader(out, type, NAKEP_CIPHER_CLEAR, userIdLength + fixed - NAKEP_HEADER_LENGTH - NAKEP_TRAILER_HEAD_LENGTH);
    ConvertUint32ToUint8(userIdLength, out + NAKEP_HEADER_LENGTH);
    std::memcpy(out + NAKEP_HEADER_LENGTH + 4, userId, userIdLength);
}

AckStep serverAck(const NAKEPConfig& config)
{
    return {.type = NAKEP_SERVER_ACK,
            .label = config.serverAckLabel,
            .stateBefore = NAKEP_STATE_KEYS,
            .stateAfter = NAKEP_STATE_ACK};
}

// Its stateBefore is the stateAfter of serverAck, so on either side the ClientAck is accepted only
// once the ServerAck is done.
AckStep clientAck(const NAKEPConfig& config)
{
    return {.type = NAKEP_CLIENT_ACK,
            .label = config.clientAckLabel,
            .stateBefore = NAKEP_STATE_ACK,
            .stateAfter = NAKEP_STATE_DONE};
}

int32_t buildAck(Handle_CTX* ctx, const AckStep& step, int32_t reportResult, uint8_t* out, uint32_t* outLength)
{
    if (ctx == nullptr || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_CONTEXT;
    // A pending error goes out before the state is looked at, so it is reported in whatever state
    // the handshake stopped.
    if (reportPending(ctx, out, outLength))
        return reportResult;
    if (ctx->eState != step.stateBefore)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    // The digest is written straight to its place in the message. The header follows only once
    // that worked, and *outLength and eState are not changed on failure.
    if (labelled(ctx->pSKPrime, step.label, out + NAKEP_HEADER_LENGTH) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MEMORY);
    writeHeader(out, step.type, NAKEP_CIPHER_CLEAR, NAKEP_DIGEST_LENGTH);
    writeTrailerHead(out + NAKEP_HEADER_LENGTH + NAKEP_DIGEST_LENGTH, NAKEP_INTEGRITY_NONE, 0);
    *outLength = NAKEP_ACK_LENGTH;
    ctx->eState = step.stateAfter;
    return NAKEP_OK;
}

int32_t parseAck(Handle_CTX* ctx, const AckStep& step, const AckRefusals& refusals, const uint8_t* message,
                 uint32_t length)
{
    // Returns the role's code without refuse, because ctx itself may be the missing argument.
    if (ctx == nullptr || message == nullptr || length == 0)
        return refusals.missingInput;
    if (ctx->eState != step.stateBefore)
        return refuse(ctx, NAKEP_E_STATE, NAKEP_ERR_STATE);
    NAKEPMessageHeader h{};
    int32_t rc = checkHandshakeHeader(ctx, message, length, step.type, refusals.wrongType, &h);
    if (rc != NAKEP_OK)
        return rc;
    if (h.payloadLength != NAKEP_DIGEST_LENGTH)
        return refuse(ctx, refusals.payloadLengthError, NAKEP_ERR_MALFORMED);
    // Together with the payload length check this makes sure the digest and the trailer head lie
    // inside the message before either is read.
    if (length < NAKEP_ACK_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    // The peer's value is recomputed rather than decoded: both sides hold the same pSKPrime only
    // if ids, public values and shared secret agreed.
    uint8_t expected[NAKEP_DIGEST_LENGTH];
    if (labelled(ctx->pSKPrime, step.label, expected) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_ACK, NAKEP_ERR_MEMORY);
    if (!equalBytes(expected, message + NAKEP_HEADER_LENGTH, NAKEP_DIGEST_LENGTH))
        return refuse(ctx, refusals.valueError, NAKEP_ERR_MALFORMED);
    rc = checkClearTrailer(ctx, message + NAKEP_HEADER_LENGTH + NAKEP_DIGEST_LENGTH, NAKEP_E_INTEGRITY_LENGTH);
    if (rc != NAKEP_OK)
        return rc;
    // The state advances only after every check; a refused acknowledgement leaves it where it was
    // and records the error code.
    ctx->eState = step.stateAfter;
    return NAKEP_OK;
}

// ---- values ----

void minusTwo(const uint8_t* p, uint8_t* out)
{
    // Subtracts 2 from the last byte and carries the borrow towards the front. A value ending in
    // 05 01 becomes 04 FF: 1 - 2 gives FF with a borrow of 1, then 5 - 1 gives 4 and the loop
    // stops.
    std::memcpy(out, p, NAKEP_GROUP_BYTES);
    unsigned borrow = 2;
    for (int i = NAKEP_GROUP_BYTES - 1; i >= 0 && borrow != 0; --i) {
        const unsigned b = out[i];
        out[i] = uint8_t(b - borrow);
        borrow = b < borrow ? 1 : 0;
    }
}

bool inOpenRange(const uint8_t* v, const uint8_t* p)
{
    // The value is at least 2 if its last byte exceeds 1 or any earlier byte is non-zero. This
    // rules out exactly 0 and 1.
    bool aboveOne = v[NAKEP_GROUP_BYTES - 1] > 1;
    for (uint32_t i = 0; i + 1 < NAKEP_GROUP_BYTES && !aboveOne; ++i)
        aboveOne = v[i] != 0;
    if (!aboveOne)
        return false;
    uint8_t pMinus2[NAKEP_GROUP_BYTES];
    minusTwo(p, pMinus2);
    // Big-endian strings of equal length sort like the numbers they hold, so memcmp is enough
    // here.
    return std::memcmp(v, pMinus2, sizeof pMinus2) <= 0;
}

bool equalBytes(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint8_t diff = 0;
    // Differences are collected without leaving the loop early, so the time taken does not show
    // how many leading bytes of a digest matched.
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

void wipe(void* p, size_t n)
{
    ndrm_internal::wipe(p, n);
}

int32_t copyGroupValue(const uint8_t* from, uint8_t* to)
{
    if (from == nullptr || to == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    std::memcpy(to, from, NAKEP_GROUP_BYTES);
    return NAKEP_OK;
}

void* copyBytes(const void* bytes, uint32_t length)
{
    // Widened before the addition, so that with a 64-bit size_t the largest 32-bit length does not
    // wrap to 0. A zero length still gives a one-byte block, which lets callers treat null as out
    // of memory.
    void* copy = NAKEPMalloc(size_t(length) + 1);
    if (copy != nullptr && length != 0)
        std::memcpy(copy, bytes, length);
    return copy;
}

// ---- held copies ----

int32_t HeldBytes::assign(const uint8_t* bytes, uint32_t length)
{
    // A null pointer with length 0 is allowed and stores an empty value.
    if (bytes == nullptr && length != 0)
        return NAKEP_ERR_MISSING_INPUT;
    auto* copy = static_cast<uint8_t*>(copyBytes(bytes, length));
    if (copy == nullptr)
        return NAKEP_ERR_MEMORY;
    // The old copy goes only after the new one exists. This keeps it intact when memory runs out
    // and also allows bytes to point into the copy currently held.
    release();
    m_bytes = copy;
    m_length = length;
    return NAKEP_OK;
}

int32_t HeldBytes::copyOut(uint8_t* bytes, uint32_t length) const
{
    // A length shorter than the held copy yields its first bytes. An output is required even for
    // length 0.
    if (bytes == nullptr || length > m_length)
        return NAKEP_ERR_MISSING_INPUT;
    if (length != 0)
        std::memcpy(bytes, m_bytes, length);
    return NAKEP_OK;
}

// Can be called repeatedly: pointer and length are reset, so the destructor finds nothing left
// after an explicit release.
void HeldBytes::release()
{
    if (m_bytes != nullptr)
        wipe(m_bytes, m_length);
    NAKEPFree(m_bytes);
    m_bytes = nullptr;
    m_length = 0;
}

// ---- hashes ----

int32_t sha1(const Part* parts, size_t count, uint8_t* digest)
{
    // Feeds the parts to the hash as one run of bytes with no separators, so both roles must pass
    // the same parts in the same order. Each length is narrowed to 32 bits, and digest must hold
    // 20 bytes. Every failure, not just a lack of memory, is returned as -180.
    Container c(create_CryptoCoreContainer(ID_SHA1));
    if (!c || c->hash_init(c.get()) != NDRM_SUCCESS)
        return NAKEP_ERR_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        if (c->hash_update(c.get(), static_cast<const uint8_t*>(parts[i].data), uint32_t(parts[i].length))
            != NDRM_SUCCESS)
            return NAKEP_ERR_MEMORY;
    }
    return c->hash_final(c.get(), digest) == NDRM_SUCCESS ? NAKEP_OK : NAKEP_ERR_MEMORY;
}

// Hashes 21 bytes, the 20 of pSKPrime and the label. Session key, MAC key and acknowledgements all
// come from the same pSKPrime, and the label is what keeps them apart.
int32_t labelled(const uint8_t* pSKPrime, uint8_t label, uint8_t* digest)
{
    const Part parts[] = {{pSKPrime, NAKEP_DIGEST_LENGTH}, {&label, 1}};
    return sha1(parts, 2, digest);
}

// ---- Diffie-Hellman ----

int32_t makeKeyPair(const NAKEPConfig& config, uint8_t* privateValue, uint8_t* publicValue, int32_t groupError,
                    int32_t generateError)
{
    int32_t rc = NAKEP_OK;
    GroupHolder group = loadGroup(config, &rc);
    // Out of memory is passed on unchanged; any other loading failure is replaced by the role's
    // own group code.
    if (!group)
        return rc == NAKEP_ERR_MEMORY ? rc : groupError;
    rc = NAKEP_GenerateBSPublic(group.get(), privateValue, publicValue);
    // Only the generator's failure is translated for the role; other codes pass through as they
    // are.
    return rc == NAKEP_ERR_GENERATE ? generateError : rc;
}

int32_t sharedSecret(const NAKEPConfig& config, const uint8_t* privateValue, const uint8_t* peerPublic,
                     uint8_t* secret)
{
    // 0, 1 and p - 1 would pin the secret to a value anyone can name.
    if (!inOpenRange(peerPublic, config.prime))
        return NAKEP_ERR_MALFORMED;
    int32_t rc = NAKEP_OK;
    // Only the prime of this group is used below; the base of the power is the peer's value. Both
    // sides reach the same S because (g^a)^b equals (g^b)^a.
    GroupHolder group = loadGroup(config, &rc);
    if (!group)
        return rc == NAKEP_ERR_MEMORY ? rc : NAKEP_ERR_GROUP;
    Bn x(NDRM_BN_Init(kGroupWords));
    Bn y(NDRM_BN_Init(kGroupWords));
    Bn s(NDRM_BN_Init(kGroupWords));
    if (!x || !y || !s)
        return NAKEP_ERR_MEMORY;
    rc = NDRM_OS2BN(privateValue, NAKEP_GROUP_BYTES, x.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_OS2BN(peerPublic, NAKEP_GROUP_BYTES, y.get());
    if (rc == NDRM_SUCCESS)
        rc = NDRM_BN_ModExp2(s.get(), y.get(), x.get(), group->param->prime);
    // Written at the full 128 bytes, leading zeros included, because authValue and deriveKeys hash
    // exactly that many bytes on both sides.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_I2OSP(s.get(), NAKEP_GROUP_BYTES, secret);
    return rc;
}

// ---- password encryption and the white-box layer ----

int32_t passwordCipher(const uint8_t* password, uint32_t passwordLength, const uint8_t* in, uint32_t inLength,
                       uint8_t* out, uint32_t* outLength, bool encrypt)
{
    if (password == nullptr || in == nullptr || out == nullptr || outLength == nullptr || inLength != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MISSING_INPUT;
    *outLength = 0;
    // Only the first 16 of these 20 bytes serve as the AES key.
    Secret<NAKEP_DIGEST_LENGTH> digest;
    const Part part{password, passwordLength};
    if (sha1(&part, 1, digest.data()) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    Container aes(create_CryptoCoreContainer(ID_AES128));
    if (!aes)
        return NAKEP_ERR_MEMORY;
    const uint32_t mode = encrypt ? NDRM_CBC_ENCRYPT : NDRM_CBC_DECRYPT;
    uint32_t written = 0;
    // There is no final call: without padding, 128 bytes are whole blocks that cipher_process must
    // deliver at once, which the test on written confirms. A wrong password does not fail here,
    // since there is no padding to check; decryption just gives different bytes.
    if (aes->cipher_init(aes.get(), mode, NDRM_PADDING_NONE, digest.data(), NAKEP_KEY_LENGTH, nullptr) != NDRM_SUCCESS
        || aes->cipher_process(aes.get(), in, NAKEP_GROUP_BYTES, out, &written) != NDRM_SUCCESS
        || written != NAKEP_GROUP_BYTES)
        return NAKEP_ERR_MEMORY;
    *outLength = NAKEP_GROUP_BYTES;
    return NAKEP_OK;
}

void whiteBox(const NAKEPConfig& config, const uint8_t* in, uint8_t* out, bool forward)
{
    const NAKEPBlockTransform transform = forward ? config.whiteBoxForward : config.whiteBoxInverse;
    // 128 bytes go through as eight separate 16-byte blocks; no block depends on another.
    for (uint32_t i = 0; i < NAKEP_GROUP_BYTES; i += NAKEP_BLOCK_BYTES)
        transform(config.whiteBoxTables, in + i, out + i);
}

// ---- session key ----

void scramble(uint8_t* pSK, const uint8_t* key, const uint8_t* mask)
{
    ndrm_internal::xorBlock(pSK, key, mask, NAKEP_KEY_LENGTH);
}

void restore(const uint8_t* pSK, const uint8_t* mask, uint8_t* key)
{
    // XOR with the same mask undoes scramble: 5A ^ 0F = 55, and 55 ^ 0F = 5A. The mask belongs to
    // one engine, so records must be built and parsed by the engine that derived the keys.
    // pSKPrime is not masked, so acknowledgements do not depend on this.
    ndrm_internal::xorBlock(key, pSK, mask, NAKEP_KEY_LENGTH);
}

// ---- key schedule ----

int32_t authValue(const Part& clientId, const uint8_t* secret, uint8_t* z)
{
    // The client's id comes first on both sides, whichever role is computing; swapping the parts
    // would change Z.
    const Part parts[] = {clientId, {secret, NAKEP_GROUP_BYTES}};
    return sha1(parts, 2, z);
}

// Hashes ids, public values and S into pSKPrime, then derives the session key from that under its
// own label. The parts are ordered by role, not by own and peer, so both ends get the same result.
// eState is not touched: the caller has to set NAKEP_STATE_KEYS before a ServerAck can be built or
// checked.
int32_t deriveKeys(Handle_CTX* ctx, const uint8_t* mask, const Part& serverId, const Part& clientId,
                   const uint8_t* serverPublic, const uint8_t* clientPublic, const uint8_t* secret)
{
    Secret<NAKEP_DIGEST_LENGTH> master;
    Secret<NAKEP_DIGEST_LENGTH> session;
    const Part parts[] = {serverId,
                          clientId,
                          {serverPublic, NAKEP_GROUP_BYTES},
                          {clientPublic, NAKEP_GROUP_BYTES},
                          {secret, NAKEP_GROUP_BYTES}};
    if (sha1(parts, 5, master.data()) != NAKEP_OK
        || labelled(master.data(), NAKEP_SESSION_KEY_LABEL, session.data()) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    std::memcpy(ctx->pSKPrime, master.data(), NAKEP_DIGEST_LENGTH);
    // scramble takes only the first 16 of the 20 session bytes.
    scramble(ctx->pSK, session.data(), mask);
    return NAKEP_OK;
}

// ---- records ----

namespace {

// The record itself; 0 or -180.
int32_t sealRecord(const Handle_CTX* ctx, const uint8_t* mask, uint8_t type, const uint8_t* plaintext,
                   uint32_t length, uint8_t* out, uint32_t* outLength)
{
    // The size after padding, which always adds 1 to 16 bytes: 15 bytes give 16, 16 give 32 and 20
    // give 32. A 20-byte plaintext thus makes a record of 32 + 36 = 68 bytes.
    const uint32_t c = (length / NAKEP_BLOCK_BYTES + 1) * NAKEP_BLOCK_BYTES;
    uint8_t* cipher = out + NAKEP_HEADER_LENGTH;
    {
        // The inner block ends the key's life, and so wipes it, before the MAC is computed.
        Secret<NAKEP_KEY_LENGTH> key;
        restore(ctx->pSK, mask, key.data());
        Container aes(create_CryptoCoreContainer(ID_AES128));
        uint32_t head = 0;
        uint32_t tail = 0;
        if (!aes
            || aes->cipher_init(aes.get(), NDRM_ECB_ENCRYPT, NDRM_PADDING_PKCS7, key.data(), NAKEP_KEY_LENGTH, nullptr)
                   != NDRM_SUCCESS
            || aes->cipher_process(aes.get(), plaintext, length, cipher, &head) != NDRM_SUCCESS
            || aes->cipher_final(aes.get(), nullptr, 0, cipher + head, &tail) != NDRM_SUCCESS || head + tail != c)
            return NAKEP_ERR_MEMORY;
    }
    Secret<NAKEP_DIGEST_LENGTH> macKey;
    if (labelled(ctx->pSKPrime, NAKEP_MAC_KEY_LABEL, macKey.data()) != NAKEP_OK)
        return NAKEP_ERR_MEMORY;
    Container hmac(create_CryptoCoreContainer(ID_HSHA1));
    // The trailer follows the ciphertext directly. This is why head + tail had to equal c: with
    // any other size the tag would be put in the wrong place.
    uint8_t* trailer = cipher + c;
    uint32_t tagLength = 0;
    if (!hmac
        || hmac->mac_compute(hmac.get(), macKey.data(), NAKEP_DIGEST_LENGTH, cipher, c,
                             trailer + NAKEP_TRAILER_HEAD_LENGTH, &tagLength) != NDRM_SUCCESS
        || tagLength != NAKEP_DIGEST_LENGTH)
        return NAKEP_ERR_MEMORY;
    // Header and trailer head are written last, so a failed build leaves no finished record in out
    // and *outLength unchanged.
    writeHeader(out, type, NAKEP_CIPHER_AES, c);
    writeTrailerHead(trailer, NAKEP_INTEGRITY_HMAC_SHA1, NAKEP_DIGEST_LENGTH);
    *outLength = c + NAKEP_RECORD_FIXED;
    return NAKEP_OK;
}

} // namespace

int32_t buildRecord(Handle_CTX* ctx, const uint8_t* mask, const RecordSender& sender, const uint8_t* plaintext,
                    uint32_t length, uint8_t* out, uint32_t* outLength)
{
    // The upper limit keeps the 32-bit sizes in sealRecord from wrapping: the finished record is
    // at most length + 52 bytes, which must still fit in uint32_t. Bad arguments set no error code
    // in ctx.
    if (ctx == nullptr || plaintext == nullptr || length == 0 || out == nullptr || outLength == nullptr
        || length > UINT32_MAX - NAKEP_ENCRYPTION_OVERHEAD)
        return sender.missingInput;
    if (reportPending(ctx, out, outLength))
        return sender.reportResult;
    // Code 142 lies above the report threshold, so the next call on this context sends an error
    // report instead of a record.
    if (sealRecord(ctx, mask, sender.type, plaintext, length, out, outLength) != NAKEP_OK)
        return refuse(ctx, NAKEP_E_RECORD_BUILD, NAKEP_ERR_MEMORY);
    return NAKEP_OK;
}

int32_t parseRecord(Handle_CTX* ctx, const uint8_t* mask, bool acceptClientRecords, const uint8_t* record,
                    uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* outLength)
{
    if (ctx == nullptr || record == nullptr || length == 0 || out == nullptr || outLength == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    // An error report is exactly 11 bytes long, so it passes this check and is recognised by its
    // type below.
    if (length < NAKEP_HEADER_LENGTH)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const NAKEPMessageHeader h = readHeader(record);
    if (h.version != NAKEP_VERSION)
        return refuse(ctx, NAKEP_E_VERSION, NAKEP_ERR_MALFORMED);
    // Types from 130 up are taken over as the peer's error code, for example 144. Other unexpected
    // types, such as an acknowledgement (3) or a client record where those are not accepted,
    // become 133.
    if (h.type != NAKEP_SERVER_RECORD && !(acceptClientRecords && h.type == NAKEP_CLIENT_RECORD))
        return refuse(ctx, h.type >= 130 ? int(h.type) : int(NAKEP_E_STATE), NAKEP_ERR_MALFORMED);
    if (h.payloadCipher != NAKEP_CIPHER_AES)
        return refuse(ctx, NAKEP_E_PAYLOAD_CIPHER, NAKEP_ERR_MALFORMED);
    const uint32_t c = h.payloadLength;
    const uint8_t* cipher = record + NAKEP_HEADER_LENGTH;
    // Must hold before the trailer at cipher + c is read. The 64-bit sum matters because c comes
    // from the message: 0xFFFFFFFF + 16 would wrap to 15.
    if (uint64_t(c) + NAKEP_HEADER_LENGTH + NAKEP_TRAILER_HEAD_LENGTH > length)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);
    const uint8_t* trailer = cipher + c;
    uint32_t integrityLength = 0;
    ConvertUint8ToUint32(trailer + 1, &integrityLength);
    if (trailer[0] != NAKEP_INTEGRITY_HMAC_SHA1)
        return refuse(ctx, NAKEP_E_CHECK, NAKEP_ERR_MALFORMED);
    // The earlier check covered only the trailer head; this one makes sure the 20 tag bytes were
    // received too.
    if (integrityLength != NAKEP_DIGEST_LENGTH || uint64_t(c) + NAKEP_RECORD_FIXED > length)
        return refuse(ctx, NAKEP_E_INTEGRITY_LENGTH, NAKEP_ERR_MALFORMED);

    {
        // The tag is checked before anything is decrypted, so the padding is only looked at in
        // ciphertext made with the right MAC key.
        Secret<NAKEP_DIGEST_LENGTH> macKey;
        uint8_t tag[NAKEP_DIGEST_LENGTH];
        uint32_t tagLength = 0;
        if (labelled(ctx->pSKPrime, NAKEP_MAC_KEY_LABEL, macKey.data()) != NAKEP_OK)
            return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MEMORY);
        Container hmac(create_CryptoCoreContainer(ID_HSHA1));
        if (!hmac
            || hmac->mac_compute(hmac.get(), macKey.data(), NAKEP_DIGEST_LENGTH, cipher, c, tag, &tagLength)
                   != NDRM_SUCCESS
            || tagLength != NAKEP_DIGEST_LENGTH)
            return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MEMORY);
        if (!equalBytes(tag, trailer + NAKEP_TRAILER_HEAD_LENGTH, NAKEP_DIGEST_LENGTH))
            return refuse(ctx, NAKEP_E_RECORD_MAC, NAKEP_ERR_MALFORMED);
    }

    // Padding takes at least one byte, so a ciphertext longer than the buffer
    // by a whole block can never fit; shorter ones are measured after removal.
    if (c == 0 || c % NAKEP_BLOCK_BYTES != 0 || uint64_t(c) > uint64_t(capacity) + NAKEP_BLOCK_BYTES)
        return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MALFORMED);
    // Decryption goes into a block of its own, so out receives nothing until padding and size have
    // been checked. The destructor wipes the plaintext on every way out.
    struct Work {
        uint8_t* bytes;
        uint32_t size;
        ~Work()
        {
            wipe(bytes, size);
            NAKEPFree(bytes);
        }
    } work{static_cast<uint8_t*>(NAKEPMalloc(c)), c};
    if (work.bytes == nullptr)
        return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MEMORY);
    uint32_t head = 0;
    uint32_t tail = 0;
    {
        Secret<NAKEP_KEY_LENGTH> key;
        restore(ctx->pSK, mask, key.data());
        Container aes(create_CryptoCoreContainer(ID_AES128));
        if (!aes
            || aes->cipher_init(aes.get(), NDRM_ECB_DECRYPT, NDRM_PADDING_PKCS7, key.data(), NAKEP_KEY_LENGTH, nullptr)
                   != NDRM_SUCCESS)
            return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MEMORY);
        // The last byte is held back for cipher_final, so that the last block is completed there
        // and its padding is checked and removed.
        if (aes->cipher_process(aes.get(), cipher, c - 1, work.bytes, &head) != NDRM_SUCCESS
            || aes->cipher_final(aes.get(), cipher + c - 1, 1, work.bytes + head, &tail) != NDRM_SUCCESS)
            return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MALFORMED); // the padding does not check
    }
    const uint32_t plain = head + tail;
    // The earlier limit lets through one block more than capacity. With capacity 20, a ciphertext
    // of 32 bytes passes it but may hold 16 to 31 plaintext bytes; 25 of them would be refused
    // here.
    if (plain > capacity)
        return refuse(ctx, NAKEP_E_RECORD_PARSE, NAKEP_ERR_MALFORMED);
    std::memcpy(out, work.bytes, plain);
    *outLength = plain;
    // Success also drops an error code left from before, so a report that was pending is no longer
    // sent.
    ctx->eErrorType = NAKEP_E_NONE;
    return NAKEP_OK;
}

// ---- engines ----

Engine::Engine() : m_config(NAKEP_GetConfig())
{
    // Without the kernel's randomness the mask stays zero: the key is then
    // held as it is, which changes nothing on the wire.
    NDRM_RandomBytes(m_skMask, sizeof m_skMask);
}

// Delegates first, so settings and mask are in place in either case. A null ctx is allowed, and
// eState and the keys in ctx are left alone.
Engine::Engine(Handle_CTX* ctx) : Engine()
{
    if (ctx != nullptr)
        ctx->eErrorType = NAKEP_E_NONE;
}

// A pSK scrambled under this mask cannot be restored by another engine, so keys in a context that
// outlives this one have to be derived again.
Engine::~Engine()
{
    wipe(m_skMask, sizeof m_skMask);
}

} // namespace nakep
