// HMAC over MD5, SHA-1 and SHA-2: the inner hash and K0 live from init to
// final; the outer hash runs on a fresh context in final.
#include "NDRM_Internal.h"
#include "NDRM_MAC.h"

using namespace ndrm_internal;

namespace {

// What HMAC needs of one hash, by HMAC identifier.
struct HashKind {
    // The number of bytes `final` writes, which is also the length reported for the finished tag.
    uint32_t digestSize;
    uint32_t blockSize;
    // Signed because CCMalloc takes an int32_t; it sizes the inner context that init puts on the
    // heap.
    int32_t contextSize;
    // The context travels as void* so that one record type serves all the hashes. The block passed
    // must be the context type the entry was built for.
    void (*init)(void*);
    void (*update)(void*, const uint8_t*, uint32_t);
    void (*final)(void*, uint8_t*);
};

void sha1Update(void* ctx, const uint8_t* data, uint32_t length)
{
    // The SHA-1 core takes a signed length.
    while (length != 0) {
        // 0x40000000 fits a positive int32_t, so the cast keeps its value. A length of 0xC0000000
        // goes out as three such pieces, and a length of 0 makes no call.
        const uint32_t piece = length > 0x40000000u ? 0x40000000u : length;
        NDRM_SHA1_Update(static_cast<SHA1Context*>(ctx), data, int32_t(piece));
        data += piece;
        length -= piece;
    }
}

// The three adapters give typed core functions the void* signatures of HashKind. The core function
// is a template argument, so each instance is an ordinary function whose address fits the table,
// with no cast between function pointer types.
template <typename Ctx, void (*F)(Ctx*)> void initOf(void* ctx) { F(static_cast<Ctx*>(ctx)); }
template <typename Ctx, void (*F)(Ctx*, const uint8_t*, uint32_t)> void updateOf(void* ctx, const uint8_t* d, uint32_t n)
{
    F(static_cast<Ctx*>(ctx), d, n);
}
template <typename Ctx, void (*F)(Ctx*, uint8_t*)> void finalOf(void* ctx, uint8_t* out) { F(static_cast<Ctx*>(ctx), out); }

const HashKind* hashKind(uint32_t hmacId)
{
    // SHA-224 shares SHA-256's context type and SHA-384 shares SHA-512's, so those pairs differ in
    // digest size and core functions. SHA-1 goes through sha1Update because of its signed length.
    static const HashKind md5{16, 64, sizeof(MD5Context), initOf<MD5Context, NDRM_MD5_Init>,
                              updateOf<MD5Context, NDRM_MD5_Update>, finalOf<MD5Context, NDRM_MD5_Final>};
    static const HashKind sha1{20, 64, sizeof(SHA1Context), initOf<SHA1Context, NDRM_SHA1_Init>, sha1Update,
                               finalOf<SHA1Context, NDRM_SHA1_Final>};
    static const HashKind sha224{28, 64, sizeof(SHA256Context), initOf<SHA256Context, NDRM_SHA224_Init>,
                                 updateOf<SHA256Context, NDRM_SHA224_Update>, finalOf<SHA256Context, NDRM_SHA224_Final>};
    static const HashKind sha256{32, 64, sizeof(SHA256Context), initOf<SHA256Context, NDRM_SHA256_Init>,
                                 updateOf<SHA256Context, NDRM_SHA256_Update>, finalOf<SHA256Context, NDRM_SHA256_Final>};
    static const HashKind sha384{48, 128, sizeof(SHA512Context), initOf<SHA512Context, NDRM_SHA384_Init>,
                                 updateOf<SHA512Context, NDRM_SHA384_Update>, finalOf<SHA512Context, NDRM_SHA384_Final>};
    static const HashKind sha512{64, 128, sizeof(SHA512Context), initOf<SHA512Context, NDRM_SHA512_Init>,
                                 updateOf<SHA512Context, NDRM_SHA512_Update>, finalOf<SHA512Context, NDRM_SHA512_Final>};
    switch (hmacId) {
    case ID_HMD5: return &md5;
    case ID_HSHA1: return &sha1;
    case ID_HSHA224: return &sha224;
    case ID_HSHA256: return &sha256;
    case ID_HSHA384: return &sha384;
    case ID_HSHA512: return &sha512;
    // An unknown identifier yields null, which callers must test before using the entry.
    default: return nullptr;
    }
}

// The one inner-context pointer the identifier uses.
void** innerSlot(HMACContext* ctx)
{
    // The cases must stay in step with hashKind: init dereferences the result untested, relying on
    // hashKind having accepted the same identifier.
    switch (ctx->algId) {
    case ID_HMD5: return reinterpret_cast<void**>(&ctx->md5);
    case ID_HSHA1: return reinterpret_cast<void**>(&ctx->sha1);
    case ID_HSHA224: return reinterpret_cast<void**>(&ctx->sha224);
    case ID_HSHA256: return reinterpret_cast<void**>(&ctx->sha256);
    case ID_HSHA384: return reinterpret_cast<void**>(&ctx->sha384);
    case ID_HSHA512: return reinterpret_cast<void**>(&ctx->sha512);
    default: return nullptr;
    }
}

// Stack storage large enough and aligned for any of the hash contexts, so key hashing and the
// outer hash need no allocation that could fail.
union AnyHashContext {
    MD5Context md5;
    SHA1Context sha1;
    SHA256Context sha256;
    SHA512Context sha512;
};

void freeWiped(void* block, size_t size)
{
    // The wipe must come before the free, and size must not exceed the allocation. A null block
    // passes through both calls harmlessly.
    wipe(block, size);
    CCFree(block);
}

} // namespace

// Pointers are cleared as their blocks go, so a second call does nothing and a half-finished init
// can be undone. Each pointer must be null or own its block on entry, so a new context has to
// start zeroed.
void NDRM_HMAC_release(HMACContext* ctx)
{
    if (ctx == nullptr)
        return;
    // Every slot is visited instead of the one algId names, so the result does not depend on algId
    // still matching the open message.
    struct Owned {
        void** slot;
        size_t size;
    } owned[] = {{reinterpret_cast<void**>(&ctx->sha1), sizeof(SHA1Context)},
                 {reinterpret_cast<void**>(&ctx->sha224), sizeof(SHA256Context)},
                 {reinterpret_cast<void**>(&ctx->sha256), sizeof(SHA256Context)},
                 {reinterpret_cast<void**>(&ctx->sha384), sizeof(SHA512Context)},
                 {reinterpret_cast<void**>(&ctx->sha512), sizeof(SHA512Context)},
                 {reinterpret_cast<void**>(&ctx->md5), sizeof(MD5Context)}};
    for (const Owned& o : owned) {
        if (*o.slot != nullptr)
            freeWiped(*o.slot, o.size);
        *o.slot = nullptr;
    }
    // The wipe length comes from the context, so blockSize must still be the value K0 was
    // allocated with. For that reason init releases before it sets a new blockSize.
    if (ctx->K0 != nullptr)
        freeWiped(ctx->K0, ctx->blockSize);
    ctx->K0 = nullptr;
}

// K0 must have room for blockSize bytes. With SHA-256's 64-byte block, a 20-byte key is copied and
// followed by 44 zeros, a 64-byte key is used as it is, and a 100-byte key becomes a 32-byte
// digest and 32 zeros.
int32_t NDRM_getK0(uint8_t* K0, const uint8_t* key, uint32_t keyLength, uint32_t id, uint32_t blockSize)
{
    const HashKind* kind = hashKind(id);
    if (K0 == nullptr || (key == nullptr && keyLength != 0))
        return NDRM_ERR_NULL;
    if (kind == nullptr || blockSize != kind->blockSize)
        return NDRM_ERR_INVALID;
    // Clearing first supplies the zero padding, since both branches below may write less than a
    // block. An empty key leaves K0 all zeros.
    std::memset(K0, 0, blockSize);
    if (keyLength > blockSize) {
        AnyHashContext h;
        kind->init(&h);
        kind->update(&h, key, keyLength);
        kind->final(&h, K0);
        wipe(&h, sizeof h);
    } else if (keyLength != 0) {
        std::memcpy(K0, key, keyLength);
    }
    return NDRM_SUCCESS;
}

// A null key is refused here even with length 0, although NDRM_getK0 would take it. Success leaves
// K0 stored for final and an inner hash that has already absorbed its first block.
int32_t NDRM_HMAC_init(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength)
{
    HMACContext* ctx = context<HMACContext>(c);
    if (ctx == nullptr || key == nullptr)
        return NDRM_ERR_NULL;
    // A message still open on this context is abandoned, not leaked.
    NDRM_HMAC_release(ctx);
    ctx->algId = c->alg_id;
    const HashKind* kind = hashKind(ctx->algId);
    if (kind == nullptr)
        return NDRM_ERR_INVALID;
    ctx->blockSize = kind->blockSize;
    uint8_t* pad = static_cast<uint8_t*>(CCMalloc(int32_t(ctx->blockSize)));
    ctx->K0 = static_cast<uint8_t*>(CCMalloc(int32_t(ctx->blockSize)));
    if (pad == nullptr || ctx->K0 == nullptr) {
        // No key bytes have been written yet, so pad can go without a wipe; release takes care of
        // K0.
        CCFree(pad);
        NDRM_HMAC_release(ctx);
        return NDRM_ERR_MEMORY;
    }
    // The result needs no test: both pointers were checked and blockSize comes from the same table
    // entry.
    NDRM_getK0(ctx->K0, key, keyLength, ctx->algId, ctx->blockSize);
    // The mask goes into a separate buffer because final still needs the plain K0 for the outer
    // mask.
    for (uint32_t i = 0; i < ctx->blockSize; ++i)
        pad[i] = uint8_t(ctx->K0[i] ^ 0x36);
    void* inner = CCMalloc(kind->contextSize);
    if (inner == nullptr) {
        freeWiped(pad, ctx->blockSize);
        NDRM_HMAC_release(ctx);
        return NDRM_ERR_MEMORY;
    }
    *innerSlot(ctx) = inner;
    kind->init(inner);
    kind->update(inner, pad, ctx->blockSize);
    freeWiped(pad, ctx->blockSize);
    return NDRM_SUCCESS;
}

int32_t NDRM_HMAC_update(CryptoCoreContainer* c, const uint8_t* data, uint32_t length)
{
    // An empty piece succeeds before anything else is examined, even with a null container or no
    // open message.
    if (length == 0)
        return NDRM_SUCCESS;
    HMACContext* ctx = context<HMACContext>(c);
    if (ctx == nullptr || data == nullptr)
        return NDRM_ERR_NULL;
    const HashKind* kind = hashKind(ctx->algId);
    void** inner = innerSlot(ctx);
    // Without an open message (no init, or after final) there is nothing to feed.
    if (kind == nullptr || inner == nullptr || *inner == nullptr)
        return NDRM_ERR_NULL;
    kind->update(*inner, data, length);
    return NDRM_SUCCESS;
}

// The tag buffer must hold the full digest, up to 64 bytes for SHA-512. tagLength is optional and
// only written, so it does not limit the output.
int32_t NDRM_HMAC_final(CryptoCoreContainer* c, uint8_t* tag, uint32_t* tagLength)
{
    HMACContext* ctx = context<HMACContext>(c);
    if (ctx == nullptr || tag == nullptr)
        return NDRM_ERR_NULL;
    const HashKind* kind = hashKind(ctx->algId);
    void** inner = innerSlot(ctx);
    if (kind == nullptr || inner == nullptr || *inner == nullptr || ctx->K0 == nullptr)
        return NDRM_ERR_NULL;
    // K0 is masked in place, which is acceptable only because the release below discards it;
    // another message needs init with the key again.
    for (uint32_t i = 0; i < ctx->blockSize; ++i)
        ctx->K0[i] ^= 0x5c;
    uint8_t innerDigest[NDRM_MAX_DIGEST];
    kind->final(*inner, innerDigest);
    AnyHashContext outer;
    kind->init(&outer);
    kind->update(&outer, ctx->K0, ctx->blockSize);
    // Only digestSize bytes of the 64-byte buffer were filled, for example 20 with SHA-1, so only
    // those enter the outer hash.
    kind->update(&outer, innerDigest, kind->digestSize);
    kind->final(&outer, tag);
    wipe(&outer, sizeof outer);
    wipe(innerDigest, sizeof innerDigest);
    if (tagLength != nullptr)
        *tagLength = kind->digestSize;
    NDRM_HMAC_release(ctx);
    return NDRM_SUCCESS;
}

int32_t NDRM_HMAC_getMAC(CryptoCoreContainer* c, const uint8_t* key, uint32_t keyLength, const uint8_t* data,
                         uint32_t length, uint8_t* tag, uint32_t* tagLength)
{
    // Checked before init, so a missing tag does not disturb a message already open on the
    // container.
    if (tag == nullptr)
        return NDRM_ERR_NULL;
    int32_t rc = NDRM_HMAC_init(c, key, keyLength);
    if (rc == NDRM_SUCCESS)
        rc = NDRM_HMAC_update(c, data, length);
    // On success final releases the message itself; after a failed init or update it is released
    // here. With a null container the context is null, which release ignores.
    if (rc == NDRM_SUCCESS)
        rc = NDRM_HMAC_final(c, tag, tagLength);
    else
        NDRM_HMAC_release(context<HMACContext>(c));
    return rc;
}

uint32_t NDRM_DigestSize(uint32_t id)
{
    // The cases are the plain hash identifiers, not the ID_H ones that hashKind takes.
    switch (id) {
    case ID_MD5: return NDRM_MD5_DIGEST;
    case ID_SHA1: return NDRM_SHA1_DIGEST;
    case ID_SHA224: return NDRM_SHA224_DIGEST;
    case ID_SHA256: return NDRM_SHA256_DIGEST;
    case ID_SHA384: return NDRM_SHA384_DIGEST;
    case ID_SHA512: return NDRM_SHA512_DIGEST;
    default: return 0;
    }
}
