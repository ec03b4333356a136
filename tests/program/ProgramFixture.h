// The program scenarios' fixture: the private display, the program with a
// home of its own, the simulated phones, and the ways a user starts and ends
// a phone's connection and its mirroring, shared by every scenario file.
#pragma once

#include "ProgramHarness.h"
#include "QtTestUtil.h"
#include "SoundServer.h"
#include "support/DaemonProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <climits>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/prctl.h>

using namespace programtest;

// Each scenario file has a copy of its own.
namespace {

// Generous bounds: CI may run this on two busy cores.
constexpr int kLaunchMs = 60000;
constexpr int kConnectMs = 60000;
constexpr int kShowMs = 30000;

// The phone's main-channel port, which the program dials at the caller's address.
constexpr quint16 kPhonePort = 15000;

// The phone's screen as the mirroring phone declares it (an odd aspect, so
// that a stretched picture shows).
constexpr QSize kPhoneScreen(720, 1560);
// The first mirroring's permission hint and its OK button.
constexpr QSize kHintSize(340, 160);
constexpr QPoint kHintOK(170, 134);
// The incoming-call bubble's accept button, from its top-left corner, and
// the Switch to computer button of its call-on-the-phone view.
constexpr QPoint kAcceptCall(111, 113);
constexpr QPoint kSwitchToComputer(174, 113);
// The call bubble's texts on the test's 96-dpi screen: its notices at 12
// points, their reasons at 11.
constexpr int kCallTextPixels = 16;
constexpr int kCallReasonPixels = 15;

// The pass-key popup's buttons, from its top-left corner.
constexpr QPoint kPassKeyOK(214, 124);
constexpr QPoint kPassKeyCancel(106, 124);
// The main window's "more" button, from its top-right corner, and the first
// item of its menu (Settings).
constexpr QPoint kMoreFromTopRight(-75, 17);
constexpr QPoint kSettingsItem(40, 14);
// The dashboard's "more" button, from its top-right corner, and the first item
// of its menu (keyboard and mouse sharing).
constexpr QPoint kDashboardMoreFromTopRight(-97, 20);
constexpr QPoint kSharingItem(60, 14);
// A notification bubble's Reply button and, once pressed, its message field.
constexpr QPoint kBubbleReply(254, 90);
constexpr QPoint kBubbleReplyField(140, 90);
constexpr QRgb kReplyOrange = qRgb(0xf8, 0xa8, 0x20);
// The settings window: its Notifications tab, the boxes "Show the phone's
// notifications" and "Show a pop-up for each new notification", its close icon.
constexpr QPoint kNotificationsTab(188, 64);
constexpr QPoint kReceiveBox(47, 142);
constexpr QPoint kPopupBox(71, 180);
constexpr QPoint kSettingsCloseFromTopRight(-25, 25);
constexpr QRgb kTicked = qRgb(0x2c, 0xa3, 0xe1);
// The folder dialog's Choose and Cancel buttons, from its bottom-right corner.
constexpr QPoint kFolderChooseFromBottomRight(-51, -53);
constexpr QPoint kFolderCancelFromBottomRight(-51, -23);
// The start screen's Start button.
constexpr QPoint kStartButton(172, 285);
// The dashboard menu's phone storage row over USB (the third).
constexpr QPoint kPhoneFilesItem(60, 74);
// The phone storage browser: its smallest size, the middle of its first
// row's name, the rows' height, where a row's icon lies from its middle,
// and the size column's left edge.
constexpr QSize kBrowserMinimum(501, 399);
constexpr QPoint kBrowserFirstRow(60, 55);
constexpr int kBrowserRowHeight = 22;
constexpr QRect kRowIcon(-58, -9, 20, 18);
constexpr int kBrowserSizeColumn = 304;
// The icons' colours: a folder's yellow, a picture's green, a song's red.
constexpr QRgb kFolderYellow = qRgb(242, 193, 78);
constexpr QRgb kPictureGreen = qRgb(112, 191, 155);
constexpr QRgb kSongRed = qRgb(229, 83, 75);
// The icons the simulated phone serves for its music player and gallery.
constexpr QRgb kMusicIcon = qRgb(224, 32, 160);
constexpr QRgb kGalleryIcon = qRgb(255, 140, 0);

enum class RoadsEnd : int;

// A sanitized build's program runs several times slower: its quit and its
// return to the start screen get the same share of their bounds as the main
// loop's turns get of their limit.
constexpr int kSanitizedSlowdown = kSanitizedBuild ? 4 : 1;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's fixed ports must be its own (CTest serialises these tests).
        ASSERT_FALSE(vqtest::tcpPortListening(15001)) << "something else listens on the QR call-back port 15001";
        ASSERT_FALSE(vqtest::tcpPortListening(kPhonePort)) << "something else listens on the phone's port 15000";
        QString error;
        ASSERT_TRUE(m_desktop.start(&error)) << "no X server: " << error.toStdString();
        m_program = std::make_unique<Program>(m_desktop);
    }

    void TearDown() override
    {
        // A set-up that stopped early (a port taken, no X server) has no program to report.
        if (HasFailure() && !m_reported && m_program)
            report();
        m_phones.clear();
        m_program.reset();
    }

    // What a failure leaves: the screen and the logs, with their tails printed.
    void report()
    {
        m_reported = true;
        const QString folder = QStringLiteral(PROGRAM_TEST_ARTIFACTS);
        QDir().mkpath(folder);
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const QString shot = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        m_desktop.screenshot().save(shot);
        const QString log = folder + QLatin1Char('/') + name + QStringLiteral(".log");
        QFile file(log);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_program->log());
        std::fprintf(stderr, "--- the screen: %s\n--- the program's log: %s\n--- its end:\n%s\n", qPrintable(shot),
                     qPrintable(log), m_program->log().right(6000).constData());
        for (const auto& phone : m_phones)
            std::fprintf(stderr, "--- the phone's output:\n%s\n", phone->output().right(4000).constData());
    }

    Phone& startPhone(const QStringList& arguments)
    {
        m_phones.push_back(std::make_unique<Phone>(m_program->home(), arguments));
        return *m_phones.back();
    }

    // Starts the program and waits for its start screen.
    void launch()
    {
        m_program->start();
        ASSERT_TRUE(m_program->waitForStartScreen(&m_main, kLaunchMs))
            << "no start screen with the call-back port listening";
    }

    QRect mainGeometry() const
    {
        QRect geometry;
        return m_program->currentGeometry(m_main.id, &geometry) ? geometry : QRect();
    }

    // Quits the program as the session's end does: it ends with 0. A failure
    // so far is reported first, while the screen still shows what went wrong.
    void quit()
    {
        if (HasFailure() && !m_reported)
            report();
        EXPECT_EQ(m_program->terminate(), 0) << "the program did not end with 0 on SIGTERM";
    }

    bool dashboardShown() const { return looksLikeDashboard(m_desktop.screenshot(), mainGeometry()); }
    bool startScreenShown() const { return looksLikeStartScreen(m_desktop.screenshot(), mainGeometry()); }

    // After the phone went: waits for the start screen alone (beside it only
    // the tray's balloon that tells of the disconnection, which goes by
    // itself), for two seconds of the program's own time: what its main
    // thread waited for a processor on a busy machine is left out, as the
    // loop's watch leaves it out. The report holds what the test saw and what
    // the program logged meanwhile, by the poll that saw it.
    struct StartScreenWait {
        bool alone = false;
        qint64 ms = 0, ownMs = 0;
        std::string report;
    };
    StartScreenWait waitForStartScreenAlone(qint64 pid)
    {
        const auto leftOver = [&] {
            QList<ScreenWindow> windows = m_desktop.screenWindows();
            windows.removeIf([](const ScreenWindow& w) { return w.window.geometry.height() < 60; });
            return screenMismatch(windows, {mainWindow()});
        };
        const qint64 waitedBefore = mainThreadWaitedForCpuNs(pid);
        const qint64 logBefore = m_program->log().size();
        QElapsedTimer since;
        since.start();
        struct Poll {
            qint64 ms, ownMs, logSize;
            bool shown, alone;
        };
        QList<Poll> polls;
        StartScreenWait wait;
        for (;;) {
            const bool shown = startScreenShown();
            const bool nothingElse = leftOver().isEmpty();
            const qint64 ms = since.elapsed();
            const qint64 ownMs = ms - (mainThreadWaitedForCpuNs(pid) - waitedBefore) / 1000000;
            polls.append({ms, ownMs, qint64(m_program->log().size()), shown, nothingElse});
            if ((wait.alone = shown && nothingElse) || ownMs > 2000 * kSanitizedSlowdown || ms > kShowMs)
                break;
            waitFor([] { return false; }, 20);
        }
        wait.ms = polls.last().ms;
        wait.ownMs = polls.last().ownMs;
        if (wait.alone)
            return wait;
        const QByteArray log = m_program->log();
        QString out;
        qint64 printed = logBefore;
        bool wasShown = false, wasAlone = false;
        for (const Poll& poll : polls) {
            if (poll.shown != wasShown || poll.alone != wasAlone) {
                out += QStringLiteral("%1 ms (own %2): start screen %3, other windows %4\n")
                           .arg(poll.ms).arg(poll.ownMs)
                           .arg(poll.shown ? u"shown" : u"not shown")
                           .arg(poll.alone ? u"none" : u"some");
                wasShown = poll.shown;
                wasAlone = poll.alone;
            }
            if (poll.logSize > printed) {
                for (const QByteArray& line : log.mid(printed, poll.logSize - printed).split('\n')) {
                    if (!line.isEmpty())
                        out += QStringLiteral("%1 ms: %2\n").arg(poll.ms).arg(QString::fromUtf8(line.left(200)));
                }
                printed = poll.logSize;
            }
        }
        wait.report = QStringLiteral("%1 ms in all): %2\n%3\nwhat the test saw:\n%4")
                          .arg(since.elapsed())
                          .arg(leftOver(), describe(m_desktop.screenWindows()), out)
                          .toStdString();
        return wait;
    }

    // A window that a scenario's state owns at its end.
    using Expected = ExpectedWindow;
    Expected mainWindow() const
    {
        const QString id = m_main.id;
        return {QStringLiteral("the main window"), [id](const ScreenWindow& w) { return w.window.id == id; }};
    }
    static Expected sized(const QString& what, QSize size)
    {
        return {what, [size](const ScreenWindow& w) { return w.window.geometry.size() == size; }};
    }
    // The mirroring window: the program's tall window beside the main one.
    Expected mirroringWindow() const
    {
        const QString main = m_main.id;
        const qint64 program = m_program->pid();
        return {QStringLiteral("the mirroring window"), [main, program](const ScreenWindow& w) {
                    return w.window.id != main && w.pid == program && w.window.geometry.height() > 400;
                }};
    }

    // The whole screen shows exactly the windows the state owns, each once,
    // and goes on doing so for a few seconds: one left behind, or one that
    // comes late, fails with the list of every window on the screen.
    void expectScreen(const QList<Expected>& expected, int holdMs = 3000)
    {
        QString failure;
        EXPECT_TRUE(screenHolds(m_desktop, expected, holdMs, kShowMs + holdMs, &failure))
            << "the screen does not show what the state owns: " << failure.toStdString();
    }

    // A phone that calls back and declines mirroring; answers once the dashboard shows.
    Phone& connectPhone(const QStringList& more = {})
    {
        Phone& phone = startPhone(callBackArguments(QStringList{QStringLiteral("--no-mirroring")} + more));
        // A failure here is the test's end: the callers stop at it.
        if (!phone.waitForOutput("phonesim: authenticated", kConnectMs))
            ADD_FAILURE() << "the phone saw no authentication";
        else if (!waitFor([&] { return dashboardShown(); }, kConnectMs))
            ADD_FAILURE() << "no dashboard";
        return phone;
    }

    // The phone's permission hint that a start of mirroring brings, when it
    // comes within waitMs: the user answers it.
    void answerPermissionHint(int waitMs = 8000)
    {
        Window hint;
        if (!m_program->waitForNewWindow({}, &hint, waitMs, [](const Window& w) { return w.geometry.size() == kHintSize; }))
            return;
        m_desktop.click(at(hint.geometry, kHintOK));
        if (!waitFor([&] {
                for (const Window& window : m_program->windows()) {
                    if (window.id == hint.id)
                        return false;
                }
                return true;
            }, kShowMs))
            ADD_FAILURE() << "the permission hint did not close";
    }

    // More of the phone's arguments in more ("--hardware-keys").
    Phone& mirroringPhone(Window* mirror, QRectF* picture, bool overCable = false, const QStringList& more = {});
    void expectMovingPictureTakingAClick(Phone& phone, const Window& mirror, const QRectF& picture);
    void dropFileOnTheDashboard(Phone& phone, const QString& name = QStringLiteral("minutes.pdf"));
    void takeCallWithItsAudio(Phone& phone, SoundServer& sound, const QList<Window>& windows);
    void callWithItsAudio(bool overCable);
    void roadsEndedAtAnyMoment(RoadsEnd end);
    // A 64 MiB film in the phone's storage, large enough to be still on its
    // way for seconds over loopback; the downloads folder made.
    void writePhonesFilm(QString* path);
    // Opens the phone storage browser from the dashboard's menu and waits
    // until it lists the phone's two storages.
    void openStorageBrowser(const QList<Window>& windows, Window* browser);

    // The README's way without a phone over USB: the simulated phone on its
    // cable with a storage (a folder of the home unless given), the
    // connection daemon on the cable's bus, and the program reaching both,
    // where Start is pressed. A later phone takes the same cable, daemon and
    // program. Answers the phone once it is authenticated and the dashboard shows.
    Phone& connectOverCable(const QStringList& more = {}, const QString& storage = {})
    {
        const QString usb = m_program->home() + QStringLiteral("/usb");
        const QString folder = storage.isEmpty() ? m_program->home() + QStringLiteral("/Pictures") : storage;
        QDir().mkpath(folder);
        Phone& phone = startPhone(QStringList{QStringLiteral("--usb"), usb, QStringLiteral("--mtp-storage"), folder} + more);
        if (!phone.waitForOutput("MTP storage's bus is", kShowMs)) {
            ADD_FAILURE() << "the phone made no bus";
            return phone;
        }
        if (!m_daemon) {
            conntest::DaemonOptions options;
            options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + (usb + QStringLiteral("/bus")).toStdString()};
            m_daemon = conntest::startServingDaemon(options);
            if (!m_daemon) {
                ADD_FAILURE() << "the connection daemon did not start on the phone's bus";
                return phone;
            }
            m_program->addEnvironment({QStringLiteral("VQ_CONN_SERVICE_PORT=%1").arg(m_daemon->port()),
                                       QStringLiteral("VQ_MTP_USB_SIMBUS=") + usb + QStringLiteral("/mtp")});
            launch();
            if (HasFailure())
                return phone;
            m_desktop.click(at(m_main.geometry, kStartButton));
        }
        if (!phone.waitForOutput("phonesim: authenticated", kConnectMs))
            ADD_FAILURE() << "the program did not connect over USB";
        else if (!waitForDashboard(kConnectMs))
            ADD_FAILURE() << "no dashboard";
        return phone;
    }

    // What a scenario that leaves windows of its own open does so that the
    // main window can be seen; the others leave none over it.
    virtual void uncoverMainWindow() {}
    bool waitForDashboard(int timeoutMs)
    {
        return waitFor([&] {
            if (dashboardShown())
                return true;
            uncoverMainWindow();
            return false;
        }, timeoutMs);
    }

    // Launches the program and connects a phone that declines mirroring; once
    // the program has asked it to mirror (and shown its hint) and the windows
    // have settled, answers the phone and those windows.
    Phone* connectSettled(QList<Window>* windows)
    {
        launch();
        if (HasFailure())
            return nullptr;
        return askedToMirrorAndSettled(connectPhone(), windows);
    }

    // connectSettled over the cable: a phone on the cable whose user declines
    // mirroring, with a storage of the given folder's files.
    Phone* connectSettledOverCable(QList<Window>* windows, const QString& storage = {})
    {
        return askedToMirrorAndSettled(connectOverCable({QStringLiteral("--no-mirroring")}, storage), windows);
    }

    // The phone once the program has asked it to mirror and the windows have
    // settled; none when connecting it failed.
    Phone* askedToMirrorAndSettled(Phone& phone, QList<Window>* windows)
    {
        if (HasFailure())
            return nullptr;
        if (!phone.waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) {
            ADD_FAILURE() << "the program did not ask the phone to mirror";
            return nullptr;
        }
        *windows = m_program->settledWindows(3000, kShowMs);
        return &phone;
    }

    // The phone offers one of its files; the user picks Downloads in the folder dialog.
    void offerIntoDownloads(Phone& phone, const QList<Window>& windows, const QString& phoneFile,
                            const QString& offer = QStringLiteral("offer"))
    {
        phone.command(offer + u' ' + phoneFile);
        Window dialog;
        ASSERT_TRUE(m_program->waitForNewWindow(windows, &dialog, kShowMs,
                                                [](const Window& w) { return w.geometry.width() > 400; }))
            << "no folder dialog for the offered file";
        ASSERT_TRUE(chooseFolderShown(dialog)) << "the folder dialog did not close on Choose";
    }

    // Chooses the folder the dialog shows, Downloads when it first opens, with
    // a click on Choose, which goes where the pointer is whoever has the
    // focus: keys typed into the folder field were lost on a busy machine (an
    // ASan run's field held the home's name with a letter missing). A click
    // the program took too late to see is made again.
    bool chooseFolderShown(const Window& dialog)
    {
        return waitFor([&] {
            if (!m_program->currentGeometry(dialog.id, nullptr))
                return true;
            m_desktop.click(dialog.geometry.bottomRight() + kFolderChooseFromBottomRight);
            return waitFor([&] { return !m_program->currentGeometry(dialog.id, nullptr); }, 2000);
        }, kShowMs);
    }

    // The phone posts a notification that takes a reply; the user answers it
    // from its bubble, and the answer reaches the phone.
    void replyFromBubble(Phone& phone, const QList<Window>& windows, const QString& notification, const QString& reply)
    {
        phone.command(QStringLiteral("notify ") + notification);
        Window bubble;
        ASSERT_TRUE(m_program->waitForNewWindow(windows, &bubble, kShowMs)) << "no bubble";
        ASSERT_TRUE(waitFor([&] {
            return countColour(m_desktop.screenshot(),
                               QRect(at(bubble.geometry, kBubbleReply) - QPoint(4, 4), QSize(9, 9)), kReplyOrange, 50)
                > 40;
        }, kShowMs)) << "the bubble shows no Reply button";
        m_desktop.click(at(bubble.geometry, kBubbleReply));
        m_desktop.click(at(bubble.geometry, kBubbleReplyField));
        m_desktop.type(reply);
        m_desktop.key(QStringLiteral("Return"));
        EXPECT_TRUE(phone.waitForOutput(reply.toUtf8(), kShowMs)) << "the reply did not reach the phone";
    }

    QPoint at(const QRect& window, QPoint offset) const { return window.topLeft() + offset; }
    QPoint fromTopRight(const QRect& window, QPoint offset) const
    {
        return QPoint(window.right() + 1 + offset.x(), window.top() + offset.y());
    }

    bool ticked(const QRect& window, QPoint box) const
    {
        const QRect inside(window.topLeft() + box - QPoint(3, 3), QSize(7, 7));
        return countColour(m_desktop.screenshot(), inside, kTicked, 24) > 20;
    }

    // Opens the settings window from the main window's menu, on its Notifications tab.
    void openNotificationSettings(Window* settings)
    {
        QList<Window> before = m_program->windows();
        m_desktop.click(fromTopRight(mainGeometry(), kMoreFromTopRight));
        Window menu;
        ASSERT_TRUE(m_program->waitForNewWindow(before, &menu, kShowMs)) << "the more menu did not open";
        before = m_program->windows();
        m_desktop.click(at(menu.geometry, kSettingsItem));
        ASSERT_TRUE(m_program->waitForNewWindow(before, settings, kShowMs, [](const Window& w) {
            return w.geometry.width() > 300 && w.geometry.height() > 400;
        })) << "the settings window did not open";
        m_desktop.click(at(settings->geometry, kNotificationsTab));
        ASSERT_TRUE(waitFor([&] { return ticked(settings->geometry, kReceiveBox); }, kShowMs))
            << "the Notifications tab did not show its ticked box";
    }

    void closeSettings(const Window& settings)
    {
        m_desktop.click(fromTopRight(settings.geometry, kSettingsCloseFromTopRight));
        ASSERT_TRUE(waitFor([&] {
            for (const Window& window : m_program->windows()) {
                if (window.id == settings.id)
                    return false;
            }
            return true;
        }, kShowMs)) << "the settings window did not close";
    }

    Desktop m_desktop;
    std::unique_ptr<Program> m_program;
    std::vector<std::unique_ptr<Phone>> m_phones;
    std::unique_ptr<conntest::DaemonProcess> m_daemon;
    Window m_main;
    bool m_reported = false;
};


// With the mode a first start sets, pairing with a phone that mirrors starts
// mirroring, over Wi-Fi or on a cable; answers the phone once the mirroring
// window shows its picture, with the window and where the picture lies on
// the screen.
Phone& ProgramTest::mirroringPhone(Window* mirror, QRectF* picture, bool overCable, const QStringList& more)
{
    const QStringList resolution = QStringList{QStringLiteral("--resolution"),
                                               QStringLiteral("%1x%2").arg(kPhoneScreen.width()).arg(kPhoneScreen.height())}
        + more;
    Phone& phone = overCable ? connectOverCable(resolution) : startPhone(callBackArguments(resolution));
    if (HasFailure())
        return phone;
    if (!phone.waitForOutput("phonesim: authenticated", kConnectMs)) {
        ADD_FAILURE() << "the phone saw no authentication";
        return phone;
    }
    if (!phone.waitForOutput("phonesim: mirroring stream 720x1560 started", kConnectMs)) {
        ADD_FAILURE() << "the program did not take the phone's stream";
        return phone;
    }
    // The mirroring window is the program's tall one beside the main window.
    if (!m_program->waitForNewWindow({}, mirror, kShowMs, [&](const Window& w) {
            return w.id != m_main.id && w.geometry.height() > 400;
        })) {
        ADD_FAILURE() << "no mirroring window";
        return phone;
    }
    // A fresh home's first mirroring brings the phone's permission hint about
    // two seconds in, over the picture; the user answers it.
    answerPermissionHint();
    // The picture comes, and settles once the window is placed and sized.
    QRectF last;
    const bool settled = waitFor([&] {
        m_program->currentGeometry(mirror->id, &mirror->geometry);
        *picture = phonePicture(m_desktop.screenshot(), mirror->geometry);
        const bool same = picture->width() > 100 && (picture->topLeft() - last.topLeft()).manhattanLength() < 1
            && std::abs(picture->width() - last.width()) < 1;
        last = *picture;
        return same;
    }, kShowMs);
    if (!settled)
        ADD_FAILURE() << "the mirroring window shows no settled picture of the phone";
    return phone;
}

// The strip under the phone's bars, where its box moves.
inline QRect movingStrip(const QRectF& picture)
{
    return QRectF(picture.left() + 2, picture.top() + picture.height() * 0.76, picture.width() - 4,
                  picture.height() * 0.12)
        .toRect();
}

// The picture in the mirroring window moves while its bars stay, and a click
// at a known point of it reaches the phone at the matching point of its screen.
void ProgramTest::expectMovingPictureTakingAClick(Phone& phone, const Window& mirror, const QRectF& picture)
{
    EXPECT_TRUE(QRectF(mirror.geometry).contains(picture.adjusted(2, 2, -2, -2)))
        << "the picture runs out of the window";

    // It moves: the strip under the bars changes while the bars stay.
    const QRect strip = movingStrip(picture);
    const QRect bars = QRectF(picture.left() + 2, picture.top() + 2, picture.width() - 4, picture.height() * 0.5).toRect();
    const QImage first = m_desktop.screenshot();
    EXPECT_TRUE(waitFor([&] { return countChanged(first, m_desktop.screenshot(), strip) > 20; }, kShowMs))
        << "the phone's picture does not move";
    EXPECT_LT(countChanged(first, m_desktop.screenshot(), bars), bars.width() * bars.height() / 100)
        << "the still part of the picture changed";

    // A click at a known point of the picture: 30 % across, 40 % down.
    const QPointF ratio(0.3, 0.4);
    const QPoint target = (picture.topLeft() + QPointF(picture.width() * ratio.x(), picture.height() * ratio.y())).toPoint();
    m_desktop.click(target);
    ASSERT_TRUE(phone.waitForOutput("phonesim: touch up", kShowMs)) << "the click did not reach the phone";
    QPoint down, up;
    ASSERT_TRUE(phoneTouch(phone.output(), QStringLiteral("down"), &down));
    ASSERT_TRUE(phoneTouch(phone.output(), QStringLiteral("up"), &up));
    // Two screen pixels' worth of the phone's pixels.
    const double tolerance = 2.0 * kPhoneScreen.width() / picture.width() + 1;
    const QPointF expected(kPhoneScreen.width() * ratio.x(), kPhoneScreen.height() * ratio.y());
    EXPECT_NEAR(down.x(), expected.x(), tolerance) << "the touch landed at " << down.x() << "," << down.y();
    EXPECT_NEAR(down.y(), expected.y(), tolerance) << "the touch landed at " << down.x() << "," << down.y();
    EXPECT_EQ(up, down);
}


// The dashboard's drop zone, normal and while a drag is over it.
constexpr QRgb kDropZone = qRgb(0xc5, 0xe1, 0xf0);
constexpr QRgb kDropZoneDragOver = qRgb(0xb2, 0xd8, 0xed);

// The bounding box of the pixels of a colour in an area of the screen.
inline QRect colourBox(const QImage& screen, const QRect& area, QRgb colour)
{
    const QRect clipped = area.intersected(screen.rect());
    QRect box;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (sameColour(screen.pixel(x, y), colour, 3))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A file dragged from another program's window and dropped on the
// dashboard's drop zone arrives whole on the phone: for any fixture, given
// the program's home and the dashboard's place on the screen.
// The dashboard's menu opens the phone storage browser, which *browser names.
inline void openStorageBrowserFrom(Desktop& desktop, Program& program, const QRect& main,
                                   const QList<Window>& windows, Window* browser)
{
    desktop.click(QPoint(main.right() + 1 + kDashboardMoreFromTopRight.x(), main.top() + kDashboardMoreFromTopRight.y()));
    Window menu;
    ASSERT_TRUE(program.waitForNewWindow(windows, &menu, kShowMs)) << "the dashboard's menu did not open";
    desktop.click(menu.geometry.topLeft() + kPhoneFilesItem);
    ASSERT_TRUE(program.waitForNewWindow(windows, browser, kShowMs, [](const Window& w) {
        return w.geometry.width() >= kBrowserMinimum.width() && w.geometry.height() >= kBrowserMinimum.height();
    })) << "the phone storage browser did not open";
}

inline void dropOnTheDashboard(Desktop& desktop, const QString& home, const QRect& main, Phone& phone,
                               const QString& name)
{
    QByteArray bytes(200 * 1024 + 5, Qt::Uninitialized);
    QRandomGenerator random(20240612);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    const QString folder = home + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    // Right after mirroring started the dashboard may still be drawing it.
    QRect zone;
    ASSERT_TRUE(waitFor([&] { return (zone = colourBox(desktop.screenshot(), main, kDropZone)).height() > 40; }, kShowMs))
        << "no drop zone on the dashboard";
    // The file manager's window lies beside the program's.
    const QPoint sourceAt = main.left() > 200 ? QPoint(20, main.top()) : QPoint(main.right() + 40, main.top());

    QProcess source;
    source.setProcessEnvironment(desktop.environment());
    source.setProcessChannelMode(QProcess::MergedChannels);
    source.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    source.start(QStringLiteral(DRAG_SOURCE_PROGRAM),
                 {QStringLiteral("--at"), QStringLiteral("%1,%2").arg(sourceAt.x()).arg(sourceAt.y()), file.fileName()});
    ASSERT_TRUE(source.waitForStarted(20000));
    QList<Window> sourceWindows;
    ASSERT_TRUE(waitFor([&] { return !(sourceWindows = desktop.windowsOf(source.processId())).isEmpty(); }, kShowMs))
        << "the drag source shows no window";

    // Pressed on the file, carried in small steps to the zone's middle.
    const QPoint from = sourceWindows.first().geometry.center();
    const QPoint to = zone.center();
    const auto xdotool = [&](const QStringList& arguments) { desktop.run(QStringLiteral("xdotool"), arguments); };
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()), QStringLiteral("sleep"),
             QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.3")});
    for (int step = 1; step <= 12; ++step) {
        const QPoint at = from + (to - from) * step / 12;
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"),
                 QStringLiteral("0.05")});
    }
    // The zone shows it takes the drag.
    EXPECT_TRUE(waitFor([&] {
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("1"), QStringLiteral("0")});
        xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("-1"), QStringLiteral("0")});
        return colourBox(desktop.screenshot(), main, kDropZoneDragOver).height() > 40;
    }, kShowMs)) << "the drop zone did not show a drag over it";
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    QByteArray told;
    EXPECT_TRUE(waitFor([&] { return (told += source.readAll()).contains("drag ended: copy"); }, kShowMs))
        << "the dashboard did not take the file: " << told.constData();
    const QString arrived = phone.sharingFolder() + u'/' + name;
    EXPECT_TRUE(waitFor([&] {
        QFile received(arrived);
        return received.open(QIODevice::ReadOnly) && received.readAll() == bytes;
    }, kConnectMs)) << "the file did not arrive whole on the phone: " << QFileInfo(arrived).size() << " bytes";
    source.kill();
    source.waitForFinished(5000);
}

// The same for this fixture's program.
inline void ProgramTest::dropFileOnTheDashboard(Phone& phone, const QString& name)
{
    dropOnTheDashboard(m_desktop, m_program->home(), mainGeometry(), phone, name);
}

} // namespace
