// One process-wide I/O error handler in front of the one installed before it:
// a marked connection's loss is recorded and the handler returns, which Xlib
// answers by calling the connection's exit handler (also recording it) and
// returning from the call that failed; any other connection goes on to the
// earlier handler.
#include "platform/X11ConnectionLoss.h"

#include <X11/Xlib.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <map>
#include <mutex>

// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace platform {

namespace {

std::mutex& marksMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<Display*, std::atomic<bool>*>& marks()
{
    static std::map<Display*, std::atomic<bool>*> map;
    return map;
}

XIOErrorHandler g_earlier = nullptr;

std::atomic<bool>* markOf(Display* display)
{
    std::lock_guard lock(marksMutex());
    const auto it = marks().find(display);
    return it == marks().end() ? nullptr : it->second;
}

int onIOError(Display* display)
{
    if (std::atomic<bool>* lost = markOf(display)) {
        lost->store(true);
        return 0;
    }
    return g_earlier ? g_earlier(display) : 0;
}

void onExit(Display*, void* lost) { static_cast<std::atomic<bool>*>(lost)->store(true); }

} // namespace

void reportConnectionLoss(Display* display, std::atomic<bool>* lost)
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_earlier = XSetIOErrorHandler(onIOError); });
    {
        std::lock_guard lock(marksMutex());
        marks()[display] = lost;
    }
    XSetIOErrorExitHandler(display, onExit, lost);
}

void forgetConnectionLoss(Display* display, std::atomic<bool>* lost)
{
    std::lock_guard lock(marksMutex());
    // Only our own mark: the address may already be another connection's.
    const auto it = marks().find(display);
    if (it != marks().end() && it->second == lost)
        marks().erase(it);
}

bool serverHungUp(Display* display)
{
    const int fd = ConnectionNumber(display);
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0)
        return false;
    if (ready.revents & (POLLERR | POLLNVAL))
        return true;
    // Readable: the server's next bytes, or the end of the stream (a peek
    // leaves the bytes to Xlib).
    char next = 0;
    const ssize_t peeked = recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (peeked > 0)
        return false;
    if (peeked == 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

bool closeLostDisplay(Display* display)
{
    // Xlib sets this mark itself when it meets the loss inside a call, and
    // then the display stays as it is: the call's thread may still hold its
    // lock.
    if (display->flags & XlibDisplayIOError)
        return false;
    // Marked as Xlib marks a connection that failed, the close sends nothing
    // (no goodbye requests, no sync) and only frees what the connection holds.
    display->flags = display->flags | XlibDisplayIOError;
    XCloseDisplay(display);
    return true;
}

} // namespace platform
