// The built veloquin program as a user meets it: on a private X server, with
// a home and XDG folders of its own and no D-Bus, against the phonesim
// program, looked at only from outside (windows, the screen, files, what the
// phone received, the exit code).
#pragma once

#include "SanitizedBuild.h"

#include "LoopProbe.h"
#include "XvfbServer.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <xcb/xcb.h>

namespace programtest {

using vqtest::kSanitizedBuild;

// Waits, turning the event loop, until pred holds or timeoutMs passes.
bool waitFor(const std::function<bool()>& pred, int timeoutMs);

struct Window {
    QString id;
    QRect geometry;
};

// A visible top-level window of the display as a user sees it: where it lies,
// its title, and the process that shows it.
struct ScreenWindow {
    Window window;
    QString name;
    qint64 pid = 0;
};

// One line per window: title, size, place and process.
QString describe(const QList<ScreenWindow>& windows);

// The private display and the X tools that act on it as a user would.
class Desktop {
public:
    // Starts Xvfb; false with the reason in error.
    bool start(QString* error);
    Desktop() = default;
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    ~Desktop();
    // Ends the display, as when the session's X server goes away.
    void stop();
    // An X extension the display will lack ("XTEST"); before start.
    void disableExtension(const QString& name) { m_xvfb.disableExtension(name.toStdString()); }
    QString display() const { return QString::fromStdString(m_xvfb.display()); }
    QString authorityFile() const { return QString::fromStdString(m_xvfb.authorityFile()); }
    qint64 serverPid() const { return m_xvfb.pid(); }
    // This process's environment pointed at the display, for a program shown on it.
    QProcessEnvironment environment() const;

    // Standard output of an X tool run on the display; empty when it fails.
    QByteArray run(const QString& program, const QStringList& arguments, int timeoutMs = 20000) const;
    // The visible top-level windows of a process, oldest first.
    QList<Window> windowsOf(qint64 pid) const;
    QImage screenshot() const;
    // A pointer click at a point of the screen.
    void click(QPoint point) const;
    void doubleClick(QPoint point) const;
    // The left button pressed at one point, carried to another in small steps
    // as a hand moves a mouse, and released there.
    void drag(QPoint from, QPoint to) const;
    // The left button pressed at one point and released at another, the
    // pointer moved there at once (a release outside the pressed control).
    void pressAndRelease(QPoint pressed, QPoint released) const;
    // Asks a window to close as the window manager's close button does
    // (WM_DELETE_WINDOW); the window's program decides what follows.
    void closeWindow(const QString& id) const;
    // Keys as xdotool names them ("Return", "ctrl+a"), to the focused window.
    void key(const QString& keys) const;
    void type(const QString& text) const;

    // Every visible top-level window of the display, whichever program shows
    // it (the suite's other programs among them), oldest first.
    QList<Window> allWindows() const;
    // The title a window gives the window manager.
    QString windowName(const QString& id) const;
    // The process that shows a window; 0 when it does not say.
    qint64 windowPid(const QString& id) const;
    // Every visible top-level window with its title and process, oldest first.
    QList<ScreenWindow> screenWindows() const;

private:
    // The harness's own connection to the display, opened on first use and
    // again after the display went; null while it cannot be opened.
    xcb_connection_t* x() const;
    QList<Window> windowsWithIds(const std::vector<xcb_window_t>& ids) const;

    mutable xcb_connection_t* m_x = nullptr;

    vqtest::XvfbServer m_xvfb;
};

// The program with its own home, which stays across restarts.
class Program {
public:
    explicit Program(Desktop& desktop);
    ~Program();

    // Another veloquin than the built one (an installed copy), with more
    // environment on top of the program's own (LD_LIBRARY_PATH, say).
    void setExecutable(const QString& path, const QStringList& environment = {});
    // More environment for the next starts ("NAME=value"), on top of the rest.
    void addEnvironment(const QStringList& environment) { m_environment += environment; }

    QString home() const { return m_home.path(); }
    QString configFile() const { return home() + QStringLiteral("/config/Veloquin/Veloquin.conf"); }
    QString downloads() const { return home() + QStringLiteral("/Downloads"); }
    // Where it runs: Downloads, where its folder dialog first opens.
    QString workingDirectory() const { return downloads(); }

    // Starts it again and again over the same home; its standard error
    // collects in one log per start.
    void start();
    bool running() const { return m_process && m_process->state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    // The log of the current (or last) start, for failure reports.
    QByteArray log() const;
    // SIGTERM and the exit code; -1 when it did not end normally in time. A
    // sanitizer runtime's own failure at the exit (its leak check's tracer
    // dying) counts as 0 and is named: leakCheckFailedAtExit().
    int terminate(int timeoutMs = 30000);
    bool leakCheckFailedAtExit() const { return m_leakCheckFailedAtExit; }

    // Launched: the start screen's window is visible and the QR call-back
    // port listens. Answers the main window. From then on, until the program
    // is ended, every turn of its main loop is watched (LoopProbe): one that
    // keeps the screen frozen past the limit is reported (endLoopWatch).
    bool waitForStartScreen(Window* mainWindow, int timeoutMs = 60000);
    QList<Window> windows() const { return m_desktop.windowsOf(pid()); }
    // The window whose id is given, as it now lies on the screen (geometry may
    // be null: whether it is still shown).
    bool currentGeometry(const QString& id, QRect* geometry) const;
    // Waits until the visible windows stay the same for quietMs; answers them.
    QList<Window> settledWindows(int quietMs, int timeoutMs) const;
    // Waits for a visible window that is not among before; answers it.
    bool waitForNewWindow(const QList<Window>& before, Window* window, int timeoutMs,
                          const std::function<bool(const Window&)>& accept = {});

    // Ends the watch of the main loop and reports each turn over the limit;
    // the next start screen begins it again.
    void endLoopWatch();
    // The turns over the limit the watch has seen so far; it goes on.
    QStringList loopStallsSoFar() const { return m_probe.stallsSoFar(); }

private:
    Desktop& m_desktop;
    LoopProbe m_probe;
    qint64 m_probePid = 0;
    QTemporaryDir m_home;
    QString m_executable;
    QStringList m_environment;
    int endProcess(int timeoutMs);

    std::unique_ptr<QProcess> m_process;
    int m_starts = 0;
    bool m_leakCheckFailedAtExit = false;
};

class StreamRelay;

// The simulated phone; it calls the program back on its QR port. With
// VQ_PROGRAM_CUT_STREAMS=seed a phone over Wi-Fi is reached through a
// StreamRelay that cuts every stream into random pieces.
class Phone {
public:
    Phone(const QString& home, const QStringList& arguments);
    ~Phone();

    // A command line on the phone's standard input ("notify {...}", "drop").
    void command(const QString& line);
    QByteArray output() const;
    bool waitForOutput(const QByteArray& text, int timeoutMs);
    bool saw(const QByteArray& text) const { return output().contains(text); }
    // Ends the phone's program at once, as a phone that goes away.
    void kill();
    qint64 pid() const { return m_process.processId(); }
    QString sharingFolder() const { return m_sharingFolder; }

private:
    void relay(std::uint32_t seed, const QString& log, const QString& callBackTo);

    QProcess m_process;
    QString m_outputFile;
    QString m_sharingFolder;
    std::unique_ptr<StreamRelay> m_relay;
};

// A window that a scenario's state owns at its end.
struct ExpectedWindow {
    QString what;
    std::function<bool(const ScreenWindow&)> matches;
};

// What differs between the windows on the screen and the expected ones: an
// expected window missing, or a window no expectation owns. Empty when none.
QString screenMismatch(const QList<ScreenWindow>& windows, const QList<ExpectedWindow>& expected);

// Waits until the whole screen shows exactly the windows the state owns, each
// once, and goes on doing so for holdMs; false when that does not come within
// timeoutMs, with the last mismatch and the screen's windows in failure.
bool screenHolds(const Desktop& desktop, const QList<ExpectedWindow>& expected, int holdMs, int timeoutMs,
                 QString* failure);

// Where the phone's picture lies on the screen, from its colour bars: the six
// coloured bars between the white and the black one take the middle three
// quarters of its width and the top three quarters of its height. Empty when
// no bars show.
QRectF phonePicture(const QImage& screen, const QRect& area);

// The first "touch ACTION X Y" line of the phone's output.
bool phoneTouch(const QByteArray& output, const QString& action, QPoint* at);

// A small file system of the test's own over a folder, which the test can
// fill to the last byte: a disk that becomes full under the program. It is
// made only in a mount namespace of the test's own, never on the machine's.
class SmallDisk {
public:
    SmallDisk() = default;
    // Unmounts it, with whatever it holds.
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Mounts megabytes of memory over the folder (made when missing); false
    // with the reason when no disk can be made here.
    bool mount(const QString& folder, int megabytes, QString* why);
    // Takes every free byte with the file "disk-filler"; false when it could not.
    bool fill();
    // Frees what fill took.
    void empty();
    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

// The arguments of a phone that calls the program back on its QR port.
QStringList callBackArguments(const QStringList& more = {});

// Pixels.
bool sameColour(QRgb a, QRgb b, int tolerance = 6);
// Pixels of the rectangle (clipped to the image) within tolerance of colour.
int countColour(const QImage& image, const QRect& area, QRgb colour, int tolerance = 6);
// Pixels of the rectangle that differ between two pictures of the screen.
int countChanged(const QImage& before, const QImage& after, const QRect& area, int tolerance = 24);
// Pixels of the rectangle darker than the given grey level.
int countDark(const QImage& image, const QRect& area, int level = 128);

// Where a line of text, drawn in the programs' sans-serif font of the given
// pixel size, shows inside the area; an empty rectangle when it does not.
// Dark text on a light ground is read by its ink, so that the smoothing of
// the glyphs' edges does not matter; grey text is drawn in its own colour,
// since its smoothed edges are lighter than the ink threshold.
QRect findText(const QImage& screen, const QRect& area, const QString& text, int pixelSize, bool bold = false,
               QRgb colour = qRgb(0, 0, 0));

// The main window's two faces, from its pixels on the screen.
// The dashboard: the blue band along its top and the light-blue drop zone.
bool looksLikeDashboard(const QImage& screen, const QRect& window);
// The start screen: a light top without the band, and its blue controls.
bool looksLikeStartScreen(const QImage& screen, const QRect& window);

} // namespace programtest
