// One phone seen through the connection library, and the forwards (tunnelled
// connections) opened on its device handle. Opening and closing a forward waits
// for the phone's answer: the application does both on the library's worker
// (ConnlibWorker), never on the main thread. Queries and flags may be used
// from any thread.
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

// The library's device handle of one connection and the forwards opened on it.
// A connection's end takes the whole set off its device, to be closed on the
// library's worker, while the device may already be opened for the next one.
class USBForwards {
public:
    explicit USBForwards(long deviceHandle) : m_deviceHandle(deviceHandle) {}
    // Closes every forward still open.
    ~USBForwards();
    USBForwards(const USBForwards&) = delete;
    USBForwards& operator=(const USBForwards&) = delete;

    long deviceHandle() const { return m_deviceHandle; }
    std::vector<USBConnection> openedConnections() const;
    // The connection ended: no forward is opened on the set any more.
    void retire() { m_retired.store(true); }

    // Opens a forward for the request unless an equal one is open; on success
    // the request carries the forward's handle. Waits for the daemon. False
    // without a library call once the set is retired.
    bool setupConnection(USBConnection& connection);
    // The forward's local address, or a null text when none is open or the library fails.
    QString ipAddressForConnection(const USBConnection& connection) const;
    // The forward's port, or -1 when none is open or the library fails.
    std::int32_t portForConnection(const USBConnection& connection) const;
    // Waits for the daemon.
    void closeConnection(const USBConnection& connection);
    void closeAllConnections();

private:
    bool findOpened(const USBConnection& connection, USBConnection* found) const;

    const long m_deviceHandle;
    std::atomic<bool> m_retired{false};
    mutable std::mutex m_mutex; // guards the list; never held across a library call
    std::vector<USBConnection> m_openedConnections;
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
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    QString suid() const { return m_suid; }
    QString modelName() const { return m_modelName; }
    QString serialNumber() const { return m_serialNumber; }
    QString devicePath() const { return m_devicePath; }
    int deviceId() const { return m_deviceId; }
    std::uint32_t locationId() const { return m_locationId; }

    long deviceHandle() const { return forwards()->deviceHandle(); }
    // A new set of forwards on the handle; the earlier set goes when no one holds it.
    void setDeviceHandle(long handle);
    // The set of the current device handle (one without a handle before the first open).
    std::shared_ptr<USBForwards> forwards() const;
    // The current set, retired and handed over; the device keeps an empty one without a handle.
    std::shared_ptr<USBForwards> takeForwards();
    bool isKelvraDevice() const { return m_isKelvraDevice.load(); }
    void setIsKelvraDevice(bool v) { m_isKelvraDevice.store(v); }
    bool isAutoConnectedCmdSended() const { return m_isAutoConnectedCmdSended.load(); }
    void setIsAutoConnectedCmdSended(bool v) { m_isAutoConnectedCmdSended.store(v); }
    bool isRunConnect() const { return m_isRunConnect.load(); }
    void setIsRunConnect(bool v) { m_isRunConnect.store(v); }

    // The current set's, as USBForwards says.
    std::vector<USBConnection> openedConnections() const { return forwards()->openedConnections(); }
    bool setupConnection(USBConnection& connection) { return forwards()->setupConnection(connection); }
    QString ipAddressForConnection(const USBConnection& connection) const
    {
        return forwards()->ipAddressForConnection(connection);
    }
    std::int32_t portForConnection(const USBConnection& connection) const
    {
        return forwards()->portForConnection(connection);
    }
    void closeConnection(const USBConnection& connection) { forwards()->closeConnection(connection); }
    void closeAllConnections() { forwards()->closeAllConnections(); }

    // Devices are the same phone when their Suids are equal.
    bool isEqualTo(const USBDevice& other) const { return m_suid == other.m_suid; }

    // The object and its dictionary form, for logs.
    QString description() const;

    // Reads a hexadecimal location id up to the first non-digit; none gives 0.
    static std::uint32_t locationIdFromDevicePath(const QString& devicePath);

private:
    QString m_suid;
    QString m_modelName;
    QString m_serialNumber;
    QString m_devicePath;
    int m_deviceId = 0;
    std::uint32_t m_locationId = 0;
    std::atomic<bool> m_isKelvraDevice{false};
    std::atomic<bool> m_isAutoConnectedCmdSended{false};
    std::atomic<bool> m_isRunConnect{false};

    mutable std::mutex m_mutex; // guards the pointer, not the set
    std::shared_ptr<USBForwards> m_forwards = std::make_shared<USBForwards>(0);
};

// Reads a fixed text field of a library record: up to the first zero byte, at most width bytes.
QString textFromField(const char* field, std::size_t width);
