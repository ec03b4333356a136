// Who owns the far end of a loopback TCP connection or a local UDP socket,
// asked of the kernel's socket diagnostics, so the local service and the
// forwards serve only the daemon's own user.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/types.h>

// Whether the client whose socket's local end is peer (and remote end local)
// belongs to this daemon's own user; a refusal is traced, naming who.
bool Connsvc_Service_IsOwnUsersClient(const boost::asio::ip::tcp::endpoint& peer,
                                      const boost::asio::ip::tcp::endpoint& local, const char* who);
// Whether the UDP socket at socket (a local sender, or a local port a datagram
// would go to from ours) belongs to this daemon's own user; a refusal is traced.
bool Connsvc_Service_IsOwnUsersUdpSocket(const boost::asio::ip::udp::endpoint& socket,
                                         const boost::asio::ip::udp::endpoint& ours, const char* who);
// The uid that owns the socket whose local end is peer and whose remote end is
// local (the client's side of an accepted connection). 0 and the uid, or a
// negative status when the kernel does not know the socket or cannot be asked.
long Connsvc_Service_PeerUid(const boost::asio::ip::tcp::endpoint& peer, const boost::asio::ip::tcp::endpoint& local,
                             uid_t* uid);
