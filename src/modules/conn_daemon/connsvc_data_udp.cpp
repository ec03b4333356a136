// UDP datagram forwarding: a rule's connections, each one bound socket known on
// the link by its port; every datagram is one DATA request and every DATA
// request one datagram, in order, with the same flow control as TCP streams.
#include "modules/conn_daemon/connsvc_data.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_peer.h"
#include "modules/conn_daemon/connsvc_usb_forward.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace asio = boost::asio;
using boost::asio::ip::udp;

namespace {

constexpr unsigned long kArea = CONNSVC_AREA_DATA;

const _CONNSVC_SETTINGS& settings()
{
    return g_ConnsvcGlobal.Settings;
}

// Runs when the last shared pointer to a connection goes, which may be one held by a pending read
// or send handler or by a USB response callback, so the object outlives its place in the rule's
// list.
struct ConnSvc_Data_Udp_Connection_Deleter {
    void operator()(_CONNSVC_DATA_UDP_CONNECTION* connection) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "ConnSvc_Data_Udp_Connection_Deleter %p",
                   static_cast<void*>(connection));
        // Passing true also gives back the connection id and frees the object. Calls with false
        // elsewhere just close the socket and leave the freeing to this deleter.
        Connsvc_Data_Udp_ConnectionDelete(connection, true);
    }
};

ConnsvcDataBuffer allocBuffer(uint32_t size)
{
    // The nothrow form turns an allocation failure into an empty buffer, so callers test the
    // result instead of catching an exception.
    return ConnsvcDataBuffer(new (std::nothrow) uint8_t[size]);
}

// The age is compared with a strict less-than: a port checked at 10.0 s is answered from the list
// at 10.9 s, while at 11.0 s the kernel is asked again.
constexpr auto kOwnerRecheck = std::chrono::seconds(1);
// Cap on remembered sender ports per connection. When it is reached, the entry checked longest ago
// is dropped for the new one.
constexpr size_t kLocalPeersKept = 64;

// Phone data goes to the local port the request names as its source.
bool destinationOf(const uint8_t* request, udp::endpoint* destination)
{
    boost::system::error_code error;
    // The address is taken from the settings and not from the request, so the phone chooses a port
    // but not a host. Text that does not parse makes the whole lookup fail.
    const asio::ip::address address = asio::ip::make_address(settings().DataListenAddr, error);
    if (error)
        return false;
    // The field is 32 bits wide but a port has 16, so the upper half is dropped: 0x00011F90
    // becomes 0x1F90, port 8080. The field is read without a length check, so the request must
    // have passed Connsvc_Data_CheckDataRequest first.
    const uint32_t source = ConnProtReadU32(request, offsetof(_CONN_STACK_DATA_REQ, SrcPort));
    *destination = udp::endpoint(address, static_cast<uint16_t>(source & 0xFFFF));
    return true;
}

udp::endpoint ownEnd(_CONNSVC_DATA_UDP_CONNECTION& connection)
{
    std::lock_guard<std::mutex> lock(connection.UdpSocket.Lock);
    boost::system::error_code error;
    // A connection without a socket yields a default endpoint, with port 0. The result of
    // local_endpoint is used whatever error says, since the overload taking an error code does not
    // throw.
    if (!connection.UdpSocket.pUdpSocket)
        return {};
    return connection.UdpSocket.pUdpSocket->local_endpoint(error);
}

// Whether the local UDP socket at end belongs to the daemon's own user, as
// the kernel says; an answer is reused for a second. A sender (heard) is asked
// about; a port the phone names is asked about only once it was heard here.
bool ownLocalPeer(_CONNSVC_DATA_UDP_CONNECTION& connection, const udp::endpoint& end, bool heard)
{
    // Taken before the kernel is asked, so the age of a stored answer includes the time the
    // question took.
    const auto now = std::chrono::steady_clock::now();
    auto samePort = [&end](const ConnsvcUdpLocalPeer& peer) { return peer.Port == end.port(); };
    {
        // The lock covers just the lookup and is released before the ownership query, so other
        // threads can use the list while the query runs.
        std::lock_guard<std::mutex> lock(connection.LocalPeersLock);
        const auto known = std::find_if(connection.LocalPeers.begin(), connection.LocalPeers.end(), samePort);
        // A listed port is one that was found to be the user's own, because refusals are not
        // stored. A fresh entry therefore means yes.
        if (known != connection.LocalPeers.end() && now - known->Checked < kOwnerRecheck)
            return true;
        // A port the phone names without its having been heard is refused here without a query. A
        // known port whose entry has aged goes on to the query below.
        if (known == connection.LocalPeers.end() && !heard)
            return false;
    }
    const bool own =
        Connsvc_Service_IsOwnUsersUdpSocket(end, ownEnd(connection), heard ? "Local sender" : "Local receiver");
    std::lock_guard<std::mutex> lock(connection.LocalPeersLock);
    std::vector<ConnsvcUdpLocalPeer>& peers = connection.LocalPeers;
    // The list is searched again because another thread may have changed it while the lock was
    // open, so the first iterator cannot be reused.
    const auto known = std::find_if(peers.begin(), peers.end(), samePort);
    if (!own) {
        // The port may have passed to another user's socket since the last check. Removing the
        // entry means the phone cannot reach it again until an own sender is heard on it.
        if (known != peers.end())
            peers.erase(known);
        return false;
    }
    if (known != peers.end()) {
        known->Checked = now;
    } else {
        // With 64 entries stored, the one with the earliest check time goes before the new one is
        // added, so the list stays at 64.
        if (peers.size() >= kLocalPeersKept)
            peers.erase(std::min_element(peers.begin(), peers.end(),
                                         [](const ConnsvcUdpLocalPeer& a, const ConnsvcUdpLocalPeer& b) {
                                             return a.Checked < b.Checked;
                                         }));
        peers.push_back({end.port(), now});
    }
    return true;
}

// The ports a phone's datagram may go to: the suite's own channel ports, the
// rule's ports when the desktop opened it, and the local senders heard on this
// connection that are still the daemon's own user's.
bool ruleReaches(const _CONNSVC_DATA_UDP_CONFIG& config, uint16_t port)
{
    if (port == 0)
        return false;
    if (Connsvc_USB_PhoneForwardPortAllowed(port))
        return true;
    // On a rule the phone opened, the rule's own ports give no permission, as the phone chose
    // them. There a datagram needs an allowed forward port or, through destinationAllowed, a
    // sender heard on this connection.
    return !config.bPhoneOpened && (port == config.ConnParam.Port || port == config.ConnParam.ClientPort);
}

bool destinationAllowed(_CONNSVC_DATA_UDP_CONNECTION& connection, const udp::endpoint& destination)
{
    const uint16_t port = destination.port();
    // ruleReaches refuses port 0 too, but its refusal would lead on to ownLocalPeer, so zero has
    // to be stopped before both.
    if (port == 0)
        return false;
    // The rule is tested first because it needs no kernel query. The false argument says that the
    // port is one the phone named, not a sender just heard.
    return ruleReaches(*connection.DataConfig, port) || ownLocalPeer(connection, destination, false);
}

// The DATA response to a phone request that was sent, or failed.
void answerData(_CONNSVC_DATA_UDP_CONNECTION& connection, const uint8_t* request, uint32_t status,
                int32_t networkError)
{
    Connsvc_Data_Udp_AnswerData(connection.UsbDevice, request, status, networkError);
}

int64_t nowTicks()
{
    // Raw steady clock ticks, which do not jump when the wall clock is set. They mean something
    // only when compared with other ticks of this clock.
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

void markUsed(_CONNSVC_DATA_UDP_CONNECTION& connection)
{
    // Called when the connection is made, when a datagram of an own sender arrives and when one is
    // handed to the socket. Refused datagrams do not count, so they cannot keep an idle flow
    // alive.
    connection.LastUsed = nowTicks();
}

// True once the request's datagram is on its way; false when the request was
// answered at once (a port it may not reach) or freed unanswered.
bool startDatagram(const ConnsvcUdpConnectionPtr& connection, const ConnsvcDataBuffer& request, uint32_t length)
{
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    udp::endpoint destination;
    // The order matters: the check validates the length and finds the payload before destinationOf
    // reads a field from the request. A request failing here is dropped without an answer, as its
    // fields may not be usable.
    if (!Connsvc_Data_CheckDataRequest(request.get(), length, &dataOffset, &dataLength)
        || !destinationOf(request.get(), &destination)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DATA request dropped (port %u)", connection->Address.Port);
        return false;
    }
    if (!destinationAllowed(*connection, destination)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Phone datagram to port %u refused (port %u)",
                        unsigned(destination.port()), connection->Address.Port);
        // The refusal is answered so that the phone learns the fate of the request. EACCES is
        // carried as the network error.
        answerData(*connection, request.get(), CONN_MSG_STATUS_FAILURE, EACCES);
        return false;
    }
    return Connsvc_Data_Udp_SendAsync(connection, destination, request, length, dataOffset, dataLength);
}

// A flow that may give way to a new one: made by the phone on a rule it opened
// itself, with no datagram on its way either way. The desktop's own rules keep
// their flows for as long as the rules live.
bool mayGiveWay(const _CONNSVC_DATA_UDP_CONFIG& config, const _CONNSVC_DATA_UDP_CONNECTION& connection)
{
    // UsbSendingBytes covers datagrams sent to the phone and not yet acknowledged, bSending those
    // going to the local socket. A flow with either is kept, however old it is.
    return config.bPhoneOpened && !connection.bSending.load() && connection.UsbSendingBytes.load() <= 0;
}

} // namespace

long Connsvc_Data_Udp_ConnectionNew(const ConnsvcUsbDevicePtr& device, const ConnsvcUdpConfigPtr& config,
                                    const char* address, uint16_t port, ConnsvcUdpConnectionPtr* out)
{
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "UsbDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // The deleter is attached at once, so each early return below cleans up through it, including
    // the connection id and the socket as far as they exist.
    ConnsvcUdpConnectionPtr connection(new (std::nothrow) _CONNSVC_DATA_UDP_CONNECTION,
                                       ConnSvc_Data_Udp_Connection_Deleter());
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataUdpConnection allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    connection->ConnectionId = Connsvc_Data_NextConnectionId();
    // Zero means that no id could be had, so it must not be used as one.
    if (connection->ConnectionId == 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataUdpConnection has no id");
        return CONN_ERROR_NO_HANDLE;
    }
    connection->DataConfig = config;
    connection->UsbDevice = device;
    Connsvc_Data_SetAddress(&connection->Address, address, 0, 0);
    // Listen and bidirectional rules need the exact port, since local programs send to it. For the
    // other types the port given is the name of the flow and the socket may get a different local
    // port.
    const bool dynamic = config->Type != CONNECTION_TYPE_LISTEN && config->Type != CONNECTION_TYPE_BIDIRECTIONAL;
    const long status = Connsvc_Data_Udp_SocketNew(settings().DataListenAddr.c_str(), port, dynamic, true,
                                                   CONNSVC_DATA_UDP_SOCKET_BUFFER, CONNSVC_DATA_UDP_SOCKET_BUFFER,
                                                   &connection->UdpSocket);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_SocketNew fail. status : %ld", status);
        return status;
    }
    // The requested port is the key that ConnectionFind compares, also for a dynamic socket. The
    // port really bound goes into DynamicPort: a flow named 5000 may be bound to 49152 and is
    // still found under 5000.
    connection->Address.Port = port;
    markUsed(*connection);
    if (dynamic) {
        std::lock_guard<std::mutex> lock(connection->UdpSocket.Lock);
        boost::system::error_code error;
        connection->Address.DynamicPort = connection->UdpSocket.pUdpSocket->local_endpoint(error).port();
    }
    *out = std::move(connection);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_Data_Udp_ConnectionCreate(const ConnsvcUsbDevicePtr& device, const ConnsvcUdpConfigPtr& config,
                                       uint16_t port, ConnsvcUdpConnectionPtr* out)
{
    ConnsvcUdpConnectionPtr connection;
    const long status =
        Connsvc_Data_Udp_ConnectionNew(device, config, settings().DataListenAddr.c_str(), port, &connection);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Udp_ConnectionNew failed. status : %ld", status);
        return status;
    }
    // Added before reading starts, so a rule that is already closed gets no pending read. The
    // local pointer is then the last one and the connection is deleted on return.
    if (!Connsvc_Data_Udp_ConnectionAdd(connection)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Rule closed, no connection (port %u)", unsigned(port));
        return CONN_ERROR_FAILURE;
    }
    // Filled before reading starts, so the caller can hold a connection and still receive a
    // failure status from the read buffer allocation.
    if (out)
        *out = connection;
    const long reading = Connsvc_Data_Udp_StartReading(connection);
    if (reading == CONN_STATUS_SUCCESS)
        connection->State = CONNSVC_DATA_STATE_FORWARDING;
    return reading;
}

bool Connsvc_Data_Udp_ConnectionAdd(const ConnsvcUdpConnectionPtr& connection)
{
    std::lock_guard<std::mutex> lock(connection->DataConfig->ConnUdpListLock);
    // Tested under the same lock as the insertion, so the flag and the list are seen together and
    // nobody holding this lock can come between the two steps.
    if (connection->DataConfig->bRemoved)
        return false;
    connection->DataConfig->ConnUdpList.push_back(connection);
    return true;
}

ConnsvcUdpConnectionPtr Connsvc_Data_Udp_ConnectionFind(const ConnsvcUdpConfigPtr& config, uint16_t port)
{
    if (!config)
        return {};
    if (port == 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Port is zero");
        return {};
    }
    std::lock_guard<std::mutex> lock(config->ConnUdpListLock);
    for (const ConnsvcUdpConnectionPtr& connection : config->ConnUdpList) {
        if (connection->Address.Port == port)
            return connection;
    }
    return {};
}

ConnsvcUdpConnectionPtr Connsvc_Data_Udp_ConnectionFind(const ConnsvcUsbDevicePtr& device, uint16_t port)
{
    if (!device)
        return {};
    if (port == 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Port is zero");
        return {};
    }
    // Lock order is the device's rule list first and a rule's connection list second, the same as
    // in Connsvc_Data_Udp_ConnectFlowRoom. Taking them the other way round could deadlock.
    std::lock_guard<std::mutex> lock(device->UdpConfigListLock);
    for (const ConnsvcUdpConfigPtr& config : device->UdpConfigList) {
        std::lock_guard<std::mutex> ruleLock(config->ConnUdpListLock);
        for (const ConnsvcUdpConnectionPtr& connection : config->ConnUdpList) {
            // Just the connection on the rule's own port matches. With a rule for port 5000, a
            // connection on 5000 is found, while one on 6001 under the same rule is passed over
            // and needs the lookup by rule.
            if (connection->Address.Port == port && port == config->ConnParam.Port)
                return connection;
        }
    }
    return {};
}

// Takes no lock itself: the caller must hold the rule's ConnUdpListLock. A connection no longer
// listed is ignored. The socket stays open, since closing is the task of
// Connsvc_Data_Udp_ConnectionDelete.
void Connsvc_Data_Udp_ConnectionRemove(const ConnsvcUdpConnectionPtr& connection)
{
    auto& list = connection->DataConfig->ConnUdpList;
    auto it = std::find(list.begin(), list.end(), connection);
    if (it != list.end()) {
        list.erase(it);
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Find and remove DataUdpconnection in the DataUdpConnList");
    }
}

void Connsvc_Data_Udp_ConnectionDelete(_CONNSVC_DATA_UDP_CONNECTION* connection, bool free)
{
    if (!connection)
        return;
    // A connection closed earlier with free set to false comes here again when its last pointer
    // goes, so the close must cope with a second call.
    Connsvc_Data_Udp_SocketClose(&connection->UdpSocket);
    if (free) {
        // The id is given back before the delete, because it is read from the object.
        Connsvc_Data_ReleaseConnectionId(connection->ConnectionId);
        delete connection;
    }
}

// Judges a request before a connection exists. No sender has been heard yet, so the rule alone
// decides, without the ownership lookup that later datagrams can fall back on.
bool Connsvc_Data_Udp_FirstDatagramAllowed(const _CONNSVC_DATA_UDP_CONFIG& config, const uint8_t* request,
                                           uint32_t length)
{
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    udp::endpoint destination;
    return Connsvc_Data_CheckDataRequest(request, length, &dataOffset, &dataLength)
        && destinationOf(request, &destination) && ruleReaches(config, destination.port());
}

// Makes room for one more flow among the device's connect rules: idle flows are closed, then at
// most one more if the limit is still reached. The result says whether a new flow fits.
bool Connsvc_Data_Udp_ConnectFlowRoom(const ConnsvcUsbDevicePtr& device)
{
    const int64_t now = nowTicks();
    // LastUsed holds raw clock ticks, so the limit in milliseconds is converted to the same unit.
    // On a clock with nanosecond ticks, 30000 ms becomes 30,000,000,000.
    const int64_t idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::milliseconds(settings().UdpConnectFlowIdleMS))
                             .count();
    const size_t limit = settings().UdpConnectFlowMaxCount;
    // Keeps the removed flows alive past the locks, so their sockets are closed after both list
    // locks are released.
    std::vector<ConnsvcUdpConnectionPtr> gone;
    ConnsvcUdpConnectionPtr oldest;
    size_t live = 0;
    {
        std::lock_guard<std::mutex> lock(device->UdpConfigListLock);
        for (const ConnsvcUdpConfigPtr& config : device->UdpConfigList) {
            if (config->Type != CONNECTION_TYPE_CONNECT)
                continue;
            std::lock_guard<std::mutex> ruleLock(config->ConnUdpListLock);
            auto& list = config->ConnUdpList;
            for (auto it = list.begin(); it != list.end();) {
                const ConnsvcUdpConnectionPtr& connection = *it;
                const bool free = mayGiveWay(*config, *connection);
                if (free && now - connection->LastUsed.load() >= idle) {
                    // The reference points into the list, so the pointer must be copied before the
                    // erase destroys the element.
                    gone.push_back(connection);
                    it = list.erase(it);
                    continue;
                }
                // Busy flows and those of the desktop's rules count towards the limit too,
                // although they cannot be chosen to give way.
                ++live;
                if (free && (!oldest || connection->LastUsed.load() < oldest->LastUsed.load()))
                    oldest = connection;
                ++it;
            }
        }
        // With a limit of 3 and three live flows, one of them free, that one goes, live becomes 2
        // and the result is true. If all three are busy, oldest is empty, live stays 3 and the new
        // flow is refused.
        if (live >= limit && oldest) {
            // The scan took this lock per rule and released it at the end of each pass, so it has
            // to be taken again for the removal.
            std::lock_guard<std::mutex> ruleLock(oldest->DataConfig->ConnUdpListLock);
            Connsvc_Data_Udp_ConnectionRemove(oldest);
            gone.push_back(oldest);
            --live;
        }
    }
    for (const ConnsvcUdpConnectionPtr& connection : gone) {
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Udp flow of port %u closed, unused for %lld ms (conn_id %d)",
                   connection->Address.Port,
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::duration(now - connection->LastUsed.load()))
                                              .count()),
                   int(connection->ConnectionId));
        // False because shared pointers still own the object. Deleting it here would lead to a
        // second delete when the last of them goes.
        Connsvc_Data_Udp_ConnectionDelete(connection.get(), false);
    }
    return live < limit;
}

void Connsvc_Data_Udp_AnswerData(const ConnsvcUsbDevicePtr& device, const uint8_t* request, uint32_t status,
                                 int32_t networkError)
{
    _CONN_STACK_DATA_RESP response;
    // The response repeats the request's id and message length, so the other side can match it to
    // what it sent. The request buffer must still be intact at this point.
    ConnProtBuildDataResp(ConnProtReadU32(request, CONN_OFFSET_REQUEST_ID), status, networkError,
                          ConnProtReadU32(request, CONN_OFFSET_MESSAGE_LENGTH), &response);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&response), sizeof response);
}

long Connsvc_Data_Udp_StartReading(const ConnsvcUdpConnectionPtr& connection)
{
    const uint32_t size = Connsvc_USB_DeviceConfiguration(*connection->UsbDevice).SocketBufferSize;
    // The buffer must be larger than the head, or no room would be left for a payload. A size that
    // is too small takes the same path as a failed allocation.
    ConnsvcDataBuffer buffer = size > CONNSVC_DATA_HEAD ? allocBuffer(size) : nullptr;
    if (!buffer) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "socket buffer allocation failed.");
        return CONN_ERROR_NO_MEMORY;
    }
    // Datagrams are read in behind space left for the message head, so the DATA request can be
    // built in front of the payload without moving it.
    Connsvc_Data_Udp_ReadSomeAsync(connection, Connsvc_Data_Udp_OnRead, buffer, size, CONNSVC_DATA_HEAD,
                                   size - CONNSVC_DATA_HEAD);
    return CONN_STATUS_SUCCESS;
}

void Connsvc_Data_Udp_ReadSomeAsync(const ConnsvcUdpConnectionPtr& connection, ConnsvcUdpReadCompletion completion,
                                    const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                                    uint32_t readLength)
{
    // Asio writes the sender's address when the read completes, long after this function has
    // returned, so the endpoint lives on the heap and the handler shares it.
    auto sender = std::make_shared<udp::endpoint>(udp::v4(), 0);
    std::lock_guard<std::mutex> lock(connection->UdpSocket.Lock);
    connection->UdpSocket.pUdpSocket->async_receive_from(
        asio::buffer(buffer.get() + offset, readLength), *sender,
        [connection, completion, sender, buffer, bufferLength, offset,
         readLength](const boost::system::error_code& error, std::size_t bytes) {
            completion(connection, sender, buffer, bufferLength, offset, readLength, bytes, error);
        });
}

void Connsvc_Data_Udp_OnRead(const ConnsvcUdpConnectionPtr& connection, const std::shared_ptr<udp::endpoint>& sender,
                             const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                             uint32_t readLength, std::size_t bytes, const boost::system::error_code& error)
{
    const _CONNSVC_DATA_UDP_CONFIG& config = *connection->DataConfig;
    const _CONN_CONNECTION_PARAM& p = config.ConnParam;
    bool forward = true;
    if (error == asio::error::eof) {
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "udp socket closed(local closed) code(%d, %s): port %u cport %u dport %u",
                   error.value(), error.message().c_str(), p.Port, p.ClientPort, connection->Address.Port);
        // Returning without a new read ends the read chain and drops the handler's hold on the
        // connection. The error branch below, which also receives cancelled reads, ends it the
        // same way.
        return;
    }
    if (error == boost::system::errc::connection_refused) {
        // An earlier datagram found no listener; this socket goes on receiving.
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING,
                   "udp socket connection refused(%d) errcond(%d, %s): port %u cport %u dport %u", error.value(),
                   error.default_error_condition().value(), error.message().c_str(), p.Port, p.ClientPort,
                   connection->Address.Port);
        // There is no datagram to forward, but the code goes on to the end of the function, where
        // the next read is started.
        forward = false;
    } else if (error) {
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "udp socket code(%d, %s): port %u cport %u dport %u", error.value(),
                   error.message().c_str(), p.Port, p.ClientPort, connection->Address.Port);
        return;
    }
    _CONNSVC_USB_DEVICE& device = *connection->UsbDevice;
    // The sender is checked before anything reaches the phone. A positive result also records its
    // port, and that is what lets the phone's replies to this port pass destinationAllowed. A
    // dropped datagram does not stop reading.
    if (forward && bytes > 0 && !ownLocalPeer(*connection, *sender, true)) {
        // A forwarded port serves the daemon's own user alone, as TCP's accept does.
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "udp datagram from port %u dropped: port %u",
                        unsigned(sender->port()), connection->Address.Port);
    } else if (forward && bytes > 0) {
        markUsed(*connection);
        auto* request = reinterpret_cast<_CONN_STACK_DATA_REQ*>(buffer.get());
        const uint32_t requestId =
            ConnProtBuildDataReq(p.Protocol, config.CfgId, p.IpFamily, connection->Address.Port, sender->port(),
                                 p.Port, config.ResponsePort.load(), nullptr, uint32_t(bytes), request);
        const uint32_t messageLength = request->Head.StackHeader.Header.MessageLength;
        std::shared_ptr<_REQUEST_ITEM> item = Connsvc_USB_RequestItemAlloc(device, requestId);
        // Without a request item no response could be matched, so the datagram is not sent and its
        // bytes are not counted. Reading goes on.
        if (item) {
            ConnRequestItemSetCallback(
                item, [connection, sender, messageLength](const uint8_t* response, uint32_t length) {
                    return Connsvc_USB_DataUdpRespPost(connection, sender, messageLength, response, length);
                });
            // Counted, and the callback set, before the message is queued, since the response may
            // arrive on another thread at once and subtract the same length.
            connection->UsbSendingBytes += int32_t(messageLength);
            device.BusyIO = true;
            Connsvc_USB_WriteQueuePushWait(device, buffer.get(), messageLength);
        }
    } else if (forward) {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "udp onread abnormal Bytes transferred : %zu", bytes);
    }
    const _CONN_CONFIGURATION link = Connsvc_USB_DeviceConfiguration(device);
    // When too much is unacknowledged, no new read is started and this buffer is let go.
    // Connsvc_USB_DataUdpRespPost picks reading up again with a new buffer, so one read chain runs
    // at a time.
    if (!Connsvc_Data_ReadGoesOn(connection->UsbSendingBytes, connection->bReadPause, link.UsbUdpSendingBytesHigh,
                                 link.UsbUdpSendingBytesLow, bufferLength))
        return;
    Connsvc_Data_Udp_ReadSomeAsync(connection, Connsvc_Data_Udp_OnRead, buffer, bufferLength, offset, readLength);
}

// Entry for a phone request on an existing connection. One datagram is under way at a time and the
// others wait in SendPacketList, which keeps them in order. Success means accepted, not sent: the
// outcome goes to the phone in a DATA response.
long Connsvc_Data_Udp_SendStartPacket(const ConnsvcUdpConnectionPtr& connection, ConnsvcDataBuffer request,
                                      uint32_t length)
{
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    if (!Connsvc_Data_CheckDataRequest(request.get(), length, &dataOffset, &dataLength))
        return CONN_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(connection->SendPacketListLock);
    // Tested and set under SendPacketListLock, so two threads cannot both find the connection idle
    // and start a datagram each.
    if (connection->bSending.load()) {
        connection->SendPacketList.push_back({std::move(request), length});
        return CONN_STATUS_SUCCESS;
    }
    connection->bSending = true;
    // Nothing can have been queued meanwhile, as the lock is still held, so clearing the flag
    // leaves no packet waiting without a completion to send it.
    if (!startDatagram(connection, request, length))
        connection->bSending = false;
    return CONN_STATUS_SUCCESS;
}

bool Connsvc_Data_Udp_SendAsync(const ConnsvcUdpConnectionPtr& connection, const udp::endpoint& destination,
                                const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                                uint32_t sendBytes)
{
    std::lock_guard<std::mutex> lock(connection->UdpSocket.Lock);
    udp::socket& socket = *connection->UdpSocket.pUdpSocket;
    if (!socket.is_open()) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Socket is not opened. udpsocket(%p), port(%u)",
                        static_cast<void*>(&socket), connection->Address.Port);
        return false;
    }
    // This counts payload bytes and not datagrams: two pending sends of 100 and 50 bytes make 150.
    // OnSend subtracts the same sendBytes whatever was really transferred.
    connection->UdpSendingCount += int32_t(sendBytes);
    markUsed(*connection);
    // The handler holds the request buffer, both for the payload while it is being sent and for
    // the header fields that OnSend reads for its answer. It does not run inside this call, so the
    // locks held here are free for it later.
    socket.async_send_to(asio::buffer(buffer.get() + offset, sendBytes), destination,
                         [connection, buffer, bufferLength, offset, sendBytes](const boost::system::error_code& error,
                                                                               std::size_t bytes) {
                             ConnSvc_Data_Udp_OnSend(connection, buffer, bufferLength, offset, sendBytes, bytes,
                                                     error);
                         });
    return true;
}

void ConnSvc_Data_Udp_OnSend(const ConnsvcUdpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                             uint32_t bufferLength, uint32_t offset, uint32_t sendBytes, std::size_t bytes,
                             const boost::system::error_code& error)
{
    _CONNSVC_SERVICE& service = g_ConnsvcGlobal.Service;
    ++service.UdpOnSendCount;
    connection->UdpSendingCount -= int32_t(sendBytes);
    const _CONN_CONNECTION_PARAM& p = connection->DataConfig->ConnParam;
    uint32_t status = CONN_MSG_STATUS_SUCCESS;
    int32_t networkError = 0;
    if (error == asio::error::eof) {
        // An end of file is reported by its own status with network error 0. Other errors are
        // reported as a failure together with their code.
        status = CONN_MSG_STATUS_PEER_CLOSED;
        ++service.UdpOnSendFailCount;
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "socket closed(local closed) code(%d, %s): port %u cport %u dport %u",
                   error.value(), error.message().c_str(), p.Port, p.ClientPort, connection->Address.Port);
    } else if (error) {
        status = CONN_MSG_STATUS_FAILURE;
        networkError = error.value();
        ++service.UdpOnSendFailCount;
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "code(%d, %s): port %u cport %u dport %u", error.value(),
                   error.message().c_str(), p.Port, p.ClientPort, connection->Address.Port);
    }
    if (ConnProtReadU32(buffer.get(), CONN_OFFSET_MESSAGE_ID) == CONN_MSG_DATA) {
        // A failed send is answered as well, and the next packet is started either way, so one
        // unreachable port does not hold up the queue.
        answerData(*connection, buffer.get(), status, networkError);
        Connsvc_Data_Udp_SendNextPacket(connection);
    } else {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "message_id=%u, length=%u",
                   ConnProtReadU32(buffer.get(), CONN_OFFSET_MESSAGE_ID), bufferLength);
    }
}

// Called on completion of a send, with bSending still set. Packets that are refused or dropped are
// skipped until one is under way: if the first of three is refused and the second starts, the
// third waits for the next completion.
long Connsvc_Data_Udp_SendNextPacket(const ConnsvcUdpConnectionPtr& connection)
{
    std::lock_guard<std::mutex> lock(connection->SendPacketListLock);
    while (!connection->SendPacketList.empty()) {
        ConnsvcDataPacket next = std::move(connection->SendPacketList.front());
        connection->SendPacketList.pop_front();
        if (startDatagram(connection, next.Buffer, next.Length))
            return CONN_STATUS_SUCCESS;
    }
    // Cleared under the same lock that guards the queue, so a request arriving now either was in
    // the list above or finds the flag down and starts itself.
    connection->bSending = false;
    return CONN_STATUS_SUCCESS;
}

// Runs when the phone answers a DATA request built in OnRead. It settles the bytes counted there
// and may start reading again if that was paused.
long Connsvc_USB_DataUdpRespPost(const ConnsvcUdpConnectionPtr& connection, const std::shared_ptr<udp::endpoint>&,
                                 uint32_t requestLength, const uint8_t* response, uint32_t length)
{
    if (!connection || !response || length < sizeof(__CONN_STACK_COMMON_RESPONSE))
        return CONN_ERROR_INVALID_PARAMETER;
    const _CONN_CONFIGURATION link = Connsvc_USB_DeviceConfiguration(*connection->UsbDevice);
    ConnsvcDataBuffer buffer;
    const long status = Connsvc_Data_DataAcknowledged(connection->UsbSendingBytes, connection->bReadPause,
                                                      link.UsbUdpSendingBytesLow, link.UsbUdpSendingBytesHigh,
                                                      link.SocketBufferSize, requestLength, response, length, &buffer);
    // An empty buffer means there is no read to start, so the status from the accounting is
    // returned as it is. A filled one belongs to a new read chain, laid out like that of
    // Connsvc_Data_Udp_StartReading.
    if (!buffer)
        return status;
    Connsvc_Data_Udp_ReadSomeAsync(connection, Connsvc_Data_Udp_OnRead, buffer, link.SocketBufferSize,
                                   CONNSVC_DATA_HEAD, link.SocketBufferSize - CONNSVC_DATA_HEAD);
    return CONN_STATUS_SUCCESS;
}
