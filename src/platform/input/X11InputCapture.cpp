// The X11 capture thread: XInput2 raw events for watching, an active pointer
// grab on a 1x1 input-only window and synchronous passive key grabs for taking
// input to the phone. Every X call of the capture connection runs on that thread.
#include "platform/input/X11InputCapture.h"

#include "platform/XTestInput.h"

#include "platform/KeyMap.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/X11ConnectionLoss.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

namespace platform {

namespace {
constexpr const char* kTag = "KMS";
using Clock = std::chrono::steady_clock;

// A bit past the mask's own length is unset: the byte there is not the mask's.
bool isSet(const unsigned char* mask, int maskLength, int bit)
{
    return mask && bit < maskLength * 8 && XIMaskIsSet(mask, bit);
}
}  // namespace

RawPointerMotion rawPointerMotion(const unsigned char* mask, int maskLength, const double* values)
{
    RawPointerMotion motion;
    if (isSet(mask, maskLength, 0)) {
        motion.dx = *values++;
        motion.hasAxis = true;
    }
    if (isSet(mask, maskLength, 1)) {
        motion.dy = *values++;
        motion.hasAxis = true;
    }
    return motion;
}

struct X11InputCapture::Thread {
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    int wakePipe[2] = {-1, -1};
    Window pinWindow = 0;
    Cursor blankCursor = 0;
    bool keysGrabbed = false;
    bool pointerGrabbed = false;
    bool cursorHidden = false;
    bool captureLost = false;
    unsigned buttons = 0;       // 1 left, 2 right, 4 other
    uint32_t modifiers = 0;     // tracked from raw keys
    std::vector<bool> modifierKeycodes = std::vector<bool>(256, false);
    std::mutex commandMutex;
    std::vector<std::function<void(Thread&)>> commands;
    Clock::time_point oldestUntaken{};  // of the hand-over queue, when not empty
    std::atomic<bool> connectionLost{false};
};

X11InputCapture::X11InputCapture() : X11InputCapture(Options{}) {}

X11InputCapture::X11InputCapture(Options options) : m_options(options) {}

X11InputCapture::~X11InputCapture()
{
    stop();
}

bool X11InputCapture::start(Handlers handlers)
{
    if (m_running.load())
        return true;
    auto t = std::make_unique<Thread>();
    t->display = XOpenDisplay(nullptr);
    if (!t->display) {
        VQ_LOG_ERROR(kTag) << "no X11 display: input capture is off";
        return false;
    }
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(t->display, "XInputExtension", &t->xiOpcode, &event, &error)
        || XIQueryVersion(t->display, &major, &minor) != Success) {
        VQ_LOG_ERROR(kTag) << "the X server has no XInput 2.2: input capture is off";
        XCloseDisplay(t->display);
        return false;
    }
    int fixesEvent = 0, fixesError = 0, fixesMajor = 0, fixesMinor = 0;
    m_displayHidesCursor = XFixesQueryExtension(t->display, &fixesEvent, &fixesError)
                           && XFixesQueryVersion(t->display, &fixesMajor, &fixesMinor) && fixesMajor >= 4;
    if (!m_displayHidesCursor)
        VQ_LOG_WARN(kTag) << "the X server has no XFIXES 4: the cursor is hidden only while the pointer is grabbed";
    if (pipe(t->wakePipe) != 0) {
        XCloseDisplay(t->display);
        return false;
    }
    t->root = DefaultRootWindow(t->display);

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (m_options.rawPointer) {
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
    }
    if (m_options.rawKeys) {
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
    }
    XIEventMask mask{XIAllMasterDevices, sizeof(bits), bits};
    XISelectEvents(t->display, t->root, &mask, 1);

    XModifierKeymap* modmap = XGetModifierMapping(t->display);
    if (modmap) {
        for (int i = 0; i < 8 * modmap->max_keypermod; ++i) {
            const KeyCode code = modmap->modifiermap[i];
            if (code)
                t->modifierKeycodes[code] = true;
        }
        XFreeModifiermap(modmap);
    }

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    t->pinWindow = XCreateWindow(t->display, t->root, 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                 CWOverrideRedirect, &attributes);
    char empty[1] = {0};
    Pixmap pixmap = XCreateBitmapFromData(t->display, t->root, empty, 1, 1);
    XColor black{};
    t->blankCursor = XCreatePixmapCursor(t->display, pixmap, pixmap, &black, &black, 0, 0);
    XFreePixmap(t->display, pixmap);
    XSync(t->display, False);

    m_handlers = std::move(handlers);
    m_alive = std::make_shared<std::atomic<bool>>(true);
    m_thread = std::move(t);
    m_running = true;
    // The server's end ends the capture thread's loop, not the process.
    reportConnectionLoss(m_thread->display, &m_thread->connectionLost);
    m_worker = std::thread([this] { run(); });
    return true;
}

void X11InputCapture::stop()
{
    if (!m_running.exchange(false))
        return;
    const char wake = 1;
    (void)!write(m_thread->wakePipe[1], &wake, 1);
    m_worker.join();
    Thread& t = *m_thread;
    // A server that went away took the grabs and windows with it.
    if (!t.connectionLost && serverHungUp(t.display))
        t.connectionLost = true;
    if (!t.connectionLost) {
        if (t.keysGrabbed)
            XUngrabKey(t.display, AnyKey, AnyModifier, t.root);
        if (t.pointerGrabbed)
            XUngrabPointer(t.display, CurrentTime);
        if (t.cursorHidden)
            XFixesShowCursor(t.display, t.root);
        XDestroyWindow(t.display, t.pinWindow);
        XFreeCursor(t.display, t.blankCursor);
        XSync(t.display, False);
        XCloseDisplay(t.display);
    } else {
        closeLostDisplay(t.display);
    }
    forgetConnectionLoss(t.display, &t.connectionLost);
    close(t.wakePipe[0]);
    close(t.wakePipe[1]);
    m_thread.reset();
    m_alive->store(false);
    m_grabbed = false;
    m_cursorHidden = false;
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_deliveryScheduled = false;
}

void X11InputCapture::post(std::function<void(Thread&)> command)
{
    if (!m_running.load())
        return;
    {
        std::lock_guard lock(m_thread->commandMutex);
        m_thread->commands.push_back(std::move(command));
    }
    const char wake = 1;
    (void)!write(m_thread->wakePipe[1], &wake, 1);
}

namespace {

void grabKeys(Display* d, Window root, const std::vector<bool>& modifierKeycodes)
{
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(d, &minCode, &maxCode);
    // Modifier keys stay free: a modifier held in our grab would turn the
    // shortcut key after it into an ordinary grabbed key that cannot be replayed.
    for (int code = minCode; code <= maxCode; ++code) {
        if (!modifierKeycodes[code])
            XGrabKey(d, code, AnyModifier, root, False, GrabModeAsync, GrabModeSync);
    }
}

uint32_t modifierFlagsOfState(unsigned state)
{
    uint32_t flags = 0;
    if (state & ShiftMask)
        flags |= kModifierShift;
    if (state & ControlMask)
        flags |= kModifierControl;
    if (state & Mod1Mask)
        flags |= kModifierOption;
    if (state & Mod4Mask)
        flags |= kModifierCommand;
    return flags;
}

uint32_t modifierFlagOfKey(uint16_t macKeyCode)
{
    switch (macKeyCode) {
    case 56: case 60: return kModifierShift;
    case 59: case 62: return kModifierControl;
    case 58: case 61: return kModifierOption;
    case 55: case 54: return kModifierCommand;
    default: return 0;
    }
}

}  // namespace

void X11InputCapture::grabForPhone(QPointF location)
{
    m_grabbed = true;
    const bool keys = !m_options.grabKeysAlways;
    post([location, keys](Thread& t) {
        if (t.captureLost)
            return;
        const int x = static_cast<int>(std::floor(location.x()));
        const int y = static_cast<int>(std::floor(location.y()));
        XMoveWindow(t.display, t.pinWindow, x, y);
        XMapRaised(t.display, t.pinWindow);
        XSync(t.display, False);
        // The window may take a moment to become viewable for the confinement.
        int status = GrabNotViewable;
        for (int attempt = 0; attempt < 50 && status != GrabSuccess; ++attempt) {
            status = XGrabPointer(t.display, t.pinWindow, False, 0, GrabModeAsync, GrabModeAsync, t.pinWindow,
                                  t.blankCursor, CurrentTime);
            if (status != GrabSuccess)
                usleep(2000);
        }
        t.pointerGrabbed = status == GrabSuccess;
        if (!t.pointerGrabbed)
            VQ_LOG_ERROR(kTag) << "pointer grab failed, status=" << status;
        if (keys && !t.keysGrabbed) {
            grabKeys(t.display, t.root, t.modifierKeycodes);
            t.keysGrabbed = true;
        }
        XFlush(t.display);
    });
}

void X11InputCapture::releaseToDesktop(QPointF location)
{
    m_grabbed = false;
    const bool keys = !m_options.grabKeysAlways;
    post([location, keys](Thread& t) {
        if (t.pointerGrabbed)
            XUngrabPointer(t.display, CurrentTime);
        t.pointerGrabbed = false;
        if (keys && t.keysGrabbed) {
            XUngrabKey(t.display, AnyKey, AnyModifier, t.root);
            t.keysGrabbed = false;
        }
        XUnmapWindow(t.display, t.pinWindow);
        XWarpPointer(t.display, None, t.root, 0, 0, 0, 0, static_cast<int>(std::floor(location.x())),
                     static_cast<int>(std::floor(location.y())));
        XFlush(t.display);
    });
}

bool X11InputCapture::hideCursor()
{
    if (!m_running.load())
        return false;
    if (!m_displayHidesCursor) {
        // A server answers the requests of an extension it lacks with BadRequest.
        VQ_LOG_WARN(kTag) << "failed to hide cursor, error=" << BadRequest;
        const bool underGrab = m_grabbed.load();
        m_cursorHidden = underGrab;
        return underGrab;
    }
    m_cursorHidden = true;
    post([](Thread& t) {
        if (t.cursorHidden || t.captureLost)
            return;
        XFixesHideCursor(t.display, t.root);
        XFlush(t.display);
        t.cursorHidden = true;
    });
    return true;
}

bool X11InputCapture::showCursor()
{
    if (!m_running.load())
        return false;
    if (!m_displayHidesCursor) {
        VQ_LOG_WARN(kTag) << "failed to show cursor, error=" << BadRequest;
        // Never hidden on the display: the cursor shows again once the grab ends.
        const bool underGrab = m_grabbed.load();
        m_cursorHidden = underGrab;
        return !underGrab;
    }
    m_cursorHidden = false;
    post([](Thread& t) {
        if (!t.cursorHidden)
            return;
        XFixesShowCursor(t.display, t.root);
        XFlush(t.display);
        t.cursorHidden = false;
    });
    return true;
}

QPointF X11InputCapture::cursorLocation() const
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
    XCloseDisplay(d);
    return QPointF(rx, ry);
}

void X11InputCapture::run()
{
    pthread_setname_np(pthread_self(), m_options.threadName);
    Thread& t = *m_thread;
    if (m_options.grabKeysAlways) {
        grabKeys(t.display, t.root, t.modifierKeycodes);
        t.keysGrabbed = true;
        XFlush(t.display);
    }
    pollfd fds[2] = {{ConnectionNumber(t.display), POLLIN, 0}, {t.wakePipe[0], POLLIN, 0}};
    while (m_running.load() && !t.connectionLost) {
        std::vector<std::function<void(Thread&)>> commands;
        {
            std::lock_guard lock(t.commandMutex);
            commands.swap(t.commands);
        }
        for (auto& command : commands)
            command(t);
        if (serverHungUp(t.display))
            t.connectionLost = true;
        while (!t.connectionLost && XPending(t.display)) {
            XEvent event;
            XNextEvent(t.display, &event);
            handleEvent(&event);
            if (serverHungUp(t.display))
                t.connectionLost = true;
        }
        if (t.connectionLost)
            break;
        dropGrabsIfStalled();
        if (poll(fds, 2, 100) > 0 && (fds[1].revents & POLLIN)) {
            char drain[64];
            (void)!read(t.wakePipe[0], drain, sizeof drain);
        }
    }
    if (t.connectionLost)
        VQ_LOG_WARN(kTag) << "the X server went away: input capture has ended";
}

void X11InputCapture::handleEvent(XEventLike* xevent)
{
    Thread& t = *m_thread;
    XEvent& event = *xevent;
    if (event.type == KeyPress || event.type == KeyRelease) {
        // A key of our passive grabs: the desktop gets it back only when it is a shortcut.
        const XKeyEvent& key = event.xkey;
        const auto macKey = macKeyCodeForX11Keycode(key.keycode);
        const uint32_t flags = modifierFlagsOfState(key.state);
        const bool passThrough = m_handlers.isShortCut && m_handlers.isShortCut(macKey.value_or(0xFFFF), flags);
        if (event.type == KeyPress) {
            XAllowEvents(t.display, passThrough ? ReplayKeyboard : AsyncKeyboard, key.time);
            XFlush(t.display);
        }
        // The grabbing client gets no raw events of its own grab: grabbed keys
        // are handed over from here. Keys this process posted itself stay here.
        const bool own = platform::XTestInput::isOwnKeyEvent(key.keycode, event.type == KeyPress);
        if (!passThrough && !t.captureLost && !own) {
            InputRecord record;
            record.type = event.type == KeyPress ? InputRecordType::KeyDown : InputRecordType::KeyUp;
            record.keyCode = macKey.value_or(0xFFFF);
            record.nativeKeyCode = static_cast<uint16_t>(key.keycode);
            record.modifiers = flags;
            handOver(record);
        }
        return;
    }
    if (event.type != GenericEvent || event.xcookie.extension != t.xiOpcode)
        return;
    if (!XGetEventData(t.display, &event.xcookie))
        return;
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    InputRecord record;
    bool deliver = !t.captureLost;
    switch (event.xcookie.evtype) {
    case XI_RawMotion: {
        const RawPointerMotion motion =
            rawPointerMotion(raw->valuators.mask, raw->valuators.mask_len, raw->raw_values);
        record.dx = static_cast<int>(std::lround(motion.dx));
        record.dy = static_cast<int>(std::lround(motion.dy));
        if (t.buttons & 1)
            record.type = InputRecordType::LeftDragged;
        else if (t.buttons & 2)
            record.type = InputRecordType::RightDragged;
        else if (t.buttons & 4)
            record.type = InputRecordType::OtherDragged;
        else
            record.type = InputRecordType::MouseMoved;
        if (record.dx == 0 && record.dy == 0 && !motion.hasAxis)
            deliver = false;  // scroll valuators only: the wheel arrives as buttons 4 and 5
        break;
    }
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
        const bool down = event.xcookie.evtype == XI_RawButtonPress;
        switch (raw->detail) {
        case 1:
            t.buttons = down ? (t.buttons | 1) : (t.buttons & ~1u);
            record.type = down ? InputRecordType::LeftDown : InputRecordType::LeftUp;
            break;
        case 3:
            t.buttons = down ? (t.buttons | 2) : (t.buttons & ~2u);
            record.type = down ? InputRecordType::RightDown : InputRecordType::RightUp;
            break;
        case 4: case 5: case 6: case 7:
            record.type = InputRecordType::ScrollWheel;
            record.scrollDelta = raw->detail == 4 ? 1 : raw->detail == 5 ? -1 : 0;
            deliver = deliver && down;  // one notch per press
            break;
        default:
            t.buttons = down ? (t.buttons | 4) : (t.buttons & ~4u);
            record.type = down ? InputRecordType::OtherDown : InputRecordType::OtherUp;
            break;
        }
        break;
    }
    case XI_RawKeyPress:
    case XI_RawKeyRelease: {
        const bool down = event.xcookie.evtype == XI_RawKeyPress;
        const auto macKey = macKeyCodeForX11Keycode(raw->detail);
        if (const uint32_t flag = macKey ? modifierFlagOfKey(*macKey) : 0)
            t.modifiers = down ? (t.modifiers | flag) : (t.modifiers & ~flag);
        record.type = down ? InputRecordType::KeyDown : InputRecordType::KeyUp;
        record.keyCode = macKey.value_or(0xFFFF);
        record.nativeKeyCode = static_cast<uint16_t>(raw->detail);
        record.modifiers = t.modifiers;
        if (t.keysGrabbed || (macKey && m_handlers.isShortCut && m_handlers.isShortCut(*macKey, t.modifiers)))
            deliver = false;
        else if (platform::XTestInput::isOwnKeyEvent(raw->detail, down))
            deliver = false; // posted by this process (the end of a desktop drag)
        break;
    }
    default:
        deliver = false;
    }
    XFreeEventData(t.display, &event.xcookie);
    if (!deliver)
        return;
    if (!record.isKey()) {
        Window rootReturn = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(t.display, t.root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask);
        record.location = QPointF(rx, ry);
    }
    handOver(record);
}

void X11InputCapture::handOver(const InputRecord& record)
{
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_records.empty())
            m_thread->oldestUntaken = Clock::now();
        m_records.push_back(record);
        schedule = !m_deliveryScheduled;
        m_deliveryScheduled = true;
    }
    if (schedule) {
        std::weak_ptr<std::atomic<bool>> alive = m_alive;
        RunLoop::performOnMain([this, alive] {
            if (auto a = alive.lock(); a && a->load())
                deliver();
        });
    }
}

void X11InputCapture::deliver()
{
    // A handler may stop this capture, and its owner may destroy it, before
    // the batch is through: the loop keeps copies of what it needs and ends
    // once the capture has stopped, touching nothing of it after a handler.
    const std::shared_ptr<std::atomic<bool>> alive = m_alive;
    const std::function<void(const InputRecord&)> onRecord = m_handlers.onRecord;
    std::deque<InputRecord> records;
    {
        std::lock_guard lock(m_mutex);
        records.swap(m_records);
        m_deliveryScheduled = false;
    }
    if (!onRecord)
        return;
    for (const InputRecord& record : records) {
        if (!alive->load())
            return;
        onRecord(record);
    }
}

void X11InputCapture::dropGrabsIfStalled()
{
    Thread& t = *m_thread;
    if (t.captureLost || !(t.pointerGrabbed || (t.keysGrabbed && !m_options.grabKeysAlways)))
        return;
    {
        std::lock_guard lock(m_mutex);
        if (m_records.empty() || Clock::now() - t.oldestUntaken < m_handOverTimeout)
            return;
    }
    // The main thread is not taking input: give the desktop its pointer and
    // keys back rather than leave the user without either.
    VQ_LOG_ERROR(kTag) << "main thread took no input for " << m_handOverTimeout.count()
                       << " ms: grabs dropped, capture off";
    t.captureLost = true;
    if (t.pointerGrabbed)
        XUngrabPointer(t.display, CurrentTime);
    t.pointerGrabbed = false;
    if (t.keysGrabbed)
        XUngrabKey(t.display, AnyKey, AnyModifier, t.root);
    t.keysGrabbed = false;
    XUnmapWindow(t.display, t.pinWindow);
    if (t.cursorHidden)
        XFixesShowCursor(t.display, t.root);
    t.cursorHidden = false;
    XFlush(t.display);
    m_grabbed = false;
    m_cursorHidden = false;
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
    }
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    RunLoop::performOnMain([this, alive] {
        if (auto a = alive.lock(); a && a->load() && m_handlers.onCaptureLost)
            m_handlers.onCaptureLost();
    });
}

std::unique_ptr<InputCapture> makeInputCapture()
{
    return std::make_unique<X11InputCapture>();
}

}  // namespace platform
