// The drag source of promised files on its own Xlib connection, driven from
// the main thread's event loop through a socket notifier: pointer grab,
// XDND messages to the window under the pointer, and the direct-save
// exchange on the drag selection.
#include "platform/PromisedFileDrag.h"

#include "platform/Log.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace platform {
namespace {

constexpr long kXdndVersion = 5;
// A target that took the drop but never says it is finished.
constexpr int kFinishTimeoutMs = 10000;

struct Atoms {
    Atom aware, enter, position, status, leave, drop, finished, selection, actionCopy, directSave, textPlain, targets;
    explicit Atoms(Display* display)
    {
        const char* names[] = {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                               "XdndFinished", "XdndSelection", "XdndActionCopy", "XdndDirectSave0", "text/plain",
                               "TARGETS"};
        Atom values[12];
        XInternAtoms(display, const_cast<char**>(names), 12, False, values);
        aware = values[0];
        enter = values[1];
        position = values[2];
        status = values[3];
        leave = values[4];
        drop = values[5];
        finished = values[6];
        selection = values[7];
        actionCopy = values[8];
        directSave = values[9];
        textPlain = values[10];
        targets = values[11];
    }
};

// The XDND version a window announces, 0 when it takes no drops.
long awareVersion(Display* display, Window window, Atom aware)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long version = 0;
    if (XGetWindowProperty(display, window, aware, 0, 1, False, XA_ATOM, &type, &format, &count, &remaining, &data)
            == Success
        && data && format == 32 && count == 1)
        version = long(reinterpret_cast<unsigned long*>(data)[0]);
    if (data)
        XFree(data);
    return version;
}

QByteArray readProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QByteArray value;
    // A path is short; a target that writes more than 64 KiB is not believed.
    if (XGetWindowProperty(display, window, property, 0, 16384, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 8 && remaining == 0)
        value = QByteArray(reinterpret_cast<const char*>(data), int(count));
    if (data)
        XFree(data);
    return value;
}

// A cursor of the picture with its hot spot (the drag's picture travels as
// the grab's cursor, so no window of ours ever lies between the pointer and
// the drop target); None without the render extension.
Cursor pictureCursor(Display* display, Window root, const QImage& picture, QPoint hotSpot)
{
    int eventBase = 0, errorBase = 0;
    if (picture.isNull() || !XRenderQueryExtension(display, &eventBase, &errorBase))
        return None;
    XRenderPictFormat* format = XRenderFindStandardFormat(display, PictStandardARGB32);
    if (!format)
        return None;
    // A hot spot beside the picture (the picture offset from the pointer)
    // grows the cursor with transparent pixels up to it.
    const QRect canvas = QRect(QPoint(0, 0), picture.size()).united(QRect(hotSpot, QSize(1, 1)));
    // Beyond this a server would not show it as a cursor anyway.
    constexpr int kLargestCursor = 512;
    if (canvas.width() > kLargestCursor || canvas.height() > kLargestCursor)
        return None;
    QImage pixels = picture;
    pixels.setDevicePixelRatio(1);
    QImage argb(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    argb.fill(Qt::transparent);
    QPainter(&argb).drawImage(-canvas.topLeft(), pixels);
    hotSpot -= canvas.topLeft();
    const int width = argb.width();
    const int height = argb.height();
    XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 32, ZPixmap, 0,
                                 reinterpret_cast<char*>(argb.bits()), unsigned(width), unsigned(height), 32,
                                 int(argb.bytesPerLine()));
    if (!image)
        return None;
    // The pixels are 32-bit words in this machine's order; Xlib swaps them if the server differs.
    image->byte_order = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst;
    const Pixmap pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height), 32);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    image->data = nullptr; // argb's own
    XDestroyImage(image);
    const Picture source = XRenderCreatePicture(display, pixmap, format, 0, nullptr);
    const Cursor cursor = XRenderCreateCursor(display, source, unsigned(hotSpot.x()), unsigned(hotSpot.y()));
    XRenderFreePicture(display, source);
    XFreePixmap(display, pixmap);
    return cursor;
}

} // namespace

// The folder a target's answer names: a local file URL of the item whose
// folder exists. Anything else names no destination.
static QString folderOfDirectSaveAnswer(const QByteArray& answer)
{
    QUrl url(QString::fromUtf8(answer.trimmed()), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return {};
    const QString host = url.host();
    if (!host.isEmpty() && host != QLatin1String("localhost")
        && host.compare(QHostInfo::localHostName(), Qt::CaseInsensitive) != 0)
        return {};
    url.setHost(QString());
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        return {};
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        return {};
    return folder.absoluteFilePath();
}

struct PromisedFileDrag::Session {
    Display* display = nullptr;
    std::unique_ptr<Atoms> atoms;
    Window root = None;
    Window source = None;
    Cursor cursor = None;
    std::unique_ptr<QSocketNotifier> notifier;
    QTimer finishTimer;

    Window target = None;
    long targetVersion = 0;
    bool statusPending = false;
    bool accepted = false;
    bool havePendingPosition = false;
    int pendingX = 0, pendingY = 0;
    Time lastTime = CurrentTime;
    bool releasePending = false;
    bool dropSent = false;
    bool destinationReported = false;

    ~Session()
    {
        notifier.reset();
        if (display) {
            if (source != None)
                XDestroyWindow(display, source);
            if (cursor != None)
                XFreeCursor(display, cursor);
            XCloseDisplay(display);
        }
    }

    void sendMessage(Window to, Atom type, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = to;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, to, False, NoEventMask, &event);
    }

    // The innermost window under the point that takes drops, or None.
    Window awareWindowAt(int x, int y, long* version)
    {
        Window from = root;
        Window child = None;
        int localX = 0, localY = 0;
        while (XTranslateCoordinates(display, root, from, x, y, &localX, &localY, &child) && child != None) {
            if (child != source) {
                const long found = awareVersion(display, child, atoms->aware);
                if (found > 0) {
                    *version = found;
                    return child;
                }
            }
            from = child;
        }
        return None;
    }

    void sendPosition(int x, int y)
    {
        sendMessage(target, atoms->position, 0, (long(x) << 16) | (long(y) & 0xFFFF), long(lastTime),
                    long(atoms->actionCopy));
        statusPending = true;
        havePendingPosition = false;
    }

    void pointerAt(int x, int y)
    {
        long version = 0;
        const Window under = awareWindowAt(x, y, &version);
        if (under != target) {
            if (target != None)
                sendMessage(target, atoms->leave, 0, 0, 0, 0);
            target = under;
            targetVersion = std::min(version, kXdndVersion);
            statusPending = false;
            accepted = false;
            if (target != None)
                sendMessage(target, atoms->enter, targetVersion << 24, long(atoms->directSave), 0, 0);
        }
        if (target == None)
            return;
        if (statusPending) {
            havePendingPosition = true;
            pendingX = x;
            pendingY = y;
        } else {
            sendPosition(x, y);
        }
    }
};

PromisedFileDrag::PromisedFileDrag(QObject* parent)
    : QObject(parent)
{
}

PromisedFileDrag::~PromisedFileDrag() = default;

void PromisedFileDrag::setProposedName(const QString& name)
{
    m_proposedName = name;
}

QString PromisedFileDrag::proposedName() const
{
    return m_proposedName;
}

void PromisedFileDrag::setDragImage(const QImage& image, const QPoint& hotSpot)
{
    m_dragImage = image;
    m_hotSpot = hotSpot;
}

bool PromisedFileDrag::isActive() const
{
    return m_session != nullptr;
}

bool PromisedFileDrag::start()
{
    if (m_session)
        return false;
    auto session = std::make_unique<Session>();
    session->display = XOpenDisplay(nullptr);
    if (!session->display) {
        VQ_LOG_INFO("PromisedFileDrag") << "No X display: the drag does not start";
        return false;
    }
    Display* display = session->display;
    session->atoms = std::make_unique<Atoms>(display);
    session->root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    session->source = XCreateWindow(display, session->root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                    CWOverrideRedirect, &attributes);
    const QByteArray name = m_proposedName.toUtf8();
    XChangeProperty(display, session->source, session->atoms->directSave, session->atoms->textPlain, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name.constData()), int(name.size()));
    XSetSelectionOwner(display, session->atoms->selection, session->source, CurrentTime);

    // The press that began the drag gave its window an implicit grab on the
    // toolkit's own connection; the drag takes the pointer over from it.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* toolkit = x11->display()) {
            XUngrabPointer(toolkit, CurrentTime);
            XFlush(toolkit);
        }
    }
    session->cursor = pictureCursor(display, session->root, m_dragImage, m_hotSpot);
    int grabbed = GrabNotViewable;
    for (int attempt = 0; attempt < 50; ++attempt) {
        grabbed = XGrabPointer(display, session->root, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                               GrabModeAsync, None, session->cursor, CurrentTime);
        if (grabbed == GrabSuccess)
            break;
        // Another client's grab is being released; it takes a round trip or two.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (grabbed != GrabSuccess) {
        VQ_LOG_WARN("PromisedFileDrag") << "The pointer cannot be grabbed (" << grabbed << "): the drag does not start";
        return false;
    }
    XGrabKeyboard(display, session->root, False, GrabModeAsync, GrabModeAsync, CurrentTime);

    session->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(session->notifier.get(), &QSocketNotifier::activated, this, &PromisedFileDrag::processEvents);
    session->finishTimer.setSingleShot(true);
    connect(&session->finishTimer, &QTimer::timeout, this, [this] { end(true); });

    Window rootReturn = None, childReturn = None;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, session->root, &rootReturn, &childReturn, &rootX, &rootY, &winX, &winY, &mask);
    m_session = std::move(session);
    m_session->pointerAt(rootX, rootY);
    XFlush(display);
    VQ_LOG_INFO("PromisedFileDrag") << "drag started at " << rootX << "," << rootY;
    // Events may already sit in Xlib's queue, where the notifier does not see them.
    QTimer::singleShot(0, this, &PromisedFileDrag::processEvents);
    return true;
}

void PromisedFileDrag::cancel()
{
    if (!m_session)
        return;
    if (m_session->target != None && !m_session->dropSent)
        m_session->sendMessage(m_session->target, m_session->atoms->leave, 0, 0, 0, 0);
    end(false);
}

void PromisedFileDrag::processEvents()
{
    while (m_session && XPending(m_session->display) > 0) {
        Session& s = *m_session;
        QString chosen;
        XEvent event;
        XNextEvent(s.display, &event);
        switch (event.type) {
        case MotionNotify:
            if (!s.dropSent) {
                s.lastTime = event.xmotion.time;
                s.pointerAt(event.xmotion.x_root, event.xmotion.y_root);
            }
            break;
        case ButtonRelease:
            if (event.xbutton.button != Button1 || s.dropSent)
                break;
            s.lastTime = event.xbutton.time;
            s.releasePending = true;
            break;
        case KeyPress:
            if (XLookupKeysym(&event.xkey, 0) == XK_Escape && !s.dropSent) {
                cancel();
                return;
            }
            break;
        case ClientMessage:
            if (Window(event.xclient.data.l[0]) != s.target)
                break;
            if (event.xclient.message_type == s.atoms->status) {
                s.statusPending = false;
                s.accepted = (event.xclient.data.l[1] & 1) != 0;
                if (s.havePendingPosition && !s.releasePending)
                    s.sendPosition(s.pendingX, s.pendingY);
            } else if (event.xclient.message_type == s.atoms->finished && s.dropSent) {
                end(true);
                return;
            }
            break;
        case SelectionRequest: {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = s.display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            const Atom property = request.property != None ? request.property : request.target;
            if (request.selection == s.atoms->selection && request.target == s.atoms->directSave) {
                const QString folder = folderOfDirectSaveAnswer(readProperty(s.display, s.source, s.atoms->directSave));
                const char* answer = folder.isEmpty() ? "E" : "S";
                XChangeProperty(s.display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(answer), 1);
                reply.xselection.property = property;
                if (!folder.isEmpty() && !s.destinationReported) {
                    s.destinationReported = true;
                    chosen = folder;
                } else if (folder.isEmpty()) {
                    VQ_LOG_WARN("PromisedFileDrag") << "the drop target named no usable folder";
                }
            } else if (request.selection == s.atoms->selection && request.target == s.atoms->targets) {
                const Atom offered[] = {s.atoms->targets, s.atoms->directSave};
                XChangeProperty(s.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
                reply.xselection.property = property;
            }
            XSendEvent(s.display, request.requestor, False, NoEventMask, &reply);
            XFlush(s.display);
            if (!chosen.isEmpty()) {
                VQ_LOG_INFO("PromisedFileDrag") << "destination chosen by the drop target";
                emit destinationChosen(chosen);
            }
            break;
        }
        default:
            break;
        }
        if (!m_session)
            return;
        // The release is decided once the target has answered the last position.
        if (s.releasePending && !s.statusPending && !s.dropSent) {
            s.releasePending = false;
            if (s.target != None && s.accepted) {
                s.sendMessage(s.target, s.atoms->drop, 0, long(s.lastTime), 0, 0);
                s.dropSent = true;
                XUngrabKeyboard(s.display, CurrentTime);
                XUngrabPointer(s.display, CurrentTime);
                s.finishTimer.start(kFinishTimeoutMs);
            } else {
                if (s.target != None)
                    s.sendMessage(s.target, s.atoms->leave, 0, 0, 0, 0);
                end(false);
                return;
            }
        }
        XFlush(s.display);
    }
}

void PromisedFileDrag::end(bool dropped)
{
    if (!m_session)
        return;
    std::unique_ptr<Session> session = std::move(m_session);
    session->finishTimer.stop();
    session->notifier->setEnabled(false);
    XUngrabKeyboard(session->display, CurrentTime);
    XUngrabPointer(session->display, CurrentTime);
    XSetSelectionOwner(session->display, session->atoms->selection, None, CurrentTime);
    XFlush(session->display);
    VQ_LOG_INFO("PromisedFileDrag") << (dropped ? "drag dropped" : "drag ended without a drop");
    session.reset();
    emit finished(dropped);
}

} // namespace platform
