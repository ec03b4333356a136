#include "Veloquin/DeviceConfig.h"

#include "platform/UserDefaults.h"

#include <QVariantList>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {
const QString kVendorId = QStringLiteral("USBVendorID");
const QString kProductIdFirst = QStringLiteral("USBProductIDFirst");
const QString kProductIdLast = QStringLiteral("USBProductIDLast");
const QString kPtpProductIds = QStringLiteral("USBPTPProductIDs");
const QString kProductMarkers = QStringLiteral("DeviceAppProductMarkers");
const QString kHModelNames = QStringLiteral("HModelNames");
const QString kProductPageUrl = QStringLiteral("ProductPageURL");

std::mutex g_mutex;
std::optional<DeviceConfig> g_current;

QStringList toStringList(const QVariant& value)
{
    // The INI store gives a one-element list back as a plain text.
    if (value.typeId() == QMetaType::QString)
        return {value.toString()};
    return value.toStringList();
}

std::uint16_t toU16(const QVariant& value, std::uint16_t fallback)
{
    bool ok = false;
    const unsigned number = value.toString().toUInt(&ok, 0); // "0x3F7C" and "16252" both read
    return ok && number <= 0xFFFF ? static_cast<std::uint16_t>(number) : fallback;
}
} // namespace

bool DeviceConfig::isMakerPhone(std::uint16_t vendor, std::uint16_t product) const
{
    return vendor == vendorId && product >= productIdFirst && product <= productIdLast;
}

bool DeviceConfig::isPtpProduct(std::uint16_t product) const
{
    return std::find(ptpProductIds.begin(), ptpProductIds.end(), product) != ptpProductIds.end();
}

void DeviceConfig::registerDefaults(platform::UserDefaults& defaults)
{
    const DeviceConfig d;
    QVariantList ptp;
    for (auto id : d.ptpProductIds)
        ptp.append(unsigned(id));
    defaults.registerDefaults({
        {kVendorId, unsigned(d.vendorId)},
        {kProductIdFirst, unsigned(d.productIdFirst)},
        {kProductIdLast, unsigned(d.productIdLast)},
        {kPtpProductIds, ptp},
        {kProductMarkers, d.productMarkers},
        {kHModelNames, d.hModelNames},
        {kProductPageUrl, d.productPageUrl},
    });
}

DeviceConfig DeviceConfig::fromUserDefaults(const platform::UserDefaults& defaults)
{
    DeviceConfig c;
    c.vendorId = toU16(defaults.objectForKey(kVendorId), c.vendorId);
    c.productIdFirst = toU16(defaults.objectForKey(kProductIdFirst), c.productIdFirst);
    c.productIdLast = toU16(defaults.objectForKey(kProductIdLast), c.productIdLast);
    const QVariant ptp = defaults.objectForKey(kPtpProductIds);
    if (ptp.isValid()) {
        c.ptpProductIds.clear();
        for (const QString& id : toStringList(ptp)) {
            bool ok = false;
            const unsigned number = id.toUInt(&ok, 0);
            if (ok && number <= 0xFFFF)
                c.ptpProductIds.push_back(static_cast<std::uint16_t>(number));
        }
    }
    if (const QVariant v = defaults.objectForKey(kProductMarkers); v.isValid())
        c.productMarkers = toStringList(v);
    if (const QVariant v = defaults.objectForKey(kHModelNames); v.isValid())
        c.hModelNames = toStringList(v);
    if (const QVariant v = defaults.objectForKey(kProductPageUrl); v.isValid())
        c.productPageUrl = v.toString();
    return c;
}

DeviceConfig DeviceConfig::current()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_current) {
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        registerDefaults(defaults);
        g_current = fromUserDefaults(defaults);
    }
    return *g_current;
}

void DeviceConfig::setCurrent(const DeviceConfig& config)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_current = config;
}
