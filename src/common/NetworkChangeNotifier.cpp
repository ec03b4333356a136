// Address changes come from an rtnetlink socket subscribed to the IPv4 and IPv6
// address groups; an eventfd wakes the watching thread when it is to stop. The
// kernel reports each address on its own, so the messages of one configuration
// change (they follow each other within milliseconds) are counted as one change.
#include "common/NetworkChangeNotifier.h"

#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace {

constexpr const char* kTag = "NetworkChangeNotifier";
// Reported when the system gives no reason of its own for a failed set-up.
constexpr int kUnknownSetupError = 1001;
// A change is complete when no further address message follows within this time...
constexpr int kSettleMs = 100;
// ...or, while messages keep coming, this long after the first.
constexpr std::chrono::milliseconds kLongestSettle{1000};

struct NotifierState {
    std::mutex mutex;
    int wakeFd = -1;          // the running watch's stop signal
    bool stopPending = false; // a remove that came before the watch was set up
    bool post = false;        // touched by the watching thread only
};

NotifierState& state()
{
    static NotifierState s;
    return s;
}

int setupError()
{
    return errno != 0 ? errno : kUnknownSetupError;
}

int openAddressWatch()
{
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        const int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Reads everything queued on the socket; true when an address was added or
// removed. Messages that do not come from the kernel are not counted.
bool drainAddressChanges(int fd)
{
    bool changed = false;
    alignas(nlmsghdr) char buffer[16384];
    for (;;) {
        sockaddr_nl sender{};
        iovec iov{buffer, sizeof(buffer)};
        msghdr msg{};
        msg.msg_name = &sender;
        msg.msg_namelen = sizeof(sender);
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = recvmsg(fd, &msg, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The kernel dropped messages it could not queue: something changed.
            if (errno == ENOBUFS) {
                changed = true;
                continue;
            }
            break; // EAGAIN: drained
        }
        if (sender.nl_pid != 0 || (msg.msg_flags & MSG_TRUNC))
            continue;
        const size_t size = size_t(n);
        for (size_t offset = 0; offset + sizeof(nlmsghdr) <= size;) {
            const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
            if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - offset)
                break;
            if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR)
                changed = true;
            offset += NLMSG_ALIGN(header->nlmsg_len);
        }
    }
    return changed;
}

void configurationChanged()
{
    VQ_LOG_INFO(kTag) << "[" << __func__ << "] Detect IP Configuration changed";
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QString::fromLatin1(kUpdateQRImageNotification));
    NotifierState& s = state();
    if (s.post) {
        center.post(QString::fromLatin1(kNetworkChangedNotification));
        s.post = false;
    } else {
        s.post = true;
    }
}

} // namespace

void CreateNetworkChangeNotifier()
{
    NotifierState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.wakeFd >= 0) {
            VQ_LOG_WARN(kTag) << "The network configuration is already watched.";
            return;
        }
        s.post = false;
    }
    // A remove meant for this watch is used up whichever way the set-up ends.
    auto giveUp = [&s] {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopPending = false;
    };

    errno = 0;
    const int watchFd = openAddressWatch();
    if (watchFd < 0) {
        VQ_LOG_ERROR(kTag) << "Cannot watch the network configuration, error " << setupError();
        giveUp();
        return;
    }
    errno = 0;
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        VQ_LOG_ERROR(kTag) << "Cannot watch the network configuration, error " << setupError();
        close(watchFd);
        giveUp();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stopPending) {
            s.stopPending = false;
            close(wakeFd);
            close(watchFd);
            return;
        }
        s.wakeFd = wakeFd;
    }

    pollfd fds[2] = {{watchFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    bool pending = false;
    std::chrono::steady_clock::time_point firstMessage;
    for (;;) {
        const int timeout = pending ? kSettleMs : -1;
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            VQ_LOG_ERROR(kTag) << "Watching the network configuration failed, error " << errno;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (ready > 0 && fds[0].revents != 0 && drainAddressChanges(watchFd) && !pending) {
            pending = true;
            firstMessage = std::chrono::steady_clock::now();
        }
        const bool settling = std::chrono::steady_clock::now() - firstMessage < kLongestSettle;
        if (pending && (ready == 0 || !settling)) {
            pending = false;
            configurationChanged();
        }
    }

    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.wakeFd = -1;
    }
    close(wakeFd);
    close(watchFd);
}

void RemoveNetworkChangeNotifier()
{
    NotifierState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.wakeFd < 0) {
        s.stopPending = true;
        return;
    }
    const std::uint64_t one = 1;
    if (write(s.wakeFd, &one, sizeof(one)) != sizeof(one))
        VQ_LOG_ERROR(kTag) << "Cannot stop watching the network configuration, error " << errno;
}

void SetPostNotification(bool)
{
}
