// The information dump: a client's INFORMATIONDUMP writes the daemon's whole
// state to the trace (phones with their queues, forwarding rules and data
// connections, service connections, identity, settings, counters). Nothing is
// sent back.
#pragma once

#include "modules/conn_daemon/connsvc_service.h"

#include <cstdint>

// DumpLevel 0 everything, 1 service and global section, 2 forwarding rules, 3 phones; above 3 refused (-4).
long Connsvc_Service_InformationDumpReqHandler(const SPIP_STREAM_SOCKET& socket,
                                               const _CONN_STACK_INFORMATIONDUMP_REQ* request);
