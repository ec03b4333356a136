// Launch of the crash reporter and the one-line registration call, as a small
// state machine on the main loop: look the reporter's socket up, retry on a
// timer while it is not there, write the call, wait for its answer on a timer.
#include "live_update/CrashReporterSettingUpOperator.h"

#include "CrashReporter/CrashReporterRemote.h"
#include "platform/ApplicationInfo.h"
#include "platform/DesktopLauncher.h"
#include "platform/QtLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>

namespace {

const char* const kTag = "CrashReport";

bool launchDetached(const QString& path)
{
    // An executable that is not there, or not ours to run, is no crash reporter.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    // The registration looks the reporter up until it is there, so the start's
    // own answer is only logged.
    platform::DesktopLauncher::startDetached(path, {});
    return true;
}

} // namespace

class CrashReporterSettingUpOperator::Registration : public QObject {
public:
    Registration(const Settings& settings, std::function<void(bool)> done)
        : m_settings(settings), m_done(std::move(done))
    {
        m_timer.setSingleShot(true);
        connect(&m_socket, &QLocalSocket::connected, this, [this] { found(); });
        connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
            if (m_phase == Phase::LookingUp)
                lookUpFailed();
            else
                finish(false);
        });
        connect(&m_socket, &QLocalSocket::readyRead, this, [this] {
            if (m_phase == Phase::Answering && m_socket.canReadLine())
                finish(CrashReporterWire::result(m_socket.readLine(4096)).has_value());
        });
        connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
            if (m_phase == Phase::Answering)
                finish(false);
        });
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_phase == Phase::Waiting)
                lookUp();
            else if (m_phase == Phase::LookingUp)
                lookUpFailed(); // no answer to the look-up in its time
            else if (m_phase == Phase::Answering)
                finish(false);
        });
    }

    ~Registration() override
    {
        // Ended from outside: the socket's closing reports nothing here.
        m_phase = Phase::Done;
        m_socket.disconnect(this);
        m_timer.disconnect(this);
    }

    void start()
    {
        // Later, so that neither answer runs inside the caller.
        QTimer::singleShot(0, this, [this] { lookUp(); });
    }

private:
    enum class Phase { Waiting, LookingUp, Answering, Done };

    void lookUp()
    {
        m_socket.abort();
        m_phase = Phase::LookingUp;
        m_socket.connectToServer(m_settings.socketPath);
        if (m_phase == Phase::LookingUp)
            m_timer.start(m_settings.retryDelayMs);
    }

    void lookUpFailed()
    {
        m_timer.stop();
        // A reporter just launched needs a moment to take its name.
        if (m_attempt < m_settings.retries) {
            ++m_attempt;
            m_phase = Phase::Waiting;
            m_timer.start(m_settings.retryDelayMs);
            return;
        }
        VQ_LOG_WARN(kTag) << "[CrashReport] CrashReporter connectionWithRegisteredName Fail!";
        finish(false);
    }

    void found()
    {
        if (m_phase != Phase::LookingUp)
            return;
        m_phase = Phase::Answering;
        VQ_LOG_INFO(kTag) << "[CrashReport] CrashReporter registered appName : " << m_settings.executableName;
        m_socket.write(CrashReporterWire::addProcess(m_settings.executableName, qint32(m_settings.pid)));
        // Handed to the system at once: the call reaches the reporter even if
        // this process ends before the answer comes.
        m_socket.flush();
        m_timer.start(m_settings.replyMs);
    }

    void finish(bool accepted)
    {
        if (m_phase == Phase::Done)
            return;
        m_phase = Phase::Done;
        m_timer.stop();
        // Nothing is kept open after the registration.
        m_socket.disconnectFromServer();
        m_socket.abort();
        if (accepted)
            VQ_LOG_INFO(kTag) << "[CrashReport] the crash reporter watches this process";
        if (m_done)
            m_done(accepted);
        deleteLater();
    }

    Settings m_settings;
    std::function<void(bool)> m_done;
    QLocalSocket m_socket;
    QTimer m_timer;
    Phase m_phase = Phase::Waiting;
    int m_attempt = 0;
};

CrashReporterSettingUpOperator::CrashReporterSettingUpOperator() : CrashReporterSettingUpOperator(Settings{}) {}

CrashReporterSettingUpOperator::CrashReporterSettingUpOperator(Settings settings) : m_settings(std::move(settings))
{
    if (m_settings.reporterPath.isEmpty())
        m_settings.reporterPath = platform::suiteProgramPath(QStringLiteral("veloquin-crash-reporter"), QStringLiteral("CrashReporter"));
    if (m_settings.socketPath.isEmpty())
        m_settings.socketPath = crashReporterSocketPath();
    if (m_settings.executableName.isEmpty())
        m_settings.executableName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (m_settings.pid == 0)
        m_settings.pid = QCoreApplication::applicationPid();
    if (!m_settings.launch)
        m_settings.launch = launchDetached;
}

CrashReporterSettingUpOperator::~CrashReporterSettingUpOperator() { delete m_registration.data(); }

void CrashReporterSettingUpOperator::startCrashReporter()
{
    if (!m_settings.launch(m_settings.reporterPath)) {
        VQ_LOG_WARN(kTag) << "[CrashReport] startCrashRepoter Fail! (" << m_settings.reporterPath << ")";
        return;
    }
    registerToCrashReporter();
}

void CrashReporterSettingUpOperator::registerToCrashReporter(std::function<void(bool accepted)> done)
{
    if (m_registration) {
        VQ_LOG_INFO(kTag) << "[CrashReport] a registration is under way already";
        return;
    }
    auto* registration = new Registration(m_settings, std::move(done));
    m_registration = registration;
    registration->start();
}
