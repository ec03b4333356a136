// Byte-order and file helpers of the key agreement.
#include "Util.h"

#include "NAKEP_Common.h"

#include "base/NDRM_Internal.h"

#include <climits>

// Thin wrappers that move 32-bit words to and from big-endian bytes, and a helper that measures a
// stream by seeking to its end.
void ConvertUint8ToUint32(const unsigned char* bytes, unsigned int* value)
{
    *value = ndrm_internal::load32be(bytes);
}

void ConvertUint32ToUint8(unsigned int value, unsigned char* bytes)
{
    ndrm_internal::store32be(bytes, value);
}

int GetFileLength(FILE* file, int* length)
{
    if (file == nullptr || length == nullptr)
        return NAKEP_ERR_MISSING_INPUT;
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // ftell reports failure as -1, and a long can exceed what *length holds.
    if (end < 0 || end > INT_MAX)
        return -1;
    *length = int(end);
    return 0;
}
