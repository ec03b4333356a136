// The discovery wire text: nine fields, each closed by "/&%", and the node
// record that a phone's message becomes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace WLanDiscovery {

inline constexpr const char* kSeparator = "/&%";
inline constexpr const char* kChannelMarker = "COM.NRV.ANDROID.VELOQUIN";
inline constexpr int kFieldCount = 9;

inline constexpr const char* kEventJoin = "EVT_NODE_JOIN";
inline constexpr const char* kEventLeave = "EVT_NODE_LEAVE";
inline constexpr const char* kEventConnectRequest = "VELOQUIN_CONN_REQ";
inline constexpr const char* kEventConnectOk = "VELOQUIN_CONN_RESP_OK";
inline constexpr const char* kEventConnectFail = "VELOQUIN_CONN_RESP_FAIL";

// The port field names the port the message's answer belongs on, whatever
// ports this run really uses.
inline constexpr const char* kUdpPortField = "50008";
inline constexpr const char* kTcpPortField = "50009";

} // namespace WLanDiscovery

struct WLanDiscoveryMessage {
    QString channelMarker = QString::fromLatin1(WLanDiscovery::kChannelMarker);
    QString event;
    QString macAddress;
    QString name;
    QString ipAddress;
    QString port;
    QString field7 = QStringLiteral("2");
    QString field8 = QStringLiteral("1");
    QString deviceType = QStringLiteral("PC");

    // The UTF-8 text with every field followed by the separator.
    QByteArray serialize() const;

    // Splits a received text; none when it has fewer than nine fields or its
    // first field is not the channel marker. Fields past the ninth (the pad
    // bytes of a decrypted datagram) are not read.
    static std::optional<WLanDiscoveryMessage> parse(const QString& text);

    // The same from bytes; none also when they are not UTF-8.
    static std::optional<WLanDiscoveryMessage> parse(const QByteArray& utf8);
};

// The node record (a dictionary) that every discovery notification carries.
namespace WLanNodeInfo {

inline constexpr const char* kMacAddress = "NodeMacAddress";
inline constexpr const char* kFriendlyName = "NodeFriendlyName";
inline constexpr const char* kIpAddress = "NodeIpAddress";
inline constexpr const char* kDeviceType = "NodeDeviceType";
inline constexpr const char* kStatus = "NodeStatus";
inline constexpr int kFreshStatus = 3;

// Turns a MAC address text into the identity under which a phone is known.
using IdentityHash = std::function<QString(const QString& macAddress)>;

// The record of a phone's message: its MAC address upper-cased and hashed,
// name, address and device type as sent, status "3".
QVariantMap fromMessage(const WLanDiscoveryMessage& message, const IdentityHash& identityHash);

// Name, address and device type are all there.
bool isComplete(const QVariantMap& node);

// Two records are the same phone when identity and address are equal.
bool isSameNode(const QVariantMap& a, const QVariantMap& b);

} // namespace WLanNodeInfo
