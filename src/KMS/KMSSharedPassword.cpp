#include "KMS/KMSSharedPassword.h"

#include "common/ZRSystemInfo.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>

namespace KMSSharedPassword {

const QString PositionsKey = QStringLiteral("KMSPasswordPositions");

namespace {
constexpr int kPasswordLength = 6;
}

QList<int> defaultPositions() { return {9, 10, 12, 13, 15, 16}; }

QList<int> positions()
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.registerDefaults({{PositionsKey, QVariantList{9, 10, 12, 13, 15, 16}}});
    QList<int> result;
    for (const QVariant& value : defaults.arrayForKey(PositionsKey)) {
        bool ok = false;
        const int position = value.toInt(&ok);
        if (!ok)
            return defaultPositions();
        result << position;
    }
    return result.size() == kPasswordLength ? result : defaultPositions();
}

std::optional<QString> passwordFromMacAddress(const QString& macAddress, const QList<int>& positions)
{
    QString password;
    for (int position : positions) {
        if (position < 0 || position >= macAddress.size() || !QStringLiteral("0123456789abcdefABCDEF").contains(macAddress.at(position)))
            return std::nullopt;
        password += macAddress.at(position);
    }
    if (password.size() != kPasswordLength)
        return std::nullopt;
    return password;
}

QString macAddressTextForLocalHost(const QString& localHost)
{
    const QString delimiter = QStringLiteral(":");
    if (const std::optional<QString> mac = ZRSystemInfo::macAddressWithIpAddress(localHost, delimiter))
        return *mac;
    if (!QHostAddress(localHost).isLoopback())
        return {};
    const std::optional<QString> name = ZRSystemInfo::interfaceNameWithIpAddresss(localHost);
    return name ? ZRSystemInfo::macAddressWithInterfaceName(*name, delimiter).value_or(QString()) : QString();
}

} // namespace KMSSharedPassword
