// One exact-match NETLINK_SOCK_DIAG query per socket asked about.
#include "modules/peer/conn_peer.h"

#include "modules/protocol/conn_status.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

private:
    int m_fd;
};

void copyAddress(const boost::asio::ip::address& address, __be32* out)
{
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(out, bytes.data(), bytes.size());
    }
}

// A dual-stack socket sees IPv4 peers as mapped IPv6 addresses, while the
// peer's own socket is an IPv4 one: ask about what the kernel keeps.
boost::asio::ip::address unmapped(const boost::asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    return address;
}

struct End {
    boost::asio::ip::address Address;
    unsigned short Port = 0;
};

// One exact query for the socket of the protocol whose own end is sought and
// whose other end is other.
long socketOwner(int protocol, End sought, End other, uid_t* uid, int* error)
{
    sought.Address = unmapped(sought.Address);
    other.Address = unmapped(other.Address);
    int ignored = 0;
    if (!error)
        error = &ignored;
    *error = 0;
    if (!uid || sought.Address.is_v4() != other.Address.is_v4())
        return CONN_ERROR_INVALID_PARAMETER;

    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        *error = errno;
        return CONN_ERROR_FAILURE;
    }
    FdCloser closer(fd);
    // Callers answer on threads that serve others: never let one lookup hold them up for long.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr Header;
        inet_diag_req_v2 Request;
    } message{};
    message.Header.nlmsg_len = sizeof message;
    message.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.Header.nlmsg_flags = NLM_F_REQUEST;
    message.Header.nlmsg_seq = 1;
    message.Request.sdiag_family = sought.Address.is_v4() ? AF_INET : AF_INET6;
    message.Request.sdiag_protocol = static_cast<__u8>(protocol);
    message.Request.idiag_states = ~0U;
    // A TCP query names the sought socket's end as its source; a UDP query is
    // a look-up as for a datagram arriving, so the sought end is its destination.
    const End& source = protocol == IPPROTO_TCP ? sought : other;
    const End& destination = protocol == IPPROTO_TCP ? other : sought;
    message.Request.id.idiag_sport = htons(source.Port);
    message.Request.id.idiag_dport = htons(destination.Port);
    copyAddress(source.Address, message.Request.id.idiag_src);
    copyAddress(destination.Address, message.Request.id.idiag_dst);
    message.Request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.Request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        *error = errno;
        return CONN_ERROR_FAILURE;
    }

    alignas(nlmsghdr) char reply[8192];
    const ssize_t length = ::recv(fd, reply, sizeof reply, 0);
    if (length < 0) {
        *error = errno;
        return CONN_ERROR_FAILURE;
    }
    const size_t total = static_cast<size_t>(length);
    size_t offset = 0;
    while (offset + sizeof(nlmsghdr) <= total) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(reply + offset);
        if (header->nlmsg_len < sizeof(nlmsghdr) || offset + header->nlmsg_len > total)
            break;
        offset += NLMSG_ALIGN(header->nlmsg_len);
        if (header->nlmsg_type == NLMSG_ERROR) {
            const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
                *error = -failure->error;
            return CONN_ERROR_NOT_FOUND;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The kernel answers with the found socket's own ends; an unconnected
        // UDP socket has no remote port to compare.
        if (diag->id.idiag_sport != htons(sought.Port)
            || (protocol == IPPROTO_TCP && diag->id.idiag_dport != htons(other.Port)))
            continue;
        *uid = diag->idiag_uid;
        return CONN_STATUS_SUCCESS;
    }
    return CONN_ERROR_NOT_FOUND;
}

} // namespace

long ConnPeer_SocketOwner(const boost::asio::ip::tcp::endpoint& socketEnd, const boost::asio::ip::tcp::endpoint& otherEnd,
                          uid_t* uid, int* error)
{
    return socketOwner(IPPROTO_TCP, {socketEnd.address(), socketEnd.port()}, {otherEnd.address(), otherEnd.port()}, uid,
                       error);
}

long ConnPeer_UdpSocketOwner(const boost::asio::ip::udp::endpoint& socketEnd,
                             const boost::asio::ip::udp::endpoint& otherEnd, uid_t* uid, int* error)
{
    return socketOwner(IPPROTO_UDP, {socketEnd.address(), socketEnd.port()}, {otherEnd.address(), otherEnd.port()}, uid,
                       error);
}
