// Connection status codes: one code space for the daemon, the library's inner
// functions and its exported functions. 0 success, negative failure.
#pragma once

constexpr long CONN_STATUS_SUCCESS = 0;
constexpr long CONN_ERROR_FAILURE = -1;
constexpr long CONN_ERROR_NO_MEMORY = -2;
constexpr long CONN_ERROR_INVALID_PARAMETER = -4;
constexpr long CONN_ERROR_NO_HANDLE = -5;
constexpr long CONN_ERROR_UNKNOWN_MESSAGE_TYPE = -6;
constexpr long CONN_ERROR_TIMEOUT = -7;
constexpr long CONN_ERROR_UNSUPPORTED = -8;
constexpr long CONN_ERROR_NETWORK = -10;
constexpr long CONN_ERROR_DEVICE_STATE = -11;
constexpr long CONN_ERROR_NOT_FOUND = -12;
constexpr long CONN_ERROR_DEVICE_NOT_FOUND = -13;
constexpr long CONN_ERROR_NOT_STARTED = -14;
constexpr long CONN_ERROR_PEER_STATUS_2 = -15;
constexpr long CONN_ERROR_PEER_STATUS_5 = -16;
constexpr long CONN_ERROR_NOT_SUPPORTED = -17;
constexpr long CONN_ERROR_VERSION_MISMATCH = -18;
constexpr long CONN_ERROR_QUEUE_FULL = -19;
constexpr long CONN_ERROR_PEER_CLOSED = -20;
constexpr long CONN_ERROR_SOCKET_OPEN = -21;
constexpr long CONN_ERROR_SOCKET_OPTION = -22;
constexpr long CONN_ERROR_SOCKET_BIND = -23;
constexpr long CONN_ERROR_SOCKET_LISTEN = -24;
constexpr long CONN_ERROR_PORT_IN_USE = -25;
constexpr long CONN_ERROR_SOCKET_BUFFER = -26;
