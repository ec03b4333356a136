// Fuzzes the report analysis, the reading of usage answers and the crash
// reporter's request lines with any text: a request is answered with one line
// exactly when it made one call, the prepared text ends with the whole report,
// and the crash site found is words of the report.
#include "CrashReporter/CrashLogAnalysis.h"
#include "CountingRemote.h"
#include "CrashReporter/CrashReporterRemote.h"
#include "CrashReporter/UsageDataUploader.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (platform::log::setThreshold(platform::log::Level::Error), true);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    UsageUpload::isAccepted(bytes);
    CountingRemote remote;
    const std::optional<QByteArray> answer = CrashReporterWire::dispatch(bytes, remote);
    if (remote.calls != (answer ? 1 : 0) || (answer && (answer->count('\n') != 1 || !answer->endsWith('\n'))))
        __builtin_trap();
    CrashReporterWire::result(bytes);
    const QString text = QString::fromUtf8(bytes);
    const CrashLogAnalysis::PreparedLog log = CrashLogAnalysis::prepareLogText(text);
    if (!log.text.endsWith(text + u'\n'))
        __builtin_trap();
    CrashLogAnalysis::CrashSiteRule rule{CrashLogAnalysis::defaultModuleSet(), QStringLiteral("main + 772"),
                                         QStringLiteral("libQt6Widgets.so.6")};
    CrashLogAnalysis::UploadContext context{"id", "US", "12", "en_US", QDateTime(QDate(2020, 1, 1), QTime(0, 0))};
    CrashLogAnalysis::generateCcrUploadData2(log, context, rule);
    const QVariantMap site = CrashLogAnalysis::getCrashedLibInfo(text, QStringLiteral("VeloquinMac"), rule);
    for (const char* key : {"Crash Thread Num", "Crashed Lib"})
        if (!text.contains(site.value(QLatin1String(key)).toString()))
            __builtin_trap();
    return 0;
}
