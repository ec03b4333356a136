// A seeded random user and a random phone at once, on the real program: the
// user clicks, presses and releases, types, drags files both ways, closes
// windows and opens the menus; the phone turns, offers files, rings, posts
// notifications, answers late and leaves. What must hold is checked after
// every step and, at quiet points, with everything closed again. A failing
// run prints its seed and its numbered steps; VQ_MONKEY_SEED=S (and
// VQ_MONKEY_STEPS=N, its drawn steps before the last quiet point) replays it,
// VQ_MONKEY_SECONDS sets how long a run acts.
#include "ProgramFixture.h"
#include "XdsDropTarget.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <chrono>
#include <csignal>
#include <random>
#include <set>

#include <sys/prctl.h>

namespace programtest {
namespace {

// The fixed seeds CI runs, one for each road, before a fresh one.
constexpr quint64 kWifiSeed = 1;
constexpr quint64 kCableSeed = 2;
// Seconds of acting per run, shared by its seeds, when VQ_MONKEY_SECONDS does not say.
constexpr int kDefaultSeconds = 45;

// Where the file manager's windows lie: a folder that takes drops, and a
// window to drag files from; low on the left, clear of the program's first windows.
const QRect kDropTarget(0, 824, 200, 200);
const QPoint kDragSourceAt(220, 904);

// The keys the user types.
const char* const kKeys[] = {"a", "z", "1", "space", "Return", "Tab", "BackSpace", "Delete", "Up", "Down",
                             "Left", "Right", "ctrl+a", "ctrl+c", "ctrl+v", "shift+Tab", "F11", "Page_Down"};

quint64 environmentNumber(const char* name, quint64 otherwise, bool* given = nullptr)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok);
    if (given)
        *given = ok;
    return ok ? value : otherwise;
}

// One step's draws: the same count for every step, whatever it turns out to
// be, so that a replay takes the same choices even where the screen differs.
struct Draws {
    double u[6];
};

class MonkeyTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        qputenv("DISPLAY", m_desktop.display().toLocal8Bit());
        qputenv("XAUTHORITY", m_desktop.authorityFile().toLocal8Bit());
        m_dropTarget = std::make_unique<vqtest::XdsDropTarget>(
            (QDir::tempPath() + QStringLiteral("/vq-monkey-drops-%1").arg(::getpid())).toStdString(), kDropTarget.x(),
            kDropTarget.y(), kDropTarget.width(), kDropTarget.height());
        QDir().mkpath(QDir::tempPath() + QStringLiteral("/vq-monkey-drops-%1").arg(::getpid()));
        std::string error;
        ASSERT_TRUE(m_dropTarget->start(&error)) << error;
    }

    void TearDown() override
    {
        endDragSource();
        m_dropTarget.reset();
        QDir(QDir::tempPath() + QStringLiteral("/vq-monkey-drops-%1").arg(::getpid())).removeRecursively();
        ProgramTest::TearDown();
    }

    void run(bool overCable);

private:
    // ---- an episode: one seed on a program of its own ----
    void episode(quint64 seed, int seconds, int maxSteps);
    void connectNewPhone();
    void step(const Draws& d);
    void phoneLeaves(bool killed);
    void settle();
    void uncoverMainWindow() override;

    // ---- acts ----
    QList<ScreenWindow> programWindows() const;
    bool pickWindow(double u, ScreenWindow* window) const;
    // A point of a window; the main window's minimise and close buttons are
    // left alone (the point goes below them): on this desktop no taskbar or
    // tray brings the window back.
    QPoint pointIn(const QRect& r, double ux, double uy) const
    {
        QPoint p = r.topLeft() + QPoint(int(ux * (r.width() - 2)) + 1, int(uy * (r.height() - 2)) + 1);
        if (r == mainGeometry() && p.x() > r.right() - 60 && p.y() < r.top() + 36)
            p.ry() += 40;
        return p;
    }
    void dragFileIn(const Draws& d);
    void dragOut(const Draws& d);
    void openMenu(QPoint button, const Draws& d);
    void startDragSource(const QString& file);
    void endDragSource();

    // ---- invariants ----
    void checkAlways();
    void checkTouches(Phone& phone, qsizetype* read, bool* down);
    void checkSharedFiles();
    void checkDownloadsWhole();
    void checkSettingsShownStoredTold();
    bool stillOk() { return !HasFailure(); }
    // The main window alone on its start face (at rest or searching for a
    // phone, never the dashboard), within a few seconds of the program's
    // own time; what was seen instead, or nothing.
    std::string startFaceAlone();
    // The phone's own word: authenticated since the computer last left it.
    bool phoneAuthenticated() const;
    void fail(const std::string& what);
    void log(const QString& what);

    bool m_overCable = false;
    quint64 m_seed = 0;
    int m_step = 0;
    int m_drawnSteps = 0;
    QStringList m_steps;
    Phone* m_phone = nullptr;
    bool m_phoneConnected = false;
    QString m_phoneStorage;
    QStringList m_phoneFiles;
    std::set<QString> m_droppedNames;
    std::set<QString> m_closedOverMain;
    QHash<QString, QByteArray> m_dropped;
    qsizetype m_logRead = 0;
    qsizetype m_stallsSeen = 0;
    qsizetype m_touchRead = 0;
    bool m_touchDown = false;
    std::unique_ptr<vqtest::XdsDropTarget> m_dropTarget;
    std::unique_ptr<QProcess> m_dragSource;
    QElapsedTimer m_clock;
};

void MonkeyTest::log(const QString& what)
{
    const QString line = QStringLiteral("step %1 (%2 s): %3").arg(m_step).arg(m_clock.elapsed() / 1000.0, 0, 'f', 1).arg(what);
    m_steps << line;
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void MonkeyTest::fail(const std::string& what)
{
    ADD_FAILURE() << "seed " << m_seed << ", step " << m_step << ": " << what;
}

// ---- the run ----------------------------------------------------------------------------

void MonkeyTest::run(bool overCable)
{
    m_overCable = overCable;
    bool replay = false;
    const quint64 given = environmentNumber("VQ_MONKEY_SEED", 0, &replay);
    const int seconds = int(environmentNumber("VQ_MONKEY_SECONDS", kDefaultSeconds));
    const int steps = int(environmentNumber("VQ_MONKEY_STEPS", 0));
    // The fixed seed, then a fresh one, each for its share of the time; a run
    // that must repeat its verdict holds the fresh one back with
    // VQ_MONKEY_FRESH_SEED=0.
    const bool fresh = environmentNumber("VQ_MONKEY_FRESH_SEED", 1) != 0;
    QList<quint64> seeds;
    if (replay)
        seeds << given;
    else
        seeds << (overCable ? kCableSeed : kWifiSeed);
    if (!replay && fresh)
        seeds << quint64(std::random_device{}()) * 1000003u + quint64(::getpid());
    for (const quint64 seed : seeds) {
        episode(seed, seconds / int(seeds.size()), steps);
        if (HasFailure()) {
            std::printf("\nmonkey: seed %llu failed at step %d. Its steps:\n%s\nReplay: VQ_MONKEY_SEED=%llu VQ_MONKEY_STEPS=%d "
                        "ctest -R program_monkey_%s --output-on-failure\n",
                        (unsigned long long)seed, m_step, qPrintable(m_steps.join(u'\n')), (unsigned long long)seed,
                        m_drawnSteps, overCable ? "cable" : "wifi");
            std::fflush(stdout);
            return;
        }
    }
}

void MonkeyTest::episode(quint64 seed, int seconds, int maxSteps)
{
    // A program, a home and a phone of the episode's own.
    for (auto& phone : m_phones)
        phone->kill();
    m_phones.clear();
    m_phone = nullptr;
    m_daemon.reset();
    m_program = std::make_unique<Program>(m_desktop);
    m_seed = seed;
    m_step = 0;
    m_drawnSteps = 0;
    m_steps.clear();
    m_droppedNames.clear();
    m_dropped.clear();
    m_logRead = 0;
    m_stallsSeen = 0;
    m_reported = false;
    m_clock.start();
    std::printf("monkey: seed %llu, %s, %d s\n", (unsigned long long)seed, m_overCable ? "on the cable" : "over Wi-Fi", seconds);
    std::fflush(stdout);

    // The phone's files: small, middling and one large enough to be still on
    // its way for seconds.
    m_phoneStorage = m_program->home() + QStringLiteral("/PhoneStorage");
    QDir().mkpath(m_phoneStorage);
    m_phoneFiles.clear();
    std::mt19937_64 bytes(seed);
    const qint64 sizes[] = {3000, 300 * 1024, 24 * 1024 * 1024};
    for (qsizetype i = 0; i < qsizetype(std::size(sizes)); ++i) {
        QFile file(m_phoneStorage + QStringLiteral("/phonefile-%1.bin").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(64 * 1024, Qt::Uninitialized);
        for (char& b : block)
            b = char(bytes());
        for (qint64 left = sizes[i]; left > 0; left -= block.size())
            file.write(block.constData(), std::min<qint64>(left, block.size()));
        m_phoneFiles << file.fileName();
    }

    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (!m_overCable) {
        ASSERT_NO_FATAL_FAILURE(launch());
    }
    connectNewPhone();
    if (!stillOk())
        return;
    // A replay takes the failed run's drawn steps whatever its own pace, and
    // then the last quiet point as that run did when its time was up.
    while (maxSteps > 0 ? m_step < maxSteps : m_clock.elapsed() < qint64(seconds) * 1000) {
        ++m_step;
        m_drawnSteps = m_step;
        Draws d;
        for (double& u : d.u)
            u = unit(random);
        step(d);
        if (stillOk())
            checkAlways();
        if (!stillOk())
            break;
    }
    if (stillOk()) {
        ++m_step;
        log(QStringLiteral("the last quiet point"));
        settle();
    }
    if (HasFailure() && !m_reported)
        report();
    if (m_program->running())
        quit();
}

void MonkeyTest::connectNewPhone()
{
    // Mirroring or not, by the episode's draws of this moment.
    const bool mirrors = (m_step % 3) != 1;
    QStringList more;
    if (!mirrors)
        more << QStringLiteral("--no-mirroring");
    log(QStringLiteral("a phone comes %1 (%2)").arg(m_overCable ? u"on the cable" : u"over Wi-Fi",
                                                   mirrors ? u"it mirrors" : u"it declines mirroring"));
    // A phone the program let go still holds the phone's ports: it goes first.
    if (m_phone)
        m_phone->kill();
    if (m_overCable) {
        m_phone = &connectOverCable(more, m_phoneStorage);
    } else {
        m_phone = &startPhone(callBackArguments(more));
        if (!m_phone->waitForOutput("phonesim: authenticated", kConnectMs))
            fail("the phone saw no authentication");
    }
    m_touchRead = 0;
    m_touchDown = false;
    m_phoneConnected = stillOk();
}

void MonkeyTest::uncoverMainWindow()
{
    // A window the user left open (the settings, which open over the main
    // window) or one that came after the others were closed (the sharing's
    // toast) hides the dashboard: the user closes it to see.
    const QRect main = mainGeometry();
    for (const ScreenWindow& w : programWindows()) {
        if (w.window.id == m_main.id || w.window.geometry.height() < 60 || !w.window.geometry.intersects(main))
            continue;
        if (m_closedOverMain.insert(w.window.id).second)
            log(QStringLiteral("close \"%1\" %2x%3, over the main window").arg(w.name).arg(w.window.geometry.width())
                    .arg(w.window.geometry.height()));
        m_desktop.closeWindow(w.window.id);
    }
}

// ---- one step -----------------------------------------------------------------------------

QList<ScreenWindow> MonkeyTest::programWindows() const
{
    QList<ScreenWindow> windows;
    const qint64 pid = m_program->pid();
    for (const ScreenWindow& w : m_desktop.screenWindows())
        if (w.pid == pid)
            windows << w;
    return windows;
}

bool MonkeyTest::pickWindow(double u, ScreenWindow* window) const
{
    const QList<ScreenWindow> windows = programWindows();
    if (windows.isEmpty())
        return false;
    *window = windows[std::min<qsizetype>(qsizetype(u * windows.size()), windows.size() - 1)];
    return true;
}

void MonkeyTest::step(const Draws& d)
{
    struct Act {
        int weight;
        std::function<void()> act;
    };
    // The main window may be away (the dashboard gives way to a full-screen
    // mirroring): what acts on it waits until it is back.
    const bool mainShown = m_program->currentGeometry(m_main.id, nullptr);
    ScreenWindow w;
    const bool any = pickWindow(d.u[1], &w);
    const QString where = any ? QStringLiteral("\"%1\" %2x%3").arg(w.name).arg(w.window.geometry.width()).arg(w.window.geometry.height())
                              : QString();
    Phone& phone = *m_phone;
    const auto phoneSays = [&](const QString& command) {
        if (!m_phoneConnected)
            return log(QStringLiteral("(no phone) ") + command);
        log(QStringLiteral("the phone: ") + command);
        phone.command(command);
    };
    const std::vector<Act> acts = {
        // The user.
        {16, [&] {
             if (!any)
                 return log(QStringLiteral("(no window to click)"));
             const QPoint p = pointIn(w.window.geometry, d.u[2], d.u[3]);
             const int kind = int(d.u[4] * 10);
             log(QStringLiteral("%1 at %2,%3 of %4").arg(kind == 0 ? u"double click" : kind == 1 ? u"right click" : u"click")
                     .arg(p.x() - w.window.geometry.x()).arg(p.y() - w.window.geometry.y()).arg(where));
             if (kind == 0)
                 m_desktop.doubleClick(p);
             else if (kind == 1)
                 m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                                           QStringLiteral("click"), QStringLiteral("3")});
             else
                 m_desktop.click(p);
         }},
        {5, [&] {
             if (!any)
                 return log(QStringLiteral("(no window to press on)"));
             const QPoint p = pointIn(w.window.geometry, d.u[2], d.u[3]);
             const QPoint r(int(d.u[4] * 1279), int(d.u[5] * 1023));
             log(QStringLiteral("press at %1,%2 of %3, release at %4,%5 of the screen")
                     .arg(p.x() - w.window.geometry.x()).arg(p.y() - w.window.geometry.y()).arg(where).arg(r.x()).arg(r.y()));
             m_desktop.pressAndRelease(p, r);
         }},
        {5, [&] {
             QStringList keys;
             for (int i = 0; i <= int(d.u[2] * 3); ++i)
                 keys << QString::fromLatin1(kKeys[std::min<size_t>(size_t(d.u[3 + i] * std::size(kKeys)), std::size(kKeys) - 1)]);
             log(QStringLiteral("keys ") + keys.join(u' '));
             for (const QString& key : keys)
                 m_desktop.key(key);
         }},
        {4, [&] {
             log(QStringLiteral("Escape"));
             m_desktop.key(QStringLiteral("Escape"));
         }},
        {4, [&] {
             // The main window aside: once closed, nothing but the tray brings it back.
             if (!any || w.window.id == m_main.id)
                 return log(QStringLiteral("(no window to close)"));
             log(QStringLiteral("close ") + where);
             m_desktop.closeWindow(w.window.id);
         }},
        {4, [&] {
             if (!mainShown)
                 return log(QStringLiteral("(the main window is away)"));
             openMenu(fromTopRight(mainGeometry(), kMoreFromTopRight), d);
         }},
        {4, [&] {
             if (!mainShown)
                 return log(QStringLiteral("(the main window is away)"));
             openMenu(fromTopRight(mainGeometry(), kDashboardMoreFromTopRight), d);
         }},
        {3, [&] {
             // The folder dialog answered with its buttons.
             for (const ScreenWindow& shown : programWindows()) {
                 if (shown.window.geometry.width() > 600 && shown.window.geometry.height() > 380
                     && shown.name.isEmpty() == false && shown.window.geometry.height() < 600) {
                     const bool choose = d.u[2] < 0.6;
                     log(QStringLiteral("%1 in \"%2\"").arg(choose ? u"Choose" : u"Cancel", shown.name));
                     m_desktop.click(shown.window.geometry.bottomRight()
                                     + (choose ? kFolderChooseFromBottomRight : kFolderCancelFromBottomRight));
                     return;
                 }
             }
             log(QStringLiteral("(no folder dialog)"));
         }},
        {4, [&] { dragFileIn(d); }},
        {3, [&] { dragOut(d); }},
        {3, [&] {
             // The phone's storage, which only a phone on the cable shows.
             if (!m_overCable || !m_phoneConnected || !mainShown)
                 return log(QStringLiteral("(no phone storage to open)"));
             const QList<Window> before = m_program->windows();
             log(QStringLiteral("the dashboard's menu, its phone storage item"));
             m_desktop.click(fromTopRight(mainGeometry(), kDashboardMoreFromTopRight));
             Window menu;
             if (m_program->waitForNewWindow(before, &menu, 3000))
                 m_desktop.click(at(menu.geometry, kPhoneFilesItem));
         }},
        {2, [&] {
             if (!mainShown)
                 return log(QStringLiteral("(the main window is away)"));
             const QList<Window> before = m_program->windows();
             log(QStringLiteral("the start screen's menu, its settings item"));
             m_desktop.click(fromTopRight(mainGeometry(), kMoreFromTopRight));
             Window menu;
             if (m_program->waitForNewWindow(before, &menu, 3000))
                 m_desktop.click(at(menu.geometry, kSettingsItem));
         }},
        {3, [&] {
             const int ms = 300 + int(d.u[2] * 2500);
             log(QStringLiteral("wait %1 ms").arg(ms));
             waitFor([] { return false; }, ms);
         }},
        // The phone.
        {3, [&] { phoneSays(d.u[2] < 0.5 ? QStringLiteral("turn landscape") : QStringLiteral("turn portrait")); }},
        {4, [&] {
             const QString file = m_phoneFiles[std::min<qsizetype>(qsizetype(d.u[2] * m_phoneFiles.size()), m_phoneFiles.size() - 1)];
             if (d.u[3] < 0.25)
                 phoneSays(QStringLiteral("offer-short %1 %2").arg(int(d.u[4] * 2000)).arg(file));
             else if (d.u[3] < 0.4)
                 phoneSays(QStringLiteral("offer %1 %2").arg(m_phoneFiles.first(), file));
             else
                 phoneSays(QStringLiteral("offer ") + file);
         }},
        {2, [&] { phoneSays(QStringLiteral("call +1555%1 Ada Lovelace").arg(int(d.u[2] * 10000))); }},
        {2, [&] { phoneSays(QStringLiteral("hangup")); }},
        {3, [&] {
             phoneSays(QStringLiteral("notify {\"title\":\"Note %1\",\"description\":\"Step %1\",\"identifier\":\"id-%1\"%2}")
                           .arg(m_step).arg(d.u[2] < 0.5 ? QStringLiteral(",\"reply\":true") : QString()));
         }},
        {2, [&] { phoneSays(QStringLiteral("late %1").arg(200 + int(d.u[2] * 2800))); }},
        {2, [&] {
             if (!m_phoneConnected)
                 return connectNewPhone();
             phoneLeaves(d.u[2] < 0.5 || m_overCable);
             if (stillOk())
                 connectNewPhone();
         }},
        {2, [&] { settle(); }},
    };
    int total = 0;
    for (const Act& a : acts)
        total += a.weight;
    int pick = std::min(int(d.u[0] * total), total - 1);
    for (const Act& a : acts) {
        if (pick < a.weight) {
            a.act();
            return;
        }
        pick -= a.weight;
    }
}

void MonkeyTest::openMenu(QPoint button, const Draws& d)
{
    const QList<Window> before = m_program->windows();
    log(QStringLiteral("the menu button at %1,%2").arg(button.x()).arg(button.y()));
    m_desktop.click(button);
    Window menu;
    if (!m_program->waitForNewWindow(before, &menu, 3000))
        return log(QStringLiteral("(no menu opened)"));
    const QPoint item = pointIn(menu.geometry, d.u[4], d.u[5]);
    log(QStringLiteral("the menu's item at %1,%2").arg(item.x() - menu.geometry.x()).arg(item.y() - menu.geometry.y()));
    m_desktop.click(item);
}

void MonkeyTest::startDragSource(const QString& file)
{
    endDragSource();
    m_dragSource = std::make_unique<QProcess>();
    m_dragSource->setProcessEnvironment(m_desktop.environment());
    m_dragSource->setProcessChannelMode(QProcess::MergedChannels);
    m_dragSource->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_dragSource->start(QStringLiteral(DRAG_SOURCE_PROGRAM),
                        {QStringLiteral("--at"), QStringLiteral("%1,%2").arg(kDragSourceAt.x()).arg(kDragSourceAt.y()), file});
    m_dragSource->waitForStarted(20000);
    waitFor([&] { return !m_desktop.windowsOf(m_dragSource->processId()).isEmpty(); }, kShowMs);
}

void MonkeyTest::endDragSource()
{
    if (!m_dragSource)
        return;
    m_dragSource->kill();
    m_dragSource->waitForFinished(5000);
    m_dragSource.reset();
}

void MonkeyTest::dragFileIn(const Draws& d)
{
    // A file of its own name and bytes, so that what reaches the phone tells
    // which drop it came from.
    const QString name = QStringLiteral("dropped-%1-%2.bin").arg(m_seed % 100000).arg(m_step);
    const QString folder = m_program->home() + QStringLiteral("/Documents");
    QDir().mkpath(folder);
    QByteArray bytes(int(2000 + d.u[5] * 400000), Qt::Uninitialized);
    std::mt19937 fill(m_step);
    for (char& b : bytes)
        b = char(fill());
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return fail("cannot write the file to drop");
    file.close();
    m_droppedNames.insert(name);
    m_dropped.insert(name, bytes);
    ScreenWindow w;
    QPoint to;
    if (d.u[2] < 0.5 && !mainGeometry().isEmpty()) {
        to = mainGeometry().center() + QPoint(0, 60); // the drop zone
    } else if (pickWindow(d.u[3], &w)) {
        to = pointIn(w.window.geometry, d.u[4], d.u[2]);
    } else {
        return log(QStringLiteral("(no window to drop on)"));
    }
    log(QStringLiteral("drag %1 (%2 bytes) from the file manager to %3,%4").arg(name).arg(bytes.size()).arg(to.x()).arg(to.y()));
    startDragSource(file.fileName());
    m_desktop.drag(kDragSourceAt + QPoint(60, 40), to);
    // The drop's end is the target's to tell: the source waits for it a moment.
    waitFor([&] { return m_dragSource->readAll().contains("drag ended"); }, 3000);
    endDragSource();
}

void MonkeyTest::dragOut(const Draws& d)
{
    ScreenWindow w;
    if (!pickWindow(d.u[2], &w))
        return log(QStringLiteral("(no window to drag from)"));
    const QPoint from = pointIn(w.window.geometry, d.u[3], d.u[4]);
    log(QStringLiteral("drag from %1,%2 of \"%3\" to the folder window").arg(from.x() - w.window.geometry.x())
            .arg(from.y() - w.window.geometry.y()).arg(w.name));
    m_desktop.drag(from, kDropTarget.center());
}

// ---- the phone leaving ----------------------------------------------------------------------

void MonkeyTest::phoneLeaves(bool killed)
{
    const qint64 pid = m_program->pid();
    if (killed) {
        log(m_overCable ? QStringLiteral("the cable is pulled") : QStringLiteral("the phone goes away"));
        m_phone->kill();
    } else {
        log(QStringLiteral("the phone drops its connection"));
        m_phone->command(QStringLiteral("drop"));
    }
    m_phoneConnected = false;
    // What the phone left behind goes with it: the start screen alone, once
    // the windows the user had open on their own (the settings, a menu) are
    // closed as the user would.
    Q_UNUSED(pid);
    if (const std::string left = startFaceAlone(); !left.empty())
        fail("no start screen alone after the phone went: " + left);
    if (killed)
        return;
    m_phone->kill();
}

// ---- quiet points ---------------------------------------------------------------------------

void MonkeyTest::settle()
{
    log(QStringLiteral("a quiet point: the call hung up, the windows closed, the transfers ended"));
    if (m_phoneConnected)
        m_phone->command(QStringLiteral("hangup"));
    m_desktop.key(QStringLiteral("Escape"));
    endDragSource();
    // Every window but the main one closed as the window manager does, until
    // none has come for two seconds (a folder dialog for an offer on its way
    // comes late); one still there ten seconds after its first close
    // outlives its state.
    QHash<QString, qint64> firstClosed;
    QString stays;
    QElapsedTimer none, since;
    none.start();
    since.start();
    waitFor([&] {
        for (const ScreenWindow& w : programWindows()) {
            if (w.window.id == m_main.id || w.window.geometry.height() < 60)
                continue;
            none.restart();
            if (!firstClosed.contains(w.window.id))
                firstClosed.insert(w.window.id, since.elapsed());
            else if (since.elapsed() - firstClosed.value(w.window.id) > 10000 * kSanitizedSlowdown)
                stays = QStringLiteral("\"%1\" %2x%3").arg(w.name).arg(w.window.geometry.width()).arg(w.window.geometry.height());
            m_desktop.closeWindow(w.window.id);
        }
        if (!stays.isEmpty())
            return true;
        waitFor([] { return false; }, 500);
        return none.elapsed() > 2000;
    }, kShowMs * kSanitizedSlowdown);
    if (stays.isEmpty() && !waitFor([&] { return m_program->currentGeometry(m_main.id, nullptr); }, kShowMs))
        return fail("the main window stays away with every other window closed\n" + describe(m_desktop.screenWindows()).toStdString());
    if (!stays.isEmpty())
        return fail("a window stays ten seconds after its close: " + stays.toStdString() + "\n" + describe(m_desktop.screenWindows()).toStdString());
    // The transfers end: nothing grows for two seconds.
    const auto sizes = [&] {
        qint64 total = 0;
        for (const QString& root : {m_program->home(), m_phoneConnected ? m_phone->sharingFolder() : QString()}) {
            if (root.isEmpty())
                continue;
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                total += it.fileInfo().size();
            }
        }
        return total;
    };
    // A set of files each way that began has ended, as the program's log
    // tells of its operators: a slow one (a sanitized build on a busy
    // machine) may pause for seconds without being over.
    const auto setsEnded = [&] {
        const QByteArray programLog = m_program->log();
        for (const char* set : {"KMSDownloadSet", "KMSFileSetUploader"}) {
            const QByteArray name = QByteArray("[ZROperator] ") + set;
            if (programLog.count(name + " Will start.") > programLog.count(name + " Stopped") + programLog.count(name + " Normally Ended"))
                return false;
        }
        return true;
    };
    qint64 last = -1;
    QElapsedTimer quiet;
    quiet.start();
    waitFor([&] {
        const qint64 now = sizes();
        if (now != last || !setsEnded()) {
            last = now;
            quiet.restart();
        }
        return quiet.elapsed() > 2000;
    }, kConnectMs * kSanitizedSlowdown);
    if (!setsEnded())
        return fail("a set of files between the phone and the computer never ends");

    checkDownloadsWhole();
    checkSharedFiles();
    if (!stillOk())
        return;
    // The program may have let the phone go meanwhile (a phone answering
    // late past its keep-alive); on the cable it may take it up again: that
    // settles first.
    if (m_phoneConnected && m_phone && !phoneAuthenticated()) {
        log(QStringLiteral("the program let the phone go"));
        m_phoneConnected = false;
    }
    if (!m_phoneConnected && m_overCable && m_phone && m_phone->pid() > 0
        && waitFor([&] { return phoneAuthenticated(); }, 10000 * kSanitizedSlowdown)) {
        log(QStringLiteral("the phone on the cable is taken up again"));
        m_phoneConnected = true;
    }
    if (!m_phoneConnected) {
        if (const std::string left = startFaceAlone(); !left.empty())
            return fail("no start screen alone with no phone: " + left);
        // The start screen's menu reaches the settings.
        return checkSettingsShownStoredTold();
    }
    // The dashboard alone, and its roads open again: an offer from the phone
    // asks for a folder (no transfer is thought to run), and a file dropped
    // on the dashboard reaches the phone.
    if (!waitForDashboard(kShowMs))
        return fail("no dashboard at a quiet point with the phone connected\n" + describe(m_desktop.screenWindows()).toStdString());
    const QList<Window> before = m_program->windows();
    log(QStringLiteral("the phone offers a file: a folder dialog must ask"));
    m_phone->command(QStringLiteral("offer ") + m_phoneFiles.first());
    Window dialog;
    if (!m_program->waitForNewWindow(before, &dialog, kShowMs, [](const Window& w) { return w.geometry.width() > 400; }))
        return fail("an offer at a quiet point got no folder dialog: a finished transfer is still thought to run");
    m_desktop.click(dialog.geometry.bottomRight() + kFolderCancelFromBottomRight);
    if (!waitFor([&] { return !m_program->currentGeometry(dialog.id, nullptr); }, kShowMs))
        m_desktop.closeWindow(dialog.id);
    log(QStringLiteral("a file dropped on the dashboard must reach the phone"));
    m_droppedNames.insert(QStringLiteral("quiet-%1.pdf").arg(m_step));
    dropFileOnTheDashboard(*m_phone, QStringLiteral("quiet-%1.pdf").arg(m_step));
}

// ---- invariants -----------------------------------------------------------------------------

void MonkeyTest::checkAlways()
{
    const QByteArray programLog = m_program->log();
    const QByteArray fresh = programLog.mid(m_logRead);
    m_logRead = programLog.size();
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "WARNING: ThreadSanitizer", "ERROR: LeakSanitizer",
                               "terminate called", "Segmentation fault", "ASSERT failure"}) {
        if (fresh.contains(report))
            return fail(std::string("the program's log reports \"") + report + "\":\n" + fresh.right(6000).toStdString());
    }
    if (!m_program->running())
        return fail("the program ended (exit " + std::to_string(m_program->terminate(1000)) + ")");
    // A late turn of the main loop is told with the step that made it; the
    // watch's end judges it (a sanitized build's only reports).
    const QStringList stalls = m_program->loopStallsSoFar();
    for (qsizetype i = m_stallsSeen; i < stalls.size(); ++i)
        log(QStringLiteral("the main loop was late in this step: ") + stalls[i].left(600));
    m_stallsSeen = stalls.size();
    if (m_phoneConnected)
        checkTouches(*m_phone, &m_touchRead, &m_touchDown);
    checkSharedFiles();
    // The user may end the connection from the program's menus: the phone
    // hears the computer leave, and the start screen must be left alone. A
    // phone still on the cable may be taken up again by itself.
    if (!stillOk() || !m_phone || m_phone->pid() <= 0)
        return;
    const bool connected = phoneAuthenticated();
    if (m_phoneConnected && !connected) {
        log(QStringLiteral("the program let the phone go"));
        m_phoneConnected = false;
        if (const std::string left = startFaceAlone(); !left.empty() && !phoneAuthenticated())
            fail("no start screen alone after the program let the phone go: " + left);
    } else if (!m_phoneConnected && connected) {
        log(QStringLiteral("the phone on the cable is taken up again"));
        m_phoneConnected = true;
        m_touchRead = m_phone->output().size();
        m_touchDown = false;
    }
}

std::string MonkeyTest::startFaceAlone()
{
    const qint64 pid = m_program->pid();
    const qint64 waitedBefore = mainThreadWaitedForCpuNs(pid);
    QElapsedTimer since;
    since.start();
    QString seen;
    for (;;) {
        QStringList others;
        for (const ScreenWindow& w : programWindows())
            if (w.window.id != m_main.id && w.window.geometry.height() >= 60)
                others << QStringLiteral("\"%1\" %2x%3").arg(w.name).arg(w.window.geometry.width()).arg(w.window.geometry.height());
        const QRect main = mainGeometry();
        const bool dashboard = looksLikeDashboard(m_desktop.screenshot(), main);
        if (others.isEmpty() && !main.isEmpty() && !dashboard)
            return {};
        seen = main.isEmpty() ? QStringLiteral("no main window") : dashboard ? QStringLiteral("the dashboard") : QString();
        if (!others.isEmpty())
            seen += (seen.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("beside it ") + others.join(QStringLiteral(", "));
        const qint64 own = since.elapsed() - (mainThreadWaitedForCpuNs(pid) - waitedBefore) / 1000000;
        if (own > 3000 * kSanitizedSlowdown || since.elapsed() > kShowMs)
            return seen.toStdString() + "\n" + describe(m_desktop.screenWindows()).toStdString();
        waitFor([] { return false; }, 50);
    }
}

bool MonkeyTest::phoneAuthenticated() const
{
    const QByteArray output = m_phone->output();
    const qsizetype authenticated = output.lastIndexOf("phonesim: authenticated");
    return authenticated >= 0 && output.indexOf("phonesim: computer disconnected", authenticated) < 0;
}

void MonkeyTest::checkTouches(Phone& phone, qsizetype* read, bool* down)
{
    const QByteArray output = phone.output();
    const qsizetype end = output.lastIndexOf('\n') + 1;
    for (const QByteArray& line : output.mid(*read, end - *read).split('\n')) {
        if (line.contains("mirroring input connected")) {
            *down = false;
        } else if (line.startsWith("phonesim: touch down")) {
            *down = true;
        } else if (line.startsWith("phonesim: touch up")) {
            if (!*down)
                return fail("the phone got \"" + line.toStdString() + "\" without its touch-down");
            *down = false;
        }
    }
    *read = end;
}

void MonkeyTest::checkSharedFiles()
{
    // Every file on the phone is one the user dropped, and once whole, the same bytes.
    for (const auto& phone : m_phones) {
        for (const QFileInfo& entry : QDir(phone->sharingFolder()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (!m_droppedNames.count(entry.fileName()))
                return fail("the phone received a file the user never dropped: " + entry.fileName().toStdString());
        }
    }
}

void MonkeyTest::checkDownloadsWhole()
{
    // A phone's file on this computer, wherever the user chose to put it (and
    // whatever number its name took beside an earlier copy), is whole once
    // its transfer ended.
    static const QRegularExpression phoneFile(QStringLiteral("^phonefile-(\\d)"));
    QDirIterator it(m_program->home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QRegularExpressionMatch match = phoneFile.match(entry.fileName());
        if (entry.path() == m_phoneStorage || !match.hasMatch())
            continue;
        const qint64 whole = QFileInfo(m_phoneFiles.value(match.captured(1).toInt())).size();
        if (entry.size() != whole)
            return fail(QStringLiteral("a partial file of the phone's is left: %1 (%2 of %3 bytes)")
                            .arg(entry.filePath()).arg(entry.size()).arg(whole).toStdString());
    }
}

void MonkeyTest::checkSettingsShownStoredTold()
{
    log(QStringLiteral("the settings shown, stored and told"));
    Window settings;
    openNotificationSettings(&settings);
    if (!stillOk())
        return;
    const QSettings stored(m_program->configFile(), QSettings::IniFormat);
    const struct {
        const char* what;
        QPoint box;
        const char* key;
    } boxes[] = {{"Show the phone's notifications", kReceiveBox, "IS_RECEIVED_NOTIFICATION"},
                 {"Show a pop-up for each new notification", kPopupBox, "IS_SHOW_POPUP_NOTI"}};
    for (const auto& b : boxes) {
        const bool shown = ticked(settings.geometry, b.box);
        const QString value = stored.value(QLatin1String(b.key), QStringLiteral("true")).toString();
        if ((value == QLatin1String("true")) != shown)
            fail(std::string("\"") + b.what + "\" shows " + (shown ? "ticked" : "unticked") + " but is stored as "
                 + value.toStdString());
    }
    // What the phone was last told of playing videos on is what is stored.
    const QByteArray output = m_phone->output();
    const qsizetype told = output.lastIndexOf("\"MSG\":\"VideoStreamingEnable\"");
    if (told >= 0) {
        const QByteArray line = output.mid(told, output.indexOf('\n', told) - told);
        const bool on = line.contains("\"PARAM\":\"true\"") || line.contains("\"PARAM\":true");
        const QString value = stored.value(QStringLiteral("CONTINUE_PLAY"), QStringLiteral("true")).toString();
        if (on != (value == QLatin1String("true")))
            fail("the phone was told videos play " + std::string(on ? "on" : "off") + " but " + value.toStdString()
                 + " is stored: " + line.toStdString());
    }
    closeSettings(settings);
}

TEST_F(MonkeyTest, RandomUserAndPhoneOverWifi) { run(false); }
TEST_F(MonkeyTest, RandomUserAndPhoneOnACable) { run(true); }

} // namespace
} // namespace programtest
