// Launch of the crash reporter and the one-line registration call.
#include "live_update/CrashReporterSettingUpOperator.h"

#include "CrashReporter/CrashReporterRemote.h"
#include "platform/ApplicationInfo.h"
#include "platform/QtLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

namespace {

const char* const kTag = "CrashReport";

bool launchDetached(const QString& path)
{
    // An executable that is not there, or not ours to run, is no crash reporter.
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    return QProcess::startDetached(path, {});
}

} // namespace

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

void CrashReporterSettingUpOperator::startCrashReporter()
{
    if (!m_settings.launch(m_settings.reporterPath)) {
        VQ_LOG_WARN(kTag) << "[CrashReport] startCrashRepoter Fail! (" << m_settings.reporterPath << ")";
        return;
    }
    registerToCrashReporter();
}

bool CrashReporterSettingUpOperator::registerToCrashReporter()
{
    QLocalSocket socket;
    socket.connectToServer(m_settings.socketPath);
    bool found = socket.waitForConnected(0) || socket.state() == QLocalSocket::ConnectedState;
    const bool foundAtOnce = found;
    // A reporter just launched needs a moment to take its name.
    for (int attempt = 0; !found && attempt < m_settings.retries; ++attempt) {
        QThread::msleep(m_settings.retryDelayMs);
        socket.abort();
        socket.connectToServer(m_settings.socketPath);
        found = socket.waitForConnected(m_settings.retryDelayMs);
    }
    if (!found) {
        VQ_LOG_WARN(kTag) << "[CrashReport] CrashReporter connectionWithRegisteredName Fail!";
        return false;
    }
    const int replyMs = foundAtOnce ? m_settings.quickReplyMs : m_settings.replyMs;
    VQ_LOG_INFO(kTag) << "[CrashReport] CrashReporter registered appName : " << m_settings.executableName;
    socket.write(CrashReporterWire::addProcess(m_settings.executableName, qint32(m_settings.pid)));
    bool answered = socket.waitForBytesWritten(replyMs);
    while (answered && !socket.canReadLine())
        answered = socket.waitForReadyRead(replyMs);
    const bool accepted = answered && CrashReporterWire::result(socket.readLine(4096)).has_value();
    // Nothing is kept open after the registration.
    socket.disconnectFromServer();
    socket.abort();
    return accepted;
}
