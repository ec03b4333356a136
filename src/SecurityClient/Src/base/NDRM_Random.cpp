// The kernel's random source (getrandom, /dev/urandom where the call is
// missing) behind an injectable hook.
#include "NDRM_Random.h"
#include "NDRM_Internal.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// Fills buffers with random bytes from the installed source, by default getrandom with
// /dev/urandom as its fallback. NDRM_RandomBytes loads the hook and its context from two
// process-wide atomics that NDRM_SetRandomSource writes. Both kernel readers loop over short reads
// and interrupted calls, so success means the full length was written.
int32_t fromUrandom(uint8_t* out, uint32_t length)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, out + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint32_t(n);
    }
    ::close(fd);
    return done == length ? 0 : -1;
}

int32_t kernelSource(void*, uint8_t* out, uint32_t length)
{
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::getrandom(out + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Without the system call, the device supplies just the bytes still outstanding; those
            // already written stay.
            if (errno == ENOSYS)
                return fromUrandom(out + done, length - done);
            return -1;
        }
        done += uint32_t(n);
    }
    return 0;
}


std::atomic<NDRM_RandomSourceFn> g_source{kernelSource};
std::atomic<void*> g_context{nullptr};

} // namespace

void NDRM_SetRandomSource(NDRM_RandomSourceFn source, void* context)
{
    // The context is stored first, so a draw that loads the function stored next finds its context
    // in place.
    g_context.store(source != nullptr ? context : nullptr);
    g_source.store(source != nullptr ? source : kernelSource);
}

int32_t NDRM_RandomBytes(uint8_t* out, uint32_t length)
{
    if (length == 0)
        return NDRM_SUCCESS;
    if (out == nullptr)
        return NDRM_ERR_NULL;
    const NDRM_RandomSourceFn source = g_source.load();
    if (source(g_context.load(), out, length) != 0) {
        // A source can fail after writing part of the buffer, so the partial output is cleared
        // too.
        ndrm_internal::wipe(out, length);
        return NDRM_ERR_ARITHMETIC;
    }
    return NDRM_SUCCESS;
}
