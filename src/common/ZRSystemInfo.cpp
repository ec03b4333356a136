// System information on Linux: os-release and machine-info for the version and
// the host name, getifaddrs for addresses and link-layer (MAC) addresses.
#include "common/ZRSystemInfo.h"

#include "platform/QtLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <memory>

namespace {

// Answers questions about the computer from KEY=value files, the kernel's interface list and
// sysfs. Version and host name share one file reader; the version text is then split into numbers.
// A MAC lookup by address first finds the interface name, then searches a second, freshly fetched
// list for that name's link-layer entry. Nothing is cached between calls, so an interface that
// vanishes between the two steps simply yields no value.
constexpr const char* kTag = "ZRSystemInfo";

// os-release and machine-info hold shell-style KEY=value lines, values
// optionally quoted; only the quoting rules those files use are undone here.
QString unquote(const QString& raw)
{
    const QString value = raw.trimmed();
    // An unquoted value is returned as it stands, backslashes included.
    if (value.isEmpty() || (value[0] != u'"' && value[0] != u'\''))
        return value;
    const QChar quote = value[0];
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        // The closing quote ends the value and anything after it is dropped; if it is missing, the
        // rest of the line is taken.
        if (c == quote)
            break;
        // Only double quotes give the backslash a meaning: "a\"b" becomes a"b, while single quotes
        // keep it. A backslash at the very end has nothing to escape and is kept as text.
        if (quote == u'"' && c == u'\\' && i + 1 < value.size()) {
            out += value[++i];
            continue;
        }
        out += c;
    }
    return out;
}

QString readEnvFileValue(const QString& path, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // The split is at the first '=', so a value may contain more of them. A line without '='
        // or with nothing before it is skipped, and the first matching key wins over later
        // duplicates.
        if (eq > 0 && QStringView(line).left(eq).trimmed() == key)
            return unquote(line.mid(eq + 1));
    }
    return {};
}

// The entries and their names live inside the list and die with it, so callers copy what they
// return into a QString.
struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};
using IfAddrsList = std::unique_ptr<ifaddrs, IfAddrsDeleter>;

IfAddrsList interfaceAddresses()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        VQ_LOG_WARN(kTag) << "Cannot list the network interfaces.";
        // An empty list makes the callers' loops end at once, so a failure reads as "no such
        // interface".
        return IfAddrsList();
    }
    return IfAddrsList(list);
}

} // namespace

QString ZRSystemInfo::systemVersion(const QString& osReleasePath)
{
    return readEnvFileValue(osReleasePath, QStringLiteral("VERSION_ID"));
}

ZRSystemInfo::SystemVersion ZRSystemInfo::readsystemVersion(const QString& osReleasePath)
{
    return parseSystemVersion(systemVersion(osReleasePath));
}

ZRSystemInfo::SystemVersion ZRSystemInfo::parseSystemVersion(const QString& versionText)
{
    const QStringList parts = versionText.split(u'.');
    // toInt gives 0 for text that is no number, so "22.04" becomes 22, 4, 0. Parts after the third
    // are ignored.
    auto part = [&parts](qsizetype i) { return i < parts.size() ? parts[i].trimmed().toInt() : 0; };
    return SystemVersion{part(0), part(1), part(2)};
}

QString ZRSystemInfo::hostName(const QString& machineInfoPath)
{
    const QString pretty = readEnvFileValue(machineInfoPath, QStringLiteral("PRETTY_HOSTNAME"));
    if (!pretty.isEmpty())
        return pretty;
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte is left out of the size and stays zero, so a truncated name is still
    // terminated.
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return QString::fromLocal8Bit(name);
}

std::optional<QString> ZRSystemInfo::ipAddressForSockAddr(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const char* converted = nullptr;
    // Only these two families are known to carry an address of that size; any
    // other would be read beyond its own structure.
    if (address && address->sa_family == AF_INET)
        converted = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
    else if (address && address->sa_family == AF_INET6)
        converted = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof(text));
    if (!converted) {
        VQ_LOG_WARN(kTag) << "Cannot convert address to string.";
        return std::nullopt;
    }
    return QString::fromLatin1(text);
}

std::optional<QString> ZRSystemInfo::interfaceNameWithIpAddresss(const QString& ipAddress)
{
    const IfAddrsList list = interfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr. Link-layer entries are skipped here
        // too, or each would log a conversion warning.
        if (!entry->ifa_addr || (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6))
            continue;
        // Addresses are compared as text, so the argument must be spelled as inet_ntop writes it:
        // "::1" can match, "0:0:0:0:0:0:0:1" cannot.
        if (ipAddressForSockAddr(entry->ifa_addr) == ipAddress)
            return QString::fromLocal8Bit(entry->ifa_name);
    }
    return std::nullopt;
}

std::optional<QString> ZRSystemInfo::macAddressWithInterfaceName(const QString& interfaceName,
                                                                 const QString& delimiter)
{
    const QByteArray name = interfaceName.toLocal8Bit();
    const IfAddrsList list = interfaceAddresses();
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        // An interface has one entry per address; only its AF_PACKET entry carries the hardware
        // address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || name != entry->ifa_name)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6)
            return std::nullopt;
        QStringList pairs;
        // Each byte is padded to two digits, so 0x0a gives "0A". Upper-casing happens before the
        // join and leaves the delimiter alone.
        for (int i = 0; i < 6; ++i)
            pairs << QStringLiteral("%1").arg(static_cast<uint>(link->sll_addr[i]), 2, 16, QLatin1Char('0')).toUpper();
        return pairs.join(delimiter);
    }
    return std::nullopt;
}

std::optional<QString> ZRSystemInfo::macAddressWithIpAddress(const QString& ipAddress, const QString& delimiter,
                                                             const QString& sysfsNetPath)
{
    // Only this exact text selects the Wi-Fi interface; "::1" is looked up like other addresses.
    const std::optional<QString> interfaceName = ipAddress == QLatin1String("127.0.0.1")
                                                     ? defaultWifiInterfaceName(sysfsNetPath)
                                                     : interfaceNameWithIpAddresss(ipAddress);
    if (!interfaceName)
        return std::nullopt;
    return macAddressWithInterfaceName(*interfaceName, delimiter);
}

std::optional<QString> ZRSystemInfo::defaultWifiInterfaceName(const QString& sysfsNetPath)
{
    const QDir root(sysfsNetPath);
    // Sorting by name makes the choice independent of directory order: with wlan0 and wlan1 both
    // wireless, wlan0 is returned.
    const QStringList names = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (QFileInfo::exists(root.filePath(name + QStringLiteral("/wireless"))))
            return name;
    }
    return std::nullopt;
}
