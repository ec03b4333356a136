// Values that identify the maker's phones on USB and over MTP. They are user
// defaults registered with the values below, so a deployment can change them
// without a rebuild.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace platform {
class UserDefaults;
}

struct DeviceConfig {
    // "USBVendorID": the maker's USB vendor id.
    std::uint16_t vendorId = 0x3F7C;
    // "USBProductIDFirst", "USBProductIDLast": the range of the maker's phone product ids.
    std::uint16_t productIdFirst = 0x4100;
    std::uint16_t productIdLast = 0x41FF;
    // "USBPTPProductIDs": product ids of a phone in a PTP-only mode (never watched).
    std::vector<std::uint16_t> ptpProductIds{0x4110, 0x4111, 0x4112};
    // "DeviceAppProductMarkers": texts in the MTP vendor-extension descriptor of a
    // phone that carries the companion app.
    QStringList productMarkers{QStringLiteral("nortavo.com/veloquin:3.0"),
                               QStringLiteral("nortavo.com/veloquin:3.1")};
    // "HModelNames": the two phone models whose mirroring starts input at once.
    QStringList hModelNames{QStringLiteral("NT-H700"), QStringLiteral("NT-H710")};
    // "ProductPageURL": where a user without the companion app is sent.
    QString productPageUrl = QStringLiteral("https://www.nortavo.com/veloquin");

    bool isMakerPhone(std::uint16_t vendor, std::uint16_t product) const;
    bool isPtpProduct(std::uint16_t product) const;

    // Registers the values above as defaults of the store.
    static void registerDefaults(platform::UserDefaults& defaults);
    static DeviceConfig fromUserDefaults(const platform::UserDefaults& defaults);

    // The process-wide values: the standard user defaults, read once.
    static DeviceConfig current();
    // Replaces the process-wide values (tests, tools).
    static void setCurrent(const DeviceConfig& config);
};
