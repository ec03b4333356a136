// The drop target's side of XDND with direct save: status answers, the
// drop, the written-back URI and the conversion that asks the source to save.
#include "XdsDropTarget.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <cctype>
#include <cstring>

namespace vqtest {
namespace {

// Plays the receiving window of a drag in which the source saves the file itself. start() creates
// the window and hands the X connection to a thread in run(), which answers the source's messages.
// On a drop it writes a URI back to the source's window, asks the source to convert the selection
// and reports success or refusal from the reply. The strings that the getters return are shared
// under m_mutex, while the progress flags are atomics. setAnswerOverride() belongs before start(),
// and stop() joins the thread before it closes the connection.
Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// Reads at most 16384 units of 32 bits, that is 64 KiB, and leaves the property in place. A
// missing property, or one whose items are not 8 bits wide, gives an empty string.
std::string readProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, property, 0, 16384, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 8)
        value.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return value;
}

// Keeps the slash, as a whole path is passed in. Other bytes outside the kept set become % and two
// hex digits: a space, 0x20, takes hex[2] and hex[0], so "a b" gives "a%20b". The unsigned char
// keeps bytes above 127 from turning into negative indexes.
std::string percentEncoded(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

XdsDropTarget::XdsDropTarget(std::string folder, int x, int y, int width, int height, Mode mode)
    : m_folder(std::move(folder))
    , m_x(x)
    , m_y(y)
    , m_width(width)
    , m_height(height)
    , m_mode(mode)
{
}

XdsDropTarget::~XdsDropTarget()
{
    stop();
}

void XdsDropTarget::setAnswerOverride(std::string uri)
{
    m_answerOverride = std::move(uri);
}

bool XdsDropTarget::start(std::string* error)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        if (error)
            *error = "no X display";
        return false;
    }
    m_display = display;
    XSetWindowAttributes attributes{};
    // Window managers leave an override-redirect window alone, so it stays where centerX() and
    // centerY() say it is.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.event_mask = PropertyChangeMask;
    Window window = XCreateWindow(display, DefaultRootWindow(display), m_x, m_y, unsigned(m_width),
                                  unsigned(m_height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    const unsigned long version = 5;
    XChangeProperty(display, window, atom(display, "XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    XMapRaised(display, window);
    // Waits until the server has handled the requests, so the window exists before the test moves
    // the pointer to it.
    XSync(display, False);
    // Set before the thread starts, because run() reads it without a lock.
    m_window = window;
    m_running = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

// Can be called again or without start(). The join comes first because run() uses the connection
// until it ends, which an idle loop does within about one 50 ms poll.
void XdsDropTarget::stop()
{
    if (m_thread.joinable()) {
        m_running = false;
        m_thread.join();
    }
    if (m_display) {
        auto* display = static_cast<Display*>(m_display);
        if (m_window)
            XDestroyWindow(display, Window(m_window));
        XCloseDisplay(display);
        m_display = nullptr;
        m_window = 0;
    }
}

std::string XdsDropTarget::proposedName() const
{
    std::lock_guard lock(m_mutex);
    return m_proposedName;
}

std::string XdsDropTarget::writtenUri() const
{
    std::lock_guard lock(m_mutex);
    return m_writtenUri;
}

std::string XdsDropTarget::sourceAnswer() const
{
    std::lock_guard lock(m_mutex);
    return m_sourceAnswer;
}

void XdsDropTarget::run()
{
    auto* display = static_cast<Display*>(m_display);
    const Window self = Window(m_window);
    const Atom enter = atom(display, "XdndEnter"), position = atom(display, "XdndPosition"),
               status = atom(display, "XdndStatus"), drop = atom(display, "XdndDrop"),
               finished = atom(display, "XdndFinished"), leave = atom(display, "XdndLeave"),
               selection = atom(display, "XdndSelection"), directSave = atom(display, "XdndDirectSave0"),
               textPlain = atom(display, "text/plain"), actionCopy = atom(display, "XdndActionCopy"),
               typeList = atom(display, "XdndTypeList");
    Window source = None;
    bool offersDirectSave = false;
    bool waitingConversion = false;

    // Sends the source a message with our own window in l[0], as XDND answers require.
    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.display = display;
        event.xclient.window = source;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(self);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(display, source, False, NoEventMask, &event);
        XFlush(display);
    };
    // The flag stays set for later drops. After a conversion the source's answer is stored before
    // this runs, so a test that sees finishedSent() can read sourceAnswer().
    auto finish = [&](bool accepted) {
        send(finished, accepted ? 1 : 0, accepted ? long(actionCopy) : 0, 0, 0);
        m_finishedSent = true;
    };

    while (m_running) {
        // XPending() also counts events Xlib has already queued, which poll() on the socket would
        // miss. The 50 ms limit lets the loop notice that m_running went false.
        if (XPending(display) == 0) {
            pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
            poll(&descriptor, 1, 50);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionNotify && waitingConversion) {
            waitingConversion = false;
            std::string answer;
            // A property of None means the source refused the conversion; the answer then stays
            // empty and the drop is finished as not accepted, as it is for "E".
            if (event.xselection.property != None)
                answer = readProperty(display, self, event.xselection.property);
            {
                std::lock_guard lock(m_mutex);
                m_sourceAnswer = answer;
            }
            finish(answer == "S");
            continue;
        }
        if (event.type != ClientMessage)
            continue;
        const XClientMessageEvent& message = event.xclient;
        if (message.message_type == enter) {
            source = Window(message.data.l[0]);
            offersDirectSave = false;
            // Bit 0 says that the source offers more than three types: the full list is then in a
            // property on its window, otherwise l[2] to l[4] hold the types.
            if (message.data.l[1] & 1) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, remaining = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, source, typeList, 0, 256, False, XA_ATOM, &type, &format, &count,
                                       &remaining, &data)
                        == Success
                    && data) {
                    // Xlib returns 32-bit items as an array of unsigned long, even where long has
                    // 64 bits.
                    for (unsigned long i = 0; i < count; ++i)
                        offersDirectSave |= reinterpret_cast<unsigned long*>(data)[i] == directSave;
                }
                if (data)
                    XFree(data);
            } else {
                for (int i = 2; i < 5; ++i)
                    offersDirectSave |= Atom(message.data.l[i]) == directSave;
            }
            if (offersDirectSave)
                m_sawDirectSave = true;
        } else if (message.message_type == position && Window(message.data.l[0]) == source) {
            // PlainOnly accepts the drag here, yet its drop is refused further down.
            const bool accept = m_mode == Mode::PlainOnly || offersDirectSave;
            send(status, accept ? 1 : 0, 0, 0, accept ? long(actionCopy) : 0);
        } else if (message.message_type == leave) {
            source = None;
        } else if (message.message_type == drop && Window(message.data.l[0]) == source) {
            // Counted before the name is read, so drops() can run ahead of proposedName() and
            // writtenUri().
            ++m_drops;
            if (m_mode == Mode::PlainOnly || !offersDirectSave) {
                finish(false);
                continue;
            }
            const std::string name = readProperty(display, source, directSave);
            const std::string uri =
                m_answerOverride.empty() ? "file://localhost" + percentEncoded(m_folder + "/" + name) : m_answerOverride;
            {
                std::lock_guard lock(m_mutex);
                m_proposedName = name;
                m_writtenUri = uri;
            }
            // The URI must be on the source's window before the conversion is requested, because
            // the source reads there where to save.
            XChangeProperty(display, source, directSave, textPlain, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri.data()), int(uri.size()));
            XConvertSelection(display, selection, directSave, directSave, self, Time(message.data.l[2]));
            XFlush(display);
            waitingConversion = true;
        }
    }
}

} // namespace vqtest
