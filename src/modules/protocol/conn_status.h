// Connection status codes: one code space for the daemon, the library's inner
// functions and its exported functions. 0 success, negative failure. The
// library's public header is their one definition.
#pragma once

#include "conn_lib/include/vq_conn_lib.h"
