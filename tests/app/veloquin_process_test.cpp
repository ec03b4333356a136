// The veloquin program as a process with private XDG folders, on a virtual X
// server of its own through the xcb platform it picks by itself (offscreen
// where no X server can be started): its main window shows the start screen;
// a second start ends with 0 before any window and the first logs the reopen;
// SIGTERM and SIGINT end it with 0 through the quit protocol, the usage file
// written; a lost display ends it without a crash; the simulated phone's QR
// call-back connects it.
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

// Xvfb on the first free display, which it reports itself.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        m_server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        if (!m_server.waitForStarted(5000))
            return;
        QByteArray number;
        vqtest::spinUntil([&] {
            number += m_server.readAllStandardOutput();
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        }, 20000);
        if (number.contains('\n'))
            m_display = ":" + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    QString display() const { return m_display; }
    // The server goes away under its clients, as when a session's display dies.
    void kill()
    {
        m_server.kill();
        m_server.waitForFinished(5000);
    }

private:
    QProcess m_server;
    QString m_display;
};

struct Program {
    QTemporaryDir home;
    VirtualDisplay x;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

    Program()
    {
        environment.remove("QT_QPA_PLATFORM");
        if (x.display().isEmpty()) {
            std::fprintf(stderr, "no virtual X server: the program runs offscreen\n");
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        }
        else
            environment.insert("DISPLAY", x.display());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
        environment.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        // No bus: sleep is not watched and nothing reaches the real system's services.
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
        QDir().mkpath(home.path() + "/runtime");
        QFile::setPermissions(home.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::unique_ptr<QProcess> start()
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(VELOQUIN_PROGRAM, QStringList());
        return process;
    }

    static bool logged(QProcess& process, QByteArray& seen, const QByteArray& text, int timeoutMs = 20000)
    {
        return vqtest::spinUntil([&] {
            seen += process.readAllStandardError();
            return seen.contains(text);
        }, timeoutMs);
    }

    QString usageFile() const { return home.path() + "/data/Veloquin/usageData.plist"; }

    // Whether the main window becomes visible on the virtual display (waits up to 20 s).
    bool mainWindowShown() const
    {
        return !runOnDisplay("timeout", {"20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Veloquin$"})
                    .trimmed()
                    .isEmpty();
    }

    // Runs an X client on the virtual display; its standard output, or empty on failure.
    QByteArray runOnDisplay(const QString& program, const QStringList& arguments, int timeoutMs = 30000) const
    {
        QProcess client;
        QProcessEnvironment clientEnvironment = QProcessEnvironment::systemEnvironment();
        clientEnvironment.insert("DISPLAY", x.display());
        client.setProcessEnvironment(clientEnvironment);
        client.start(program, arguments);
        if (!client.waitForFinished(timeoutMs)) {
            client.kill();
            client.waitForFinished(5000);
            return {};
        }
        return client.exitCode() == 0 ? client.readAllStandardOutput() : QByteArray();
    }
};

// Distinct colours of the picture, up to a bound.
int colourCount(const QImage& image, int bound)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < bound; y += 3) {
        for (int x = 0; x < image.width() && colours.size() < bound; x += 3)
            colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

bool hasColour(const QImage& image, QRgb colour)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == (colour & 0xffffff))
                return true;
        }
    }
    return false;
}

TEST(VeloquinProcess, TheMainWindowShowsTheStartScreen)
{
    Program program;
    if (program.x.display().isEmpty())
        GTEST_SKIP() << "no virtual X server";
    auto process = program.start();
    QByteArray log;
    ASSERT_TRUE(Program::logged(*process, log, "applicationDidFinishLaunching")) << log.toStdString();

    ASSERT_TRUE(program.mainWindowShown()) << "no visible main window";

    // The start screen's panel and its blue controls are on the screen.
    QImage shot;
    ASSERT_TRUE(vqtest::spinUntil([&] {
        shot = QImage::fromData(program.runOnDisplay("import", {"-window", "root", "png:-"}), "PNG")
                   .convertToFormat(QImage::Format_RGB32);
        return !shot.isNull() && hasColour(shot, qRgb(0xfa, 0xfa, 0xfa)) && hasColour(shot, qRgb(0x2c, 0xa3, 0xe1));
    }, 20000));
    EXPECT_GT(colourCount(shot, 20), 10);
    shot.save(program.home.path() + "/start-screen.png");

    ::kill(pid_t(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(20000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
    EXPECT_TRUE(QFile::exists(program.usageFile()));
}

TEST(VeloquinProcess, ASecondStartReopensTheFirstAndEndsBeforeAnyWindow)
{
    Program program;
    auto first = program.start();
    QByteArray firstLog;
    ASSERT_TRUE(Program::logged(*first, firstLog, "applicationDidFinishLaunching")) << firstLog.toStdString();

    auto second = program.start();
    ASSERT_TRUE(second->waitForFinished(20000));
    const QByteArray secondLog = second->readAllStandardError();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(secondLog.contains("another instance is running")) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains("applicationDidFinishLaunching"));
    EXPECT_TRUE(Program::logged(*first, firstLog, "[ZRApplication] reopen")) << firstLog.toStdString();

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(first->exitCode(), 0);
}

TEST(VeloquinProcess, QuitSignalsEndItWithZeroAndTheUsageFileWritten)
{
    for (int signalNumber : {SIGTERM, SIGINT}) {
        Program program;
        auto process = program.start();
        QByteArray log;
        ASSERT_TRUE(Program::logged(*process, log, "applicationDidFinishLaunching")) << log.toStdString();
        EXPECT_FALSE(QFile::exists(program.usageFile()));

        ::kill(pid_t(process->processId()), signalNumber);
        ASSERT_TRUE(process->waitForFinished(20000)) << signalNumber;
        log += process->readAllStandardError();
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(process->exitCode(), 0) << signalNumber;
        EXPECT_TRUE(log.contains("applicationWillTerminate")) << log.toStdString();
        EXPECT_TRUE(QFile::exists(program.usageFile())) << signalNumber;
    }
}

// The display dying under it ends the program plainly, not with a crash.
TEST(VeloquinProcess, ALostDisplayEndsItWithoutACrash)
{
    Program program;
    if (program.x.display().isEmpty())
        GTEST_SKIP() << "no virtual X server";
    auto process = program.start();
    QByteArray log;
    ASSERT_TRUE(Program::logged(*process, log, "applicationDidFinishLaunching")) << log.toStdString();
    // Its window is up and has the focus.
    ASSERT_TRUE(program.mainWindowShown()) << "no visible main window";
    program.x.kill();
    ASSERT_TRUE(process->waitForFinished(20000));
    log += process->readAllStandardError();
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(process->exitCode(), 1);
}

} // namespace

// The program's own ports: the start screen's call-back listener and the
// phone's main channel.
constexpr quint16 kCallbackPort = 15001;
constexpr quint16 kMainChannelPort = 15000;

TEST(VeloquinProcess, ThePhonesCallBackConnectsItAndTheConnectionStartsMirroring)
{
    if (vqtest::tcpPortListening(kCallbackPort) || vqtest::tcpPortListening(kMainChannelPort))
        GTEST_SKIP() << "the call-back or main-channel port is taken";
    Program program;
    auto process = program.start();
    QByteArray log;
    ASSERT_TRUE(Program::logged(*process, log, "applicationDidFinishLaunching")) << log.toStdString();
    // The start screen listens for the call-back.
    ASSERT_TRUE(vqtest::spinUntil([] { return vqtest::tcpPortListening(kCallbackPort); }, 20000))
        << (log + process->readAllStandardError()).toStdString();

    QProcess phone;
    phone.start(PHONESIM_PROGRAM, {"--main-port", QString::number(kMainChannelPort), "--callback",
                                   QStringLiteral("127.0.0.1:%1").arg(kCallbackPort)});
    phone.closeWriteChannel();
    QByteArray phoneLog;
    ASSERT_TRUE(vqtest::spinUntil([&] {
        phoneLog += phone.readAllStandardOutput();
        return phoneLog.contains("call-back to") || phone.state() == QProcess::NotRunning;
    }, 20000));
    EXPECT_TRUE(phoneLog.contains(" made")) << phoneLog.toStdString();

    EXPECT_TRUE(Program::logged(*process, log, "call-back from 127.0.0.1")) << log.toStdString();
    EXPECT_TRUE(Program::logged(*process, log, "MCCommunicator Started")) << log.toStdString();
    EXPECT_TRUE(Program::logged(*process, log, "VeloquinMainController Started")) << log.toStdString();
    // The phone turns mirroring on: the session starts with the mirroring window.
    EXPECT_TRUE(Program::logged(*process, log, "PSSController Will start")) << log.toStdString();

    ::kill(pid_t(process->processId()), SIGTERM);
    ASSERT_TRUE(process->waitForFinished(20000));
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0);
    phone.kill();
    phone.waitForFinished(5000);
}
