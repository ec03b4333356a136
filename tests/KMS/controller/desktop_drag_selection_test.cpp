// The desktop's drag selection on a private X server, read as the sharing
// path reads it: a drag source of the test's own (a thread on its own Xlib
// connection that takes the selection and answers for its list) stands in for
// a file manager's drag.
#include "platform/DesktopDragSelection.h"

#include "QtTestUtil.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes XdndSelection as a drag source does at each drag's start and answers
// "text/uri-list" with its list; a silent one never answers, a slow one
// answers each request only after `delayMs`.
class FakeDragSource {
public:
    explicit FakeDragSource(QByteArray list, bool answers = true, int delayMs = 0)
        : m_list(std::move(list))
        , m_answers(answers)
        , m_delayMs(delayMs)
    {
        m_thread = std::thread([this] { run(); });
        vqtest::spinUntil([this] { return m_ready.load(); }, 5000);
    }
    ~FakeDragSource()
    {
        m_stop = true;
        m_thread.join();
    }
    // A new drag: the selection is taken again.
    void beginDrag() { request(Take); }
    // The source lets the selection go.
    void giveUp() { request(Release); }
    int answered() const { return m_answered.load(); }

private:
    enum Request { Idle, Take, Release };

    void request(Request r)
    {
        m_request = r;
        vqtest::spinUntil([this] { return m_request.load() == Idle; }, 5000);
    }

    void run()
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        const Atom selection = XInternAtom(display, "XdndSelection", False);
        const Atom uriList = XInternAtom(display, "text/uri-list", False);
        m_ready = true;
        while (!m_stop) {
            const Request r = m_request.load();
            if (r != Idle) {
                XSetSelectionOwner(display, selection, r == Take ? window : 0, CurrentTime);
                XSync(display, False);
                m_request = Idle;
            }
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != SelectionRequest || !m_answers)
                    continue;
                const XSelectionRequestEvent& asked = event.xselectionrequest;
                if (m_delayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_delayMs));
                XSelectionEvent notify{};
                notify.type = SelectionNotify;
                notify.display = display;
                notify.requestor = asked.requestor;
                notify.selection = asked.selection;
                notify.target = asked.target;
                notify.time = asked.time;
                notify.property = 0;
                if (asked.target == uriList) {
                    XChangeProperty(display, asked.requestor, asked.property, uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(m_list.constData()), int(m_list.size()));
                    notify.property = asked.property;
                }
                // Counted before the answer leaves: the reader may return and be checked at once.
                ++m_answered;
                XSendEvent(display, asked.requestor, False, 0, reinterpret_cast<XEvent*>(&notify));
                XFlush(display);
            }
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
        }
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    QByteArray m_list;
    bool m_answers;
    int m_delayMs;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    std::atomic<Request> m_request{Idle};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

} // namespace

TEST(DesktopDragSelection, OffersTheLocalFilesOfADragBegunSinceTheLastClear)
{
    platform::DesktopDragSelection selection(1000);
    ASSERT_TRUE(vqtest::spinUntil([&] { return selection.isWatching(); }, 5000));
    EXPECT_TRUE(selection.dragItemsURL().isEmpty()) << "no drag yet";

    FakeDragSource source("file:///tmp/a%20b.txt\r\n# a comment\r\nhttps://example.org/page\r\nfile:///tmp/c.txt\r\n");
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                            QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))};
    source.beginDrag();
    ASSERT_TRUE(vqtest::spinUntil([&] { return selection.generation() == 1; }, 5000));
    EXPECT_EQ(selection.dragItemsURL(), files);
    EXPECT_EQ(selection.dragItemsURL(), files);
    EXPECT_EQ(source.answered(), 1) << "the source is asked once per drag";

    selection.clear();
    EXPECT_TRUE(selection.dragItemsURL().isEmpty()) << "the same drag after clearing";

    source.beginDrag();
    ASSERT_TRUE(vqtest::spinUntil([&] { return selection.generation() == 2; }, 5000));
    EXPECT_EQ(selection.dragItemsURL(), files) << "the source's next drag";

    source.giveUp();
    EXPECT_TRUE(vqtest::spinUntil([&] { return selection.dragItemsURL().isEmpty(); }, 5000))
        << "a source that let the selection go has no drag";
}

TEST(DesktopDragSelection, ASourceThatNeverAnswersGivesNoFilesInBoundedTime)
{
    platform::DesktopDragSelection selection(150);
    ASSERT_TRUE(vqtest::spinUntil([&] { return selection.isWatching(); }, 5000));
    FakeDragSource silent("file:///tmp/x.txt\r\n", false);
    silent.beginDrag();
    ASSERT_TRUE(vqtest::spinUntil([&] { return selection.generation() == 1; }, 5000));

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(selection.dragItemsURL().isEmpty());
    EXPECT_LT(timer.elapsed(), 1000);
    timer.restart();
    EXPECT_TRUE(selection.dragItemsURL().isEmpty());
    EXPECT_LT(timer.elapsed(), 100) << "the same drag is not asked again";
}

// A source answers after the read gave up on it: its late answer is not
// taken for the next drag's, whose source answers in time.
TEST(DesktopDragSelection, ALateAnswerIsNotTakenForTheNextDrag)
{
    // The late answer may meet a reader's window that is gone, an X error
    // that a real source's toolkit traps.
    const XErrorHandler earlier = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    {
        platform::DesktopDragSelection selection(200);
        ASSERT_TRUE(vqtest::spinUntil([&] { return selection.isWatching(); }, 5000));
        FakeDragSource slow("file:///tmp/slow.txt\r\n", true, 600);
        slow.beginDrag();
        ASSERT_TRUE(vqtest::spinUntil([&] { return selection.generation() == 1; }, 5000));
        EXPECT_TRUE(selection.dragItemsURL().isEmpty()) << "the slow source missed its time";
        ASSERT_TRUE(vqtest::spinUntil([&] { return slow.answered() == 1; }, 5000));
        vqtest::spinFor(100);

        int drag = 1;
        for (const char* name : {"next.txt", "after.txt"}) {
            FakeDragSource source(QByteArray("file:///tmp/") + name + "\r\n");
            source.beginDrag();
            ++drag;
            ASSERT_TRUE(vqtest::spinUntil([&] { return selection.generation() == drag; }, 5000));
            EXPECT_EQ(selection.dragItemsURL(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/") + name)})
                << "drag " << drag;
        }
    }
    XSetErrorHandler(earlier);
}

// The X server of the watcher goes away (the desktop session ends): the
// watcher ends its own loop, and the process goes on and tears the reader
// down on the main thread instead of ending from the watcher's thread.
TEST(DesktopDragSelection, AnXServerThatGoesAwayEndsTheWatcherNotTheProcess)
{
    vqtest::XvfbServer other;
    std::string why;
    if (!other.start(&why))
        GTEST_SKIP() << why;
    std::unique_ptr<platform::DesktopDragSelection> selection;
    bool watching = false;
    other.withEnvironment([&] {
        selection = std::make_unique<platform::DesktopDragSelection>();
        // The watcher opens its connection on its own thread.
        watching = vqtest::spinUntil([&] { return selection->isWatching(); }, 5000);
    });
    ASSERT_TRUE(watching);

    other.stop();
    EXPECT_TRUE(vqtest::spinUntil([&] { return !selection->isWatching(); }, 5000));
    EXPECT_TRUE(selection->dragItemsURL().isEmpty());
    selection.reset();
}
