// The owner of a local client's socket, with the daemon's trace.
#include "modules/conn_daemon/connsvc_peer.h"

#include "modules/peer/conn_peer.h"
#include "modules/protocol/conn_status.h"
#include "modules/trace/qxtrace.h"

#include <unistd.h>

namespace {

// The verdict on a looked-up owner, traced when it refuses.
bool ownUsers(long status, uid_t uid, const char* who)
{
    // The status is tested before the uid because the callers start uid at 0, which is root's id:
    // after a failed lookup a daemon running as root would otherwise match it.
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "%s owner unknown, refused. status : %ld", who, status);
        return false;
    }
    // Compares with the effective user id, so a daemon with effective uid 1000 accepts a socket
    // owned by 1000 and refuses one owned by 0 as well as one owned by 1001.
    if (uid != ::geteuid()) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "%s of another user refused. uid : %u", who,
                        static_cast<unsigned>(uid));
        return false;
    }
    return true;
}

void traceLookup(long status, int error)
{
    // Two statuses get a line with the detail in error; other failures are left to the general
    // refusal line in ownUsers.
    if (status == CONN_ERROR_FAILURE)
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_ERROR, "sock_diag query failed. errno : %d", error);
    else if (status == CONN_ERROR_NOT_FOUND)
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "sock_diag lookup failed. error : %d", error);
}

} // namespace

bool Connsvc_Service_IsOwnUsersClient(const boost::asio::ip::tcp::endpoint& peer,
                                      const boost::asio::ip::tcp::endpoint& local, const char* who)
{
    uid_t uid = 0;
    // The lookup traces its own failure, so a refused client can leave two lines: the kernel's
    // reason and the verdict with its name.
    const long status = Connsvc_Service_PeerUid(peer, local, &uid);
    return ownUsers(status, uid, who);
}

bool Connsvc_Service_IsOwnUsersUdpSocket(const boost::asio::ip::udp::endpoint& socket,
                                         const boost::asio::ip::udp::endpoint& ours, const char* who)
{
    uid_t uid = 0;
    int error = 0;
    // Goes to the UDP lookup directly and so has to trace the result itself, where the TCP check
    // leaves that to Connsvc_Service_PeerUid.
    const long status = ConnPeer_UdpSocketOwner(socket, ours, &uid, &error);
    traceLookup(status, error);
    return ownUsers(status, uid, who);
}

long Connsvc_Service_PeerUid(const boost::asio::ip::tcp::endpoint& peer, const boost::asio::ip::tcp::endpoint& local,
                             uid_t* uid)
{
    int error = 0;
    const long status = ConnPeer_SocketOwner(peer, local, uid, &error);
    traceLookup(status, error);
    return status;
}
