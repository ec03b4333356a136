// The loop probe against a small program of the suite's own: a display that
// another client holds grabbed keeps every ping waiting and is no stall of
// the program's, a program that stops answering is one.
#include "MainLoopWatch.h"
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <thread>

using namespace programtest;
using namespace std::chrono_literals;

namespace {

TEST(LoopProbeTest, TellsTheProgramsStallFromTheDisplaysGrab)
{
    Desktop desktop;
    QString error;
    ASSERT_TRUE(desktop.start(&error)) << error.toStdString();
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("some.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();

    QProcess program;
    program.setProcessEnvironment(desktop.environment());
    program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    program.start(QStringLiteral(DRAG_SOURCE_PROGRAM), {file.fileName()});
    ASSERT_TRUE(program.waitForStarted(20000));
    const qint64 pid = program.processId();
    ASSERT_TRUE(waitFor([&] { return !desktop.windowsOf(pid).isEmpty(); }, 20000)) << "the program shows no window";
    const QString log = dir.filePath(QStringLiteral("program.log"));
    // Its first turns after the window shows (the first paint, fonts) are its
    // own and none of this test's business.
    std::this_thread::sleep_for(1500ms);

    qputenv("XAUTHORITY", desktop.authorityFile().toLocal8Bit());
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
        xcb_connect(desktop.display().toLocal8Bit().constData(), nullptr), xcb_disconnect);
    xcb_connection_t* grabber = connection.get();
    ASSERT_FALSE(xcb_connection_has_error(grabber));
    // Past the watch's limit (longer in a sanitized build) by far more than a
    // busy machine's waits for a processor, which the probe leaves out: a
    // stop it is sure to see.
    const auto span = std::chrono::milliseconds(2 * vqtest::MainLoopWatch::limitMs() + 1500);
    const auto holdTheDisplay = [grabber, span] {
        xcb_grab_server(grabber);
        std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
        std::this_thread::sleep_for(span);
        xcb_ungrab_server(grabber);
        xcb_flush(grabber);
    };
    const auto stopTheProgram = [pid, span] {
        ::kill(pid_t(pid), SIGSTOP);
        std::this_thread::sleep_for(span);
        ::kill(pid_t(pid), SIGCONT);
    };
    const struct {
        const char* what;
        std::function<void()> act;
        bool stall;
    } cases[] = {
        {"the display held grabbed by another client", holdTheDisplay, false},
        {"the program stopped", stopTheProgram, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopProbe probe;
        probe.begin(desktop.display(), desktop.authorityFile(), pid, log, desktop.serverPid());
        std::this_thread::sleep_for(600ms); // the window found, its pings answered
        c.act();
        // The watch ends once the program has answered again: a busy machine
        // may take long to give it a processor after the act.
        EXPECT_TRUE(probe.waitForAnswer(60000)) << "the program never answered again";
        const QStringList stalls = probe.end();
        if (c.stall) {
            ASSERT_EQ(stalls.size(), 1) << stalls.join(u'\n').toStdString();
            EXPECT_TRUE(stalls.first().contains(QStringLiteral("left its event loop"))) << stalls.first().toStdString();
            // What the main thread did meanwhile, as the kernel saw it.
            EXPECT_TRUE(stalls.first().contains(QStringLiteral("the main thread meanwhile: stopped"))) << stalls.first().toStdString();
        } else {
            EXPECT_TRUE(stalls.isEmpty()) << stalls.join(u'\n').toStdString();
        }
    }
    program.kill();
    program.waitForFinished(5000);
}

} // namespace

