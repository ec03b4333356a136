// Crash-log upload: analysis, then one blocking POST per report.
#include "CrashReporter/CrashLogUploader.h"

#include "common/ZRSystemInfo.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QLocale>

// Posts crash reports one after another on the calling thread, blocking for each answer. For each
// report, threadSubmitLogs prepares the text, combines it with a fresh context and a frame rule
// taken from the user defaults, and passes the resulting form to sendDataToCcrServer. The context
// comes through a replaceable function that starts out as currentContext.
CrashLogUploader::CrashLogUploader() : context(&CrashLogUploader::currentContext) {}

QString CrashLogUploader::getThisMacHardwareUUID(const QString& machineIdPath)
{
    QFile file(machineIdPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Trimming matters because deviceId hashes this text: a trailing newline would give a
    // different hash for the same id.
    return QString::fromLatin1(file.readAll()).trimmed();
}

QString CrashLogUploader::deviceId(const QString& machineIdPath)
{
    return CrashLogAnalysis::getEncryptString(getThisMacHardwareUUID(machineIdPath));
}

CrashLogAnalysis::UploadContext CrashLogUploader::currentContext()
{
    CrashLogAnalysis::UploadContext c;
    c.deviceId = deviceId();
    const QString locale = QLocale::system().name();
    c.regionCode = CrashLogAnalysis::regionCodeFromLocale(locale);
    c.systemVersion = ZRSystemInfo::systemVersion();
    c.localeIdentifier = locale;
    c.date = QDateTime::currentDateTime();
    return c;
}

void CrashLogUploader::threadSubmitLogs(const QStringList& reports)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    CrashLogAnalysis::CrashSiteRule rule;
    rule.moduleSet = CrashLogAnalysis::defaultModuleSet();
    rule.mainFrameMarker = defaults.stringForKey(QLatin1String(kMainFrameMarkerKey));
    rule.toolkitImage = defaults.stringForKey(QLatin1String(kToolkitImageKey));

    for (const QString& report : reports) {
        const CrashLogAnalysis::PreparedLog log = CrashLogAnalysis::prepareLogText(report);
        if (log.text.isEmpty() || log.appName.isEmpty() || log.appVersion.isEmpty())
            continue;
        // context() runs once per report, so each form carries the time of its own preparation.
        sendDataToCcrServer(CrashLogAnalysis::generateCcrUploadData2(log, context(), rule).form);
    }
}

void CrashLogUploader::sendDataToCcrServer(const QByteArray& form)
{
    // A host set on the object wins; the user default is read at each post only when that host is
    // empty.
    const QString target =
        host.isEmpty() ? platform::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(kHostKey)) : host;
    const QUrl url = serviceUrl(target, QStringLiteral("/crashLog/upload/crashdata/"));
    if (url.isEmpty()) {
        VQ_LOG_INFO("Crash Log") << "no crash host set; nothing sent";
        return;
    }
    VQ_LOG_INFO("CRASH LOGGER") << "Request Data Ready";
    // The result is only logged, so a failed post does not stop threadSubmitLogs from going on to
    // the next report.
    const SyncHttpResult result = syncHttpPost(
        url, form,
        {{"Content-Length", QByteArray::number(form.size())}, {"Content-Type", CrashLogAnalysis::formContentType()}},
        timeoutMs);
    VQ_LOG_INFO("CRASH LOGGER") << "returnString=[" << QString::fromUtf8(result.body).toStdString() << "]";
}
