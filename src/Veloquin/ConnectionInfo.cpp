#include "Veloquin/ConnectionInfo.h"

#include "Veloquin/DeviceConfig.h"
#include "platform/QtLog.h"

const QString VeloquinConnectionTypeUSB = QStringLiteral("VeloquinConnectionTypeUSB");
const QString VeloquinConnectionTypeWifi = QStringLiteral("VeloquinConnectionTypeWifi");

namespace {
constexpr const char* kTag = "ConnectionInfo";
const QString kLoopback = QStringLiteral("127.0.0.1");

void logInfo(const QString& text) { platform::log::write(platform::log::Level::Info, kTag, text); }
} // namespace

QString ServiceInfo::description() const
{
    return QStringLiteral("<ServiceInfo: %1>, %2:%3")
        .arg(quintptr(this), 0, 16)
        .arg(ipAddress.isNull() ? QStringLiteral("(null)") : ipAddress)
        .arg(port);
}

ServiceInfo ConnectionInfo::endpointOverUSB(USBConnection request)
{
    // A model without a device cannot open a forward: it answers like a refused one
    // rather than sending the channel to port 0.
    if (!m_usbDevice)
        return {QString(), -1};
    m_usbDevice->setupConnection(request);
    return {m_usbDevice->ipAddressForConnection(request), m_usbDevice->portForConnection(request)};
}

ServiceInfo ConnectionInfo::connectionInfoForPort(int port)
{
    ServiceInfo info;
    if (m_connectionType == VeloquinConnectionTypeWifi) {
        info = {m_peerIpAddress, port};
    } else {
        info = endpointOverUSB(USBConnection::initWithSocketConnectionForPort(port));
        if (info.ipAddress.isNull())
            info.ipAddress = kLoopback;
    }
    logInfo(QStringLiteral("connectionInfoForPort> port:%1, %2").arg(port).arg(info.description()));
    return info;
}

ServiceInfo ConnectionInfo::listeningInfoForPort(int port)
{
    ServiceInfo info;
    if (m_connectionType == VeloquinConnectionTypeWifi)
        info = {m_peerIpAddress, port};
    else
        info = endpointOverUSB(USBConnection::initWithSocketListeningForPort(port));
    logInfo(QStringLiteral("listeningInfoForPort> port:%1, %2").arg(port).arg(info.description()));
    return info;
}

ServiceInfo ConnectionInfo::bidirectionalUdpListeningInfoForPortClientPort(int port, int clientPort)
{
    ServiceInfo info;
    if (m_connectionType == VeloquinConnectionTypeWifi)
        info = {m_peerIpAddress, port};
    else
        info = endpointOverUSB(USBConnection::initWithBidirectionalUdpSocketForPort(port, clientPort));
    logInfo(QStringLiteral("bidirectionalUdpListeningInfoForPort> port:%1, clientPort:%2, %3")
                .arg(port)
                .arg(clientPort)
                .arg(info.description()));
    return info;
}

bool ConnectionInfo::isH() const
{
    if (m_modelName.isEmpty())
        return false;
    return DeviceConfig::current().hModelNames.contains(m_modelName);
}

QVariantMap ConnectionInfo::dictionaryRepresentation() const
{
    QVariantMap map;
    // Every rule is optional: a field without a value is left out.
    auto text = [&map](const char* key, const QString& value) {
        if (!value.isNull())
            map.insert(QString::fromLatin1(key), value);
    };
    auto number = [&map](const char* key, const QVariant& value) {
        if (value.isValid())
            map.insert(QString::fromLatin1(key), value);
    };
    text("connectionType", m_connectionType);
    text("modelName", m_modelName);
    text("userFriendlyDisplayName", m_userFriendlyDisplayName);
    text("peerIpAddress", m_peerIpAddress);
    text("peerMacAddress", m_peerMacAddress);
    text("ourIpAddress", m_ourIpAddress);
    text("ourMacAddress", m_ourMacAddress);
    number("HardwareMenuKey", m_hasHardwareMenuKey);
    number("HardWareKey", m_hasHardwareKeys);
    number("Support_Brimrail", m_isSupportBrimrail);
    number("SIM_STATE", m_simState);
    number("SUPPORT_SYMMETRIC", m_isSupportSymmetric);
    text("VERTICAL_TABLET", m_isVerticalTablet);
    text("SerialNumber", m_serialNumber);
    text("CallForwardVersion", m_callForwardVersion);
    number("SrcWfdSupport", m_srcWfdSupport);
    number("SourceEncryptVersion", m_sourceEncryptVersion);
    number("isVideo", m_isVideo);
    number("nbrowser", m_nbrowser);
    number("SrcSwmSupport", m_SrcSwmSupport);
    return map;
}

QString ConnectionInfo::description() const
{
    return QStringLiteral("<ConnectionInfo: %1>, %2")
        .arg(quintptr(this), 0, 16)
        .arg(platform::log::describe(dictionaryRepresentation()));
}
