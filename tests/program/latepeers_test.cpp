// Every peer of the program late at every step: the connection daemon, the
// phone's main channel, its sharing channel, its MTP storage and the update
// service each hold their answer at one step after another for a while, as
// the user goes on (presses Start, drops a file, opens the storage browser,
// asks for an update). The program's main loop must keep turning through
// every hold (the loop probe judges each turn), and the program must go on
// once the peer answers, or say so once the peer is past its time-out.
// One scenario per peer; each prints what it held and the late turns seen
// within each hold.
#include "DaemonRelay.h"
#include "ProgramFixture.h"
#include "QtTestUtil.h"
#include "support/DaemonProcess.h"

#include "modules/protocol/conn_protocol.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <thread>

#include <signal.h>

#include <sys/prctl.h>

#include <xcb/xcb.h>

using namespace programtest;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a main thread waiting for the peer is far past the
// probe's limit, short enough to stay inside every peer's time-out.
constexpr auto kHold = 1500ms;
// A late turn is judged once the main thread is back, just after the hold.
constexpr auto kJudgedWithin = 1500ms;

// The start screen's more menu's About row (the Start button, the menus and
// the storage browser's places are the shared fixture's); the About window,
// its update button and its answers' size.
constexpr QPoint kAboutItem(40, 74);
constexpr QSize kAboutSize(340, 220);
constexpr QPoint kCheckForUpdates(170, 179);
constexpr QSize kUpdateAnswerSize(340, 150);
constexpr QPoint kUpdateAnswerOK(265, 125);

Clock::time_point fromMonotonicMs(qint64 ms) { return Clock::time_point(std::chrono::milliseconds(ms)); }

// One hold of a peer at a step, as it happened.
struct HeldStep {
    QString peer, step;
    Clock::time_point from, until;
};

// The loop probe's late turns, each stamped when the test first saw it: the
// turn ended (and was judged) by then, so it lies within the hold it waited for.
class LateTurns {
public:
    explicit LateTurns(const Program& program)
        : m_thread([this, &program] {
            while (!m_stop.load()) {
                const QStringList all = program.loopStallsSoFar();
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    for (qsizetype i = m_turns.size(); i < all.size(); ++i)
                        m_turns.push_back({Clock::now(), all.at(i)});
                }
                std::this_thread::sleep_for(20ms);
            }
        })
    {
    }
    ~LateTurns() { stop(); }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // The late turns judged within a hold or just after it.
    QStringList within(const HeldStep& held) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QStringList found;
        for (const auto& [at, text] : m_turns)
            if (at >= held.from && at <= held.until + kJudgedWithin)
                found << text;
        return found;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<Clock::time_point, QString>> m_turns;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The update service on a loopback port: every request gets a small JSON
// answer that offers nothing, unless a hold is armed for the next one: at
// its connection (neither read nor answered), its headers (read, not
// answered) or its body (headers sent, the body not).
class UpdateService : public QObject {
public:
    enum class Step { Connect, Headers, Body };

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void holdNext(Step step, std::chrono::milliseconds hold) { m_armed = {{step, hold}}; }
    const std::vector<HeldStep>& held() const { return m_held; }
    int requests() const { return m_requests; }

    UpdateService()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                const auto armed = std::exchange(m_armed, {});
                if (armed && armed->first == Step::Connect)
                    later(socket, QStringLiteral("connect"), armed->second, [this, socket] { take(socket, {}); });
                else
                    take(socket, armed);
            }
        });
    }

private:
    using Armed = std::optional<std::pair<Step, std::chrono::milliseconds>>;

    void later(QTcpSocket* socket, const QString& step, std::chrono::milliseconds hold, std::function<void()> then)
    {
        const std::size_t index = m_held.size();
        m_held.push_back({QStringLiteral("update service"), step, Clock::now(), Clock::now() + hold});
        QTimer::singleShot(hold, socket, [this, index, then = std::move(then)] {
            m_held[index].until = Clock::now();
            then();
        });
    }
    void take(QTcpSocket* socket, Armed armed)
    {
        const auto onRequest = [this, socket, armed] {
            if (!socket->property("request").isNull() || !socket->peek(64 * 1024).contains("\r\n\r\n"))
                return;
            socket->setProperty("request", true);
            socket->readAll();
            ++m_requests;
            const QByteArray body = R"({"resultMessage":"ok","resultCode":0})";
            const QByteArray headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                       + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            QPointer<QTcpSocket> alive(socket);
            const auto send = [alive](const QByteArray& bytes, bool last) {
                if (!alive)
                    return;
                alive->write(bytes);
                if (last)
                    alive->disconnectFromHost();
            };
            if (armed && armed->first == Step::Headers) {
                later(socket, QStringLiteral("headers"), armed->second, [send, headers, body] { send(headers + body, true); });
            } else if (armed && armed->first == Step::Body) {
                send(headers, false);
                later(socket, QStringLiteral("body"), armed->second, [send, body] { send(body, true); });
            } else {
                send(headers + body, true);
            }
        };
        connect(socket, &QTcpSocket::readyRead, socket, onRequest);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        onRequest();
    }

    QTcpServer m_server;
    Armed m_armed;
    std::vector<HeldStep> m_held;
    int m_requests = 0;
};

class LatePeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(vqtest::tcpPortListening(15001)) << "something else listens on the QR call-back port 15001";
        QString error;
        ASSERT_TRUE(m_desktop.start(&error)) << "no X server: " << error.toStdString();
        m_program = std::make_unique<Program>(m_desktop);
    }

    void TearDown() override
    {
        if (m_turns)
            m_turns->stop();
        m_phone.reset();
        m_program.reset();
    }

    void launch()
    {
        m_program->start();
        ASSERT_TRUE(m_program->waitForStartScreen(&m_main, kLaunchMs)) << "no start screen";
        m_turns = std::make_unique<LateTurns>(*m_program);
    }

    QRect mainGeometry() const
    {
        QRect geometry;
        return m_program->currentGeometry(m_main.id, &geometry) ? geometry : QRect();
    }
    bool dashboardShown() const { return looksLikeDashboard(m_desktop.screenshot(), mainGeometry()); }
    // The whole screen shows the main window and the others given, no more,
    // for a few seconds.
    void expectScreen(QList<ExpectedWindow> others = {})
    {
        const QString id = m_main.id;
        others.prepend({QStringLiteral("the main window"), [id](const ScreenWindow& w) { return w.window.id == id; }});
        QString failure;
        EXPECT_TRUE(screenHolds(m_desktop, others, 3000, kShowMs + 3000, &failure))
            << "the screen does not show what the state owns: " << failure.toStdString();
    }
    static QPoint at(const QRect& window, QPoint offset) { return window.topLeft() + offset; }
    static QPoint fromTopRight(const QRect& window, QPoint offset)
    {
        return QPoint(window.right() + 1 + offset.x(), window.top() + offset.y());
    }

    // The phone on its cable (its user declines mirroring) with a storage
    // holding a folder and a picture, the connection daemon on the cable's
    // bus behind the relay, and the program reaching both; Start not yet pressed.
    void cableAndProgram()
    {
        const QString usb = m_program->home() + QStringLiteral("/usb");
        const QString storage = m_program->home() + QStringLiteral("/phone-storage");
        ASSERT_TRUE(QDir().mkpath(storage + QStringLiteral("/DCIM")));
        QFile picture(storage + QStringLiteral("/holiday.jpg"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly) && picture.write(QByteArray(40 * 1024, 'p')) == 40 * 1024);
        picture.close();
        ASSERT_NO_FATAL_FAILURE(plugPhone());
        conntest::DaemonOptions options;
        options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + (usb + QStringLiteral("/bus")).toStdString()};
        m_daemon = conntest::startServingDaemon(options);
        ASSERT_TRUE(m_daemon) << "the connection daemon did not start on the phone's bus";
        std::string error;
        ASSERT_TRUE(m_relay.start(m_daemon->port(), &error)) << error;
        m_program->addEnvironment({QStringLiteral("VQ_CONN_SERVICE_PORT=%1").arg(m_relay.port()),
                                   QStringLiteral("VQ_MTP_USB_SIMBUS=") + usb + QStringLiteral("/mtp")});
        ASSERT_NO_FATAL_FAILURE(launch());
    }

    // A phone on the cable, its storage and its MTP bus ready.
    void plugPhone()
    {
        m_phone = std::make_unique<Phone>(m_program->home(),
                                          QStringList{QStringLiteral("--usb"), m_program->home() + QStringLiteral("/usb"),
                                                      QStringLiteral("--mtp-storage"), m_program->home() + QStringLiteral("/phone-storage"),
                                                      QStringLiteral("--no-mirroring")});
        ASSERT_TRUE(m_phone->waitForOutput("MTP storage's bus is", kShowMs)) << "the phone made no bus";
    }

    // Start pressed: the phone is reached over the cable, authenticated, and
    // its dashboard shows once the program has asked it to mirror.
    void pressStartAndConnect()
    {
        m_desktop.click(at(m_main.geometry, kStartButton));
        ASSERT_TRUE(m_phone->waitForOutput("phonesim: authenticated", kConnectMs)) << "the program did not connect over USB";
        ASSERT_TRUE(waitFor([&] { return dashboardShown(); }, kConnectMs)) << "no dashboard";
        ASSERT_TRUE(m_phone->waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) << "the program did not ask the phone to mirror";
    }

    // Arms a hold on the phone and waits until the phone has taken it.
    void holdOnPhone(const QString& channel, const QString& step, std::chrono::milliseconds hold = kHold)
    {
        const QString line = QStringLiteral("hold %1 %2").arg(channel, step);
        m_phone->command(line + QStringLiteral(" %1").arg(hold.count()));
        ASSERT_TRUE(m_phone->waitForOutput((QStringLiteral("phonesim: ") + line + QStringLiteral(" armed")).toUtf8(), kShowMs))
            << "the phone did not take " << line.toStdString();
    }

    // The phone's holds so far on a channel; one still under way ends now.
    std::vector<HeldStep> phoneHolds(const QString& channel) const
    {
        std::vector<HeldStep> held;
        const QString output = QString::fromUtf8(m_phone->output());
        const QRegularExpression holding(QStringLiteral("phonesim: hold %1 (\\S+) holding \\d+ ms from (\\d+)").arg(channel));
        for (auto match = holding.globalMatch(output); match.hasNext();) {
            const QRegularExpressionMatch m = match.next();
            const QRegularExpressionMatch answered = QRegularExpression(
                QStringLiteral("phonesim: hold %1 %2 answering at (\\d+)").arg(channel, QRegularExpression::escape(m.captured(1))))
                .match(output, m.capturedEnd());
            held.push_back({channel, m.captured(1), fromMonotonicMs(m.captured(2).toLongLong()),
                            answered.hasMatch() ? fromMonotonicMs(answered.captured(1).toLongLong()) : Clock::now()});
        }
        return held;
    }

    bool shows(const Window& window) const
    {
        const QList<Window> shown = m_program->windows();
        return std::any_of(shown.begin(), shown.end(), [&](const Window& w) { return w.id == window.id; });
    }

    // The dashboard's menu opens the phone storage browser.
    void openStorageBrowser(const QList<Window>& windows, Window* browser)
    {
        openStorageBrowserFrom(m_desktop, *m_program, mainGeometry(), windows, browser);
    }
    QRect browserNow(const Window& browser) const
    {
        QRect now = browser.geometry;
        m_program->currentGeometry(browser.id, &now);
        return now;
    }
    // The browser lists the phone's storages (their folder icons).
    bool listsStorages(const Window& browser) const
    {
        return countColour(m_desktop.screenshot(), browserNow(browser), kFolderYellow, 6) > 20;
    }
    // The browser refuses to close while a listing runs: the user asks again.
    bool closeBrowser(const Window& browser) const
    {
        return waitFor([&] {
            askToClose(browser);
            return waitFor([&] { return !shows(browser); }, 2000);
        }, kShowMs);
    }

    // The window manager's close, as the window's close button asks for it.
    void askToClose(const Window& window) const
    {
        qputenv("XAUTHORITY", m_desktop.authorityFile().toLocal8Bit());
        xcb_connection_t* c = xcb_connect(m_desktop.display().toLocal8Bit().constData(), nullptr);
        const auto atom = [c](const char* name) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
            const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
            std::free(reply);
            return atom;
        };
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = xcb_window_t(window.id.toULong(nullptr, 0));
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        xcb_disconnect(c);
    }

    bool phoneHeld(const QString& channel, const QString& step) const
    {
        return m_phone->saw(QStringLiteral("phonesim: hold %1 %2 answering").arg(channel, step).toUtf8());
    }

    // What each hold saw of the program's main loop, one line each; a late
    // turn fails the scenario when the watch ends (at the quit).
    void tell(const std::vector<HeldStep>& steps)
    {
        for (const HeldStep& held : steps) {
            const QStringList late = m_turns ? m_turns->within(held) : QStringList();
            std::fprintf(stderr, "[late peers] %s at %s: held %lld ms, %lld late turns of the main loop%s\n",
                         qPrintable(held.peer), qPrintable(held.step),
                         qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(held.until - held.from).count()),
                         qlonglong(late.size()), late.isEmpty() ? "" : qPrintable(QStringLiteral(": ") + late.first().left(600)));
        }
    }

    void quit()
    {
        if (m_turns)
            m_turns->stop();
        if (HasFailure()) {
            const QString shot = QStringLiteral(PROGRAM_TEST_ARTIFACTS "/%1.png")
                                     .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
            QDir().mkpath(QStringLiteral(PROGRAM_TEST_ARTIFACTS));
            m_desktop.screenshot().save(shot);
            std::fprintf(stderr, "--- the screen: %s\n", qPrintable(shot));
            std::fprintf(stderr, "--- the program's log, its end:\n%s\n", m_program->log().right(6000).constData());
            if (m_phone)
                std::fprintf(stderr, "--- the phone's output, its end:\n%s\n", m_phone->output().right(3000).constData());
        }
        EXPECT_EQ(m_program->terminate(), 0) << "the program did not end with 0 on SIGTERM";
    }

    Desktop m_desktop;
    std::unique_ptr<Program> m_program;
    std::unique_ptr<Phone> m_phone;
    std::unique_ptr<conntest::DaemonProcess> m_daemon;
    DaemonRelay m_relay;
    std::unique_ptr<LateTurns> m_turns;
    Window m_main;
};

// The connection daemon late with its first answer (the library's start-up),
// its device scan, a forward's opening and the first data of each forward,
// one after another while Start takes the program to the phone's dashboard.
TEST_F(LatePeersTest, TheConnectionDaemonLateAtEachStep)
{
    ASSERT_NO_FATAL_FAILURE(cableAndProgram());
    m_relay.holdAnswer(CONN_MSG_VERSION, kHold);
    m_relay.holdAnswer(CONN_MSG_DEVICESCAN, kHold);
    m_relay.holdAnswer(CONN_MSG_CONNECTIONOPEN, kHold);
    m_relay.holdForwards(6, kHold);
    ASSERT_NO_FATAL_FAILURE(pressStartAndConnect());

    std::vector<HeldStep> steps;
    QStringList what;
    for (const DaemonRelay::Held& held : m_relay.held()) {
        steps.push_back({QStringLiteral("connection daemon"), QString::fromStdString(held.what), held.from, held.until});
        what << QString::fromStdString(held.what);
    }
    tell(steps);
    for (const char* answer : {"the answer to VERSION", "the answer to DEVICESCAN", "the answer to CONNECTIONOPEN"})
        EXPECT_TRUE(what.contains(QString::fromLatin1(answer))) << "never held: " << answer;
    EXPECT_GE(what.filter(QStringLiteral("first data of the forward")).size(), 2) << "fewer than two forwards held";
    EXPECT_TRUE(dashboardShown()) << "the connection did not outlast its late daemon";
    expectScreen();
    quit();
}

// The connection daemon late with its notice that the phone on the cable
// left, while another phone is plugged in and is late opening its MTP
// session: the notice comes while the program opens that phone, and it and
// the next phone are taken without the main loop waiting for that phone.
TEST_F(LatePeersTest, TheConnectionDaemonLateTellingThePhoneLeftAsAnotherComes)
{
    ASSERT_NO_FATAL_FAILURE(cableAndProgram());
    ASSERT_NO_FATAL_FAILURE(pressStartAndConnect());
    // Long enough for the next phone to come up meanwhile, and to be opened:
    // the notice comes within that phone's late session.
    m_relay.holdNotice(CONN_MSG_DEVICEREMOVE, 3 * kHold);
    m_phone->kill();
    ASSERT_NO_FATAL_FAILURE(plugPhone());
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("OpenSession"), 4 * kHold));
    EXPECT_TRUE(waitFor([&] { return m_program->log().contains("removeDevice>"); }, kConnectMs))
        << "the daemon's notice did not reach the program";
    EXPECT_TRUE(m_phone->waitForOutput("phonesim: authenticated", kConnectMs)) << "the next phone did not connect";
    EXPECT_TRUE(waitFor([&] { return dashboardShown(); }, kConnectMs)) << "no dashboard for the next phone";
    EXPECT_TRUE(waitFor([&] { return phoneHeld(QStringLiteral("mtp"), QStringLiteral("OpenSession")); }, kShowMs))
        << "the next phone's session was not opened";

    std::vector<HeldStep> steps;
    for (const DaemonRelay::Held& held : m_relay.held())
        steps.push_back({QStringLiteral("connection daemon"), QString::fromStdString(held.what), held.from, held.until});
    const std::vector<HeldStep> phone = phoneHolds(QStringLiteral("mtp"));
    steps.insert(steps.end(), phone.begin(), phone.end());
    tell(steps);
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const HeldStep& s) { return s.step == QLatin1String("the notice DEVICEREMOVE"); }))
        << "the notice was not held";
    expectScreen();
    quit();
}

// The phone's main channel late with each answer in turn: the handshake's
// three steps, its terminal information, the mirroring and sharing requests
// and the keep-alive.
TEST_F(LatePeersTest, ThePhonesMainChannelLateAtEachStep)
{
    ASSERT_NO_FATAL_FAILURE(cableAndProgram());
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("main"), QStringLiteral("*")));
    ASSERT_NO_FATAL_FAILURE(pressStartAndConnect());
    EXPECT_TRUE(waitFor([&] { return phoneHeld(QStringLiteral("main"), QStringLiteral("CheckConnect")); }, kConnectMs))
        << "no keep-alive held";
    const std::vector<HeldStep> steps = phoneHolds(QStringLiteral("main"));
    tell(steps);
    for (const char* step : {"SEQ1", "SEQ2", "SEQ3", "TerminalInfo", "ChangePSSState"})
        EXPECT_TRUE(phoneHeld(QStringLiteral("main"), QString::fromLatin1(step))) << "never held: " << step;
    EXPECT_TRUE(dashboardShown()) << "the connection did not outlast its late phone";
    expectScreen();
    quit();
}

// The phone's sharing channel late with each answer in turn: its
// confirmation and first request at the connection, then, for a file dropped
// on the dashboard, the answer to the offer and the file's start, data and end.
TEST_F(LatePeersTest, ThePhonesSharingChannelLateAtEachStep)
{
    ASSERT_NO_FATAL_FAILURE(cableAndProgram());
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("sharing"), QStringLiteral("*")));
    ASSERT_NO_FATAL_FAILURE(pressStartAndConnect());
    EXPECT_TRUE(waitFor([&] { return phoneHeld(QStringLiteral("sharing"), QStringLiteral("request")); }, kConnectMs))
        << "the sharing channel's first request was not held";

    // The file's offer is the channel's next request.
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("sharing"), QStringLiteral("request")));
    ASSERT_NO_FATAL_FAILURE(dropOnTheDashboard(m_desktop, m_program->home(), mainGeometry(), *m_phone,
                                               QStringLiteral("minutes.pdf")));

    const std::vector<HeldStep> steps = phoneHolds(QStringLiteral("sharing"));
    tell(steps);
    for (const char* step : {"confirm", "file-start", "file-data", "file-end"})
        EXPECT_TRUE(phoneHeld(QStringLiteral("sharing"), QString::fromLatin1(step))) << "never held: " << step;
    EXPECT_GE(std::count_if(steps.begin(), steps.end(), [](const HeldStep& s) { return s.step == QLatin1String("request"); }), 2)
        << "the file's offer was not held";
    EXPECT_TRUE(dashboardShown()) << "the connection did not outlast its late sharing channel";
    expectScreen();
    quit();
}

// The phone's MTP storage late with each operation in turn: those of the
// connection over the cable, then those of the storage browser listing the
// phone's storages and the files of its own.
TEST_F(LatePeersTest, ThePhonesStorageLateAtEachOperation)
{
    ASSERT_NO_FATAL_FAILURE(cableAndProgram());
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("*")));
    ASSERT_NO_FATAL_FAILURE(pressStartAndConnect());
    const QList<Window> windows = m_program->settledWindows(2000, kShowMs);
    Window browser;
    ASSERT_NO_FATAL_FAILURE(openStorageBrowser(windows, &browser));
    // The phone's two storages; in its own, "..", a folder and the picture: a third row.
    const auto thirdRowNamed = [&] {
        const QPoint name = at(browserNow(browser), kBrowserFirstRow + QPoint(0, 2 * kBrowserRowHeight));
        return countDark(m_desktop.screenshot(), QRect(name - QPoint(10, 6), QSize(80, 12))) > 15;
    };
    ASSERT_TRUE(waitFor([&] { return listsStorages(browser); }, kConnectMs)) << "the browser does not list the phone's storages";
    // A double-click while the listing still loads goes nowhere: the user tries again.
    EXPECT_TRUE(waitFor([&] {
        if (thirdRowNamed())
            return true;
        m_desktop.doubleClick(at(browserNow(browser), kBrowserFirstRow));
        return waitFor(thirdRowNamed, 3000);
    }, kConnectMs)) << "the browser does not list the storage's files";

    // Closed, the browser lets the phone go (its session closes).
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("CloseSession")));
    EXPECT_TRUE(closeBrowser(browser)) << "the browser did not close";
    EXPECT_TRUE(waitFor([&] { return phoneHeld(QStringLiteral("mtp"), QStringLiteral("CloseSession")); }, kShowMs))
        << "the phone's session was not closed";

    const std::vector<HeldStep> steps = phoneHolds(QStringLiteral("mtp"));
    tell(steps);
    for (const char* step : {"OpenSession", "GetStorageIDs", "GetObjectHandles"})
        EXPECT_TRUE(phoneHeld(QStringLiteral("mtp"), QString::fromLatin1(step))) << "never held: " << step;
    expectScreen();
    quit();
}

// The phone's MTP storage late while the storage browser comes and goes and
// the phone leaves: a photo taken on the phone, whose information the phone
// is late with, as the user closes the browser; every first operation of the
// browser opened again from the dashboard, the closed one still letting the
// phone go; and a listing under way as the phone is unplugged, after which
// the start screen shows alone.
TEST_F(LatePeersTest, ThePhonesStorageLateAsTheBrowserComesAndGoesAndThePhoneLeaves)
{
    ASSERT_NO_FATAL_FAILURE(cableAndProgram());
    ASSERT_NO_FATAL_FAILURE(pressStartAndConnect());
    const QList<Window> windows = m_program->settledWindows(2000, kShowMs);
    Window browser;
    ASSERT_NO_FATAL_FAILURE(openStorageBrowser(windows, &browser));
    ASSERT_TRUE(waitFor([&] { return listsStorages(browser); }, kConnectMs)) << "the browser does not list the phone's storages";

    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("GetObjectInfo")));
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("CloseSession")));
    m_phone->command(QStringLiteral("store snapshot.jpg"));
    ASSERT_TRUE(m_phone->waitForOutput("phonesim: hold mtp GetObjectInfo holding", kShowMs))
        << "the program did not ask for the new photo's information";
    EXPECT_TRUE(closeBrowser(browser)) << "the browser did not close";

    // Opened again while the closed browser's session still closes.
    ASSERT_TRUE(m_phone->waitForOutput("phonesim: hold mtp CloseSession holding", kShowMs))
        << "the closed browser did not let the phone go";
    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("*")));
    ASSERT_NO_FATAL_FAILURE(openStorageBrowser(windows, &browser));
    ASSERT_TRUE(waitFor([&] { return listsStorages(browser); }, kConnectMs))
        << "the browser opened again does not list the phone's storages";

    ASSERT_NO_FATAL_FAILURE(holdOnPhone(QStringLiteral("mtp"), QStringLiteral("GetObjectHandles")));
    EXPECT_TRUE(waitFor([&] {
        m_desktop.doubleClick(at(browserNow(browser), kBrowserFirstRow));
        return m_phone->waitForOutput("phonesim: hold mtp GetObjectHandles holding", 3000);
    }, kConnectMs)) << "the browser did not list the storage";
    m_phone->kill();
    EXPECT_TRUE(waitFor([&] { return looksLikeStartScreen(m_desktop.screenshot(), mainGeometry()); }, kShowMs))
        << "no start screen after the phone left";
    // The listing's hold ends with the start screen.
    const std::vector<HeldStep> steps = phoneHolds(QStringLiteral("mtp"));
    tell(steps);
    for (const char* step : {"GetObjectInfo", "CloseSession", "OpenSession", "GetStorageIDs"})
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [&](const HeldStep& s) { return s.step == QLatin1String(step); }))
            << "never held: " << step;
    expectScreen();
    quit();
}

// The update service late at the connection, the headers and the body of
// About's update check, in turn: each check still answers that this is the
// latest version. Held past the check's time-out, the check says it could not
// check. The launch check goes first, held at its connection.
TEST_F(LatePeersTest, TheUpdateServiceLateAtEachStep)
{
    UpdateService service;
    ASSERT_TRUE(service.listen());
    {
        QSettings settings(m_program->configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("LiveUpdate_URL"), service.url());
    }
    service.holdNext(UpdateService::Step::Connect, kHold);
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitFor([&] { return service.requests() >= 1; }, kShowMs)) << "no launch check";

    QList<Window> before = m_program->windows();
    m_desktop.click(fromTopRight(mainGeometry(), kMoreFromTopRight));
    Window menu;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &menu, kShowMs)) << "the more menu did not open";
    before = m_program->windows();
    m_desktop.click(at(menu.geometry, kAboutItem));
    Window about;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &about, kShowMs, [](const Window& w) { return w.geometry.size() == kAboutSize; }))
        << "About did not open";
    const auto check = [&](UpdateService::Step step, std::chrono::milliseconds hold, const QString& answerText) {
        service.holdNext(step, hold);
        const QList<Window> asked = m_program->windows();
        m_desktop.click(at(about.geometry, kCheckForUpdates));
        Window answer;
        ASSERT_TRUE(m_program->waitForNewWindow(asked, &answer, kConnectMs, [&](const Window& w) {
            return w.geometry.size() == kUpdateAnswerSize
                   && !findText(m_desktop.screenshot(), w.geometry, answerText, 13).isEmpty();
        })) << "no answer saying \"" << answerText.toStdString() << "\"";
        m_desktop.click(at(answer.geometry, kUpdateAnswerOK));
        ASSERT_TRUE(waitFor([&] { return !shows(answer); }, kShowMs)) << "OK did not close the answer";
    };
    for (const UpdateService::Step step : {UpdateService::Step::Connect, UpdateService::Step::Headers, UpdateService::Step::Body})
        ASSERT_NO_FATAL_FAILURE(check(step, kHold, QStringLiteral("You have the latest version.")));
    // Past the check's 5 s.
    ASSERT_NO_FATAL_FAILURE(check(UpdateService::Step::Body, 6500ms, QStringLiteral("Could not check for updates.")));
    tell(service.held());
    EXPECT_EQ(service.held().size(), 5u) << "a hold went unused";
    expectScreen({{QStringLiteral("About"), [](const ScreenWindow& w) { return w.window.geometry.size() == kAboutSize; }}});
    quit();
}

} // namespace
