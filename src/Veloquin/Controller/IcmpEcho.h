// One ICMP echo to an address, as an unprivileged user may send it: through a
// datagram ICMP socket where the system allows one, else through the system's
// ping program (an argument list, never a shell).
#pragma once

#include <QString>

#include <chrono>

namespace IcmpEcho {

// True when an answer came within the wait. An address that does not parse
// as an IP address is not pinged (false).
bool ping(const QString& address, std::chrono::milliseconds wait = std::chrono::milliseconds(1000));

} // namespace IcmpEcho
