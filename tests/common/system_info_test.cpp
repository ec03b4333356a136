/*
 * Checks ZRSystemInfo's queries against input the tests control: temporary files in os-release and
 * machine-info form, hand-built socket addresses and a fake sysfs tree. Where an answer depends on
 * the host, the expected value is read from the system itself, through gethostname or the files
 * below kSysfsNetPath. The file-based tests go through writeFile and reuse one path for several
 * contents in turn. The host must have a loopback interface called "lo".
 */
#include "common/ZRSystemInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Version = ZRSystemInfo::SystemVersion;

// A failed open ends only this helper, not the calling test, which goes on with the failure
// recorded. WriteOnly truncates what an earlier call left, and the QFile destructor flushes, so
// the content can be read once the call returns.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(ZRSystemInfo, VersionTextParts)
{
    // Parts left out count as zero, so "12" becomes 12.0.0, and text without numbers gives 0.0.0
    // instead of an error.
    const std::pair<const char*, Version> cases[] = {
        {"10.10", {10, 10, 0}}, {"10.9.5", {10, 9, 5}}, {"22.04", {22, 4, 0}},
        {"12", {12, 0, 0}},     {"", {0, 0, 0}},         {"x.y", {0, 0, 0}},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(ZRSystemInfo::parseSystemVersion(QString::fromLatin1(text)), version) << text;
}

TEST(ZRSystemInfo, VersionFromOsRelease)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("os-release");
    writeFile(path, "# comment\nNAME=\"Some Linux\"\nVERSION_ID=\"10.10\"\nVERSION=\"10.10 (x)\"\n");
    EXPECT_EQ(ZRSystemInfo::systemVersion(path), "10.10");
    EXPECT_EQ(ZRSystemInfo::readsystemVersion(path), (Version{10, 10, 0}));

    writeFile(path, "NAME=rolling\n"); // rolling releases carry no VERSION_ID
    EXPECT_TRUE(ZRSystemInfo::systemVersion(path).isEmpty());
    EXPECT_EQ(ZRSystemInfo::readsystemVersion(dir.filePath("missing")), (Version{0, 0, 0}));
}

TEST(ZRSystemInfo, HostNamePrefersThePrettyName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("machine-info");
    // Once the C++ escapes are resolved, the file holds backslash-escaped quotes inside a quoted
    // value. The reader must drop the outer pair and unescape the inner one.
    writeFile(path, "PRETTY_HOSTNAME=\"Ada's \\\"desk\\\"\"\nCHASSIS=laptop\n");
    EXPECT_EQ(ZRSystemInfo::hostName(path), "Ada's \"desk\"");

    // Passing one byte less than the zeroed buffer holds keeps the last byte zero, so the name is
    // terminated even if it is cut.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof(name) - 1), 0);
    EXPECT_EQ(ZRSystemInfo::hostName(dir.filePath("missing")), QString::fromLocal8Bit(name));
    // A key with an empty value counts like a missing file: both fall back to the kernel's host
    // name.
    writeFile(path, "PRETTY_HOSTNAME=\n");
    EXPECT_EQ(ZRSystemInfo::hostName(path), QString::fromLocal8Bit(name));
}

TEST(ZRSystemInfo, SocketAddressText)
{
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(ZRSystemInfo::ipAddressForSockAddr(reinterpret_cast<sockaddr*>(&v4)), "127.0.0.1");

    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "fe80::1:2", &v6.sin6_addr), 1);
    EXPECT_EQ(ZRSystemInfo::ipAddressForSockAddr(reinterpret_cast<sockaddr*>(&v6)), "fe80::1:2");

    sockaddr_un local{};
    // Families other than IPv4 and IPv6, like a null pointer, give nullopt and not an empty
    // string.
    local.sun_family = AF_UNIX;
    EXPECT_EQ(ZRSystemInfo::ipAddressForSockAddr(reinterpret_cast<sockaddr*>(&local)), std::nullopt);
    EXPECT_EQ(ZRSystemInfo::ipAddressForSockAddr(nullptr), std::nullopt);
}

TEST(ZRSystemInfo, InterfacesBehindAddresses)
{
    EXPECT_EQ(ZRSystemInfo::interfaceNameWithIpAddresss("127.0.0.1"), "lo");
    // An address no interface holds (documentation range).
    EXPECT_EQ(ZRSystemInfo::interfaceNameWithIpAddresss("203.0.113.77"), std::nullopt);
    EXPECT_EQ(ZRSystemInfo::macAddressWithIpAddress("203.0.113.77", ":"), std::nullopt);
    EXPECT_EQ(ZRSystemInfo::macAddressWithInterfaceName("no-such-if0", ":"), std::nullopt);
}

// Every interface's address as the kernel prints it in sysfs (lower case).
TEST(ZRSystemInfo, MacAddressesMatchSysfs)
{
    // The separator goes between bytes only, so an empty one leaves twelve plain digits.
    EXPECT_EQ(ZRSystemInfo::macAddressWithInterfaceName("lo", ":"), "00:00:00:00:00:00");
    EXPECT_EQ(ZRSystemInfo::macAddressWithInterfaceName("lo", ""), "000000000000");

    const QDir net(QString::fromLatin1(ZRSystemInfo::kSysfsNetPath));
    const QStringList names = net.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_TRUE(names.contains("lo"));
    for (const QString& name : names) {
        QFile lengthFile(net.filePath(name + "/addr_len"));
        QFile addressFile(net.filePath(name + "/address"));
        if (!lengthFile.open(QIODevice::ReadOnly) || !addressFile.open(QIODevice::ReadOnly))
            continue;
        const std::optional<QString> mac = ZRSystemInfo::macAddressWithInterfaceName(name, ":");
        // Only six-byte hardware addresses are reported; for other lengths nullopt is expected.
        // The sysfs text ends in a newline, hence the trimming.
        if (lengthFile.readAll().trimmed() != "6") {
            EXPECT_EQ(mac, std::nullopt) << name.toStdString();
            continue;
        }
        ASSERT_TRUE(mac) << name.toStdString();
        // Six pairs of digits and five separators make 17 characters.
        EXPECT_EQ(mac->size(), 17);
        EXPECT_EQ(*mac, QString::fromLatin1(addressFile.readAll().trimmed()).toUpper());
    }
}

TEST(ZRSystemInfo, LoopbackAddressUsesTheWifiInterface)
{
    QTemporaryDir sysfs;
    QDir root(sysfs.path());
    ASSERT_TRUE(root.mkpath("aaa0"));        // sorts first, wired
    ASSERT_TRUE(root.mkpath("zzz0/wireless")); // a second Wi-Fi interface, sorts last
    EXPECT_EQ(ZRSystemInfo::defaultWifiInterfaceName(sysfs.path()), "zzz0");
    // With two wireless entries the first by name wins, so "lo" now comes before "zzz0".
    ASSERT_TRUE(root.mkpath("lo/wireless"));
    EXPECT_EQ(ZRSystemInfo::defaultWifiInterfaceName(sysfs.path()), "lo");
    // The fake tree has no address file, so the zeros come from the real "lo"; the tree only
    // decides which interface is asked.
    EXPECT_EQ(ZRSystemInfo::macAddressWithIpAddress("127.0.0.1", ":", sysfs.path()), "00:00:00:00:00:00");

    QTemporaryDir wiredOnly;
    ASSERT_TRUE(QDir(wiredOnly.path()).mkpath("lo"));
    EXPECT_EQ(ZRSystemInfo::defaultWifiInterfaceName(wiredOnly.path()), std::nullopt);
    // Without a Wi-Fi interface the loopback address has no MAC, although "lo" itself has one.
    EXPECT_EQ(ZRSystemInfo::macAddressWithIpAddress("127.0.0.1", ":", wiredOnly.path()), std::nullopt);
}

} // namespace
