/*
 * Works out the address and port on which a channel of the phone connection is reached, and gives
 * access to the connection's properties by name. Over Wi-Fi the peer's address and the requested
 * port are answered at once; otherwise a USB forward is set up through the shared ConnlibWorker
 * and the answer returns on the main thread. For dictionary mapping, the prototypes tie dictionary
 * keys to property names, and reading or writing a property goes through two tables of member
 * pointers, one for text and one for numbers, before falling back to the base class. A new
 * property therefore needs a table entry as well as a prototype.
 */
#include "Veloquin/ConnectionInfo.h"

#include "Veloquin/ConnlibWorker.h"
#include "Veloquin/DeviceConfig.h"
#include "platform/RunLoop.h"
#include "platform/QtLog.h"

#include <QPointer>

const QString VeloquinConnectionTypeUSB = QStringLiteral("VeloquinConnectionTypeUSB");
const QString VeloquinConnectionTypeWifi = QStringLiteral("VeloquinConnectionTypeWifi");

namespace {
constexpr const char* kTag = "ConnectionInfo";
// Stands in as the address when a connecting forward yields none; the listening variants pass a
// null string instead.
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

// Calls back on the caller's own stack, so the answer can arrive before the requesting method has
// returned. The callback may be empty.
void ConnectionInfo::answer(const ServiceInfo& endpoint, const EndpointReady& ready) const
{
    if (ready)
        ready(endpoint);
}

// Port -1 in the answer means that no forward was opened; noAddress is what the caller gets in
// place of a null address. The receiver must not be null if an answer is wanted: once the work is
// posted, a null receiver is treated like one already destroyed and ready is not called.
void ConnectionInfo::endpointOverUSB(USBConnection request, const QString& noAddress, QObject* receiver,
                                     EndpointReady ready)
{
    // A model without a device cannot open a forward: it answers like a refused one
    // rather than sending the channel to port 0.
    if (!m_usbDevice) {
        answer({noAddress, -1}, ready);
        return;
    }
    // The set of this connection's device handle, taken now: a forward asked for
    // at the very end of a connection is not opened on the next one's handle.
    std::shared_ptr<USBForwards> forwards = m_usbDevice->forwards();
    // Carried along by the worker but tested only on the main thread, just before the call, so a
    // receiver destroyed in the meantime gets no answer.
    QPointer<QObject> guard(receiver);
    // Nothing here captures this, so the ConnectionInfo may be gone when the work runs; the shared
    // pointer keeps the set of forwards alive. The lambda is mutable so that ready can be moved on
    // into the second one; otherwise the move would be a copy.
    ConnlibWorker::shared().post([forwards, request, noAddress, guard, ready = std::move(ready)]() mutable {
        ServiceInfo endpoint{QString(), -1};
        if (forwards->setupConnection(request))
            endpoint = {forwards->ipAddressForConnection(request), forwards->portForConnection(request)};
        if (endpoint.ipAddress.isNull())
            endpoint.ipAddress = noAddress;
        logTrace(QStringLiteral("endpointOverUSB> %1, %2").arg(request.description(), endpoint.description()));
        // The forward is set up even when no callback was given; only the delivery is left out.
        if (!ready)
            return;
        platform::RunLoop::performOnMain([guard, ready = std::move(ready), endpoint] {
            if (guard)
                ready(endpoint);
        });
    });
}

// Only the Wi-Fi type is tested, so an unset or unknown connection type takes the USB path. Over
// Wi-Fi the port comes back unchanged; over USB it is the forward's port, so callers must use the
// port in the answer and not the one they asked for.
void ConnectionInfo::connectionInfoForPort(int port, QObject* receiver, EndpointReady ready)
{
    if (m_connectionType == VeloquinConnectionTypeWifi) {
        logTrace(QStringLiteral("connectionInfoForPort> port:%1 over Wi-Fi").arg(port));
        answer({m_peerIpAddress, port}, ready);
    } else {
        endpointOverUSB(USBConnection::initWithSocketConnectionForPort(port), kLoopback, receiver, std::move(ready));
    }
}

// Differs from connectionInfoForPort in the kind of forward and in passing a null address for
// failure, so a listener sees a null address and not loopback when there is none.
void ConnectionInfo::listeningInfoForPort(int port, QObject* receiver, EndpointReady ready)
{
    if (m_connectionType == VeloquinConnectionTypeWifi) {
        logTrace(QStringLiteral("listeningInfoForPort> port:%1 over Wi-Fi").arg(port));
        answer({m_peerIpAddress, port}, ready);
    } else {
        endpointOverUSB(USBConnection::initWithSocketListeningForPort(port), QString(), receiver, std::move(ready));
    }
}

// The client port matters only to the USB forward; over Wi-Fi it is logged and the answer holds
// the peer's address and port alone.
void ConnectionInfo::bidirectionalUdpListeningInfoForPortClientPort(int port, int clientPort, QObject* receiver,
                                                                     EndpointReady ready)
{
    if (m_connectionType == VeloquinConnectionTypeWifi) {
        logTrace(QStringLiteral("bidirectionalUdpListeningInfoForPort> port:%1, clientPort:%2 over Wi-Fi")
                     .arg(port)
                     .arg(clientPort));
        answer({m_peerIpAddress, port}, ready);
    } else {
        endpointOverUSB(USBConnection::initWithBidirectionalUdpSocketForPort(port, clientPort), QString(), receiver,
                        std::move(ready));
    }
}

bool ConnectionInfo::isH() const
{
    // An unknown model is answered before the configured list is consulted, so an empty entry
    // there could not match it.
    if (m_modelName.isEmpty())
        return false;
    return DeviceConfig::current().hModelNames.contains(m_modelName);
}

// Extends the base class's list. Every entry added here is optional, so a peer that leaves out a
// key does not make the mapping fail for it. The first name is the dictionary key, the second the
// property handed to valueForKey and setValueForKey: "SIM_STATE" fills simState.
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
    // The keys are spelt as the dictionary has them, with mixed case and underscores; tidying one
    // would stop it from matching.
    number("HardwareMenuKey", "hasHardwareMenuKey");
    number("HardWareKey", "hasHardwareKeys");
    number("Support_Brimrail", "isSupportBrimrail");
    number("SIM_STATE", "simState");
    number("SUPPORT_SYMMETRIC", "isSupportSymmetric");
    // Declared as text despite its name, because the member behind it is a QString found through
    // textMember.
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

// Returns a pointer to the member, to be applied to an object with this->*, or null when the name
// is not a text property. Names match case-sensitively. orientationType and platformVersion can be
// reached here although this class adds no prototype for them.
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

// The counterpart for numbers. These members are QVariant, so a capability that was not reported
// can stay invalid and differ from a reported 0.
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

// Text is tried first, then numbers, then the base class; no name is in both tables. A null text
// is returned as an invalid variant, meaning no value, while an empty but non-null text counts as
// a value.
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

// Mirrors valueForKey: an invalid value makes a text member null again, so "no value" survives a
// round trip. Text is converted, so a number 5 is stored as "5"; number members keep the variant
// as given, whatever its kind.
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
    // Mapping the members to a dictionary can throw, since setValueForKey does not check the kind
    // of a number. The exception's name and reason then take the place of the dictionary in the
    // text.
    try {
        form = platform::log::describe(dictionaryWithDefaultPrototypes());
    } catch (const DictionaryMappingException& e) {
        // A capability of an unexpected kind must not break a log line.
        form = e.name() + QStringLiteral(": ") + e.reason();
    }
    return QStringLiteral("<ConnectionInfo: %1>, %2").arg(quintptr(this), 0, 16).arg(form);
}
