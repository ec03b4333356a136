// Processes, X tools and pixel reading of the program tests.
#include "ProgramHarness.h"

#include "MainLoopWatch.h"
#include "StreamRelay.h"
#include "QtTestUtil.h"
#include "XDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace programtest {

namespace {

// The program's QR call-back port.
constexpr quint16 kCallBackPort = 15001;

// The dashboard's band and drop zone, the start screen's panel.
constexpr QRgb kBand = qRgb(0x2c, 0xa3, 0xe1);
constexpr QRgb kDropZone = qRgb(0xc5, 0xe1, 0xf0);
// The drop-here panel lying on the drop zone's box while the strip is open.
constexpr QRgb kDropPanel = qRgb(0xee, 0xf6, 0xfb);
constexpr QRgb kPanel = qRgb(0xfa, 0xfa, 0xfa);

// The child ends with the test, whatever ends the test (a CTest timeout
// among others), so no program outlives it holding the fixed ports.
void endWithParent(QProcess& process)
{
    // The modifier runs in the child between fork and exec, where only async-signal-safe calls
    // such as prctl are allowed. The kernel keeps the setting across the exec. It must be
    // installed before the process starts.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A file that cannot be opened and an empty one give the same empty array, so a caller that polls
// can begin before the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The scenarios' own main loop is the test's, not the program's (which the
// loop probe watches from outside): a late turn of it, such as a process of
// the test that a busy machine started or ended slowly, is written to the
// output and judges nothing.
class HarnessLoopReport : public ::testing::Environment {
public:
    void SetUp() override
    {
        vqtest::setMainLoopStallHandler([](const QString& line, bool) {
            std::fprintf(stderr, "[the test's own loop] %s\n", qPrintable(line));
        });
    }
};
// Registered while the globals are built, ahead of the test run. GoogleTest owns the object and
// deletes it; the pointer exists only so that its initialiser runs.
[[maybe_unused]] ::testing::Environment* const harnessLoopReport =
    ::testing::AddGlobalTestEnvironment(new HarnessLoopReport);

} // namespace

// Polls the condition while keeping the test's event loop turning, which is how a QProcess object
// learns that its process ended. The condition is tried at least once, even with a timeout of
// zero. The limit is checked only between tries, so a slow condition can overrun it.
bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        // One last try at the limit: the condition may have come true since the loop's own check,
        // and a wait that ends just in time then counts as met.
        if (timer.elapsed() >= timeoutMs)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
    return true;
}

// ---- desktop ----------------------------------------------------------------------------

bool Desktop::start(QString* error)
{
    std::string reason;
    if (!m_xvfb.start(&reason, 1280, 1024)) {
        *error = QString::fromStdString(reason);
        return false;
    }
    return true;
}

// Starts from the test's own environment and points it at the private display. QT_QPA_PLATFORM is
// taken out because a platform chosen for the test process would otherwise be inherited, and the
// program would open no window on this display.
QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), display());
    environment.insert(QStringLiteral("XAUTHORITY"), authorityFile());
    return environment;
}

// Blocks until the tool ends. A tool that failed to start, ran out of time, crashed or returned a
// nonzero code gives an empty array, which looks the same as a success that printed nothing.
QByteArray Desktop::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        // The wait after the kill reaps the process, so the QProcess is not destroyed while its
        // child still runs.
        tool.waitForFinished(5000);
        return {};
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0 ? tool.readAllStandardOutput() : QByteArray();
}

Desktop::~Desktop()
{
    if (m_x)
        xcb_disconnect(m_x);
}

void Desktop::stop()
{
    if (m_x)
        xcb_disconnect(m_x);
    // Cleared so that neither the destructor nor x() touches the closed connection again. The
    // client side is closed before its server is stopped.
    m_x = nullptr;
    m_xvfb.stop();
}

// The connection is opened at first use and kept for later calls. Callers must handle null, which
// is the answer when there is no display or the server cannot be reached.
xcb_connection_t* Desktop::x() const
{
    // An XCB connection that has met an error stays broken for good, so it is dropped here and a
    // fresh one is tried below within the same call.
    if (m_x && xcb_connection_has_error(m_x)) {
        xcb_disconnect(m_x);
        m_x = nullptr;
    }
    if (!m_x && !display().isEmpty()) {
        m_x = connectToDisplay(display().toLocal8Bit(), cookieOf(authorityFile()));
        if (xcb_connection_has_error(m_x)) {
            // A failed connect still yields a connection object that must be released. Leaving m_x
            // null makes the next call try again.
            xcb_disconnect(m_x);
            m_x = nullptr;
        }
    }
    return m_x;
}

QList<Window> Desktop::windowsOf(qint64 pid) const
{
    xcb_connection_t* c = x();
    // A pid of zero or less names no process, so it must not be compared with what the windows
    // report.
    if (pid <= 0 || !c)
        return {};
    return windowsWithIds(xdisplay::viewableWindows(c, 0, [&](xcb_window_t w) { return xdisplay::processOf(c, w) == pid; }));
}

QList<Window> Desktop::windowsWithIds(const std::vector<xcb_window_t>& ids) const
{
    QList<Window> windows;
    for (const xcb_window_t id : ids) {
        const QRect geometry = xdisplay::geometry(x(), id);
        // A window without any area is left out; there would be nothing to click or to read in it.
        if (!geometry.isEmpty())
            windows.append({QString::number(id), geometry});
    }
    // Sorted by the number and not by the text, so that 9 comes before 10. The order is then
    // independent of how the server listed the windows, and two lists can be compared entry by
    // entry.
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.id.toULongLong() < b.id.toULongLong(); });
    return windows;
}

QImage Desktop::screenshot() const
{
    xcb_connection_t* c = x();
    // Without a connection the image is null, which the two screen checks below answer with false.
    return c ? xdisplay::rootImage(c) : QImage();
}

void Desktop::click(QPoint point) const
{
    // One xdotool call does the whole chain. The pause gives the program time to handle the
    // pointer's arrival before the button goes down. The tool's result is dropped, so a click that
    // failed shows only in what the program does next.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"), QStringLiteral("1")});
}

void Desktop::doubleClick(QPoint point) const
{
    // Both clicks come from one command, 80 ms apart, well within Qt's default double-click
    // interval. Two calls of click() would put a process start and a 0.2 s pause between them.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                    QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("click"),
                                    QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                                    QStringLiteral("80"), QStringLiteral("1")});
}

// Builds one long xdotool command, so that the button stays down through all the moves and no
// process start falls between two steps. The pauses alone add up to 1.1 s: 0.2 before the press,
// 12 times 0.05 on the way and 0.3 before the release.
void Desktop::drag(QPoint from, QPoint to) const
{
    QStringList steps{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                      QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1")};
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step) {
        // Multiplied before it is divided, so the rounding does not add up and the last step lands
        // exactly on the target. From x 100 to x 220 the stops are 110, 120 and so on up to 220.
        const QPoint at = from + (to - from) * step / kSteps;
        steps << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove") << QString::number(at.x())
              << QString::number(at.y());
    }
    // The pause over the target lets it answer the last move before the button is released.
    steps << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    run(QStringLiteral("xdotool"), steps);
}

// Unlike drag(), the pointer jumps straight from the first point to the second with no stops
// between, and the button is released there.
void Desktop::pressAndRelease(QPoint pressed, QPoint released) const
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(pressed.x()), QString::number(pressed.y()), QStringLiteral("sleep"),
         QStringLiteral("0.1"), QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.1"),
         QStringLiteral("mousemove"), QString::number(released.x()), QString::number(released.y()), QStringLiteral("sleep"),
         QStringLiteral("0.1"), QStringLiteral("mouseup"), QStringLiteral("1")});
}

// Asks the window to close the way a window manager does, through WM_DELETE_WINDOW. The program
// gets the request as an event and may still put up a question or stay open, so the caller has to
// wait for the window to go.
void Desktop::closeWindow(const QString& id) const
{
    xcb_connection_t* c = x();
    if (!c)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // WM_PROTOCOLS messages carry 32-bit values, so the data is read as data32: the protocol's
    // atom first, then the time.
    event.format = 32;
    event.window = xcb_window_t(id.toULong());
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client has selected.
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // XCB buffers its requests. Without the flush the message could sit in the test's own buffer
    // until some later call.
    xcb_flush(c);
}

void Desktop::key(const QString& keys) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

void Desktop::type(const QString& text) const
{
    // The delay is in milliseconds per key, so the time grows with the text: 100 characters need
    // about 3 s, which counts against the time limit of run().
    run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

// ---- program ----------------------------------------------------------------------------

Program::Program(Desktop& desktop)
    : m_desktop(desktop)
    , m_executable(QStringLiteral(VELOQUIN_PROGRAM))
{
}

// Only stored here; both take effect at the next start(). Each environment entry has the form
// NAME=value.
void Program::setExecutable(const QString& path, const QStringList& environment)
{
    m_executable = path;
    m_environment = environment;
}

Program::~Program()
{
    // The watch ends first, so that the kill is not taken for a stall of the program.
    endLoopWatch();
    if (running()) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
}

// Gives the program a home, a runtime folder and bus addresses of its own, ends a run that is
// still going, then starts the new one with numbered output files. Nothing is returned: whether
// the program came up is found out by waitForStartScreen().
void Program::start()
{
    QProcessEnvironment environment = m_desktop.environment();
    // All the folders lie under the test's home, so settings written by one start are found again
    // by the next start with the same home.
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home() + QStringLiteral("/runtime"));
    // No bus: nothing reaches the machine's own session or system services.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home() + QStringLiteral("/no-bus"));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + home() + QStringLiteral("/no-bus"));
    environment.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    // Split at the first equals sign only, so A=b=c sets A to b=c. These entries come last and
    // therefore override the settings above.
    for (const QString& setting : m_environment)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    QDir().mkpath(home() + QStringLiteral("/runtime"));
    // The XDG rules want the runtime folder open to its owner alone, and mkpath creates it with
    // whatever the umask allows.
    QFile::setPermissions(home() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (running())
        terminate();
    // Raised only after the old run has ended, because terminate() reads the log through this
    // number and would otherwise look into the new run's file.
    ++m_starts;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    // The folder dialog opens in the working folder: Downloads is there to
    // be chosen with one click, not typed key by key.
    QDir().mkpath(workingDirectory());
    m_process->setWorkingDirectory(workingDirectory());
    // Has to come before start(), as the modifier is used when the child is forked.
    endWithParent(*m_process);
    // Files, not pipes: the program never waits for the test to read.
    m_process->setStandardOutputFile(home() + QStringLiteral("/veloquin-%1.out").arg(m_starts));
    m_process->setStandardErrorFile(home() + QStringLiteral("/veloquin-%1.log").arg(m_starts));
    m_process->start(m_executable, {});
    // A failure to start is not reported here. The next wait then finds no running program and
    // says so.
    m_process->waitForStarted(20000);
}

QByteArray Program::log() const
{
    // The log of the latest start only. The files of earlier starts stay in the home under their
    // own numbers.
    return m_starts ? readFile(home() + QStringLiteral("/veloquin-%1.log").arg(m_starts)) : QByteArray();
}

namespace {

// The leak check's own failure at the program's exit: LeakSanitizer's tracer,
// which stops the program's threads to look for leaks, died ("Tracer caught
// signal 11"). The program had done all its work by then; nothing else of the
// runtime reported anything.
bool onlyTheLeakCheckFailed(const QByteArray& log)
{
    // The fatal line alone is not enough: one real report anywhere in the log, be it of memory,
    // leaks, undefined behaviour or threads, keeps the exit a failure.
    return log.contains("LeakSanitizer has encountered a fatal error") && !log.contains("ERROR: AddressSanitizer")
           && !log.contains("ERROR: LeakSanitizer") && !log.contains("runtime error:")
           && !log.contains("WARNING: ThreadSanitizer");
}

} // namespace

// Returns the exit code, or -1 when there was no process, it crashed or it had to be killed. Only
// a positive code can be excused by the log; zero and -1 go back as they are.
int Program::terminate(int timeoutMs)
{
    const int code = endProcess(timeoutMs);
    if (code <= 0 || !onlyTheLeakCheckFailed(log()))
        return code;
    // The runtime's fault, not the program's: named in the output and the
    // test's properties, and the exit taken as the clean one it was.
    m_leakCheckFailedAtExit = true;
    ::testing::Test::RecordProperty("leak_check_failed_at_exit", "true");
    std::fprintf(stderr, "[sanitizer runtime] the leak check failed at the program's exit (code %d), not the program:\n%s\n",
                 code, log().right(600).constData());
    return 0;
}

int Program::endProcess(int timeoutMs)
{
    if (!m_process)
        return -1;
    // Before the signal, so that the work of shutting down is not measured as a late turn.
    endLoopWatch();
    if (m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGTERM);
    // Waits through waitFor() and not through the QProcess, which keeps the test's event loop
    // running while the program shuts down.
    if (!waitFor([&] { return m_process->state() == QProcess::NotRunning; }, timeoutMs)) {
        m_process->kill();
        m_process->waitForFinished(10000);
        // A program that outlasted the limit counts as failed although it is gone now.
        return -1;
    }
    // An end by a signal is no normal exit. A program that lets SIGTERM kill it, without handling
    // it, therefore gives -1 and not 0.
    return m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
}

// Waits until the program runs, listens on its port and shows one window that looks right, all in
// the same try. Success also starts the watch of the program's main loop.
bool Program::waitForStartScreen(Window* mainWindow, int timeoutMs)
{
    // Holds the condition that failed in the latest try, so a timeout can name what was still
    // lacking.
    QString seen;
    const bool shown = waitFor([&] {
        // A program that has ended does not cut the wait short; the tries go on until the limit.
        if (!running()) {
            seen = QStringLiteral("the program is not running");
            return false;
        }
        if (!vqtest::tcpPortListening(kCallBackPort)) {
            seen = QStringLiteral("nothing listens on the call-back port");
            return false;
        }
        const QList<Window> shown = windows();
        // Exactly one window: a dialog or a splash beside the main window keeps the wait going, as
        // it would leave open which of them is meant.
        if (shown.size() != 1) {
            seen = QStringLiteral("%1 visible windows").arg(shown.size());
            return false;
        }
        if (!looksLikeStartScreen(m_desktop.screenshot(), shown.first().geometry)) {
            seen = QStringLiteral("the window does not look like the start screen");
            return false;
        }
        *mainWindow = shown.first();
        return true;
    }, timeoutMs);
    if (!shown)
        std::fprintf(stderr, "no start screen: %s\n", qPrintable(seen));
    else if (!m_probe.watching() || m_probePid != pid()) {
        // Reached when nothing is watched or the watch belongs to an earlier process; a second
        // wait on the same process leaves its watch alone. This call sets m_probePid to 0, so the
        // new pid must be stored after it.
        endLoopWatch();
        m_probePid = pid();
        m_probe.begin(m_desktop.display(), m_desktop.authorityFile(), m_probePid, home() + QStringLiteral("/veloquin-%1.log").arg(m_starts),
                      m_desktop.serverPid());
    }
    return shown;
}

void Program::endLoopWatch()
{
    // Each late turn of the program fails the scenario; VQ_PROGRAM_LOOP_WATCH
    // =report only writes it to the scenario's output. A sanitized build's
    // program only reports unless asked to fail: its runtime's locks and its
    // symbolizing of a report stretch a turn past any limit that would still
    // catch a stall of the program's own.
    const QByteArray mode = qgetenv("VQ_PROGRAM_LOOP_WATCH");
    // Unset or with an unknown value, the variable leaves the choice to the build: an ordinary one
    // fails, a sanitized one reports. The values fail and report override this in both.
    const bool fail = mode == "fail" || (mode != "report" && !kSanitizedBuild);
    for (const QString& stall : m_probe.end()) {
        if (fail)
            ADD_FAILURE() << stall.toStdString();
        else
            std::fprintf(stderr, "[main loop watch] %s\n", qPrintable(stall));
    }
    // Declared start-ups are written out in either mode and never fail the scenario.
    for (const QString& startUp : m_probe.startUps())
        std::fprintf(stderr, "[main loop watch, declared start-up] %s\n", qPrintable(startUp));
    m_probePid = 0;
}

// False means that the window is no longer among the program's windows, and the output is then
// left as it was. The pointer may be null when only the presence matters.
bool Program::currentGeometry(const QString& id, QRect* geometry) const
{
    for (const Window& window : windows()) {
        if (window.id == id) {
            if (geometry)
                *geometry = window.geometry;
            return true;
        }
    }
    return false;
}

// Returns the windows once their ids and places have stayed the same for quietMs. When the limit
// comes first, the latest list is returned all the same, and the caller cannot tell the two cases
// apart.
QList<Window> Program::settledWindows(int quietMs, int timeoutMs) const
{
    QList<Window> last = windows();
    QElapsedTimer quiet;
    quiet.start();
    waitFor([&] {
        const QList<Window> now = windows();
        // Given both ends of both lists, the comparison also sees a difference in their lengths
        // and never reads past the shorter one.
        const bool same = std::equal(now.begin(), now.end(), last.begin(), last.end(), [](const Window& a, const Window& b) {
            return a.id == b.id && a.geometry == b.geometry;
        });
        if (!same) {
            last = now;
            // Each change begins the quiet time anew. With 500 ms wanted and a change after 400
            // ms, the earliest end is at about 900 ms.
            quiet.restart();
        }
        return quiet.elapsed() >= quietMs;
    }, timeoutMs);
    return last;
}

bool Program::waitForNewWindow(const QList<Window>& before, Window* window, int timeoutMs,
                               const std::function<bool(const Window&)>& accept)
{
    // Compared by id alone, so a known window that was moved or resized is not taken for a new
    // one.
    QSet<QString> known;
    for (const Window& old : before)
        known.insert(old.id);
    return waitFor([&] {
        for (const Window& shown : windows()) {
            // A new window that is refused is not remembered, so it is asked about again in the
            // next try and may be accepted once it has reached its size.
            if (!known.contains(shown.id) && (!accept || accept(shown))) {
                *window = shown;
                return true;
            }
        }
        return false;
    }, timeoutMs);
}

// ---- phone ------------------------------------------------------------------------------

SmallDisk::~SmallDisk()
{
    // The folder is set only after a successful mount, so nothing else is ever unmounted. The lazy
    // form detaches it even while a process still has files open there.
    if (!m_folder.isEmpty())
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
}

bool SmallDisk::mount(const QString& folder, int megabytes, QString* why)
{
    // A mount on the machine's own table would outlive the test and be seen
    // by all: the test must have a namespace apart from the one it was started from.
    const auto mountNamespace = [](const std::string& process) {
        char name[64] = {};
        // The link reads like mnt:[number], the same text for all processes in one namespace.
        // readlink adds no terminator, so the string is built from the returned length.
        const ssize_t length = ::readlink(("/proc/" + process + "/ns/mnt").c_str(), name, sizeof name - 1);
        return length > 0 ? std::string(name, std::size_t(length)) : std::string();
    };
    const std::string own = mountNamespace("self");
    const std::string starter = mountNamespace(std::to_string(::getppid()));
    // A link that cannot be read counts as a shared namespace: without proof of a separate one
    // nothing is mounted.
    if (own.empty() || starter.empty() || own == starter) {
        *why = QStringLiteral("the test shares the mount namespace it was started from");
        return false;
    }
    QDir().mkpath(folder);
    QProcess mounting;
    // Merged so that the error text of mount ends up in the reason given to the caller.
    mounting.setProcessChannelMode(QProcess::MergedChannels);
    mounting.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                             QStringLiteral("size=%1m,mode=0700").arg(megabytes),
                                             QStringLiteral("veloquin-test-disk"), folder});
    if (!mounting.waitForFinished(20000) || mounting.exitStatus() != QProcess::NormalExit || mounting.exitCode() != 0) {
        *why = QStringLiteral("no file system could be mounted: ") + QString::fromLocal8Bit(mounting.readAll()).trimmed();
        return false;
    }
    // From here on the destructor has something to unmount; the failures above return before this.
    m_folder = folder;
    return true;
}

// Claims the free space with one file and returns true only if the file system then reports no
// free block.
bool SmallDisk::fill()
{
    const QByteArray path = QFile::encodeName(m_folder + QStringLiteral("/disk-filler"));
    // Opened without truncating, so a second call keeps what is claimed already and goes on from
    // the file's end.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Halves the claim until a page is all that is left, so that not a byte
    // stays for the program.
    off_t end = ::lseek(fd, 0, SEEK_END);
    // After a success the same step is tried again; only a refusal halves it. With 10 MiB free,
    // the steps from 1 GiB down to 16 MiB fail, 8 MiB fits once, 4 MiB fails and 2 MiB takes the
    // rest.
    for (off_t step = off_t(1) << 30; step >= 4096;) {
        // posix_fallocate reserves real blocks, where a mere change of the length would leave a
        // hole. It returns the error itself and does not set errno.
        if (::posix_fallocate(fd, end, step) == 0)
            end += step;
        else
            step /= 2;
    }
    ::close(fd);
    struct statvfs disk {};
    return ::statvfs(QFile::encodeName(m_folder).constData(), &disk) == 0 && disk.f_bavail == 0;
}

void SmallDisk::empty() { QFile::remove(m_folder + QStringLiteral("/disk-filler")); }

QStringList callBackArguments(const QStringList& more)
{
    // The option and its address are two separate entries next to each other, which the Phone
    // constructor relies on when it takes them out for the relay.
    return QStringList{QStringLiteral("--callback"), QStringLiteral("127.0.0.1:%1").arg(kCallBackPort)} + more;
}

// Starts the phone simulator with numbered files in the home. On a relayed run the constructor
// also waits for the phone's ports and makes the call-back, so it can take many seconds.
Phone::Phone(const QString& home, const QStringList& arguments)
{
    // Counts all phones of the test process, so a second phone in the same home does not write
    // over the files of the first.
    static int phones = 0;
    ++phones;
    m_outputFile = home + QStringLiteral("/phone-%1.out").arg(phones);
    m_sharingFolder = home + QStringLiteral("/phone-%1-files").arg(phones);
    endWithParent(m_process);
    m_process.setStandardOutputFile(m_outputFile);
    m_process.setStandardErrorFile(home + QStringLiteral("/phone-%1.log").arg(phones));
    // With VQ_PROGRAM_CUT_STREAMS a phone over Wi-Fi is reached through the
    // relay: the call-back comes from the relay's address once it holds the
    // phone's ports, and not from the phone.
    QStringList phoneArguments = arguments;
    std::uint32_t seed = 0;
    const qsizetype callBack = phoneArguments.indexOf(QStringLiteral("--callback"));
    // Relayed only if a seed is set, the option has a value after it and the phone is not on USB.
    // In the other cases the arguments go to the phone unchanged.
    const bool relayed = cutStreamsSeed(&seed) && callBack >= 0 && callBack + 1 < phoneArguments.size()
        && !phoneArguments.contains(QStringLiteral("--usb"));
    QString callBackTo;
    if (relayed) {
        callBackTo = phoneArguments.at(callBack + 1);
        // Takes out the option and its address, so the phone does not call back itself; relay()
        // does it later with the address kept here.
        phoneArguments.remove(callBack, 2);
    }
    m_process.start(QStringLiteral(PHONESIM_PROGRAM),
                    phoneArguments + QStringList{QStringLiteral("--sharing-folder"), m_sharingFolder});
    m_process.waitForStarted(20000);
    if (relayed)
        relay(seed, home + QStringLiteral("/phone-%1-relay.log").arg(phones), callBackTo);
}

void Phone::relay(std::uint32_t seed, const QString& log, const QString& callBackTo)
{
    // Its listeners are all up once their set stops changing after the main channel's.
    if (!waitForOutput("phonesim: main channel on", 20000)) {
        ADD_FAILURE() << "the phone did not start its main channel";
        return;
    }
    std::vector<std::uint16_t> ports;
    QElapsedTimer unchanged;
    unchanged.start();
    // Collects the listening ports until the set is not empty and has stood still for 300 ms. The
    // result is not checked: after 10 s the latest set is used as it is.
    waitFor([&] {
        const std::vector<std::uint16_t> now = phonePortsOf(pid(), false);
        if (now != ports) {
            ports = now;
            unchanged.restart();
        }
        return !ports.empty() && unchanged.elapsed() >= 300;
    }, 10000);
    // A member, as the relay must go on serving after this method returns; kill() releases it.
    m_relay = std::make_unique<StreamRelay>(seed, log);
    QString error;
    if (!m_relay->start(pid(), ports, &error)) {
        ADD_FAILURE() << error.toStdString();
        return;
    }
    std::fprintf(stderr, "stream relay: seed %u, %zu ports, its log %s\n", unsigned(seed), ports.size(), qPrintable(log));
    const qsizetype colon = callBackTo.lastIndexOf(u':');
    if (!callBackFromRelay(callBackTo.left(colon), quint16(callBackTo.mid(colon + 1).toUInt())))
        ADD_FAILURE() << "the call-back from the relay's address did not connect";
}

Phone::~Phone() { kill(); }

void Phone::command(const QString& line)
{
    m_process.write(line.toUtf8() + '\n');
    // Waits only until the line is written to the phone's input, not until the phone has acted on
    // it. What came of it is seen through waitForOutput().
    m_process.waitForBytesWritten(5000);
}

QByteArray Phone::output() const { return readFile(m_outputFile); }

bool Phone::waitForOutput(const QByteArray& text, int timeoutMs)
{
    // Searches all the output since the phone's start, so text printed before the call is a match
    // at once. A caller waiting for a repeat needs a text that differs.
    return waitFor([&] { return output().contains(text); }, timeoutMs);
}

void Phone::kill()
{
    // May be called more than once: with the process gone only the relay is released, and
    // releasing an empty pointer does nothing. The destructor relies on this after an explicit
    // kill().
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Its relay goes with it: the next phone takes the same ports.
    m_relay.reset();
}

// ---- pixels -----------------------------------------------------------------------------

bool sameColour(QRgb a, QRgb b, int tolerance)
{
    // Compares each channel by itself, with the limit included, and ignores alpha. With a
    // tolerance of 28, a channel of 191 accepts 163 to 219.
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

int countColour(const QImage& image, const QRect& area, QRgb colour, int tolerance)
{
    // The area may reach beyond the image; only the common part is read. With no common part the
    // rectangle's right and bottom lie before its left and top, and the count is 0.
    const QRect clipped = area.intersected(image.rect());
    int count = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += sameColour(image.pixel(x, y), colour, tolerance) ? 1 : 0;
    }
    return count;
}

int countChanged(const QImage& before, const QImage& after, const QRect& area, int tolerance)
{
    // Clipped to both images, so after a change of size only the pixels they share are compared
    // and the rest is not counted as changed.
    const QRect clipped = area.intersected(before.rect()).intersected(after.rect());
    int count = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += sameColour(before.pixel(x, y), after.pixel(x, y), tolerance) ? 0 : 1;
    }
    return count;
}

int countDark(const QImage& image, const QRect& area, int level)
{
    const QRect clipped = area.intersected(image.rect());
    int count = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += qGray(image.pixel(x, y)) < level ? 1 : 0;
    }
    return count;
}

bool looksLikeDashboard(const QImage& screen, const QRect& window)
{
    // A window that is partly off the screen is not judged by its visible part; it simply does not
    // match.
    if (screen.isNull() || !screen.rect().contains(window))
        return false;
    // The band: a few rows under the top edge, across the middle half.
    const QRect band(window.x() + window.width() / 4, window.y() + 3, window.width() / 2, 4);
    const QRect body = window.adjusted(8, 12, -8, -8);
    // The band must match in each pixel of its sample, the body only in part, since icons and text
    // cover it. A window 400 wide has a sample of 200 by 4, so 800 pixels, and a body 384 wide
    // that needs more than 7680 pixels in the two drop colours together.
    return countColour(screen, band, kBand) == band.width() * band.height()
        && countColour(screen, body, kDropZone) + countColour(screen, body, kDropPanel) > body.width() * 20;
}

bool looksLikeStartScreen(const QImage& screen, const QRect& window)
{
    if (screen.isNull() || !screen.rect().contains(window))
        return false;
    const QRect top(window.x() + window.width() / 4, window.y() + 3, window.width() / 2, 4);
    // The strip that shows the band on the dashboard must be plain panel here. Some band colour
    // must still appear somewhere, and the drop colours must stay below one row's worth, which
    // keeps a dashboard from passing.
    return countColour(screen, top, kPanel) == top.width() * top.height()
        && countColour(screen, window, kBand) > 50
        && countColour(screen, window, kDropZone) + countColour(screen, window, kDropPanel) < window.width();
}

// ---- other programs' windows, text on the screen ----------------------------------------

QList<Window> Desktop::allWindows() const
{
    // The display is the test's own: every window on it but the root is one of the suite's.
    xcb_connection_t* c = x();
    return c ? windowsWithIds(xdisplay::viewableWindows(c, 1)) : QList<Window>();
}

QString Desktop::windowName(const QString& id) const
{
    xcb_connection_t* c = x();
    return c ? xdisplay::title(c, xcb_window_t(id.toULong())).trimmed() : QString();
}

qint64 Desktop::windowPid(const QString& id) const
{
    xcb_connection_t* c = x();
    return c ? xdisplay::processOf(c, xcb_window_t(id.toULong())) : 0;
}


QList<ScreenWindow> Desktop::screenWindows() const
{
    QList<ScreenWindow> windows;
    // List, title and process are asked for one after the other, so the result is not one frozen
    // moment. screenHolds() therefore wants a match that lasts.
    for (const Window& window : allWindows())
        windows.append({window, windowName(window.id), windowPid(window.id)});
    return windows;
}

QString describe(const QList<ScreenWindow>& windows)
{
    QStringList lines;
    for (const ScreenWindow& w : windows) {
        lines << QStringLiteral("  \"%1\" %2x%3 at %4,%5 (process %6)")
                     .arg(w.name)
                     .arg(w.window.geometry.width())
                     .arg(w.window.geometry.height())
                     .arg(w.window.geometry.x())
                     .arg(w.window.geometry.y())
                     .arg(w.pid);
    }
    return lines.isEmpty() ? QStringLiteral("  (no window)") : lines.join(u'\n');
}

namespace {

// The ink of dark text on a light ground.
bool inked(QRgb pixel) { return qGray(pixel) < 140; }

} // namespace

// Draws the text itself and slides that pattern over the area, comparing ink and gaps point by
// point. The colour only decides which drawn pixels are ink; on the screen darkness alone counts,
// so the same text in another dark colour is found too. It works for dark text on a light ground.
QRect findText(const QImage& screen, const QRect& area, const QString& text, int pixelSize, bool bold, QRgb colour)
{
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    const QFontMetrics metrics(font);
    // The margin of 4 pixels on each side keeps glyphs that reach beyond their advance or line
    // height from being cut off.
    QImage drawn(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.setPen(QColor(colour));
        painter.drawText(4, 4 + metrics.ascent(), text);
    }
    // The pattern: the drawn text's ink and the gaps between, inside its box;
    // the ink first, as it tells most.
    QRect box;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (inked(drawn.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    // Blank text, or a colour too light to count as ink, leaves no pattern. Without this return an
    // empty pattern would match anywhere.
    if (box.isEmpty())
        return {};
    std::vector<QPoint> ink, gaps;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            (inked(drawn.pixel(x, y)) ? ink : gaps).push_back(QPoint(x, y) - box.topLeft());
    }
    // A fifth of the ink may differ, whether ink missing or ink too many.
    const qsizetype allowed = qsizetype(ink.size()) / 5;

    const QRect clipped = area.intersected(screen.rect());
    // The right and bottom of a QRect are the last pixels inside it, hence the added 1. In an area
    // of rows 0 to 99 a box 20 high is last tried at row 80, where it just fits.
    for (int top = clipped.top(); top + box.height() <= clipped.bottom() + 1; ++top) {
        for (int left = clipped.left(); left + box.width() <= clipped.right() + 1; ++left) {
            const QPoint origin(left, top);
            qsizetype misses = 0;
            for (const QPoint& point : ink) {
                // With 200 ink points 40 may be missing; the 41st miss ends this place. Most
                // places fail within the ink, which keeps the search quick.
                misses += inked(screen.pixel(origin + point)) ? 0 : 1;
                if (misses > allowed)
                    break;
            }
            // The gaps go on with the count left by the ink, so both kinds of error share one
            // allowance. They stop a solid dark area, which covers all the ink, from passing as
            // text.
            for (qsizetype i = 0; misses <= allowed && i < qsizetype(gaps.size()); ++i)
                misses += inked(screen.pixel(origin + gaps[size_t(i)])) ? 1 : 0;
            // The search goes row by row, so of several matches the topmost is returned, and the
            // leftmost within its row.
            if (misses <= allowed)
                return QRect(origin, box.size());
        }
    }
    return {};
}

// Empty when windows and expectations pair off one to one. Otherwise it names each expectation
// without a window and each window without an expectation.
QString screenMismatch(const QList<ScreenWindow>& windows, const QList<ExpectedWindow>& expected)
{
    QList<bool> owned(windows.size(), false);
    QStringList problems;
    for (const ExpectedWindow& e : expected) {
        bool found = false;
        for (qsizetype i = 0; i < windows.size() && !found; ++i) {
            // A window is given to the first expectation that fits and is not offered again, so
            // two equal expectations need two windows. An expectation that fits many windows
            // belongs after the narrower ones.
            if (!owned[i] && e.matches(windows[i]))
                owned[i] = found = true;
        }
        if (!found)
            problems << QStringLiteral("missing: ") + e.what;
    }
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (!owned[i])
            problems << QStringLiteral("not owned by the state: \"%1\" %2x%3")
                            .arg(windows[i].name)
                            .arg(windows[i].window.geometry.width())
                            .arg(windows[i].window.geometry.height());
    }
    return problems.join(QStringLiteral("; "));
}

// True once the screen has matched without a break for holdMs. The time limit covers the hold as
// well, so it has to be longer than holdMs.
bool screenHolds(const Desktop& desktop, const QList<ExpectedWindow>& expected, int holdMs, int timeoutMs,
                 QString* failure)
{
    QList<ScreenWindow> last;
    QString mismatch;
    QElapsedTimer held;
    bool holding = false;
    const bool owned = waitFor([&] {
        last = desktop.screenWindows();
        mismatch = screenMismatch(last, expected);
        if (!mismatch.isEmpty()) {
            // One mismatch throws away the time held so far; the next match starts again from
            // zero.
            holding = false;
            return false;
        }
        if (!holding) {
            held.start();
            holding = true;
        }
        return held.elapsed() >= holdMs;
    }, timeoutMs);
    // The mismatch can be empty here, when the screen was right at the end but had not been so for
    // long enough. The list of windows is added in either case.
    if (!owned && failure)
        *failure = mismatch + QStringLiteral("\n--- the screen:\n") + describe(last);
    return owned;
}

// Finds the test picture by its colour bars and works out the whole picture's place from them, in
// fractions of a pixel. An empty rectangle means that no bar was found.
QRectF phonePicture(const QImage& screen, const QRect& area)
{
    const QList<QRgb> colours{qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                              qRgb(191, 0, 191), qRgb(191, 0, 0),   qRgb(0, 0, 191)};
    const QRect clipped = area.intersected(screen.rect());
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    // The outermost pixels are skipped, since the check reads the neighbours to the left and right
    // of each pixel.
    for (int y = clipped.top() + 1; y < clipped.bottom(); ++y) {
        for (int x = clipped.left() + 1; x < clipped.right(); ++x) {
            // A bar's pixel has its neighbours on the row in the same colour,
            // which no edge of the skin's drawing has.
            for (QRgb colour : colours) {
                if (sameColour(screen.pixel(x, y), colour, 28) && sameColour(screen.pixel(x - 1, y), colour, 28)
                    && sameColour(screen.pixel(x + 1, y), colour, 28)) {
                    // The neighbours matched as well, so they belong to the bar and widen the
                    // range by one pixel on either side.
                    left = std::min(left, x - 1);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
    }
    if (right < 0)
        return {};
    // The six coloured bars are the middle of eight equal ones and fill the upper three quarters.
    // Found from x 140 to 379 and y 50 to 229, they give a bar of 40, so the picture starts at x
    // 100 and y 50 and measures 320 by 240.
    const double bar = (right + 1 - left) / 6.0;
    const double width = 8 * bar;
    const double height = (bottom + 1 - top) / 0.75;
    return QRectF(left - bar, top, width, height);
}

// Reads the first touch of this action in the output, not the latest. With the action down, the
// line "phonesim: touch down 120 -4" gives the point 120, -4. Without a match the point is left
// unchanged.
bool phoneTouch(const QByteArray& output, const QString& action, QPoint* at)
{
    // The action goes into the pattern as it is, so characters with a meaning in regular
    // expressions would act as such.
    const QRegularExpression line(QStringLiteral("phonesim: touch %1 (-?\\d+) (-?\\d+)").arg(action));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return false;
    *at = QPoint(match.captured(1).toInt(), match.captured(2).toInt());
    return true;
}

} // namespace programtest
