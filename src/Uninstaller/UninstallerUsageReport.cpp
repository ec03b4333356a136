// The uninstaller's usage record.
#include "Uninstaller/UninstallerUsageReport.h"

#include "CrashReporter/UsageDataUploader.h"
#include "common/ZRSystemInfo.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocale>

namespace UninstallerUsageReport {

namespace {
// Gives the first line without its line end; sysfs values end in a newline, which would break both
// the comparison with "1" and the length test in getMacAddress. A file that cannot be opened gives
// a null string, which fails both tests, so that interface is passed over.
QString readLine(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).trimmed() : QString();
}
} // namespace

// Walks the interfaces in name order and lets each match replace the one before: with eth0 and
// wlan0 both of type 1, the address of wlan0 is returned.
std::optional<QString> getMacAddress(const QString& sysfsNet)
{
    std::optional<QString> found;
    const QDir net(sysfsNet);
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (readLine(net.filePath(name + QStringLiteral("/type"))) != QLatin1String("1"))
            continue;
        const QString address = readLine(net.filePath(name + QStringLiteral("/address"))).toLower();
        // Six pairs of hex digits and five colons make 12 + 5 = 17 characters; an empty or longer
        // address does not replace one already found.
        if (address.size() == 17)
            found = address; // the last one listed decides
    }
    if (!found)
        VQ_LOG_WARN("Uninstaller") << "GetMACAddress returned 0x00000005"; // no Ethernet interface
    return found;
}

// Lower-casing again here makes the result independent of how the caller spells the address. The
// 20 digest bytes become 28 Base64 characters, and machines without an address share one value.
QString deviceId(const std::optional<QString>& macAddress)
{
    const QByteArray text = macAddress ? macAddress->toLower().toLatin1() : QByteArray();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64());
}

QVariantMap buildRecord(const QString& version, const QString& countryCode, const QString& systemVersion,
                        const std::optional<QString>& macAddress, const QDateTime& now)
{
    // The replacement works in place, hence the copy of the const argument. "3_0_1" becomes
    // "3.0.1", and the same text fills both "pv" and the innermost "va".
    const QString dotted = QString(version).replace(u'_', u'.');
    return {
        {QStringLiteral("pn"), QStringLiteral("Veloquin30")},
        {QStringLiteral("pv"), dotted},
        {QStringLiteral("uq"), deviceId(macAddress)},
        {QStringLiteral("co"), countryCode},
        {QStringLiteral("uk"), QVariantMap{{QStringLiteral("device"), QStringLiteral("Mac")},
                                          {QStringLiteral("os"), systemVersion}}},
        {QStringLiteral("dt"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("rs"),
         QVariantMap{{QStringLiteral("Veloquin3-MAC"),
                      QVariantMap{{QStringLiteral("Install"),
                                   QVariantMap{{QStringLiteral("Uninstall"),
                                                QVariantMap{{QStringLiteral("ct"), 1},
                                                            {QStringLiteral("va"), dotted}}}}}}}}},
    };
}

// A host passed in wins over the user default. The post is synchronous, so the calling thread is
// held until it returns.
void sendUsageData(const QString& version, const QString& host, int timeoutMs)
{
    const QString target = host.isEmpty() ? platform::UserDefaults::standardUserDefaults().stringForKey(
                                                QLatin1String(UsageUpload::kHostKey))
                                          : host;
    // Tested before the record is built, so without a host the network interfaces are not read
    // either. A host of blanks counts as none.
    if (target.trimmed().isEmpty())
        return;
    const QVariantMap record = buildRecord(version, QLocale::system().territoryToCode(QLocale::system().territory()),
                                           ZRSystemInfo::systemVersion(), getMacAddress(),
                                           QDateTime::currentDateTime());
    const SyncHttpResult result = UsageUpload::post(record, target, timeoutMs);
    VQ_LOG_INFO("Uninstaller") << "Usage Data returnString=[" << QString::fromUtf8(result.body).toStdString() << "]";
}

} // namespace UninstallerUsageReport
