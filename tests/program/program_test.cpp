// The built veloquin program end to end, one scenario per CTest test: it runs
// on a private X server with a home of its own and meets the phonesim
// program, which calls it back on its QR port as a phone that read the code.
// What is judged is what a user or the phone can see: windows and their
// pixels, files on disk, what the phone received, the exit code. The phones
// here decline mirroring (their users refuse the screen capture), so their
// connections stay on the dashboard, apart from the one that mirrors.
#include "ProgramFixture.h"
#include "SoundServer.h"
#include "XdsDropTarget.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>

#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

#include <sys/prctl.h>

namespace {

// The phone that read the QR code calls back; the program connects to it,
// authenticates it without a pass key and shows its dashboard.
TEST_F(ProgramTest, PairingByCallBack)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Phone& phone = connectPhone();
    ASSERT_FALSE(HasFailure());
    // Past the handshake the program asked the phone who it is, enciphered.
    EXPECT_TRUE(phone.waitForOutput("\"MSG\":\"TerminalInfo\"", kConnectMs)) << "no terminal information asked";
    EXPECT_TRUE(phone.saw("phonesim: computer connected"));
    expectScreen({mainWindow()});
    quit();
}

// With a pass key the popup shows it; nothing connects until the user
// confirms, and then the dashboard shows.
TEST_F(ProgramTest, PairingWithPassKeyConfirmed)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const QList<Window> before = m_program->windows();
    Phone& phone = startPhone(callBackArguments({QStringLiteral("--no-mirroring"), QStringLiteral("--pass-key")}));
    Window popup;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &popup, kConnectMs)) << "no pass-key popup";
    ASSERT_TRUE(phone.waitForOutput("phonesim: pass key ", kShowMs));
    // The phone's user confirmed at once (one second); the computer's has not.
    ASSERT_TRUE(phone.waitForOutput("phonesim: authenticated", kConnectMs));
    EXPECT_FALSE(waitFor([&] { return phone.saw("\"MSG\":\"TerminalInfo\""); }, 3000))
        << "the connection went on before the pass key was confirmed";
    EXPECT_TRUE(startScreenShown());

    m_desktop.click(at(popup.geometry, kPassKeyOK));
    ASSERT_TRUE(phone.waitForOutput("\"MSG\":\"TerminalInfo\"", kConnectMs)) << "confirming did not connect";
    EXPECT_TRUE(waitFor([&] { return dashboardShown(); }, kConnectMs)) << "no dashboard";
    for (const Window& window : m_program->windows())
        EXPECT_NE(window.id, popup.id) << "the pass-key popup stayed";
    expectScreen({mainWindow()});
    quit();
}

// Cancelling the pass key ends the connection: the phone is let go and the
// start screen stays.
TEST_F(ProgramTest, PairingWithPassKeyCancelled)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const QList<Window> before = m_program->windows();
    Phone& phone = startPhone(callBackArguments({QStringLiteral("--no-mirroring"), QStringLiteral("--pass-key")}));
    Window popup;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &popup, kConnectMs)) << "no pass-key popup";
    ASSERT_TRUE(phone.waitForOutput("phonesim: authenticated", kConnectMs));

    m_desktop.click(at(popup.geometry, kPassKeyCancel));
    // At once: well before the main channel's own 20 s keep-alive limit would
    // end a connection left waiting.
    EXPECT_TRUE(phone.waitForOutput("phonesim: computer disconnected", 8000)) << "the phone was not let go";
    EXPECT_FALSE(phone.saw("\"MSG\":\"TerminalInfo\""));
    EXPECT_TRUE(waitFor([&] { return startScreenShown(); }, kShowMs));
    EXPECT_FALSE(dashboardShown());
    expectScreen({mainWindow()});
    quit();
}

// The top of the dashboard's notification list: the rows under the drop zone.
QRect listTop(const QImage& screen, const QRect& window)
{
    const int x = window.x() + 20;
    int dropBottom = -1;
    for (int y = window.y() + 12; y < window.bottom() - 8; ++y) {
        if (sameColour(screen.pixel(x, y), qRgb(0xc5, 0xe1, 0xf0)))
            dropBottom = y;
    }
    if (dropBottom < 0)
        return {};
    return QRect(window.x() + 10, dropBottom + 6, window.width() - 20, 60);
}

// A notification the phone posts while the dashboard is open shows as a
// bubble and at the top of the dashboard's list.
TEST_F(ProgramTest, PhoneNotification)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;
    const QImage before = m_desktop.screenshot();
    const QRect list = listTop(before, mainGeometry());
    ASSERT_FALSE(list.isEmpty()) << "no drop zone above the list";
    ASSERT_EQ(countDark(before, list), 0) << "the list's top holds something already";

    phone.command(QStringLiteral(R"(notify {"title":"Lunch today","description":"Meet at noon?","identifier":"id-7"})"));
    Window bubble;
    ASSERT_TRUE(m_program->waitForNewWindow(windows, &bubble, kShowMs)) << "no bubble";
    // Its card, with the title and text, lies over what was there before.
    const QRect card(bubble.geometry.topLeft(), QSize(bubble.geometry.width(), 90));
    EXPECT_TRUE(waitFor([&] {
        const QImage now = m_desktop.screenshot();
        return countChanged(before, now, card) > card.width() * 8 && countDark(now, card) > 200;
    }, kShowMs)) << "the bubble shows no card with text";
    EXPECT_TRUE(waitFor([&] { return countDark(m_desktop.screenshot(), list) > 100; }, kShowMs))
        << "the notification did not show at the top of the dashboard's list";
    expectScreen({mainWindow()});
    quit();
}

// A quick reply typed into a notification's bubble reaches the phone.
TEST_F(ProgramTest, NotificationQuickReplyReachesThePhone)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    replyFromBubble(phone, windows, QStringLiteral(R"({"title":"Ana","description":"Lunch?","identifier":"id-9","reply":true})"),
                    QStringLiteral("On my way"));
    expectScreen({mainWindow()});
    quit();
}

// A setting the user changes in the settings window holds after a restart.
TEST_F(ProgramTest, SettingPersistsAcrossRestart)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window settings;
    ASSERT_NO_FATAL_FAILURE(openNotificationSettings(&settings));
    ASSERT_TRUE(ticked(settings.geometry, kPopupBox)) << "the pop-up box starts unticked";
    m_desktop.click(at(settings.geometry, kPopupBox));
    ASSERT_TRUE(waitFor([&] { return !ticked(settings.geometry, kPopupBox); }, kShowMs)) << "the box did not untick";
    ASSERT_NO_FATAL_FAILURE(closeSettings(settings));
    ASSERT_EQ(m_program->terminate(), 0);
    EXPECT_EQ(QSettings(m_program->configFile(), QSettings::IniFormat)
                  .value(QStringLiteral("IS_SHOW_POPUP_NOTI"))
                  .toString()
                  .toStdString(),
              "false");

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(openNotificationSettings(&settings));
    EXPECT_FALSE(ticked(settings.geometry, kPopupBox)) << "the pop-up box is ticked again after the restart";
    EXPECT_TRUE(ticked(settings.geometry, kReceiveBox));
    ASSERT_NO_FATAL_FAILURE(closeSettings(settings));
    expectScreen({mainWindow()});
    quit();
}

// The phone goes away: the program returns to its start screen, and the next
// call-back connects again.
TEST_F(ProgramTest, DisconnectAndReconnect)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Phone& first = connectPhone();
    ASSERT_FALSE(HasFailure());
    first.kill();
    ASSERT_TRUE(waitFor([&] { return startScreenShown(); }, kConnectMs)) << "no start screen after the phone left";

    Phone& second = connectPhone();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(second.waitForOutput("\"MSG\":\"TerminalInfo\"", kConnectMs));
    expectScreen({mainWindow()});
    quit();
}

// A file the phone sends lands, byte for byte, in the folder the user picks:
// the Downloads folder.
TEST_F(ProgramTest, FileFromPhoneLandsInDownloads)
{
    ASSERT_TRUE(QDir().mkpath(m_program->downloads()));
    QByteArray bytes(300 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator random(20240611);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    const QString phoneFile = m_program->home() + QStringLiteral("/phone-storage/holiday.jpg");
    ASSERT_TRUE(QDir().mkpath(m_program->home() + QStringLiteral("/phone-storage")));
    QFile file(phoneFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    ASSERT_NO_FATAL_FAILURE(offerIntoDownloads(phone, windows, phoneFile));

    const QString landed = m_program->downloads() + QStringLiteral("/holiday.jpg");
    EXPECT_TRUE(waitFor([&] {
        QFile received(landed);
        return received.open(QIODevice::ReadOnly) && received.readAll() == bytes;
    }, kConnectMs)) << "the file did not land whole in Downloads";
    EXPECT_TRUE(phone.waitForOutput("phonesim: offer 1 accepted", kShowMs));
    EXPECT_EQ(QDir(m_program->downloads()).entryList(QDir::Files), QStringList{QStringLiteral("holiday.jpg")});
    expectScreen({mainWindow()});
    quit();
}

// A file the phone ends before the length it announced is not kept as if it
// were the phone's: what arrived goes, the computer says the transfer stopped,
// and the phone hears the receiver's cancel.
TEST_F(ProgramTest, FileThePhoneEndsShortIsNotKept)
{
    ASSERT_TRUE(QDir().mkpath(m_program->downloads()));
    const QString phoneFile = m_program->home() + QStringLiteral("/phone-storage/broken.jpg");
    ASSERT_TRUE(QDir().mkpath(m_program->home() + QStringLiteral("/phone-storage")));
    QFile file(phoneFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(QByteArray(64 * 1024, 'b')) == 64 * 1024);
    file.close();

    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    ASSERT_NO_FATAL_FAILURE(offerIntoDownloads(phone, windows, phoneFile, QStringLiteral("offer-short 5000")));
    EXPECT_TRUE(phone.waitForOutput("phonesim: offer 1 accepted", kShowMs));
    EXPECT_TRUE(phone.waitForOutput("phonesim: the computer cancelled receiving", kConnectMs))
        << "the phone did not hear that the file failed";
    EXPECT_EQ(QDir(m_program->downloads()).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "the short file stayed in Downloads";
    const QString main = m_main.id;
    const qint64 program = m_program->pid();
    expectScreen({mainWindow(), {QStringLiteral("the transfer-stopped notice"), [main, program](const ScreenWindow& w) {
                                     return w.window.id != main && w.pid == program;
                                 }}});
    quit();
}

// The disks under the settings and Downloads fill up: a setting the full disk
// refuses leaves the settings file as it was and reaches it once the disk has
// room again, and a file from the phone that meets the full disk is told to
// the user and to the phone and leaves nothing in the folder.
TEST_F(ProgramTest, AFullDiskFailsTheFileAloudAndKeepsTheSettingsWhole)
{
    SmallDisk downloads, config;
    QString why;
    if (!downloads.mount(m_program->downloads(), 72, &why) || !config.mount(m_program->home() + "/config", 1, &why))
        GTEST_SKIP() << "no disk of the test's own: " << why.toStdString();
    QString phoneFile;
    ASSERT_NO_FATAL_FAILURE(writePhonesFilm(&phoneFile));
    ASSERT_NO_FATAL_FAILURE(launch());

    // A setting changed on the full disk.
    Window settings;
    ASSERT_NO_FATAL_FAILURE(openNotificationSettings(&settings));
    const auto settingsFile = [&] {
        QFile file(m_program->configFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    // What the window's opening wrote is on the disk: the file keeps still for a second.
    QByteArray held = settingsFile();
    QElapsedTimer still;
    still.start();
    waitFor([&] {
        if (const QByteArray now = settingsFile(); now != held) {
            held = now;
            still.restart();
        }
        return still.elapsed() > 1000;
    }, kShowMs);
    ASSERT_TRUE(held.contains("IS_SHOW_POPUP_NOTI=true")) << held.constData();
    ASSERT_TRUE(config.fill());
    m_desktop.click(at(settings.geometry, kPopupBox));
    ASSERT_TRUE(waitFor([&] { return !ticked(settings.geometry, kPopupBox); }, kShowMs)) << "the box did not untick";
    EXPECT_TRUE(waitFor([&] { return m_program->log().contains("the settings were not written"); }, kShowMs))
        << "the refused write went unseen";
    ASSERT_NO_FATAL_FAILURE(closeSettings(settings));
    EXPECT_EQ(settingsFile(), held) << "the settings file changed on the full disk";
    config.empty();

    // A film that fits when offered meets the full disk while it comes.
    Phone& phone = connectPhone();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(phone.waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) << "the program did not ask the phone to mirror";
    const QList<Window> windows = m_program->settledWindows(3000, kShowMs);
    ASSERT_NO_FATAL_FAILURE(offerIntoDownloads(phone, windows, phoneFile));
    const auto arrived = [&] {
        QStringList names = QDir(m_program->downloads()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("disk-filler"));
        return names;
    };
    const auto received = [&] {
        qint64 bytes = 0;
        for (const QString& name : arrived())
            bytes += QFileInfo(m_program->downloads() + u'/' + name).size();
        return bytes;
    };
    ASSERT_TRUE(waitFor([&] { return received() > 0; }, kConnectMs)) << "no transfer started";
    ASSERT_TRUE(downloads.fill());
    ASSERT_LT(received(), QFileInfo(phoneFile).size()) << "the film was whole before the disk filled";
    EXPECT_TRUE(phone.waitForOutput("phonesim: the computer cancelled receiving", kConnectMs))
        << "the phone did not hear that the file failed";
    EXPECT_TRUE(waitFor([&] { return arrived().isEmpty(); }, kShowMs))
        << "left in Downloads: " << arrived().join(QStringLiteral(", ")).toStdString();
    const QString main = m_main.id;
    const qint64 program = m_program->pid();
    expectScreen({mainWindow(), {QStringLiteral("the transfer-stopped notice"), [main, program](const ScreenWindow& w) {
                                     return w.window.id != main && w.pid == program;
                                 }}});
    quit();
    EXPECT_EQ(QSettings(m_program->configFile(), QSettings::IniFormat)
                  .value(QStringLiteral("IS_SHOW_POPUP_NOTI"))
                  .toString()
                  .toStdString(),
              "false") << "the refused setting was lost once the disk had room again";
}

// Quitting while a file from the phone is still coming stops the transfer
// and leaves nothing half-written in the download folder.
TEST_F(ProgramTest, QuitDuringATransferLeavesNoPartialFile)
{
    QString phoneFile;
    ASSERT_NO_FATAL_FAILURE(writePhonesFilm(&phoneFile));

    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    ASSERT_NO_FATAL_FAILURE(offerIntoDownloads(phone, windows, phoneFile));

    // Bytes are arriving.
    const auto downloaded = [&] {
        qint64 bytes = 0;
        for (const QFileInfo& entry : QDir(m_program->downloads()).entryInfoList(QDir::Files | QDir::Hidden))
            bytes += entry.size();
        return bytes;
    };
    ASSERT_TRUE(waitFor([&] { return downloaded() > 0; }, kConnectMs)) << "no transfer started";
    ASSERT_LT(downloaded(), QFileInfo(phoneFile).size()) << "the transfer ended before the quit";

    // The transfer's progress shows while it runs (looked at once: the
    // transfer must still run at the quit).
    expectScreen({mainWindow(), sized(QStringLiteral("the transfer's progress"), QSize(440, 189))}, 0);
    quit();
    EXPECT_EQ(QDir(m_program->downloads()).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "a partial file stayed in Downloads";
}

// Sharing switched on from the dashboard's menu: the pointer pushed past the
// screen's right edge lands on the phone, and a key typed then reaches the
// phone with its key code.
TEST_F(ProgramTest, SharingFromTheDashboardCarriesAKeyToThePhone)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    m_desktop.click(fromTopRight(mainGeometry(), kDashboardMoreFromTopRight));
    Window menu;
    ASSERT_TRUE(m_program->waitForNewWindow(windows, &menu, kShowMs)) << "the dashboard's menu did not open";
    // The phone declined mirroring, so the dashboard is in front: sharing
    // starts without the confirmation that leaving mirroring asks for.
    m_desktop.click(at(menu.geometry, kSharingItem));

    // Out over the right edge, in small steps as a hand moves a mouse.
    const int right = m_desktop.screenshot().width() - 1;
    ASSERT_TRUE(waitFor([&] {
        m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(right), QStringLiteral("400")});
        m_desktop.run(QStringLiteral("xdotool"), {QStringLiteral("mousemove_relative"), QStringLiteral("3"), QStringLiteral("0")});
        return phone.saw("phonesim: sharing pointer on the phone");
    }, kConnectMs)) << "the pointer did not cross onto the phone";
    m_desktop.key(QStringLiteral("a"));
    EXPECT_TRUE(phone.waitForOutput("phonesim: sharing key down 001e", kShowMs)) << "the key did not reach the phone";
    EXPECT_TRUE(phone.waitForOutput("phonesim: sharing key up 001e", kShowMs));
    // The pointer stays on the phone: the sharing's toast, and the invisible
    // window that holds the desktop's pointer at the screen's edge.
    expectScreen({mainWindow(),
                  {QStringLiteral("the sharing toast"),
                   [](const ScreenWindow& w) { return w.name == QStringLiteral("Keyboard & mouse sharing"); }},
                  sized(QStringLiteral("the pointer's pin"), QSize(1, 1))});
    quit();
}

// The mirroring window shows the phone's moving picture, and a click on the
// picture reaches the phone at the matching point of its screen.
TEST_F(ProgramTest, MirroringShowsThePhoneAndTakesAClick)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    expectMovingPictureTakingAClick(phone, mirror, picture);
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// The mirrored picture keeps the phone's aspect (a phone of an unusual
// 720 x 1560 screen), whenever the window first showed.
TEST_F(ProgramTest, MirroredPictureKeepsThePhonesAspect)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    const double expectedHeight = picture.width() * kPhoneScreen.height() / kPhoneScreen.width();
    EXPECT_NEAR(picture.height(), expectedHeight, 2.5)
        << "the picture is " << picture.width() << " x " << picture.height() << " in a window of "
        << mirror.geometry.width() << " x " << mirror.geometry.height() << ", not in the phone's aspect";
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// Text copied on the computer while mirroring goes to the phone's clipboard,
// and the program says so in its bubble.
TEST_F(ProgramTest, ClipboardCopiedWhileMirroringReachesThePhoneWithANotice)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    const QList<Window> windows = m_program->settledWindows(2000, kShowMs);

    // Another program of the desktop copies a text.
    m_desktop.run(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("printf 'Meet at noon' | xclip -selection clipboard >/dev/null 2>&1")});
    EXPECT_TRUE(phone.waitForOutput("Meet at noon", kShowMs)) << "the copied text did not reach the phone";
    Window notice;
    EXPECT_TRUE(m_program->waitForNewWindow(windows, &notice, kShowMs, [](const Window& w) { return w.geometry.height() > 40; }))
        << "no clipboard notice";
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// The phone rings: the program's incoming-call bubble shows; taking the call
// on the computer makes the phone go off hook, and the call's end on the
// phone closes the bubble.
TEST_F(ProgramTest, IncomingCallTakenOnTheComputer)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;
    const QImage before = m_desktop.screenshot();

    phone.command(QStringLiteral("call +15551234567 Ada Lovelace"));
    Window bubble;
    ASSERT_TRUE(m_program->waitForNewWindow(windows, &bubble, kShowMs)) << "no incoming-call bubble";
    EXPECT_GT(bubble.geometry.center().x(), before.width() / 2) << "the bubble is not at the screen's right";
    const QRect pane(bubble.geometry.topLeft(), QSize(bubble.geometry.width(), 137));
    EXPECT_TRUE(waitFor([&] { return countDark(m_desktop.screenshot(), pane) > 200; }, kShowMs))
        << "the bubble shows no caller";

    m_desktop.click(bubble.geometry.topLeft() + kAcceptCall);
    EXPECT_TRUE(phone.waitForOutput("phonesim: call accepted on the computer", kShowMs)) << "accepting did not reach the phone";
    // The call's audio needs a microphone: without a capture device (as on a
    // build machine) the program keeps the call on the phone and asks for no
    // audio; with one, phonesim reports "call audio from the computer".

    phone.command(QStringLiteral("hangup"));
    EXPECT_TRUE(waitFor([&] {
        for (const Window& window : m_program->windows()) {
            if (window.id == bubble.id)
                return false;
        }
        return true;
    }, kShowMs)) << "the call bubble stayed after the call ended";
    expectScreen({mainWindow()});
    quit();
}

// A computer without a sound server, so without a microphone or a speaker:
// the user accepts the call on the computer, the phone answers it, and the
// call stays on the phone, since its audio would be lost here. The bubble
// says why; Switch to computer tries the devices again and, finding none,
// keeps saying so; the phone is never asked to send the call's audio here,
// nor to stop it when the call ends.
TEST_F(ProgramTest, CallAcceptedWithoutSoundDevicesStaysOnThePhoneAndSaysWhy)
{
    // The sound library reaches only for a sound server, and there is none.
    m_program->addEnvironment({QStringLiteral("ALSOFT_DRIVERS=pulse"),
                               QStringLiteral("PULSE_SERVER=unix:") + m_program->home() + QStringLiteral("/no-sound-server")});
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    phone.command(QStringLiteral("call +15551234567 Ada Lovelace"));
    Window bubble;
    ASSERT_TRUE(m_program->waitForNewWindow(windows, &bubble, kShowMs)) << "no incoming-call bubble";
    const QRect pane(bubble.geometry.topLeft(), QSize(bubble.geometry.width(), 137));
    ASSERT_TRUE(waitFor([&] { return countDark(m_desktop.screenshot(), pane) > 200; }, kShowMs)) << "the bubble shows no caller";
    m_desktop.click(bubble.geometry.topLeft() + kAcceptCall);
    ASSERT_TRUE(phone.waitForOutput("phonesim: call accepted on the computer", kShowMs)) << "accepting did not reach the phone";

    const QString why = QStringLiteral("No microphone or speaker");
    const auto saysWhy = [&] {
        const QImage screen = m_desktop.screenshot();
        return !findText(screen, pane, why, kCallReasonPixels).isEmpty()
            && !findText(screen, pane, QStringLiteral("Your phone is in use."), kCallTextPixels).isEmpty();
    };
    EXPECT_TRUE(waitFor(saysWhy, kShowMs)) << "the bubble does not say why the call stays on the phone";
    const auto triesLogged = [&] { return m_program->log().count("the call stays on the phone: no microphone and no speaker"); };
    EXPECT_EQ(triesLogged(), 1) << "the log does not say which devices failed";
    EXPECT_TRUE(m_program->log().contains("capture device")) << "the log does not name the microphone";
    EXPECT_TRUE(m_program->log().contains("playback device")) << "the log does not name the speaker";
    EXPECT_FALSE(phone.saw("phonesim: call audio start asked by the computer")) << "the phone was asked for audio no one hears";

    // The user tries again; there is still no device.
    m_desktop.click(bubble.geometry.topLeft() + kSwitchToComputer);
    EXPECT_TRUE(waitFor([&] { return triesLogged() == 2; }, kShowMs)) << "Switch to computer did not try the devices again";
    EXPECT_TRUE(waitFor(saysWhy, kShowMs)) << "after the second try the bubble no longer says why";
    EXPECT_FALSE(phone.saw("phonesim: call audio start asked by the computer")) << "the second try asked the phone for audio";

    phone.command(QStringLiteral("hangup"));
    EXPECT_TRUE(waitFor([&] {
        for (const Window& window : m_program->windows()) {
            if (window.id == bubble.id)
                return false;
        }
        return true;
    }, kShowMs)) << "the call bubble stayed after the call ended";
    EXPECT_FALSE(phone.saw("phonesim: call audio start asked by the computer"));
    EXPECT_FALSE(phone.saw("phonesim: call audio stop asked by the computer")) << "a stop for audio that never started";
    expectScreen({mainWindow()});
    quit();
}

// The phone rings while mirroring: the mirroring window shows the call over
// the phone's picture with replies to turn it down by; the reply pressed
// goes to the caller as a text and the call is rejected.
TEST_F(ProgramTest, CallWhileMirroringTurnedDownWithAReplyFromTheMirroringWindow)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());

    phone.command(QStringLiteral("call +15551234567 Ada Lovelace"));
    ASSERT_TRUE(phone.waitForOutput("phonesim: call ringing", kShowMs));
    // The replies are drawn in 11-pixel text on light rows over the picture.
    const QString reply = QStringLiteral("I'm busy. Call me later.");
    QRect row;
    ASSERT_TRUE(waitFor([&] {
        row = findText(m_desktop.screenshot(), picture.toRect(), reply, 11);
        return !row.isEmpty();
    }, kShowMs)) << "the mirroring window shows no reply to turn the call down by";
    m_desktop.click(row.center());
    EXPECT_TRUE(phone.waitForOutput("phonesim: call message to +15551234567: " + reply.toUtf8(), kShowMs))
        << "the reply did not reach the caller";
    EXPECT_TRUE(phone.waitForOutput("phonesim: call rejected on the computer", kShowMs)) << "the call was not rejected";
    // The call's bubble goes with the call; the mirroring window stays.
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// What a row of the phone storage browser shows: how many pixels of its
// icon are in a colour, and whether text stands in its name and size columns.
struct BrowserRow {
    int yellow = 0, green = 0, red = 0;
    bool named = false, sized = false;
};

BrowserRow browserRow(const QImage& screen, const QRect& browser, int index)
{
    const QPoint middle = browser.topLeft() + kBrowserFirstRow + QPoint(0, index * kBrowserRowHeight);
    const QRect icon = kRowIcon.translated(middle);
    const QRect name(middle.x() - 32, middle.y() - 6, 200, 12);
    const QRect size(browser.x() + kBrowserSizeColumn, middle.y() - 6, 120, 12);
    BrowserRow row;
    row.yellow = countColour(screen, icon, kFolderYellow, 30);
    row.green = countColour(screen, icon, kPictureGreen, 30);
    row.red = countColour(screen, icon, kSongRed, 30);
    row.named = countDark(screen, name) > 15;
    row.sized = countDark(screen, size) > 15;
    return row;
}

void ProgramTest::openStorageBrowser(const QList<Window>& windows, Window* browser)
{
    ASSERT_NO_FATAL_FAILURE(openStorageBrowserFrom(m_desktop, *m_program, mainGeometry(), windows, browser));

    // The phone's two storages, each with a folder's icon, and nothing below.
    ASSERT_TRUE(waitFor([&] {
        const QImage screen = m_desktop.screenshot();
        return browserRow(screen, browser->geometry, 0).yellow > 20 && browserRow(screen, browser->geometry, 1).yellow > 20
            && !browserRow(screen, browser->geometry, 2).named;
    }, kShowMs)) << "the browser does not list the phone's storages";
}

// The phone on a USB cable with its storage (a folder, a picture, a note and
// a song): the dashboard's phone storage item opens the browser, which lists
// the phone's storages and, in the phone's own, its folder and files; the
// picture dragged onto a folder window of the desktop lands there byte for byte.
TEST_F(ProgramTest, StorageBrowserListsThePhonesFilesAndCopiesOneToTheComputer)
{
    const QString storage = m_program->home() + QStringLiteral("/phone-storage");
    ASSERT_TRUE(QDir().mkpath(storage + QStringLiteral("/DCIM")));
    QByteArray picture(300 * 1024 + 5, Qt::Uninitialized);
    QRandomGenerator random(20240612);
    for (char& byte : picture)
        byte = char(random.bounded(256));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(storage + QLatin1Char('/') + name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(QStringLiteral("holiday.jpg"), picture));
    ASSERT_TRUE(write(QStringLiteral("notes.txt"), "Buy bread\n"));
    ASSERT_TRUE(write(QStringLiteral("song.mp3"), QByteArray(5000, 's')));

    // The phone on its cable (its user declines mirroring), the connection
    // daemon on the cable's bus, and the program reaching both.
    // The first mirroring's hint comes and stays; the menu must not be taken for it.
    QList<Window> windows;
    ASSERT_TRUE(connectSettledOverCable(&windows, storage));

    Window browser;
    ASSERT_NO_FATAL_FAILURE(openStorageBrowser(windows, &browser));

    // In the phone's storage: "..", the folder, then the files by name, each
    // with its kind's icon, and a size for the files only.
    m_desktop.doubleClick(at(browser.geometry, kBrowserFirstRow));
    ASSERT_TRUE(waitFor([&] { return browserRow(m_desktop.screenshot(), browser.geometry, 4).red > 20; }, kShowMs))
        << "the browser does not list the files of the phone's storage";
    const QImage screen = m_desktop.screenshot();
    struct Expected {
        const char* name;
        bool folder, picture, song, sized;
    };
    const Expected rows[] = {
        {"..", true, false, false, false},         {"DCIM", true, false, false, false},
        {"holiday.jpg", false, true, false, true}, {"notes.txt", false, false, false, true},
        {"song.mp3", false, false, true, true},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const BrowserRow row = browserRow(screen, browser.geometry, i);
        // Two dots are too few dark pixels to count as a name.
        if (i > 0) {
            EXPECT_TRUE(row.named) << rows[i].name << ": no name shows";
        }
        EXPECT_EQ(row.yellow > 20, rows[i].folder) << rows[i].name;
        EXPECT_EQ(row.green > 20, rows[i].picture) << rows[i].name;
        EXPECT_EQ(row.red > 20, rows[i].song) << rows[i].name;
        EXPECT_EQ(row.sized, rows[i].sized) << rows[i].name;
    }
    EXPECT_FALSE(browserRow(screen, browser.geometry, int(std::size(rows))).named) << "a row more than the phone holds";

    // A folder window of the desktop takes the picture dragged out of the list.
    const QString desk = m_program->home() + QStringLiteral("/desk");
    ASSERT_TRUE(QDir().mkpath(desk));
    qputenv("DISPLAY", m_desktop.display().toLocal8Bit());
    qputenv("XAUTHORITY", m_desktop.authorityFile().toLocal8Bit());
    vqtest::XdsDropTarget target(desk.toStdString(), 20, 780, 240, 180);
    std::string error;
    ASSERT_TRUE(target.start(&error)) << error;
    m_desktop.drag(at(browser.geometry, kBrowserFirstRow + QPoint(0, 2 * kBrowserRowHeight)),
                   QPoint(target.centerX(), target.centerY()));
    EXPECT_TRUE(waitFor([&] {
        QFile copied(desk + QStringLiteral("/holiday.jpg"));
        return copied.open(QIODevice::ReadOnly) && copied.readAll() == picture;
    }, kConnectMs)) << "the picture did not land whole in the folder window's folder";
    EXPECT_EQ(QDir(desk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("holiday.jpg")});
    target.stop();
    expectScreen({mainWindow(), {QStringLiteral("the phone storage browser"), [&](const ScreenWindow& w) { return w.window.id == browser.id; }}});
    quit();
}

// ---- the first hour: the start screen's menu, a failed update check, a crash, the log --------

// The start screen's more menu, from its top-left corner: About and Help, the
// rows under Settings and Received files.
constexpr QPoint kAboutItem(40, 74);
constexpr QPoint kHelpItem(40, 104);
// The About window, its update button, and the answers of an update check.
constexpr QSize kAboutSize(340, 220);
constexpr QPoint kCheckForUpdates(170, 179);
constexpr QSize kUpdateAnswerSize(340, 150);
constexpr QSize kHelpSize(380, 170);
// The tray balloon's grey text: 16 points on the test's 96-dpi screen.
constexpr int kBalloonTextPixels = 21;
constexpr QRgb kBalloonText = qRgb(128, 128, 128);

class FirstHourTest : public ProgramTest {
protected:
    // Opens a row of the start screen's more menu; answers the window it opened.
    void openFromStartMenu(QPoint item, Window* opened, const std::function<bool(const Window&)>& accept)
    {
        QList<Window> before = m_program->windows();
        m_desktop.click(fromTopRight(mainGeometry(), kMoreFromTopRight));
        Window menu;
        ASSERT_TRUE(m_program->waitForNewWindow(before, &menu, kShowMs)) << "the more menu did not open";
        before = m_program->windows();
        m_desktop.click(at(menu.geometry, item));
        ASSERT_TRUE(m_program->waitForNewWindow(before, opened, kShowMs, accept)) << "the menu's row opened nothing";
    }

    bool showsText(const QRect& area, const QString& text, int pixelSize) const
    {
        return !findText(m_desktop.screenshot(), area, text, pixelSize).isEmpty();
    }

    QString reportsFolder() const { return m_program->home() + QStringLiteral("/.local/state/Veloquin/CrashReports"); }
};

// Before Start was ever pressed, About in the more menu opens the About window.
TEST_F(FirstHourTest, StartScreenMenuOpensAbout)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window about;
    ASSERT_NO_FATAL_FAILURE(openFromStartMenu(kAboutItem, &about, [](const Window& w) { return w.geometry.size() == kAboutSize; }));
    EXPECT_TRUE(waitFor([&] { return showsText(about.geometry, QStringLiteral("Version"), 12); }, kShowMs))
        << "the About window shows no version";
    expectScreen({mainWindow(), sized(QStringLiteral("the About window"), kAboutSize)});
    quit();
}

// Help in the start screen's more menu opens the help popup, which hands the
// help page to the desktop's browser (here a stand-in that writes it down).
TEST_F(FirstHourTest, StartScreenMenuOpensHelp)
{
    const QString bin = m_program->home() + QStringLiteral("/bin");
    const QString opened = m_program->home() + QStringLiteral("/browser-opened");
    ASSERT_TRUE(QDir().mkpath(bin));
    QFile browser(bin + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
    browser.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(opened).toUtf8());
    browser.close();
    browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_program->addEnvironment({QStringLiteral("PATH=") + bin + u':' + qEnvironmentVariable("PATH")});

    ASSERT_NO_FATAL_FAILURE(launch());
    Window help;
    ASSERT_NO_FATAL_FAILURE(openFromStartMenu(kHelpItem, &help, [](const Window& w) { return w.geometry.size() == kHelpSize; }));
    EXPECT_TRUE(waitFor([&] { return showsText(help.geometry, QStringLiteral("The help opens in your web browser:"), 12); }, kShowMs))
        << "the help popup does not say where the help went";
    EXPECT_TRUE(waitFor([&] {
        QFile file(opened);
        return file.open(QIODevice::ReadOnly) && QRegularExpression(QStringLiteral("^https://[^/]+/.*/start_here\\.html$"),
                                                                    QRegularExpression::MultilineOption)
                                                      .match(QString::fromUtf8(file.readAll()))
                                                      .hasMatch();
    }, kShowMs)) << "the browser was not given the help page";
    expectScreen({mainWindow(), sized(QStringLiteral("the help popup"), kHelpSize)});
    quit();
}

// About's update check with the update service unreachable (its address is a
// port of this machine where nothing listens) says it could not check, and
// never that this is the latest version.
TEST_F(FirstHourTest, UpdateCheckThatCannotReachTheServiceSaysSo)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    {
        QSettings settings(m_program->configFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("LiveUpdate_URL"), QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    ASSERT_NO_FATAL_FAILURE(launch());
    Window about;
    ASSERT_NO_FATAL_FAILURE(openFromStartMenu(kAboutItem, &about, [](const Window& w) { return w.geometry.size() == kAboutSize; }));
    const QList<Window> before = m_program->windows();
    m_desktop.click(at(about.geometry, kCheckForUpdates));
    Window answer;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &answer, kConnectMs, [&](const Window& w) {
        return w.geometry.size() == kUpdateAnswerSize && showsText(w.geometry, QStringLiteral("Could not check for updates."), 13);
    })) << "no popup saying the check failed";
    for (const Window& window : m_program->windows())
        EXPECT_FALSE(showsText(window.geometry, QStringLiteral("You have the latest version."), 13))
            << "a window says this is the latest version";
    expectScreen({mainWindow(), sized(QStringLiteral("the About window"), kAboutSize), sized(QStringLiteral("the failed check's answer"), kUpdateAnswerSize)});
    quit();
}

// After veloquin crashed, the crash reporter that watched it offers to send
// the report; left unanswered (that reporter ended with its offer open), the
// report is offered again by the reporter of the program's next start.
TEST_F(FirstHourTest, CrashIsOfferedForSending)
{
    const QString offerTitle = QStringLiteral("veloquin quit unexpectedly.");
    const auto waitForOffer = [&](Window* offer) {
        return waitFor([&] {
            for (const Window& window : m_desktop.allWindows()) {
                if (m_desktop.windowName(window.id) == offerTitle && m_desktop.windowPid(window.id) != m_program->pid()) {
                    *offer = window;
                    return true;
                }
            }
            return false;
        }, kLaunchMs);
    };

    ASSERT_NO_FATAL_FAILURE(launch());
    // The registration goes on beside the launch; the crash comes once the reporter watches.
    ASSERT_TRUE(waitFor([&] { return m_program->log().contains("the crash reporter watches this process"); }, kLaunchMs))
        << "the program never registered with the crash reporter";
    ASSERT_EQ(::kill(pid_t(m_program->pid()), SIGSEGV), 0);
    ASSERT_TRUE(waitFor([&] { return !m_program->running(); }, kShowMs)) << "the program outlived its crash";
    EXPECT_FALSE(QDir(reportsFolder()).entryList({QStringLiteral("veloquin_*")}, QDir::Files).isEmpty())
        << "the crash left no report";
    Window offer;
    ASSERT_TRUE(waitForOffer(&offer)) << "the crash reporter offered no report";
    EXPECT_GT(countDark(m_desktop.screenshot(), offer.geometry), 200) << "the offer shows no text";

    const qint64 watching = m_desktop.windowPid(offer.id);
    ASSERT_GT(watching, 0);
    ::kill(pid_t(watching), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return m_desktop.allWindows().isEmpty(); }, kShowMs)) << "the offer outlived its reporter";

    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_TRUE(waitForOffer(&offer)) << "the unanswered report was not offered at the next start";
    const qint64 next = m_desktop.windowPid(offer.id);
    EXPECT_NE(next, watching);
    expectScreen({mainWindow(), {QStringLiteral("the crash reporter's offer"),
                                 [&](const ScreenWindow& w) { return w.name == offerTitle; }}});
    quit();
    if (next > 0 && next != watching)
        ::kill(pid_t(next), SIGTERM);
}

// What the phone says and what the user answers it never reach the log at the
// default level: the notification's title and text, and a quick reply.
TEST_F(FirstHourTest, PhoneTextsStayOutOfTheLog)
{
    // The default level, whatever the shell that runs the tests asks for.
    m_program->addEnvironment({QStringLiteral("VQ_LOG_LEVEL=")});
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    Phone& phone = *connected;

    ASSERT_NO_FATAL_FAILURE(replyFromBubble(
        phone, windows, QStringLiteral(R"({"title":"QX7-title","description":"QX7-text","identifier":"id-5","reply":true})"),
        QStringLiteral("QX7-reply")));
    ASSERT_FALSE(HasFailure());
    expectScreen({mainWindow()});
    quit();

    QByteArray written;
    for (const QString& name : QDir(m_program->home()).entryList({QStringLiteral("veloquin-*")}, QDir::Files)) {
        QFile file(m_program->home() + u'/' + name);
        if (file.open(QIODevice::ReadOnly))
            written += file.readAll();
    }
    ASSERT_TRUE(written.contains("MCCommunicator Started")) << "not the program's log";
    for (const QByteArray& line : written.split('\n'))
        EXPECT_FALSE(line.contains("QX7")) << "logged: " << line.toStdString();
}

// Quit from the keyboard asks first; with "do not show again" ticked, OK quits
// and says so for good: the next start quits at once.
TEST_F(FirstHourTest, QuitAsksFirstUntilTheUserSaysNotTo)
{
    constexpr QSize kQuestionSize(360, 150);
    constexpr QPoint kDoNotShowBox(28, 88);
    constexpr QPoint kQuestionOK(292, 123);
    ASSERT_NO_FATAL_FAILURE(launch());
    const QList<Window> before = m_program->windows();
    m_desktop.click(at(mainGeometry(), QPoint(120, 16)));  // the title: the window takes the keys
    m_desktop.key(QStringLiteral("ctrl+q"));
    Window question;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &question, kShowMs,
                                            [&](const Window& w) { return w.geometry.size() == kQuestionSize; }))
        << "no quit question";
    EXPECT_TRUE(m_program->running());
    m_desktop.click(at(question.geometry, kDoNotShowBox));
    m_desktop.click(at(question.geometry, kQuestionOK));
    ASSERT_TRUE(waitFor([&] { return !m_program->running(); }, kShowMs)) << "OK did not quit";
    EXPECT_EQ(m_program->terminate(), 0) << "the quit did not end with 0";
    EXPECT_EQ(QSettings(m_program->configFile(), QSettings::IniFormat)
                  .value(QStringLiteral("DoNotShowPopUpWindowWhenQuitVeloquin"))
                  .toString()
                  .toStdString(),
              "true");

    ASSERT_NO_FATAL_FAILURE(launch());
    m_desktop.click(at(mainGeometry(), QPoint(120, 16)));
    m_desktop.key(QStringLiteral("ctrl+q"));
    EXPECT_TRUE(waitFor([&] { return !m_program->running(); }, kShowMs)) << "the second quit did not go unasked";
    EXPECT_EQ(m_program->terminate(), 0);
}

// A phone that agrees to mirror but serves no stream: the start of mirroring
// fails, the connection ends with the balloon that says it was lost, the start
// screen comes back, and the first mirroring's permission hint (due two
// seconds after the start) does not stay behind.
TEST_F(FirstHourTest, FailedMirroringStartIsToldAndLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    const QList<Window> before = m_program->windows();
    Phone& phone = startPhone(callBackArguments({QStringLiteral("--misbehave"), QStringLiteral("no-mirroring-stream")}));
    ASSERT_TRUE(phone.waitForOutput("phonesim: authenticated", kConnectMs)) << "the phone saw no authentication";
    ASSERT_TRUE(phone.waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) << "the program did not ask the phone to mirror";

    const QString lost = QStringLiteral("The connection to Simulated Phone was lost.");
    Window balloon;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &balloon, kConnectMs, [&](const Window& w) {
        return w.id != m_main.id
            && !findText(m_desktop.screenshot(), w.geometry, lost, kBalloonTextPixels, false, kBalloonText).isEmpty();
    })) << "no balloon saying the connection was lost";
    EXPECT_TRUE(waitFor([&] { return startScreenShown(); }, kShowMs)) << "no start screen after the failed start";
    EXPECT_TRUE(phone.waitForOutput("phonesim: computer disconnected", kShowMs)) << "the phone was not let go";

    // Past the time the hint would have come, nothing of the ended session is
    // open: no hint, no mirroring window.
    expectScreen({mainWindow()});
    quit();
}

// ---- a refused, unanswered or abandoned mirroring; a phone on a cable ----

// The phone's user declines mirroring: once the refusal is in, the dashboard
// shows and nothing of mirroring does, its permission hint neither.
TEST_F(ProgramTest, DeclinedMirroringLeavesTheDashboard)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    expectScreen({mainWindow()});
    EXPECT_TRUE(dashboardShown());
    EXPECT_FALSE(connected->saw("phonesim: computer disconnected"));
    quit();
}

// The phone never answers the request to mirror: after the set-up limit the
// program gives the request up, its hint goes, and the dashboard stays with
// the phone connected.
TEST_F(ProgramTest, UnansweredMirroringRequestGivesWayToTheDashboard)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Phone& phone = startPhone(callBackArguments({QStringLiteral("--misbehave"), QStringLiteral("no-mirroring-answer")}));
    ASSERT_TRUE(phone.waitForOutput("phonesim: authenticated", kConnectMs)) << "the phone saw no authentication";
    ASSERT_TRUE(phone.waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) << "the program did not ask the phone to mirror";
    // The request's limit is 30 s from the asking.
    EXPECT_TRUE(waitFor([&] {
        return screenMismatch(m_desktop.screenWindows(), {mainWindow()}).isEmpty();
    }, 30000 + kConnectMs)) << "the unanswered request left windows open:\n" << describe(m_desktop.screenWindows()).toStdString();
    expectScreen({mainWindow()});
    EXPECT_TRUE(dashboardShown());
    EXPECT_FALSE(phone.saw("phonesim: computer disconnected")) << "giving up the request ended the connection";
    quit();
}

// The phone goes away while its mirroring window shows: only the start screen remains.
TEST_F(ProgramTest, PhoneLeavingWhileMirroringLeavesTheStartScreen)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    phone.kill();
    EXPECT_TRUE(waitFor([&] { return startScreenShown(); }, kConnectMs)) << "no start screen after the phone left";
    expectScreen({mainWindow()});
    quit();
}

// The phone goes away after its user declined mirroring: only the start screen remains.
TEST_F(ProgramTest, PhoneLeavingAfterDecliningMirroringLeavesTheStartScreen)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    connected->kill();
    EXPECT_TRUE(waitFor([&] { return startScreenShown(); }, kConnectMs)) << "no start screen after the phone left";
    expectScreen({mainWindow()});
    quit();
}

// The README's way without a phone over USB: the simulated phone on its
// cable, the connection daemon on the cable's bus and the program. After
// Start the dashboard shows the phone whose user declines mirroring, and
// nothing else stays on the screen.
TEST_F(ProgramTest, PhoneOnACableShowsItsDashboardAndNothingElse)
{
    QList<Window> windows;
    ASSERT_TRUE(connectSettledOverCable(&windows));
    expectScreen({mainWindow()});
    EXPECT_TRUE(dashboardShown());
    quit();
}

// Mirroring over the cable: the phone's moving picture in the skin, carried
// through the daemon's forwards, and a click on it reaching the phone.
TEST_F(ProgramTest, PhoneOnACableMirrorsAndTakesAClick)
{
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture, true);
    ASSERT_FALSE(HasFailure());
    expectMovingPictureTakingAClick(phone, mirror, picture);
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// The dashboard's app row over the cable: the phone's music player and
// gallery, each with the icon the phone serves (a square of one colour).
TEST_F(ProgramTest, PhoneOnACableShowsItsAppsWithTheirIcons)
{
    QList<Window> windows;
    ASSERT_TRUE(connectSettledOverCable(&windows));
    // The row lies in the dashboard's top band, under the phone's name.
    const auto iconPixels = [&](QRgb colour) {
        const QRect main = mainGeometry();
        return countColour(m_desktop.screenshot(), QRect(main.left(), main.top(), main.width(), 140), colour, 12);
    };
    EXPECT_TRUE(waitFor([&] { return iconPixels(kMusicIcon) > 300 && iconPixels(kGalleryIcon) > 300; }, kConnectMs))
        << "the app row lacks the phone's icons: " << iconPixels(kMusicIcon) << " pixels of the music player's, "
        << iconPixels(kGalleryIcon) << " of the gallery's";
    expectScreen({mainWindow()});
    quit();
}

// The phone's cable is pulled while it mirrors (the simulated phone ends and
// its bus with it): the daemon reports the phone removed, the program is back
// on its start screen at once with nothing else left on the screen, and the
// daemon and the program take the next phone on the cable.
TEST_F(ProgramTest, PhoneUnpluggedWhileMirroringLeavesTheStartScreenAndTheNextPhoneConnects)
{
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture, true);
    ASSERT_FALSE(HasFailure());
    const qint64 pid = m_program->pid();
    phone.kill();
    // The whole screen is judged below.
    const StartScreenWait wait = waitForStartScreenAlone(pid);
    EXPECT_TRUE(wait.alone) << "no start screen alone " << 2 * kSanitizedSlowdown << " s after the phone was unplugged ("
                            << wait.report;
    EXPECT_TRUE(m_program->log().contains("removeDevice>")) << "the daemon's removal did not reach the program";
    expectScreen({mainWindow()});
    ASSERT_TRUE(m_daemon->running()) << "the daemon ended with the phone";

    Phone& next = connectOverCable({QStringLiteral("--no-mirroring")});
    EXPECT_TRUE(next.waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) << "the next phone did not connect";
    expectScreen({mainWindow()});
    quit();
}

// The user makes the dashboard taller by its bottom edge (whose release keeps
// its frame); the cable is pulled and the phone plugged in again, twice: each time
// the dashboard comes back at the size the user left it, not taller by its
// file drop zone, which in the end would run it off the screen.
TEST_F(ProgramTest, APhonePluggedAgainFindsTheDashboardAtTheSizeItWasLeft)
{
    QList<Window> windows;
    Phone* phone = connectSettledOverCable(&windows);
    ASSERT_TRUE(phone);
    const auto size = [&] {
        const QSize s = mainGeometry().size();
        return std::to_string(s.width()) + "x" + std::to_string(s.height());
    };
    for (int again = 1; again <= 2; ++again) {
        const QRect main = mainGeometry();
        const QPoint edge(main.center().x(), main.bottom() - 12);
        m_desktop.pressAndRelease(edge, edge + QPoint(0, 40));
        ASSERT_TRUE(waitFor([&] { return mainGeometry().height() == main.height() + 40; }, kShowMs))
            << "the dashboard did not grow by its bottom edge";
        // The release that keeps the frame may still wait behind the resize;
        // the window moved next by its header shows that it was taken.
        const QPoint header = mainGeometry().topLeft() + QPoint(76, 40);
        m_desktop.pressAndRelease(header, header - QPoint(10, 0));
        ASSERT_TRUE(waitFor([&] { return mainGeometry().left() == main.left() - 10; }, kShowMs))
            << "the dashboard did not move with its header";
        const std::string left = size();
        const qint64 pid = m_program->pid();
        phone->kill();
        const StartScreenWait wait = waitForStartScreenAlone(pid);
        ASSERT_TRUE(wait.alone) << "no start screen after the cable was pulled (" << wait.report;
        phone = connectSettledOverCable(&windows);
        ASSERT_TRUE(phone);
        ASSERT_EQ(size(), left) << "the dashboard of the phone plugged in again, time " << again;
    }
    expectScreen({mainWindow()});
    quit();
}

// Asked to quit while its connection to a phone that was just pulled out
// ends, the program ends at once and cleanly, before the daemon and then the
// display go away.
TEST_F(ProgramTest, QuitWhileTheConnectionOfAnUnpluggedPhoneEndsIsPromptAndClean)
{
    QList<Window> windows;
    Phone* phone = connectSettledOverCable(&windows);
    ASSERT_TRUE(phone);
    phone->kill();
    ::kill(pid_t(m_program->pid()), SIGTERM);
    const bool endedAtOnce = waitFor([&] { return !m_program->running(); }, 5000);
    // Then the daemon goes, and the display.
    m_daemon->signal(SIGTERM);
    m_daemon->waitExit(5000);
    m_desktop.stop();
    const int code = m_program->terminate(10000);
    EXPECT_TRUE(endedAtOnce) << "the program still ran 5 s after the quit signal";
    EXPECT_EQ(code, 0) << "the program did not end cleanly:\n" << m_program->log().right(3000).constData();
    EXPECT_FALSE(m_program->log().contains("terminate called")) << m_program->log().right(3000).constData();
}

// ---- a quit at any moment -------------------------------------------------------------------

// How the roads of a connected phone end: the session quits the program, the
// phone's cable is pulled, or the phone's Wi-Fi connection is reset.
enum class RoadsEnd : int { Quit, Unplug, WifiReset };

// The delays (ms) after the roads run at which they are ended. CI takes a few,
// each way of ending its own share of the table; VQ_QUIT_MOMENTS=N spreads N
// moments over the same span instead (the sanitizer runs set it).
constexpr int kRoadMoments[] = {0, 250, 700, 1500, 2500, 4000};


QList<int> roadMoments(RoadsEnd end)
{
    bool number = false;
    const int wanted = qEnvironmentVariableIntValue("VQ_QUIT_MOMENTS", &number);
    QList<int> moments;
    if (number && wanted > 0) {
        const int last = kRoadMoments[std::size(kRoadMoments) - 1];
        for (int i = 0; i < wanted; ++i)
            moments << (wanted == 1 ? 0 : last * i / (wanted - 1));
        return moments;
    }
    for (int i = int(end); i < int(std::size(kRoadMoments)); i += 3)
        moments << kRoadMoments[i];
    return moments;
}

// The processes whose parent is pid.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 child = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << child;
    }
    return children;
}

// Processes that run the same program as the given one from the same folder
// (a copy of the program in this scenario's home), apart from the given one.
QList<qint64> sameProgramIn(const QString& exe, const QString& cwd, qint64 except)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == except)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == exe
            && QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget() == cwd)
            found << pid;
    }
    return found;
}

void ProgramTest::writePhonesFilm(QString* path)
{
    ASSERT_TRUE(QDir().mkpath(m_program->downloads()));
    const QString phoneStorage = m_program->home() + QStringLiteral("/phone-storage");
    ASSERT_TRUE(QDir().mkpath(phoneStorage));
    *path = phoneStorage + QStringLiteral("/film.mp4");
    QFile film(*path);
    ASSERT_TRUE(film.open(QIODevice::WriteOnly));
    const QByteArray block(1024 * 1024, 'v');
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(film.write(block), block.size());
}

namespace {

// Where a film from the phone went, when it did not reach Downloads.
std::string filmsIn(const QString& home)
{
    QStringList found;
    QDirIterator it(home, {QStringLiteral("film*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        found << QStringLiteral("%1 (%2 bytes)").arg(entry.filePath()).arg(entry.size());
    }
    return found.join(QStringLiteral(", ")).toStdString();
}

} // namespace

void ProgramTest::roadsEndedAtAnyMoment(RoadsEnd end)
{
    QString phoneFile;
    ASSERT_NO_FATAL_FAILURE(writePhonesFilm(&phoneFile));
    const qint64 filmSize = QFileInfo(phoneFile).size();
    const QString phoneStorage = QFileInfo(phoneFile).path();
    // What Downloads may hold once the roads ended: nothing, or the film whole.
    const auto downloadsClean = [&] {
        const QFileInfoList entries = QDir(m_program->downloads()).entryInfoList(QDir::Files | QDir::Hidden);
        return entries.isEmpty()
            || (entries.size() == 1 && entries.first().fileName() == QStringLiteral("film.mp4")
                && entries.first().size() == filmSize);
    };
    const auto downloadsListed = [&] {
        QStringList listed;
        for (const QFileInfo& entry : QDir(m_program->downloads()).entryInfoList(QDir::Files | QDir::Hidden))
            listed << QStringLiteral("%1 (%2 bytes)").arg(entry.fileName()).arg(entry.size());
        return listed.join(QStringLiteral(", ")).toStdString();
    };
    const QStringList mirroring{QStringLiteral("--resolution"),
                                QStringLiteral("%1x%2").arg(kPhoneScreen.width()).arg(kPhoneScreen.height())};
    bool hintAnswered = false;
    for (const int moment : roadMoments(end)) {
        SCOPED_TRACE(::testing::Message() << "the roads ended " << moment << " ms after they ran");
        for (const QString& left : QDir(m_program->downloads()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(m_program->downloads() + QLatin1Char('/') + left);

        // The phone that mirrors: a new one for each moment, on the cable or
        // over Wi-Fi, to a program started anew after each quit.
        for (auto& phone : m_phones)
            phone->kill();
        if (end != RoadsEnd::Unplug && !m_program->running()) {
            ASSERT_NO_FATAL_FAILURE(launch());
        }
        Phone& phone = end == RoadsEnd::Unplug ? connectOverCable(mirroring, phoneStorage)
                                               : startPhone(callBackArguments(mirroring));
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(phone.waitForOutput("phonesim: mirroring stream 720x1560 started", kConnectMs))
            << "the program did not take the phone's stream";
        // A home's first mirroring brings the phone's permission hint over
        // the picture; it is answered before the folder dialog needs the keys.
        if (!hintAnswered) {
            Window hint;
            if (m_program->waitForNewWindow({}, &hint, 8000, [](const Window& w) { return w.geometry.size() == kHintSize; }))
                m_desktop.click(at(hint.geometry, kHintOK));
            hintAnswered = true;
        }
        // A file to the phone, dropped on the dashboard, arrives whole: the
        // program takes no drop while a file comes from the phone, so it goes first.
        ASSERT_NO_FATAL_FAILURE(dropFileOnTheDashboard(phone));
        // On the cable, the phone storage browser lists the phone's storages
        // and stays open.
        if (end == RoadsEnd::Unplug) {
            Window browser;
            ASSERT_NO_FATAL_FAILURE(openStorageBrowser(m_program->settledWindows(1000, kShowMs), &browser));
        }
        const QList<Window> before = m_program->settledWindows(1000, kShowMs);

        // A file from the phone into Downloads, and a call ringing.
        ASSERT_NO_FATAL_FAILURE(offerIntoDownloads(phone, before, phoneFile));
        ASSERT_TRUE(waitFor([&] {
            const QFileInfoList entries = QDir(m_program->downloads()).entryInfoList(QDir::Files | QDir::Hidden);
            return !entries.isEmpty() && entries.first().size() > 0;
        }, kConnectMs)) << "no transfer started; Downloads holds: " << downloadsListed()
                        << "; films in the home: " << filmsIn(m_program->home());
        phone.command(QStringLiteral("call +15551234567 Ada Lovelace"));
        waitFor([] { return false; }, moment);

        const qint64 pid = m_program->pid();
        if (end == RoadsEnd::Quit) {
            const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            const QList<qint64> children = childrenOf(pid);
            QElapsedTimer took;
            took.start();
            ::kill(pid_t(pid), SIGTERM);
            const bool ended = waitFor([&] { return !m_program->running(); }, 3000 * kSanitizedSlowdown);
            const qint64 ms = took.elapsed();
            const int code = m_program->terminate(10000);
            EXPECT_TRUE(ended) << "the program still ran " << 3 * kSanitizedSlowdown << " s after the quit signal";
            EXPECT_EQ(code, 0) << "the program did not end with 0 (" << ms << " ms)";
            EXPECT_FALSE(m_program->log().contains("terminate called"));
            const QList<ScreenWindow> windows = m_desktop.screenWindows();
            EXPECT_TRUE(windows.isEmpty()) << "left on the screen:\n" << describe(windows).toStdString();
            QStringList stray;
            for (const qint64 child : children + sameProgramIn(exe, m_program->workingDirectory(), pid)) {
                const QFileInfo childExe(QStringLiteral("/proc/%1/exe").arg(child));
                // A sanitized build's runtime starts its symbolizer as the
                // program's child; it ends by itself once the program's end
                // closes its pipe, and is none of the program's.
                if (childExe.exists() && !childExe.symLinkTarget().section(u'/', -1).startsWith(u"llvm-symbolizer"))
                    stray << QString::number(child);
            }
            EXPECT_TRUE(stray.isEmpty()) << "processes of the program left: " << stray.join(u' ').toStdString();
        } else {
            if (end == RoadsEnd::Unplug)
                phone.kill();
            else
                phone.command(QStringLiteral("drop"));
            const StartScreenWait wait = waitForStartScreenAlone(pid);
            EXPECT_TRUE(wait.alone) << "no start screen alone " << 2 * kSanitizedSlowdown << " s after the phone went ("
                                    << wait.report;
            std::printf("unplugged at %d ms: start screen alone after %lld ms (own time %lld ms)\n", moment, wait.ms,
                        wait.ownMs);
            EXPECT_TRUE(m_program->running()) << "the program ended with the phone";
        }
        EXPECT_TRUE(waitFor(downloadsClean, 2000)) << "left in Downloads: " << downloadsListed();
        if (m_daemon) {
            EXPECT_TRUE(m_daemon->running()) << "the connection daemon ended with the phone";
        }
        if (HasFailure()) {
            report();
            break;
        }
    }
    if (m_program->running())
        quit();
}

// The session's end, at moments spread over a phone's running roads
// (mirroring, a file to the phone, a file from it, a call ringing): the
// program ends within 3 s with 0 and leaves no window, no partial file and no
// process behind.
TEST_F(ProgramTest, QuitAtAnyMomentOfThePhonesRoadsIsPromptAndClean)
{
    roadsEndedAtAnyMoment(RoadsEnd::Quit);
}

// The cable pulled at those moments: the start screen alone within 2 s (the
// storage browser gone with the phone), no partial file, and the daemon and
// the storage browser serving the next phone.
TEST_F(ProgramTest, UnpluggedAtAnyMomentOfThePhonesRoadsLeavesTheStartScreenAlone)
{
    roadsEndedAtAnyMoment(RoadsEnd::Unplug);
}

// The phone's Wi-Fi connection reset at those moments: the same.
TEST_F(ProgramTest, WifiResetAtAnyMomentOfThePhonesRoadsLeavesTheStartScreenAlone)
{
    roadsEndedAtAnyMoment(RoadsEnd::WifiReset);
}

// A desktop whose display cannot take synthetic input (no XTest): the program
// says so before its main window shows, and the session's end still ends it
// cleanly while the warning waits for an answer (which no test can give
// without XTest).
class UntrustedInputTest : public FirstHourTest {
protected:
    void SetUp() override
    {
        m_desktop.disableExtension(QStringLiteral("XTEST"));
        FirstHourTest::SetUp();
    }
};

TEST_F(UntrustedInputTest, TheWarningComesBeforeTheStartScreen)
{
    m_program->start();
    Window warning;
    ASSERT_TRUE(m_program->waitForNewWindow({}, &warning, kLaunchMs)) << "nothing showed";
    EXPECT_TRUE(waitFor([&] { return m_program->log().contains("Input events cannot be posted on this desktop"); },
                        kShowMs))
        << "the program did not find the input untrusted";
    // A while later the warning still stands alone on the screen: no main
    // window came before it was answered.
    expectScreen({{QStringLiteral("the warning"), [&](const ScreenWindow& w) { return w.window.id == warning.id; }}});
    quit();
}

// ---- the resolution-change notice, a file dropped on the dashboard, a call's audio ----

// The notice that mirroring stopped because the phone changed its resolution:
// its size and, from its top-left corner, its message, OK and close buttons.
constexpr int kResolutionNoticeWidth = 426;
constexpr QRect kResolutionNoticeText(72, 16, 320, 48);
constexpr QPoint kResolutionNoticeOKFromBottomLeft(361, -25);
constexpr QPoint kResolutionNoticeClose(406, 20);

bool isResolutionNotice(const Window& window)
{
    return window.geometry.width() == kResolutionNoticeWidth
        && (window.geometry.height() == 103 || window.geometry.height() == 121);
}

bool windowGone(const Program& program, const QString& id)
{
    for (const Window& window : program.windows()) {
        if (window.id == id)
            return false;
    }
    return true;
}

// While mirroring, the phone changes its screen's resolution: the mirroring
// window closes and a notice tells why; its OK and close buttons close it.
// A change the phone reports as "null" changes nothing.
TEST_F(ProgramTest, ResolutionChangeClosesMirroringWithANotice)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    const QList<Window> mirroring = m_program->settledWindows(2000, kShowMs);

    phone.command(QStringLiteral("idc SKIN_ACT CHANGE_RESOLUTION null"));
    Window unexpected;
    EXPECT_FALSE(m_program->waitForNewWindow(mirroring, &unexpected, 3000))
        << "a window opened for a resolution change of \"null\": " << unexpected.geometry.width() << 'x'
        << unexpected.geometry.height();
    EXPECT_FALSE(windowGone(*m_program, mirror.id)) << "the mirroring window closed for a change of \"null\"";

    phone.command(QStringLiteral("idc SKIN_ACT CHANGE_RESOLUTION 1080x1920"));
    Window notice;
    ASSERT_TRUE(m_program->waitForNewWindow(mirroring, &notice, kShowMs, isResolutionNotice))
        << "no resolution-change notice";
    EXPECT_TRUE(waitFor([&] { return windowGone(*m_program, mirror.id); }, kShowMs)) << "the mirroring window stayed";
    const QRect text = kResolutionNoticeText.translated(notice.geometry.topLeft());
    EXPECT_TRUE(waitFor([&] { return countDark(m_desktop.screenshot(), text) > 150; }, kShowMs))
        << "the notice shows no message";
    EXPECT_TRUE(waitFor([&] { return dashboardShown(); }, kShowMs)) << "the dashboard did not come back";

    m_desktop.click(notice.geometry.bottomLeft() + QPoint(0, 1) + kResolutionNoticeOKFromBottomLeft);
    EXPECT_TRUE(waitFor([&] { return windowGone(*m_program, notice.id); }, kShowMs)) << "OK did not close the notice";

    // The phone changes again while the dashboard shows: the notice comes
    // back, and its close button closes it as well.
    const QList<Window> dashboard = m_program->settledWindows(2000, kShowMs);
    phone.command(QStringLiteral("idc SKIN_ACT CHANGE_RESOLUTION 720x1280"));
    ASSERT_TRUE(m_program->waitForNewWindow(dashboard, &notice, kShowMs, isResolutionNotice)) << "no second notice";
    m_desktop.click(at(notice.geometry, kResolutionNoticeClose));
    EXPECT_TRUE(waitFor([&] { return windowGone(*m_program, notice.id); }, kShowMs)) << "closing did not close the notice";
    expectScreen({mainWindow()});
    quit();
}



TEST_F(ProgramTest, FileDroppedOnTheDashboardReachesThePhone)
{
    QList<Window> windows;
    Phone* connected = connectSettled(&windows);
    ASSERT_TRUE(connected);
    dropFileOnTheDashboard(*connected);
    expectScreen({mainWindow()});
    quit();
}

// The same over the cable: the file goes through the daemon's forwards.
TEST_F(ProgramTest, FileDroppedOnTheDashboardReachesThePhoneOnACable)
{
    QList<Window> windows;
    Phone* phone = connectSettledOverCable(&windows);
    ASSERT_TRUE(phone);
    dropFileOnTheDashboard(*phone);
    expectScreen({mainWindow()});
    quit();
}

// Holds a process stopped, as a peer that answers late, and lets it go on
// after the given time (at the latest when the holder goes).
class HeldStopped {
public:
    HeldStopped(qint64 pid, std::chrono::milliseconds hold) : m_pid(pid_t(pid))
    {
        ::kill(m_pid, SIGSTOP);
        m_thread = std::thread([this, hold] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait_for(lock, hold, [this] { return m_done; });
            ::kill(m_pid, SIGCONT);
        });
    }
    ~HeldStopped()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_released.notify_all();
        m_thread.join();
    }

private:
    pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_done = false;
    std::thread m_thread;
};

// Over the cable, the phone and then the connection daemon answer late: each
// is held stopped for 3 s, in which a file is dropped on the dashboard and
// waits for it. The program's main loop keeps turning (the loop probe judges every
// turn of the scenario), the connection holds, and each file arrives whole
// once its peer answers again.
TEST_F(ProgramTest, APhoneAndADaemonThatAnswerLateNeverHoldTheWindow)
{
    QList<Window> windows;
    Phone* phone = connectSettledOverCable(&windows);
    ASSERT_TRUE(phone);
    {
        HeldStopped late(phone->pid(), std::chrono::milliseconds(3000));
        dropFileOnTheDashboard(*phone, QStringLiteral("minutes.pdf"));
    }
    {
        HeldStopped late(m_daemon->pid(), std::chrono::milliseconds(3000));
        dropFileOnTheDashboard(*phone, QStringLiteral("agenda.pdf"));
    }
    EXPECT_TRUE(dashboardShown()) << "the connection did not outlast its late peers";
    expectScreen({mainWindow()});
    quit();
}

// A phone over Wi-Fi that answers nothing for a second and a half, as its
// connection is set up and on the dashboard, or while it mirrors, keeps its
// connection: its keep-alive, some twenty seconds, alone judges it gone.
TEST_F(ProgramTest, APhoneOverWifiAnsweringLateKeepsItsConnection)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Phone& phone = startPhone(callBackArguments({QStringLiteral("--no-mirroring")}));
    ASSERT_TRUE(phone.waitForOutput("phonesim: authenticated", kConnectMs));
    phone.command(QStringLiteral("late 1500"));
    ASSERT_TRUE(waitFor([&] { return dashboardShown(); }, kConnectMs)) << "no dashboard after a late set-up";
    for (int late = 0; late < 3; ++late) {
        phone.command(QStringLiteral("late 1500"));
        waitFor([] { return false; }, 5500);
        ASSERT_FALSE(phone.saw("phonesim: computer disconnected"))
            << "a phone late by 1.5 s was let go:\n" << m_program->log().right(3000).toStdString();
    }
    EXPECT_TRUE(dashboardShown());
    expectScreen({mainWindow()});
    quit();
}

TEST_F(ProgramTest, AMirroringPhoneOverWifiAnsweringLateKeepsItsConnection)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    Window mirror;
    QRectF picture;
    Phone& phone = mirroringPhone(&mirror, &picture);
    ASSERT_FALSE(HasFailure());
    for (int late = 0; late < 3; ++late) {
        phone.command(QStringLiteral("late 1500"));
        waitFor([] { return false; }, 5500);
        ASSERT_FALSE(phone.saw("phonesim: computer disconnected"))
            << "a mirroring phone late by 1.5 s was let go:\n" << m_program->log().right(3000).toStdString();
    }
    expectScreen({mainWindow(), mirroringWindow()});
    quit();
}

// The user's scan for other phones ends the connection of the phone on the
// cable so that another phone may be picked: the phone still plugged in is
// not taken up again by itself, and is once it is plugged in again.
TEST_F(ProgramTest, APhoneOnACableLeftToScanForOthersIsNotTakenUpAgainUntilPluggedAgain)
{
    QList<Window> windows;
    Phone* phone = connectSettledOverCable(&windows);
    ASSERT_TRUE(phone);
    const QList<Window> before = m_program->windows();
    m_desktop.click(fromTopRight(mainGeometry(), kDashboardMoreFromTopRight));
    Window menu;
    ASSERT_TRUE(m_program->waitForNewWindow(before, &menu, kShowMs)) << "the dashboard's menu did not open";
    // Its last row: scan for other phones.
    m_desktop.click(QPoint(menu.geometry.left() + 60, menu.geometry.bottom() - 18));
    ASSERT_TRUE(phone->waitForOutput("phonesim: computer disconnected", kShowMs)) << "the scan did not end the connection";
    ASSERT_TRUE(waitFor([&] { return startScreenShown(); }, kShowMs)) << "no start screen after the scan";
    const qsizetype left = phone->output().size();
    waitFor([&] { return phone->output().indexOf("phonesim: authenticated", left) >= 0; }, 12000);
    EXPECT_LT(phone->output().indexOf("phonesim: authenticated", left), 0)
        << "the phone the user left was taken up again:\n" << m_program->log().right(4000).toStdString();
    expectScreen({mainWindow()});

    phone->kill();
    Phone& again = connectOverCable({QStringLiteral("--no-mirroring")});
    EXPECT_TRUE(again.waitForOutput("\"MSG\":\"ChangePSSState\"", kConnectMs)) << "the phone plugged in again did not connect";
    quit();
}

// The loudest frequency and its amplitude the phone reports hearing from the
// computer; false before it has.
bool phoneHeard(const QByteArray& output, int* hz, int* amplitude)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("loudest at (\\d+) Hz, amplitude (\\d+)"))
                                              .match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return false;
    *hz = match.captured(1).toInt();
    *amplitude = match.captured(2).toInt();
    return true;
}

// A call taken on the computer carries its audio both ways: the tone the
// computer's microphone hears reaches the phone in the call's SILK on SRTP,
// and the phone's tone (440 Hz) plays on the computer's speaker until the
// call ends.
void ProgramTest::takeCallWithItsAudio(Phone& phone, SoundServer& sound, const QList<Window>& windows)
{
    phone.command(QStringLiteral("call +15551234567 Ada Lovelace"));
    Window bubble;
    ASSERT_TRUE(m_program->waitForNewWindow(windows, &bubble, kShowMs)) << "no incoming-call bubble";
    const QRect pane(bubble.geometry.topLeft(), QSize(bubble.geometry.width(), 137));
    ASSERT_TRUE(waitFor([&] { return countDark(m_desktop.screenshot(), pane) > 200; }, kShowMs)) << "the bubble shows no caller";
    m_desktop.click(bubble.geometry.topLeft() + kAcceptCall);
    ASSERT_TRUE(phone.waitForOutput("phonesim: call audio start asked by the computer: codec SILK", kShowMs))
        << "the computer did not take the call's audio";
    // From here on, past the ringtone.
    sound.startRecording();

    EXPECT_TRUE(phone.waitForOutput("phonesim: call audio from the computer: RTP payload type 115", kShowMs))
        << "no RTP from the computer";
    int hz = 0, amplitude = 0;
    EXPECT_TRUE(waitFor([&] { return phoneHeard(phone.output(), &hz, &amplitude); }, kShowMs))
        << "the phone heard nothing from the computer";
    EXPECT_NEAR(hz, SoundServer::kMicrophoneHz, 20) << "the phone heard the wrong sound";
    // The microphone's tone is at half the full scale.
    EXPECT_GT(amplitude, 8000) << "the phone heard the computer's microphone only faintly";

    const QByteArray programStream = QStringLiteral("application.process.id = \"%1\"").arg(m_program->pid()).toUtf8();
    const QByteArray streams = sound.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    EXPECT_TRUE(streams.contains(programStream)) << "the program plays nothing:\n" << streams.constData();
    // Two seconds more of the phone's eight.
    waitFor([] { return false; }, 2000);
    const std::vector<int16_t> played = sound.stopRecording();
    // The phone sends it at 6000.
    EXPECT_GT(loudestTone(played, 440), 3000)
        << "the phone's tone did not play on the computer (" << played.size() / 8000.0 << " s recorded)";

    phone.command(QStringLiteral("hangup"));
    EXPECT_TRUE(phone.waitForOutput("phonesim: call audio stop asked by the computer", kShowMs));
    EXPECT_TRUE(waitFor([&] {
        return !sound.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}).contains(programStream);
    }, kShowMs)) << "the call's sound still plays after the call ended";
}

// The program on a sound server of the test's own, with the phone connected
// over Wi-Fi or on the cable: a call taken on the computer carries its audio.
void ProgramTest::callWithItsAudio(bool overCable)
{
    SoundServer sound;
    QString error;
    if (!sound.start(m_program->home() + QStringLiteral("/sound"), &error))
        GTEST_SKIP() << "no sound server of the test's own here: " << error.toStdString();
    m_program->addEnvironment(sound.clientEnvironment());
    QList<Window> windows;
    Phone* phone = overCable ? connectSettledOverCable(&windows) : connectSettled(&windows);
    ASSERT_TRUE(phone);
    takeCallWithItsAudio(*phone, sound, windows);
    expectScreen({mainWindow()});
    quit();
}

TEST_F(ProgramTest, CallTakenOnTheComputerCarriesItsAudio)
{
    callWithItsAudio(false);
}

// The same over the cable: the call's audio goes both ways through the
// daemon's datagram forward of its two ports.
TEST_F(ProgramTest, CallTakenOnTheComputerCarriesItsAudioOnACable)
{
    callWithItsAudio(true);
}

// The roads again, with every stream cut into pieces.
#include "streamcut_test.cpp"

} // namespace
