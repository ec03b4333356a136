// Fuzzes the report analysis, the reading of usage answers and the crash
// reporter's request lines with any text.
#include "CrashReporter/CrashLogAnalysis.h"
#include "CrashReporter/CrashReporterRemote.h"
#include "CrashReporter/UsageDataUploader.h"
#include "platform/Log.h"

#include <cstddef>
#include <cstdint>

namespace {
struct NullRemote : CrashReporterRemote {
    void addProcess(const QString&, qint32) override {}
    void removeProcess(qint32) override {}
    void scanMissedCrash() override {}
    qint32 findProcessByName(const QString&, bool) override { return 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (platform::log::setThreshold(platform::log::Level::Error), true);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    UsageUpload::isAccepted(bytes);
    NullRemote remote;
    CrashReporterWire::dispatch(bytes, remote);
    CrashReporterWire::result(bytes);
    const QString text = QString::fromUtf8(bytes);
    const CrashLogAnalysis::PreparedLog log = CrashLogAnalysis::prepareLogText(text);
    CrashLogAnalysis::CrashSiteRule rule{CrashLogAnalysis::defaultModuleSet(), QStringLiteral("main + 772"),
                                         QStringLiteral("libQt6Widgets.so.6")};
    CrashLogAnalysis::UploadContext context{"id", "US", "12", "en_US", QDateTime(QDate(2020, 1, 1), QTime(0, 0))};
    CrashLogAnalysis::buildCrashUpload(log, context, rule);
    CrashLogAnalysis::getCrashedLibInfo(text, QStringLiteral("VeloquinMac"), rule);
    return 0;
}
