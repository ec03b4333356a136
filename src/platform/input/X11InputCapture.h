// Input capture on X11: a capture thread with its own Xlib connection reads
// XInput2 raw events on the root window and hands one record per event to the
// main thread; pointer and key grabs take input away from the desktop on demand.
#pragma once

#include "platform/input/InputCapture.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

union _XEvent;

namespace platform {

using XEventLike = ::_XEvent;

// The pointer's part of a raw motion event: valuators 0 and 1 where the event's
// mask, of maskLength bytes, has them; values holds the set valuators in order.
struct RawPointerMotion {
    double dx = 0;
    double dy = 0;
    bool hasAxis = false; // either valuator present
};
RawPointerMotion rawPointerMotion(const unsigned char* mask, int maskLength, const double* values);

class X11InputCapture : public InputCapture {
public:
    // What the capture thread listens to and takes.
    struct Options {
        bool rawPointer = true;      // raw motion, buttons and wheel
        bool rawKeys = true;         // raw key presses and releases of every keyboard
        // Keys grabbed for the whole run (not only on the phone); grabbed keys
        // are handed over from their grab, not from the raw stream.
        bool grabKeysAlways = false;
        const char* threadName = "KMSEventTap";
    };

    X11InputCapture();
    explicit X11InputCapture(Options options);
    ~X11InputCapture() override;

    bool start(Handlers handlers) override;
    void stop() override;
    bool isRunning() const override { return m_running.load(); }

    void grabForPhone(QPointF location) override;
    void releaseToDesktop(QPointF location) override;
    bool isGrabbed() const override { return m_grabbed.load(); }

    bool hideCursor() override;
    bool showCursor() override;
    bool isCursorVisible() const override { return !m_cursorHidden.load(); }
    QPointF cursorLocation() const override;

    // Grabs are dropped when the main thread leaves records untaken this long.
    void setHandOverTimeout(std::chrono::milliseconds timeout) { m_handOverTimeout = timeout; }

private:
    struct Thread;

    void run();
    void handleEvent(XEventLike* event);
    void handOver(const InputRecord& record);
    void dropGrabsIfStalled();
    void post(std::function<void(Thread&)> command);
    void deliver();

    Options m_options;
    Handlers m_handlers;
    std::unique_ptr<Thread> m_thread;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_grabbed{false};
    std::atomic<bool> m_cursorHidden{false};
    // XFIXES 4 hides the cursor on the whole display; without it only the
    // blank cursor of the pointer grab keeps it out of sight.
    bool m_displayHidesCursor = false;
    std::chrono::milliseconds m_handOverTimeout{2000};

    std::mutex m_mutex;  // guards the hand-over below
    std::deque<InputRecord> m_records;
    bool m_deliveryScheduled = false;
    std::shared_ptr<std::atomic<bool>> m_alive;
};

}  // namespace platform
