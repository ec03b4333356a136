// Who owns a loopback TCP or UDP socket, asked of the kernel's socket diagnostics.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/types.h>

// The uid that owns the TCP socket whose local end is socketEnd and whose
// remote end is otherEnd: called with the two ends of a connection as one side
// sees them swapped, it names the owner of the other side's socket. 0 and the
// uid; CONN_ERROR_NOT_FOUND when the kernel knows no such socket;
// CONN_ERROR_FAILURE (with *error set to the errno) when it cannot be asked;
// CONN_ERROR_INVALID_PARAMETER for ends of different families.
long ConnPeer_SocketOwner(const boost::asio::ip::tcp::endpoint& socketEnd,
                          const boost::asio::ip::tcp::endpoint& otherEnd, uid_t* uid, int* error);
// The uid that owns the UDP socket that a datagram from otherEnd to socketEnd
// would reach (bound or connected), so also the sender of a datagram that came
// from socketEnd to otherEnd. Results as for TCP.
long ConnPeer_UdpSocketOwner(const boost::asio::ip::udp::endpoint& socketEnd,
                             const boost::asio::ip::udp::endpoint& otherEnd, uid_t* uid, int* error);
