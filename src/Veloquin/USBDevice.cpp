/*
 * Turns the connection library's device records into USBDevice objects and keeps the forwards
 * opened on each device handle. A USBDevice holds its identity fields and a mutex-guarded pointer
 * to one USBForwards set; setDeviceHandle and takeForwards swap in a new set, so a caller that
 * already fetched the old one goes on working with it. Within a set the list of opened requests is
 * the shared state: setupConnection adds to it, the address and port queries look handles up in
 * it, and closing takes the entry out before the library is called.
 */
#include "Veloquin/USBDevice.h"

#include "platform/QtLog.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr const char* kTag = "USBDevice";

void logInfo(const QString& text) { platform::log::write(platform::log::Level::Info, kTag, text); }
} // namespace

QString textFromField(const char* field, std::size_t width)
{
    // The search stops at width, so a field filled to its last byte without a zero is read whole
    // and no further. With width 4, the bytes a, b, 0, x give "ab", while a, b, c, d give "abcd".
    const void* end = std::memchr(field, 0, width);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : width;
    return QString::fromUtf8(field, static_cast<qsizetype>(length));
}

USBConnection::USBConnection(std::int32_t type, std::int32_t port, std::int32_t clientPort,
                             std::uint32_t operation, std::uint32_t protocol)
    : m_type(type), m_port(port), m_clientPort(clientPort)
{
    // m_parameter is zeroed by its member initialiser, so a field not set here reaches the library
    // as zero.
    m_parameter.Type = CONN_RECORD_TYPE;
    m_parameter.Rev = 1;
    m_parameter.Size = sizeof(CONN_CONNECTION_PARAM);
    m_parameter.Operation = operation;
    m_parameter.IpFamily = CONN_IP_FAMILY_V4;
    m_parameter.Protocol = protocol;
    m_parameter.Port = static_cast<std::uint32_t>(port);
    m_parameter.DynamicPort = 0;
    m_parameter.ClientPort = static_cast<std::uint32_t>(clientPort);
}

USBConnection USBConnection::initWithSocketConnectionForPort(int port)
{
    // The client port is 0 for both TCP kinds. It takes part in operator==, so two requests of one
    // kind for the same port compare equal.
    return USBConnection(SocketConnection, port, 0, CONN_OPERATION_CONNECT, CONN_PROTOCOL_TCP);
}

USBConnection USBConnection::initWithSocketListeningForPort(int port)
{
    return USBConnection(SocketListening, port, 0, CONN_OPERATION_LISTEN, CONN_PROTOCOL_TCP);
}

USBConnection USBConnection::initWithBidirectionalUdpSocketForPort(int port, int clientPort)
{
    return USBConnection(BidirectionalUdpSocket, port, clientPort, CONN_OPERATION_BIDIRECTIONAL,
                         CONN_PROTOCOL_UDP);
}

QString USBConnection::description() const
{
    return QStringLiteral("USBConnection Type:%1, Port:%2, ClientPort:%3, Handle:%4")
        .arg(m_type)
        .arg(m_port)
        .arg(m_clientPort)
        .arg(m_connectionHandle);
}

USBDevice::Ptr USBDevice::initWithDeviceInfo(const CONN_DEVICE_INFO* info)
{
    // A null record still gives a device, with empty texts and zero ids, so callers need no null
    // check on the result.
    auto device = std::make_shared<USBDevice>();
    if (!info)
        return device;
    device->m_suid = textFromField(info->Suid, sizeof(info->Suid));
    device->m_modelName = textFromField(info->ModelName, sizeof(info->ModelName));
    device->m_serialNumber = textFromField(info->iSerialNumber, sizeof(info->iSerialNumber));
    device->m_devicePath = textFromField(info->DevicePath, sizeof(info->DevicePath));
    device->m_deviceId = info->Id;
    // Reads m_devicePath, so it has to come after that field is filled.
    device->m_locationId = locationIdFromDevicePath(device->m_devicePath);
    return device;
}

void USBDevice::setDeviceHandle(long handle)
{
    // After the swap, fresh holds the earlier set. It is declared before the lock and so destroyed
    // after the mutex is released: the set's destructor may close forwards and wait for the
    // daemon, which must not block forwards().
    auto fresh = std::make_shared<USBForwards>(handle);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forwards.swap(fresh);
}

std::shared_ptr<USBForwards> USBDevice::forwards() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_forwards;
}

std::shared_ptr<USBForwards> USBDevice::takeForwards()
{
    auto empty = std::make_shared<USBForwards>(0);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forwards.swap(empty);
    // After the swap this is the old set. It is retired before it is handed over, so a
    // setupConnection that starts on it later is refused.
    empty->retire();
    return empty;
}

// Runs on the thread that lets go of the last shared pointer, which then waits for the daemon if
// forwards are still open.
USBForwards::~USBForwards() { closeAllConnections(); }

std::uint32_t USBDevice::locationIdFromDevicePath(const QString& devicePath)
{
    std::uint32_t value = 0;
    for (const QChar c : devicePath) {
        // Upper case counts too. "1A2&3" gives 0x1, 0x1a, 0x1a2 and stops at "&", so the result is
        // 418.
        const int digit = QStringLiteral("0123456789abcdef").indexOf(c.toLower());
        if (digit < 0)
            break;
        // Beyond eight digits the highest ones are shifted out: "123456789" gives 0x23456789.
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::vector<USBConnection> USBForwards::openedConnections() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openedConnections;
}

bool USBForwards::findOpened(const USBConnection& connection, USBConnection* found) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The comparison ignores handles, so a request that never had one finds its opened twin. The
    // match is copied out because a reference into the list could go stale once the lock is
    // released.
    auto it = std::find(m_openedConnections.begin(), m_openedConnections.end(), connection);
    if (it == m_openedConnections.end())
        return false;
    *found = *it;
    return true;
}

bool USBForwards::setupConnection(USBConnection& connection)
{
    if (m_retired.load()) {
        logInfo(QStringLiteral("Not opened, the connection ended: %1").arg(connection.description()));
        return false;
    }
    // The constructor is private, so a copy of the request serves as the place for findOpened to
    // write to. The same is done in the queries below.
    USBConnection opened = connection;
    if (findOpened(connection, &opened)) {
        // A shared forward has no count of its users: one closeConnection ends it for every
        // requester.
        connection.setConnectionHandle(opened.connectionHandle());
        return true;
    }
    CONN_CONNECTION_PARAM parameter = connection.connectionParameter();
    long handle = 0;
    const long status = ConnlibConnectionOpen(m_deviceHandle, &parameter, &handle);
    if (status != CONN_STATUS_SUCCESS) {
        // The forward alone failed; its port says which one when the daemon could not bind it.
        logInfo(QStringLiteral("ConnlibConnectionOpen returned %1 for %2").arg(status).arg(connection.description()));
        return false;
    }
    // Set before the push because the list stores a copy; otherwise later lookups would return
    // handle 0.
    connection.setConnectionHandle(handle);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_openedConnections.push_back(connection);
    }
    logInfo(QStringLiteral("ConnlibConnectionOpen for %1").arg(connection.description()));
    return true;
}

QString USBForwards::ipAddressForConnection(const USBConnection& connection) const
{
    USBConnection opened = connection;
    if (!findOpened(connection, &opened))
        return {};
    char address[CONN_IP_ADDRESS_LENGTH] = {};
    if (ConnlibConnectionGetIpAddr(opened.connectionHandle(), address) != CONN_STATUS_SUCCESS)
        return {};
    return textFromField(address, sizeof(address));
}

std::int32_t USBForwards::portForConnection(const USBConnection& connection) const
{
    USBConnection opened = connection;
    if (!findOpened(connection, &opened))
        return -1;
    int port = 0;
    if (ConnlibConnectionGetPort(opened.connectionHandle(), &port) != CONN_STATUS_SUCCESS)
        return -1;
    return port;
}

void USBForwards::closeConnection(const USBConnection& connection)
{
    USBConnection opened = connection;
    {
        // Finding and erasing are one step under the lock, so of two threads closing the same
        // forward only one gets its handle. A request that is not open is ignored.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = std::find(m_openedConnections.begin(), m_openedConnections.end(), connection);
        if (it == m_openedConnections.end())
            return;
        opened = *it;
        m_openedConnections.erase(it);
    }
    ConnlibConnectionClose(opened.connectionHandle());
    logInfo(QStringLiteral("ConnlibConnectionClose for %1").arg(opened.description()));
}

void USBForwards::closeAllConnections()
{
    // Walks a copy of the list, since closeConnection erases from the original. An entry closed
    // elsewhere meanwhile is skipped.
    for (const auto& connection : openedConnections())
        closeConnection(connection);
}

DictionaryPrototypes USBDevice::dictionaryPrototypes()
{
    using P = DictionaryCompanionPrototype;
    // The base's entries come first. The names added below are the ones valueForKey and
    // setValueForKey test for, so a new field needs its place in all three.
    DictionaryPrototypes list = DictionaryCompanion::dictionaryPrototypes();
    for (const char* text : {"suid", "modelName", "serialNumber", "devicePath"})
        list << P::prototypeWithKeyName(QString::fromLatin1(text), QString::fromLatin1(text), ClassInfo::string());
    for (const char* number : {"deviceId", "locationId"})
        list << P::numberPrototypeWithKeyName(QString::fromLatin1(number), QString::fromLatin1(number));
    return list;
}

QVariant USBDevice::valueForKey(const QString& property) const
{
    if (property == QLatin1String("suid"))
        return m_suid;
    if (property == QLatin1String("modelName"))
        return m_modelName;
    if (property == QLatin1String("serialNumber"))
        return m_serialNumber;
    if (property == QLatin1String("devicePath"))
        return m_devicePath;
    if (property == QLatin1String("deviceId"))
        return m_deviceId;
    // Kept unsigned, so an id above 2147483647 does not turn negative and toUInt reads it back
    // unchanged.
    if (property == QLatin1String("locationId"))
        return QVariant::fromValue<uint>(m_locationId);
    return DictionaryCompanion::valueForKey(property);
}

void USBDevice::setValueForKey(const QString& property, const QVariant& value)
{
    // A value that does not convert gives 0 for the two ids. Setting devicePath here does not
    // recompute locationId.
    if (property == QLatin1String("suid"))
        m_suid = value.toString();
    else if (property == QLatin1String("modelName"))
        m_modelName = value.toString();
    else if (property == QLatin1String("serialNumber"))
        m_serialNumber = value.toString();
    else if (property == QLatin1String("devicePath"))
        m_devicePath = value.toString();
    else if (property == QLatin1String("deviceId"))
        m_deviceId = value.toInt();
    else if (property == QLatin1String("locationId"))
        m_locationId = value.toUInt();
    else
        DictionaryCompanion::setValueForKey(property, value);
}

QString USBDevice::description() const
{
    // The dictionary text goes in last, so a percent sign and digit inside it are not taken for a
    // place marker.
    return QStringLiteral("<USBDevice: %1>, %2")
        .arg(quintptr(this), 0, 16)
        .arg(platform::log::describe(dictionaryWithDefaultPrototypes()));
}
