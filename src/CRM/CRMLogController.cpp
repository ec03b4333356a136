#include "CRM/CRMLogController.h"

#include "common/ZRSystemInfo.h"
#include "platform/QtLog.h"

#include "platform/ApplicationInfo.h"
#include "platform/WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

const QString CRMFunctionTypePSS = QStringLiteral("PSS");
const QString CRMFunctionTypeKMS = QStringLiteral("KMS");
const QString CRMFunctionTypeMediaShare = QStringLiteral("MediaShare");
const QString CRMFunctionTypeDocumentShare = QStringLiteral("DocumentShare");
const QString CRMModeTypeUSB = QStringLiteral("USB");
const QString CRMModeTypeWIFI = QStringLiteral("WIFI");

namespace {

constexpr const char* kTag = "CRM";
const QString kProductCode = QStringLiteral("Veloquin30");
const QString kProductKey = QStringLiteral("Veloquin3-MAC");
const QString kValueKey = QStringLiteral("va");
const QString kCountKey = QStringLiteral("ct");
const QString kDeviceIdKey = QStringLiteral("uq");

// The interface that identifies this computer: the Wi-Fi interface, else the
// first physical adapter by name. Virtual interfaces are passed over, since
// their addresses may change from one boot to the next.
std::optional<QString> identifyingMacAddress()
{
    const QString sysfs = QString::fromLatin1(ZRSystemInfo::kSysfsNetPath);
    if (const std::optional<QString> wifi = ZRSystemInfo::defaultWifiInterfaceName(sysfs)) {
        if (auto mac = ZRSystemInfo::macAddressWithInterfaceName(*wifi, QStringLiteral(":")))
            return mac;
    }
    QStringList names = QDir(sysfs).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    for (const QString& name : names) {
        if (!QFileInfo::exists(sysfs + u'/' + name + QStringLiteral("/device")))
            continue;
        if (auto mac = ZRSystemInfo::macAddressWithInterfaceName(name, QStringLiteral(":")))
            return mac;
    }
    return std::nullopt;
}

QString localeCountryCode()
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(territory);
}

// The record as it may be logged: the device id is left out.
QString loggableRecord(const XMLPropertyList::OrderedDictionary& record)
{
    QVariantMap map;
    for (const auto& [key, value] : record) {
        if (key != kDeviceIdKey)
            map.insert(key, value);
    }
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

} // namespace

CRMLogController& CRMLogController::sharedInstance()
{
    static CRMLogController instance;
    return instance;
}

CRMLogController::CRMLogController() { setSources({}); }

void CRMLogController::setSources(const Sources& sources)
{
    m_sources = sources;
    if (!m_sources.shortVersion)
        m_sources.shortVersion = platform::applicationVersion;
    if (!m_sources.macAddress)
        m_sources.macAddress = identifyingMacAddress;
    if (!m_sources.countryCode)
        m_sources.countryCode = localeCountryCode;
    if (!m_sources.systemVersion)
        m_sources.systemVersion = [] { return ZRSystemInfo::systemVersion(); };
    if (!m_sources.now)
        m_sources.now = [] { return QDateTime::currentDateTime(); };
}

void CRMLogController::resetCounters()
{
    m_runCounter = 0;
    m_usages.clear();
    m_connections.clear();
    m_deviceModelName.clear();
}

void CRMLogController::didStartApp() { ++m_runCounter; }

void CRMLogController::didUseFunctionWithType(const QString& type) { countDataWithType(m_usages, type); }

void CRMLogController::didConnectWithInfo(const ConnectionInfo::Ptr& info)
{
    if (!info)
        return;
    if (!info->modelName().isEmpty())
        m_deviceModelName = info->modelName();
    const QString type = info->connectionType();
    if (type == VeloquinConnectionTypeUSB)
        countDataWithType(m_connections, CRMModeTypeUSB);
    else if (type == VeloquinConnectionTypeWifi)
        countDataWithType(m_connections, CRMModeTypeWIFI);
}

void CRMLogController::countDataWithType(QVariantList& list, const QString& type)
{
    for (QVariant& entry : list) {
        QVariantMap map = entry.toMap();
        if (map.value(kValueKey).toString() == type) {
            map.insert(kCountKey, map.value(kCountKey).toLongLong() + 1);
            entry = map;
            return;
        }
    }
    addNewDataWithType(list, type);
}

void CRMLogController::addNewDataWithType(QVariantList& list, const QString& type)
{
    list.append(QVariantMap{{kValueKey, type}, {kCountKey, 1}});
}

QString CRMLogController::deviceIdWithMacAddress(const QString& macAddress)
{
    const QByteArray digest = QCryptographicHash::hash(macAddress.toLower().toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toBase64());
}

QString CRMLogController::dottedVersion() const { return m_sources.shortVersion().replace(u'_', u'.'); }

XMLPropertyList::OrderedDictionary CRMLogController::buildCRMLog() const
{
    const QString version = dottedVersion();
    XMLPropertyList::OrderedDictionary record;
    record.emplace_back(QStringLiteral("pn"), kProductCode);
    record.emplace_back(QStringLiteral("pv"), version);
    // A value that is missing leaves out its own key only.
    if (const std::optional<QString> mac = m_sources.macAddress(); mac && !mac->isEmpty())
        record.emplace_back(kDeviceIdKey, deviceIdWithMacAddress(*mac));
    if (const QString country = m_sources.countryCode(); !country.isEmpty())
        record.emplace_back(QStringLiteral("co"), country);
    record.emplace_back(QStringLiteral("uk"),
                        QVariantMap{{QStringLiteral("device"), QStringLiteral("Mac")},
                                    {QStringLiteral("os"), m_sources.systemVersion()}});
    record.emplace_back(QStringLiteral("dt"), m_sources.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QVariantMap results;
    if (m_runCounter != 0) {
        const QVariantMap runItem{{kCountKey, QVariant::fromValue<qulonglong>(m_runCounter)}, {kValueKey, version}};
        results.insert(kProductKey,
                       QVariantMap{{QStringLiteral("Run"), QVariantMap{{QStringLiteral("VeloquinRunCount"), runItem}}}});
    }
    record.emplace_back(QStringLiteral("rs"), results);
    VQ_LOG_DEBUG(kTag) << loggableRecord(record);
    return record;
}

QString CRMLogController::usageFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/Veloquin/usageData.plist");
}

bool CRMLogController::saveCRMLogFile()
{
    const QString path = usageFilePath();
    if (path.isEmpty())
        return false;
    const XMLPropertyList::OrderedDictionary record = buildCRMLog();
    const QFileInfo file(path);
    bool written = QDir().mkpath(file.absolutePath());
    if (written && file.isDir())
        QDir(path).removeRecursively();
    else if (written && file.isSymLink())
        QFile::remove(path); // replaced itself, never what it points at; a file stays until the new one is whole
    const std::optional<QByteArray> data = XMLPropertyList::dataWithDictionary(record);
    if (written && data) {
        QSaveFile out(path);
        written = out.open(QIODevice::WriteOnly) && out.write(*data) == data->size() && platform::whole_file::commit(out);
    } else {
        written = false;
    }
    if (!written)
        VQ_LOG_ERROR(kTag) << "Fail to write CRMLog : " << loggableRecord(record);
    return written;
}

void CRMLogController::saveAndReset() { saveCRMLogFile(); }
