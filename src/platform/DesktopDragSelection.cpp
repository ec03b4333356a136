// The drag selection on two Xlib connections of its own: the watcher
// thread's, which only hears new owners, and the main thread's, which asks
// the owner for its list.
#include "platform/DesktopDragSelection.h"

#include "platform/Log.h"
#include "platform/X11ConnectionLoss.h"

#include <QScopeGuard>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace platform {

namespace {

constexpr char kTag[] = "DesktopDragSelection";
// A list longer than this (in bytes) is not read: no drag of files needs it.
constexpr long kMaxListBytes = 1 << 20;

// A local file address of the list, or none for comments, blank lines and other addresses.
std::optional<QUrl> fileOfLine(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#'))
        return std::nullopt;
    const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

struct DesktopDragSelection::Reader {
    Display* display = nullptr;
    Atom selection = 0;
    Atom uriList = 0;
    Atom property = 0;
    Atom incr = 0;
};

DesktopDragSelection& DesktopDragSelection::sharedInstance()
{
    static DesktopDragSelection shared;
    return shared;
}

DesktopDragSelection::DesktopDragSelection(int readTimeoutMs)
    : m_readTimeoutMs(readTimeoutMs)
    , m_reader(std::make_unique<Reader>())
{
    Reader& r = *m_reader;
    r.display = XOpenDisplay(nullptr);
    if (!r.display) {
        VQ_LOG_INFO(kTag) << "No X display: no desktop drag is read";
        return;
    }
    reportConnectionLoss(r.display, &m_readerLost);
    r.selection = XInternAtom(r.display, "XdndSelection", False);
    r.uriList = XInternAtom(r.display, "text/uri-list", False);
    r.property = XInternAtom(r.display, "VQ_DRAG_SELECTION", False);
    r.incr = XInternAtom(r.display, "INCR", False);
    XFlush(r.display);
    if (pipe(m_wakeFds) != 0) {
        m_wakeFds[0] = m_wakeFds[1] = -1;
        return;
    }
    m_thread = std::thread([this] { watch(); });
}

DesktopDragSelection::~DesktopDragSelection()
{
    m_stop = true;
    if (m_wakeFds[1] >= 0) {
        const char wake = 0;
        [[maybe_unused]] const ssize_t written = write(m_wakeFds[1], &wake, 1);
    }
    if (m_thread.joinable()) {
        // Torn down by the watcher itself (the process ending there): it is
        // past its loop and cannot wait for itself.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    for (int fd : m_wakeFds)
        if (fd >= 0)
            close(fd);
    if (m_reader->display) {
        if (!m_readerLost && serverHungUp(m_reader->display))
            m_readerLost = true;
        if (!m_readerLost) {
            XCloseDisplay(m_reader->display);
        } else {
            closeLostDisplay(m_reader->display);
        }
        forgetConnectionLoss(m_reader->display, &m_readerLost);
    }
}

void DesktopDragSelection::watch()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    // The server's end ends this loop, not the process.
    std::atomic<bool> lost{false};
    reportConnectionLoss(display, &lost);
    int eventBase = 0;
    int errorBase = 0;
    int major = 5;
    int minor = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase) || !XFixesQueryVersion(display, &major, &minor)) {
        VQ_LOG_WARN(kTag) << "No XFixes: no desktop drag is read";
        XCloseDisplay(display);
        forgetConnectionLoss(display, &lost);
        return;
    }
    const Atom selection = XInternAtom(display, "XdndSelection", False);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(display, False);
    m_watching = true;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    // Asked before each read: the server's end is met here rather than
    // inside Xlib.
    const auto pending = [&] {
        if (serverHungUp(display))
            lost = true;
        return !lost && XPending(display) > 0;
    };
    while (!m_stop && !lost) {
        while (pending()) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XFixesSelectionNotify)
                continue;
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None)
                ++m_generation;
            else
                m_ownerGoneAt = m_generation.load();
        }
        if (!lost)
            poll(fds, 2, 500);
    }
    if (lost)
        VQ_LOG_WARN(kTag) << "The X server went away: no desktop drag is read";
    m_watching = false;
    if (!lost && serverHungUp(display))
        lost = true;
    if (!lost)
        XCloseDisplay(display);
    else
        closeLostDisplay(display);
    forgetConnectionLoss(display, &lost);
}

QList<QUrl> DesktopDragSelection::dragItemsURL()
{
    if (!m_reader->display || m_readerLost)
        return {};
    if (serverHungUp(m_reader->display)) {
        m_readerLost = true;
        return {};
    }
    const int generation = m_generation.load();
    if (generation == m_clearedGeneration || generation == m_ownerGoneAt.load())
        return {};
    // One read per drag: the pointer asks on every move.
    if (generation != m_readGeneration) {
        m_readItems = read();
        m_readGeneration = generation;
    }
    return m_readItems;
}

void DesktopDragSelection::clear() { m_clearedGeneration = m_generation.load(); }

QList<QUrl> DesktopDragSelection::read()
{
    Reader& r = *m_reader;
    Display* display = r.display;
    if (XGetSelectionOwner(display, r.selection) == None)
        return {};
    // Each read asks on a window of its own, gone when it ends: the answer
    // of a source that missed its time, from an earlier drag, can never be
    // taken for this one's.
    XEvent event;
    while (XCheckTypedEvent(display, SelectionNotify, &event)) {
    }
    const Window window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                                        CopyFromParent, 0, nullptr);
    const auto destroyed = qScopeGuard([display, window] {
        XDestroyWindow(display, window);
        XFlush(display);
    });
    XConvertSelection(display, r.selection, r.uriList, r.property, window, CurrentTime);
    XFlush(display);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs);
    bool answered = false;
    while (!answered) {
        answered = XCheckTypedWindowEvent(display, window, SelectionNotify, &event)
            && event.xselection.selection == r.selection && event.xselection.target == r.uriList;
        if (answered)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(std::min<long long>(left, 10)));
    }
    if (!answered) {
        VQ_LOG_WARN(kTag) << "the drag's source did not answer in " << m_readTimeoutMs << " ms";
        return {};
    }
    if (event.xselection.property != r.property)
        return {};

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, r.property, 0, kMaxListBytes / 4, True,
                                          AnyPropertyType, &type, &format, &count, &after, &data);
    const std::unique_ptr<unsigned char, int (*)(void*)> held(data, XFree);
    if (status != Success || !data || type == r.incr || format != 8 || after > 0)
        return {};
    QList<QUrl> files;
    const QByteArray list(reinterpret_cast<const char*>(data), int(count));
    for (const QByteArray& line : list.split('\n'))
        if (const std::optional<QUrl> file = fileOfLine(line))
            files << *file;
    return files;
}

} // namespace platform
