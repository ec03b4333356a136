// Reports a failed socket call with its error number, and passes the number
// on to the handler the engine registered.
#pragma once

#include <cstdint>

using NAE_SocketErrorHandler = void (*)(int32_t, int32_t);

// The engine's handler (null: none); called as handler(0, errno).
void DAL_SetSocketErrorHandler(NAE_SocketErrorHandler handler);

// Traces the last socket error (errno) for the call name at file:line.
void _CheckSockError(const char* name, const char* file, int32_t line);
