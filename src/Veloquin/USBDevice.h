// One phone seen through the connection library, and the forwards (tunnelled
// connections) opened on it. Forwards are opened, queried and closed on the
// main thread; the flags may be read from any thread.
#pragma once

#include "common/DictionaryCompanion.h"
#include "vq_conn_lib.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One forward request: its kind, the phone's port and, for a UDP pair, this side's port.
class USBConnection {
public:
    enum Type : std::int32_t {
        SocketConnection = 0,          // this side connects to the phone's port through a local endpoint
        SocketListening = 2,           // the phone connects to its port and reaches a listener here
        BidirectionalUdpSocket = 4,    // UDP both ways between the phone's port and this side's port
    };

    static USBConnection initWithSocketConnectionForPort(int port);
    static USBConnection initWithSocketListeningForPort(int port);
    static USBConnection initWithBidirectionalUdpSocketForPort(int port, int clientPort);

    std::int32_t type() const { return m_type; }
    std::int32_t port() const { return m_port; }
    std::int32_t clientPort() const { return m_clientPort; }
    CONN_CONNECTION_PARAM connectionParameter() const { return m_parameter; }
    long connectionHandle() const { return m_connectionHandle; }
    void setConnectionHandle(long handle) { m_connectionHandle = handle; }

    // Equal requests share one forward; the handle is not part of the identity.
    bool operator==(const USBConnection& other) const
    {
        return m_type == other.m_type && m_port == other.m_port && m_clientPort == other.m_clientPort;
    }
    QString description() const;

private:
    USBConnection(std::int32_t type, std::int32_t port, std::int32_t clientPort, std::uint32_t operation,
                  std::uint32_t protocol);

    std::int32_t m_type;
    std::int32_t m_port;
    std::int32_t m_clientPort;
    CONN_CONNECTION_PARAM m_parameter{};
    long m_connectionHandle = 0;
};

class USBDevice : public DictionaryCompanion {
    VQ_DICTIONARY_CLASS(USBDevice, DictionaryCompanion)
public:
    using Ptr = std::shared_ptr<USBDevice>;

    // The identity's rules; the form serves logs only.
    static DictionaryPrototypes dictionaryPrototypes();
    QVariant valueForKey(const QString& property) const override;
    void setValueForKey(const QString& property, const QVariant& value) override;

    // Copies the record's identity; the record need only live during the call.
    static Ptr initWithDeviceInfo(const CONN_DEVICE_INFO* info);
    USBDevice() = default;
    // Closes every forward still open.
    ~USBDevice() override;
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    QString suid() const { return m_suid; }
    QString modelName() const { return m_modelName; }
    QString serialNumber() const { return m_serialNumber; }
    QString devicePath() const { return m_devicePath; }
    int deviceId() const { return m_deviceId; }
    std::uint32_t locationId() const { return m_locationId; }

    long deviceHandle() const { return m_deviceHandle.load(); }
    void setDeviceHandle(long handle) { m_deviceHandle.store(handle); }
    bool isKelvraDevice() const { return m_isKelvraDevice.load(); }
    void setIsKelvraDevice(bool v) { m_isKelvraDevice.store(v); }
    bool isAutoConnectedCmdSended() const { return m_isAutoConnectedCmdSended.load(); }
    void setIsAutoConnectedCmdSended(bool v) { m_isAutoConnectedCmdSended.store(v); }
    bool isRunConnect() const { return m_isRunConnect.load(); }
    void setIsRunConnect(bool v) { m_isRunConnect.store(v); }

    std::vector<USBConnection> openedConnections() const;

    // Opens a forward for the request unless an equal one is open; on success
    // the request carries the forward's handle.
    bool setupConnection(USBConnection& connection);
    // The forward's local address, or a null text when none is open or the library fails.
    QString ipAddressForConnection(const USBConnection& connection) const;
    // The forward's port, or -1 when none is open or the library fails.
    std::int32_t portForConnection(const USBConnection& connection) const;
    void closeConnection(const USBConnection& connection);
    void closeAllConnections();

    // Devices are the same phone when their Suids are equal.
    bool isEqualTo(const USBDevice& other) const { return m_suid == other.m_suid; }

    // The object and its dictionary form, for logs.
    QString description() const;

    // Reads a hexadecimal location id up to the first non-digit; none gives 0.
    static std::uint32_t locationIdFromDevicePath(const QString& devicePath);

private:
    bool findOpened(const USBConnection& connection, USBConnection* found) const;

    QString m_suid;
    QString m_modelName;
    QString m_serialNumber;
    QString m_devicePath;
    int m_deviceId = 0;
    std::uint32_t m_locationId = 0;
    std::atomic<long> m_deviceHandle{0};
    std::atomic<bool> m_isKelvraDevice{false};
    std::atomic<bool> m_isAutoConnectedCmdSended{false};
    std::atomic<bool> m_isRunConnect{false};

    mutable std::mutex m_mutex; // guards the list; never held across a library call
    std::vector<USBConnection> m_openedConnections;
};

// Reads a fixed text field of a library record: up to the first zero byte, at most width bytes.
QString textFromField(const char* field, std::size_t width);
