// The library's allocation functions and the wiping of released secrets.
#include "NDRM_Internal.h"

#include <cstdlib>
#include <string.h>

void* CCMalloc(int32_t size)
{
    if (size < 0)
        return nullptr;
    return std::calloc(1, size == 0 ? 1 : size_t(size));
}

void CCFree(void* block)
{
    std::free(block);
}

namespace ndrm_internal {

void wipe(void* p, size_t n)
{
    if (p != nullptr && n != 0)
        explicit_bzero(p, n);
}

} // namespace ndrm_internal
