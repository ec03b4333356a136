#include "Veloquin/ConnectionInfo.h"

#include "Veloquin/DeviceConfig.h"
#include "platform/QtLog.h"

const QString VeloquinConnectionTypeUSB = QStringLiteral("VeloquinConnectionTypeUSB");
const QString VeloquinConnectionTypeWifi = QStringLiteral("VeloquinConnectionTypeWifi");

namespace {
constexpr const char* kTag = "ConnectionInfo";
const QString kLoopback = QStringLiteral("127.0.0.1");

// Which address serves each channel: for tracing a connection, not its state.
void logTrace(const QString& text) { platform::log::write(platform::log::Level::Debug, kTag, text); }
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
    logTrace(QStringLiteral("connectionInfoForPort> port:%1, %2").arg(port).arg(info.description()));
    return info;
}

ServiceInfo ConnectionInfo::listeningInfoForPort(int port)
{
    ServiceInfo info;
    if (m_connectionType == VeloquinConnectionTypeWifi)
        info = {m_peerIpAddress, port};
    else
        info = endpointOverUSB(USBConnection::initWithSocketListeningForPort(port));
    logTrace(QStringLiteral("listeningInfoForPort> port:%1, %2").arg(port).arg(info.description()));
    return info;
}

ServiceInfo ConnectionInfo::bidirectionalUdpListeningInfoForPortClientPort(int port, int clientPort)
{
    ServiceInfo info;
    if (m_connectionType == VeloquinConnectionTypeWifi)
        info = {m_peerIpAddress, port};
    else
        info = endpointOverUSB(USBConnection::initWithBidirectionalUdpSocketForPort(port, clientPort));
    logTrace(QStringLiteral("bidirectionalUdpListeningInfoForPort> port:%1, clientPort:%2, %3")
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

DictionaryPrototypes ConnectionInfo::dictionaryPrototypes()
{
    using P = DictionaryCompanionPrototype;
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    auto text = [&list](const char* key, const char* property) {
        list << P::prototypeWithKeyName(QString::fromLatin1(key), QString::fromLatin1(property), ClassInfo::string())
                    .makeOptional();
    };
    auto number = [&list](const char* key, const char* property) {
        list << P::numberPrototypeWithKeyName(QString::fromLatin1(key), QString::fromLatin1(property)).makeOptional();
    };
    text("connectionType", "connectionType");
    text("modelName", "modelName");
    text("userFriendlyDisplayName", "userFriendlyDisplayName");
    text("peerIpAddress", "peerIpAddress");
    text("peerMacAddress", "peerMacAddress");
    text("ourIpAddress", "ourIpAddress");
    text("ourMacAddress", "ourMacAddress");
    number("HardwareMenuKey", "hasHardwareMenuKey");
    number("HardWareKey", "hasHardwareKeys");
    number("Support_Brimrail", "isSupportBrimrail");
    number("SIM_STATE", "simState");
    number("SUPPORT_SYMMETRIC", "isSupportSymmetric");
    text("VERTICAL_TABLET", "isVerticalTablet");
    text("SerialNumber", "serialNumber");
    text("CallForwardVersion", "callForwardVersion");
    number("SrcWfdSupport", "srcWfdSupport");
    number("SourceEncryptVersion", "sourceEncryptVersion");
    number("isVideo", "isVideo");
    number("nbrowser", "nbrowser");
    number("SrcSwmSupport", "SrcSwmSupport");
    return list;
}

QString ConnectionInfo::*ConnectionInfo::textMember(const QString& property)
{
    static const std::pair<QLatin1String, QString ConnectionInfo::*> members[] = {
        {QLatin1String("connectionType"), &ConnectionInfo::m_connectionType},
        {QLatin1String("modelName"), &ConnectionInfo::m_modelName},
        {QLatin1String("userFriendlyDisplayName"), &ConnectionInfo::m_userFriendlyDisplayName},
        {QLatin1String("peerIpAddress"), &ConnectionInfo::m_peerIpAddress},
        {QLatin1String("peerMacAddress"), &ConnectionInfo::m_peerMacAddress},
        {QLatin1String("ourIpAddress"), &ConnectionInfo::m_ourIpAddress},
        {QLatin1String("ourMacAddress"), &ConnectionInfo::m_ourMacAddress},
        {QLatin1String("isVerticalTablet"), &ConnectionInfo::m_isVerticalTablet},
        {QLatin1String("serialNumber"), &ConnectionInfo::m_serialNumber},
        {QLatin1String("callForwardVersion"), &ConnectionInfo::m_callForwardVersion},
        {QLatin1String("orientationType"), &ConnectionInfo::m_orientationType},
        {QLatin1String("platformVersion"), &ConnectionInfo::m_platformVersion},
    };
    for (const auto& [name, member] : members) {
        if (property == name)
            return member;
    }
    return nullptr;
}

QVariant ConnectionInfo::*ConnectionInfo::numberMember(const QString& property)
{
    static const std::pair<QLatin1String, QVariant ConnectionInfo::*> members[] = {
        {QLatin1String("hasHardwareMenuKey"), &ConnectionInfo::m_hasHardwareMenuKey},
        {QLatin1String("hasHardwareKeys"), &ConnectionInfo::m_hasHardwareKeys},
        {QLatin1String("isSupportBrimrail"), &ConnectionInfo::m_isSupportBrimrail},
        {QLatin1String("isSupportSymmetric"), &ConnectionInfo::m_isSupportSymmetric},
        {QLatin1String("simState"), &ConnectionInfo::m_simState},
        {QLatin1String("srcWfdSupport"), &ConnectionInfo::m_srcWfdSupport},
        {QLatin1String("SrcSwmSupport"), &ConnectionInfo::m_SrcSwmSupport},
        {QLatin1String("sourceEncryptVersion"), &ConnectionInfo::m_sourceEncryptVersion},
        {QLatin1String("isVideo"), &ConnectionInfo::m_isVideo},
        {QLatin1String("nbrowser"), &ConnectionInfo::m_nbrowser},
    };
    for (const auto& [name, member] : members) {
        if (property == name)
            return member;
    }
    return nullptr;
}

QVariant ConnectionInfo::valueForKey(const QString& property) const
{
    if (const auto member = textMember(property)) {
        const QString& value = this->*member;
        return value.isNull() ? QVariant() : QVariant(value);
    }
    if (const auto member = numberMember(property))
        return this->*member;
    return DictionaryCompanion::valueForKey(property);
}

void ConnectionInfo::setValueForKey(const QString& property, const QVariant& value)
{
    if (const auto member = textMember(property))
        this->*member = value.isValid() ? value.toString() : QString();
    else if (const auto member = numberMember(property))
        this->*member = value;
    else
        DictionaryCompanion::setValueForKey(property, value);
}

QString ConnectionInfo::description() const
{
    QString form;
    try {
        form = platform::log::describe(dictionaryWithDefaultPrototypes());
    } catch (const DictionaryMappingException& e) {
        // A capability of an unexpected kind must not break a log line.
        form = e.name() + QStringLiteral(": ") + e.reason();
    }
    return QStringLiteral("<ConnectionInfo: %1>, %2").arg(quintptr(this), 0, 16).arg(form);
}
