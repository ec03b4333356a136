// Who owns the far end of a loopback TCP connection, asked of the kernel's
// socket diagnostics, so the local service serves only its own user.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

// The uid that owns the socket whose local end is peer and whose remote end is
// local (the client's side of an accepted connection). 0 and the uid, or a
// negative status when the kernel does not know the socket or cannot be asked.
// Whether the client whose socket's local end is peer (and remote end local)
// belongs to this daemon's own user; a refusal is traced, naming who.
bool Connsvc_Service_IsOwnUsersClient(const boost::asio::ip::tcp::endpoint& peer,
                                      const boost::asio::ip::tcp::endpoint& local, const char* who);
long Connsvc_Service_PeerUid(const boost::asio::ip::tcp::endpoint& peer, const boost::asio::ip::tcp::endpoint& local,
                             uid_t* uid);
