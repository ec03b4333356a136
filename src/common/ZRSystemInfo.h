// Facts about this computer for describing it to the phone: system version,
// host name, the interface behind an address and interface MAC addresses.
#pragma once

#include <QString>

#include <optional>

struct sockaddr;

class ZRSystemInfo {
public:
    struct SystemVersion {
        int majorVersion = 0;
        int minorVersion = 0;
        int patchVersion = 0;
        bool operator==(const SystemVersion&) const = default;
    };

    static constexpr const char* kOsReleasePath = "/etc/os-release";
    static constexpr const char* kMachineInfoPath = "/etc/machine-info";
    static constexpr const char* kSysfsNetPath = "/sys/class/net";

    // VERSION_ID of os-release; empty when the file or the field is missing.
    static QString systemVersion(const QString& osReleasePath = QString::fromLatin1(kOsReleasePath));

    // systemVersion() split into its parts; all zero when there is none.
    static SystemVersion readsystemVersion(const QString& osReleasePath = QString::fromLatin1(kOsReleasePath));

    // "major.minor[.patch]": missing or non-numeric parts read as 0 ("12" is 12.0.0).
    static SystemVersion parseSystemVersion(const QString& versionText);

    // The pretty host name of machine-info when set, else the kernel's host name.
    static QString hostName(const QString& machineInfoPath = QString::fromLatin1(kMachineInfoPath));

    // Text of an IPv4 or IPv6 address; none for a null pointer or any other family.
    static std::optional<QString> ipAddressForSockAddr(const sockaddr* address);

    // Name of the first interface holding the address (IPv4 or IPv6 text).
    static std::optional<QString> interfaceNameWithIpAddresss(const QString& ipAddress);

    // Six upper-case hex digit pairs joined by the delimiter; none when the
    // interface does not exist or has no 6-byte link-layer address.
    static std::optional<QString> macAddressWithInterfaceName(const QString& interfaceName,
                                                              const QString& delimiter);

    // "127.0.0.1" means a USB connection, for which the Wi-Fi interface stands
    // in; any other address uses the interface that holds it.
    static std::optional<QString> macAddressWithIpAddress(const QString& ipAddress, const QString& delimiter,
                                                          const QString& sysfsNetPath = QString::fromLatin1(kSysfsNetPath));

    // First interface, by name, that sysfs marks as wireless.
    static std::optional<QString> defaultWifiInterfaceName(const QString& sysfsNetPath = QString::fromLatin1(kSysfsNetPath));
};
