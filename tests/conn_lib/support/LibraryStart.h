// The client library as tests and benchmarks take it up against a daemon of
// their own (VQ_CONN_SERVICE_PORT set): the start with one stack once the
// daemon's first scan has ended, and the forward requests they make.
#pragma once

#include "vq_conn_lib.h"

#include <cstdint>

namespace conntest {

// A forward request record of the given kind for a phone port.
CONN_CONNECTION_PARAM connectionParameter(uint32_t operation, uint32_t protocol, uint32_t port,
                                          uint32_t dynamicPort = 0, uint32_t clientPort = 0);

// ConnlibStartup and one stack, once the daemon's first scan has ended
// (bounded); false when any of it failed.
bool startLibraryStack(long* stack);

// A TCP forward that the computer connects to for the phone's port, on a
// free local port of the daemon's; 0 when it was refused.
long openTcpForward(long device, uint32_t phonePort, int* localPort);

} // namespace conntest
