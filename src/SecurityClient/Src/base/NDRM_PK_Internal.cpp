// Shared helpers of the public-key algorithms.
#include "NDRM_PK_Internal.h"
#include "NDRM_BN_Internal.h"
#include "NDRM_Random.h"
#include "NDRM_X931.h"

namespace ndrm_pk {

// Draws random numbers and writes numbers out as bytes for the public-key code. drawBits works
// from a 16-byte state that freshState fills, so freshState has to run first. The other two
// writers end in writeFixed and differ just in the byte count they compute.
int32_t freshState(uint8_t* V) { return NDRM_RandomBytes(V, 16); }

int32_t drawBits(NDRM_BN* r, uint8_t* V, uint32_t bits)
{
    const uint32_t bytes = (bits + 7) / 8;
    if (bytes > 4 * r->size)
        return NDRM_ERR_BUFFER_TOO_SMALL;
    uint8_t stack[160];
    uint8_t* buf = bytes <= sizeof stack ? stack : static_cast<uint8_t*>(CCMalloc(int32_t(bytes)));
    if (buf == nullptr)
        return NDRM_ERR_MEMORY;
    int32_t rc = NDRM_RNG_X931(V, bits, buf);
    if (rc == NDRM_SUCCESS) {
        // Bytes are read most significant first, so surplus bits sit in buf[0]: for 12 bits, two
        // bytes are drawn and buf[0] is masked with 0x0f.
        if (bits % 8 != 0)
            buf[0] &= uint8_t((1u << (bits % 8)) - 1);
        rc = NDRM_OS2BN(buf, bytes, r);
        r->length = ndrm_bn::len(r);
    }
    ndrm_internal::wipe(buf, bytes);
    if (buf != stack)
        CCFree(buf);
    return rc;
}

void writeFixed(NDRM_BN* a, uint32_t count, uint8_t* out, uint32_t* outLength)
{
    if (out != nullptr)
        NDRM_I2OSP(a, count, out);
    if (outLength != nullptr)
        *outLength = count;
}

void writeShortest(NDRM_BN* a, uint8_t* out, uint32_t* outLength)
{
    const uint32_t n = byteLength(a);
    writeFixed(a, n, out, outLength);
}

void writeWords(NDRM_BN* a, uint8_t* out, uint32_t* outLength)
{
    // Counted again first, as the byte count follows from it.
    a->length = ndrm_bn::len(a);
    writeFixed(a, 4 * a->length, out, outLength);
}

bool equalCT(const uint8_t* a, const uint8_t* b, size_t n)
{
    uint8_t diff = 0;
    for (size_t i = 0; i < n; ++i)
        diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace ndrm_pk
