// The handler slot lives here until the engine object holds it.
#include "voice_engine/dal/SocketError.h"

#include "voice_engine/dal/ZTrace.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
std::atomic<NAE_SocketErrorHandler> socketErrorHandler{nullptr};
}

void DAL_SetSocketErrorHandler(NAE_SocketErrorHandler handler)
{
    socketErrorHandler.store(handler);
}

void _CheckSockError(const char* name, const char* file, int32_t line)
{
    const int error = errno;
    char text[256];
    const char* message = strerror_r(error, text, sizeof text);
    _ZTrace("%s - socket error[%d] - %s  file[%s], line[%d]\n", name, error, message, file, line);
    if (NAE_SocketErrorHandler handler = socketErrorHandler.load())
        handler(0, error);
}
