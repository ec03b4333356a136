// Who owns a loopback TCP socket, asked of the kernel's socket diagnostics.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <sys/types.h>

// The uid that owns the TCP socket whose local end is socketEnd and whose
// remote end is otherEnd: called with the two ends of a connection as one side
// sees them swapped, it names the owner of the other side's socket. 0 and the
// uid; CONN_ERROR_NOT_FOUND when the kernel knows no such socket;
// CONN_ERROR_FAILURE (with *error set to the errno) when it cannot be asked;
// CONN_ERROR_INVALID_PARAMETER for ends of different families.
long ConnPeer_SocketOwner(const boost::asio::ip::tcp::endpoint& socketEnd,
                          const boost::asio::ip::tcp::endpoint& otherEnd, uid_t* uid, int* error);
