// TCP stream forwarding: streams of a rule, accepting and connecting out, the
// CONNECT and DISCONNECT exchanges the daemon starts, and both data directions
// with flow control by unacknowledged bytes. Socket completions run on the local
// service's completion thread; the phone's requests and answers arrive on its
// read thread.
#include "modules/conn_daemon/connsvc_data.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_peer.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <unistd.h>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

constexpr unsigned long kArea = CONNSVC_AREA_DATA;

const _CONNSVC_SETTINGS& settings()
{
    return g_ConnsvcGlobal.Settings;
}

// Runs when the last shared reference to a stream goes, on whichever thread drops it. It is the
// one caller in this file that passes free as true; the others only close the socket and leave the
// object to its remaining references.
struct ConnSvc_Data_Tcp_Connection_Deleter {
    void operator()(_CONNSVC_DATA_TCP_CONNECTION* connection) const
    {
        CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "ConnSvc_Data_Tcp_Connection_Deleter %p",
                   static_cast<void*>(connection));
        Connsvc_Data_Tcp_ConnectionDelete(connection, true);
    }
};

// Gives a null pointer when memory runs out, so callers test the result before using it. The
// shared ownership lets a pending read or write keep its buffer alive after the function that
// started it has returned.
ConnsvcDataBuffer allocBuffer(uint32_t size)
{
    return ConnsvcDataBuffer(new (std::nothrow) uint8_t[size]);
}

// The count includes the stream that waits for its client, because Connsvc_Data_Tcp_Accept adds it
// to the list before the accept starts. It is a snapshot: the list may change as soon as the lock
// is released.
size_t streamCount(_CONNSVC_DATA_TCP_CONFIG& config)
{
    std::lock_guard<std::mutex> lock(config.ConnTcpListLock);
    return config.ConnTcpList.size();
}

// For callers that do not hold ConnTcpListLock yet. The mutex is not recursive, so calling this
// with the lock held would hang the thread.
void removeFromRule(const ConnsvcTcpConnectionPtr& connection)
{
    std::lock_guard<std::mutex> lock(connection->DataConfig->ConnTcpListLock);
    Connsvc_Data_Tcp_ConnectionRemove(connection);
}

// Src.Port carries the ConnectionId and not a port the system assigned, so a traced sport is the
// number by which the phone names the stream.
int sourcePort(const _CONNSVC_DATA_TCP_CONNECTION& c)
{
    return int(c.Src.Port);
}

// A forwarded port reaches the phone: only this daemon's own user may use it,
// as for the library's own connections.
bool acceptedFromOwnUser(_CONNSVC_DATA_TCP_CONNECTION& c)
{
    tcp::endpoint peer;
    tcp::endpoint local;
    {
        // The lock covers only the copying of the two endpoints; the owner check below works on
        // the copies, so a slow lookup holds up no other call on this socket.
        std::lock_guard<std::mutex> lock(c.TcpSocket.Lock);
        boost::system::error_code error;
        if (!c.TcpSocket.pTcpSocket)
            return false;
        peer = c.TcpSocket.pTcpSocket->remote_endpoint(error);
        if (!error)
            local = c.TcpSocket.pTcpSocket->local_endpoint(error);
        // A client that has already gone makes remote_endpoint fail. Its user can then not be
        // established, and it is refused like a stranger.
        if (error) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Forwarded client endpoints unknown. code : %d", error.value());
            return false;
        }
    }
    return Connsvc_Service_IsOwnUsersClient(peer, local, "Forwarded client");
}

// Accepts again, or pauses the rule at its limit; a stream that left meanwhile
// makes the pause end here or in Connsvc_Data_Tcp_AcceptResume, never in neither.
void acceptOrPause(const ConnsvcTcpConfigPtr& config)
{
    const size_t limit = settings().TcpAcceptMaxCount;
    // The accepted stream is already counted and the waiting one is added by the accept. With a
    // limit of 3, the first client finds 1 and the second finds 2, and each starts another accept;
    // the third finds 3 and the rule pauses with three streams and none waiting.
    if (streamCount(*config) < limit) {
        const long status = Connsvc_Data_Tcp_Accept(config);
        if (status < 0)
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_Accept fail. status : %ld", status);
        return;
    }
    // The flag must be up before the streams are counted again in the call below. A stream leaving
    // between the first count and this store still saw the flag down and resumed nothing, so
    // without the second count the rule could stay paused with room to spare.
    config->bAcceptStop = true;
    CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "Accept paused at %zu streams (port %u)", limit, config->ConnParam.Port);
    Connsvc_Data_Tcp_AcceptResume(config);
}

// The write of one DATA payload: whole, in pieces, each started under the socket lock.
void writeRest(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer, uint32_t bufferLength,
               uint32_t offset, uint32_t sendBytes, uint32_t written)
{
    // Asio does not run a completion handler inside the call that starts the operation, so the
    // handler below can call writeRest again and take this lock afresh.
    std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
    tcp::socket& socket = *connection->TcpSocket.pTcpSocket;
    if (!socket.is_open()) {
        // Posted instead of called: ConnSvc_Data_Tcp_OnSend goes on to
        // Connsvc_Data_Tcp_SendNextPacket, which takes SendPacketListLock and then the socket
        // lock. This thread holds the socket lock, and on the first piece its caller holds the
        // list lock too, so a direct call would deadlock.
        asio::post(g_ConnsvcGlobal.Service.ServiceIoService,
                   [connection, buffer, bufferLength, offset, sendBytes, written] {
                       ConnSvc_Data_Tcp_OnSend(connection, buffer, bufferLength, offset, sendBytes, written,
                                               asio::error::bad_descriptor);
                   });
        return;
    }
    // A single write may take less than it is offered. Of 10000 payload bytes the first may take
    // 4096; the next then starts at offset + 4096 with 5904 left, and ConnSvc_Data_Tcp_OnSend runs
    // once, when the total reaches 10000 or an error ends the write.
    socket.async_write_some(
        asio::buffer(buffer.get() + offset + written, sendBytes - written),
        [connection, buffer, bufferLength, offset, sendBytes, written](const boost::system::error_code& error,
                                                                        std::size_t bytes) {
            const uint32_t total = written + uint32_t(bytes);
            if (!error && total < sendBytes) {
                writeRest(connection, buffer, bufferLength, offset, sendBytes, total);
                return;
            }
            ConnSvc_Data_Tcp_OnSend(connection, buffer, bufferLength, offset, sendBytes, total, error);
        });
}

// The stream leaves its rule for good: the local client is reset, not closed gracefully.
long dropRefused(const ConnsvcTcpConnectionPtr& connection, long result)
{
    const _CONNSVC_DATA_TCP_CONNECTION& c = *connection;
    {
        // Connsvc_Data_Tcp_ConnectionRemove expects this lock to be held. The block ends before
        // Connsvc_Data_Tcp_AcceptResume, which takes the same lock to count the streams.
        std::lock_guard<std::mutex> lock(connection->DataConfig->ConnTcpListLock);
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "failed data config: port %u cport %u sport %u dport %u",
                   c.DataConfig->ConnParam.Port, c.DataConfig->ConnParam.ClientPort, c.Src.Port, c.Dest.Port);
        Connsvc_Data_Tcp_ConnectionRemove(connection);
    }
    Connsvc_Data_Tcp_AcceptResume(connection->DataConfig);
    {
        // Linger on with zero seconds turns the coming close into a reset that discards unsent
        // data. It has to be set while the socket is still open, hence before
        // Connsvc_Data_Tcp_ConnectionDelete closes it.
        std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
        if (connection->TcpSocket.pTcpSocket->is_open())
            Connsvc_Data_Tcp_SocketSetLingerOption(connection.get(), true, 0);
    }
    // Passing false closes the socket but keeps the object, which the caller's reference still
    // holds. The deleter frees it once the last reference is gone.
    Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
    return result;
}

// A phone writing on without waiting for its answers, to a client that does
// not read: rather than held without end, the stream is closed both ways, the
// client reset as for a refused stream and the phone sent a DISCONNECT.
void closeOverrun(const ConnsvcTcpConnectionPtr& connection)
{
    // The exchange lets only the first caller through. The CLOSING state also makes
    // Connsvc_Data_Tcp_OnRead return before its error branch, so the aborted read does not send a
    // second DISCONNECT, and it stops Connsvc_Data_Tcp_ReadSomeAsync from starting another read.
    if (connection->State.exchange(CONNSVC_DATA_STATE_CLOSING) == CONNSVC_DATA_STATE_CLOSING)
        return;
    CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING,
                    "Stream closed: the phone sent over %u bytes its client did not take (port %u sport %u dport %u)",
                    CONNSVC_DATA_TCP_SEND_QUEUE_MAX, connection->DataConfig->ConnParam.Port, connection->Src.Port,
                    connection->Dest.Port);
    // This also takes the stream out of its rule, so it must run without ConnTcpListLock or
    // SendPacketListLock held by this function. A failure is only traced: the local socket is
    // closed either way.
    const long status = Connsvc_Data_DisconnectRequestSend(connection);
    if (status != CONN_STATUS_SUCCESS)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_DisconnectRequestSend fail. status : %ld", status);
    {
        std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
        if (connection->TcpSocket.pTcpSocket->is_open())
            Connsvc_Data_Tcp_SocketSetLingerOption(connection.get(), true, 0);
    }
    // The write in flight ends with the socket, and its completion finds the queue empty.
    connection->bDeleteFlag = true;
    // When the write in flight completes, ConnSvc_Data_Tcp_OnSend sees bDeleteFlag and may call
    // this again. The repeat does no harm, since closing a closed socket changes nothing and the
    // phone stream count goes down only once.
    Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
}

// Queues a request for the phone whose answer goes, with the connection, to onAnswer.
long sendAwaitingAnswer(const ConnsvcTcpConnectionPtr& connection, uint32_t requestId, const void* request,
                        uint32_t length,
                        long (*onAnswer)(const ConnsvcTcpConnectionPtr&, const uint8_t*, uint32_t))
{
    _CONNSVC_USB_DEVICE& device = *connection->UsbDevice;
    std::shared_ptr<_REQUEST_ITEM> item = Connsvc_USB_RequestItemAlloc(device, requestId);
    if (!item)
        return CONN_ERROR_NO_MEMORY;
    // The callback is in place before the request is queued, because the answer can arrive on the
    // read thread as soon as the request is out. It holds a reference to the stream, so a stream
    // already removed from its rule is still there when its answer comes.
    ConnRequestItemSetCallback(item, [connection, onAnswer](const uint8_t* response, uint32_t answerLength) {
        return onAnswer(connection, response, answerLength);
    });
    Connsvc_USB_WriteQueuePushWait(device, static_cast<const uint8_t*>(request), length);
    return CONN_STATUS_SUCCESS;
}

// What every answer to a stream's request must have before it is read.
long checkAnswer(const ConnsvcTcpConnectionPtr& connection, const uint8_t* response, uint32_t length)
{
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pDataConnection is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // This covers only the common head. An answer with further fields needs its own length check
    // before they are used, as Connsvc_Data_ConnectResponsePost does.
    if (!response || length < sizeof(__CONN_STACK_COMMON_RESPONSE)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Context is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return CONN_STATUS_SUCCESS;
}

} // namespace

// Builds a stream that belongs to no list yet; the caller joins it to its rule with
// Connsvc_Data_Tcp_ConnectionAdd. On failure out is left untouched, and whatever was already built
// goes with the local pointer through the deleter.
long Connsvc_Data_Tcp_ConnectionNew(const ConnsvcUsbDevicePtr& device, const ConnsvcTcpConfigPtr& config,
                                    ConnsvcTcpConnectionPtr* out)
{
    if (!device) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "UsbDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // A shared_ptr given its own deleter calls it even for a null pointer, so after a failed
    // allocation the deleter still runs. The null check in Connsvc_Data_Tcp_ConnectionDelete is
    // there for that case too.
    ConnsvcTcpConnectionPtr connection(new (std::nothrow) _CONNSVC_DATA_TCP_CONNECTION,
                                       ConnSvc_Data_Tcp_Connection_Deleter());
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataTcpConnection allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    connection->ConnectionId = Connsvc_Data_NextConnectionId();
    // Zero stands for no id, and Connsvc_Data_Tcp_ConnectionFind refuses it as well, so a stream
    // numbered zero could not be found again.
    if (connection->ConnectionId == 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataTcpConnection has no id");
        return CONN_ERROR_NO_HANDLE;
    }
    // The stream holds its rule, and the rule's list holds the stream. This circle is broken only
    // by taking the stream out of the list; one that is left there keeps both objects and the id
    // in use.
    connection->DataConfig = config;
    connection->UsbDevice = device;
    // The stream's id takes the place of a source port. With id 1005, Src.Port is 1005, and both
    // the CONNECT and each DATA request of this stream carry 1005 as the source port.
    Connsvc_Data_SetAddress(&connection->Src, settings().DataListenAddr.c_str(), connection->ConnectionId, 0);
    const long status = Connsvc_Data_Tcp_SocketNew(settings().DataListenAddr.c_str(),
                                                   static_cast<uint16_t>(config->ConnParam.Port),
                                                   &connection->TcpSocket);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_SocketNew fail. status : %ld", status);
        return status;
    }
    *out = std::move(connection);
    return CONN_STATUS_SUCCESS;
}

bool Connsvc_Data_Tcp_ConnectionAdd(const ConnsvcTcpConnectionPtr& connection)
{
    std::lock_guard<std::mutex> lock(connection->DataConfig->ConnTcpListLock);
    // Checked under the same lock as the insertion. Otherwise a stream could join just after the
    // rule's list was cleared, and nothing would take it out again.
    if (connection->DataConfig->bRemoved)
        return false;
    connection->DataConfig->ConnTcpList.push_back(connection);
    return true;
}

ConnsvcTcpConnectionPtr Connsvc_Data_Tcp_ConnectionFind(const ConnsvcTcpConfigPtr& config, uint16_t connectionId)
{
    if (!config)
        return {};
    if (connectionId == 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnectionId is zero");
        return {};
    }
    std::lock_guard<std::mutex> lock(config->ConnTcpListLock);
    // Returns a reference of its own, so the stream stays valid for the caller even when another
    // thread removes it from the rule right after the lock is released.
    for (const ConnsvcTcpConnectionPtr& connection : config->ConnTcpList) {
        if (connection->ConnectionId == connectionId)
            return connection;
    }
    return {};
}

void Connsvc_Data_Tcp_ConnectionRemove(const ConnsvcTcpConnectionPtr& connection)
{
    auto& list = connection->DataConfig->ConnTcpList;
    auto it = std::find(list.begin(), list.end(), connection);
    // A stream that is no longer listed is not an error, because more than one way of ending a
    // stream can lead here.
    if (it != list.end()) {
        list.erase(it);
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Find and remove DataTcpconnection in the DataTcpConnList");
    }
}

void Connsvc_Data_Tcp_ConnectionDelete(_CONNSVC_DATA_TCP_CONNECTION* connection, bool free)
{
    // Does one of two jobs. With free false it closes the socket and may be repeated; with free
    // true it also destroys the object, which only the shared pointer's deleter may ask for, since
    // any other caller would cause a double delete.
    if (!connection)
        return;
    Connsvc_Data_Tcp_SocketClose(&connection->TcpSocket);
    // The exchange makes sure the device's count drops once per counted stream, although this
    // function usually runs twice: once to close and once more from the deleter.
    if (connection->bPhoneStream.exchange(false) && connection->UsbDevice)
        --connection->UsbDevice->PhoneStreamCount;
    if (free) {
        // The id is returned only now, not when the socket closes. Until then a late answer may
        // still hold the stream, and its id must not pass to a new one.
        Connsvc_Data_ReleaseConnectionId(connection->ConnectionId);
        delete connection;
    }
}

// Prepares the stream before any client has come and adds it to the rule, so the pending accept
// already counts towards the limit. Each completed accept leads to the next one through
// acceptOrPause.
long Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr& config)
{
    if (!config) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConfig is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnsvcTcpConnectionPtr connection;
    const long status = Connsvc_Data_Tcp_ConnectionNew(config->UsbDevice, config, &connection);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_ConnectionNew fail. status : %ld", status);
        return status;
    }
    if (!Connsvc_Data_Tcp_ConnectionAdd(connection))
        return CONN_STATUS_SUCCESS; // the rule is going
    // The open check and the start of the accept share one hold of the lock, so the acceptor
    // cannot be closed by another holder of the lock between the two.
    std::lock_guard<std::mutex> lock(config->Acceptor.Lock);
    if (!config->Acceptor.pTcpAcceptor || !config->Acceptor.pTcpAcceptor->is_open()) {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "Acceptor closed, no accept (port %u)", config->ConnParam.Port);
        return CONN_STATUS_SUCCESS;
    }
    // The accepted socket is taken over by the stream in the completion, under its
    // own lock, so that nothing touches the stream's socket while the accept runs.
    config->Acceptor.pTcpAcceptor->async_accept(
        [connection](const boost::system::error_code& error, tcp::socket peer) {
            if (!error) {
                // If the stream was set to CLOSING while the accept was pending, the new socket is
                // not taken over and closes when peer goes out of scope. The lock ends with this
                // block, because Connsvc_Data_Tcp_OnAccept takes it again to read the endpoints.
                std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
                if (connection->State.load() != CONNSVC_DATA_STATE_CLOSING)
                    *connection->TcpSocket.pTcpSocket = std::move(peer);
            }
            Connsvc_Data_Tcp_OnAccept(connection, error);
        });
    return CONN_STATUS_SUCCESS;
}

void Connsvc_Data_Tcp_OnAccept(const ConnsvcTcpConnectionPtr& connection, const boost::system::error_code& error)
{
    const ConnsvcTcpConfigPtr config = connection->DataConfig;
    if (error) {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "socket closed. code(%d, %s): port %u cport %u sport %d dport %u",
                   error.value(), error.message().c_str(), config->ConnParam.Port, config->ConnParam.ClientPort,
                   sourcePort(*connection), connection->Dest.Port);
        return;
    }
    if (connection->State.load() == CONNSVC_DATA_STATE_CLOSING)
        return; // its rule went while the accept completed
    // A refused client gets no CONNECT sent for it. It leaves the list before acceptOrPause
    // counts, so it does not use up a place, and its socket closes when the completion drops the
    // last reference.
    if (!acceptedFromOwnUser(*connection)) {
        removeFromRule(connection);
        acceptOrPause(config);
        return;
    }
    const long status = Connsvc_Data_ConnectRequestSend(connection);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_ConnectRequestSend fail. status : %ld", status);
        removeFromRule(connection);
    }
    // The next accept does not wait for the phone's answer to this CONNECT, so a slow answer does
    // not hold up other local clients.
    acceptOrPause(config);
}

// Called whenever a stream may have made room, so most of its work is deciding to do nothing. It
// counts under ConnTcpListLock, which the caller must therefore not hold.
void Connsvc_Data_Tcp_AcceptResume(const ConnsvcTcpConfigPtr& config)
{
    if (!config || config->Type != CONNECTION_TYPE_LISTEN || !config->bAcceptStop.load())
        return;
    // Still full: the flag stays up, so the next stream to leave tries again.
    if (streamCount(*config) >= settings().TcpAcceptMaxCount)
        return;
    // Only the one that clears the flag accepts again.
    if (!config->bAcceptStop.exchange(false))
        return;
    CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "Accept resumed (port %u)", config->ConnParam.Port);
    const long status = Connsvc_Data_Tcp_Accept(config);
    if (status < 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_Accept fail. status : %ld", status);
}

long Connsvc_Data_Tcp_Connect(const ConnsvcTcpConnectionPtr& connection, ConnsvcConnectCompletion completion)
{
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DataConnection is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // Held from the open to the start of the connect. Connsvc_Data_Tcp_SocketSetOptions is called
    // inside this hold, so it must not take the same lock itself.
    std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
    tcp::socket& socket = *connection->TcpSocket.pTcpSocket;
    const tcp::endpoint target = *connection->TcpSocket.pTcpSocketEndpoint;
    boost::system::error_code error;
    // async_connect would open the socket by itself, but then the options could not be set before
    // the handshake, and the receive buffer size has to be known by then to affect the window
    // scale that TCP negotiates.
    socket.open(target.protocol(), error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket open failed. ErrorCode : %d", error.value());
        return CONN_ERROR_SOCKET_OPEN;
    }
    const long status = Connsvc_Data_Tcp_SocketSetOptions(connection.get(), int(settings().TcpSocketSendBufSize),
                                                          int(settings().TcpSocketRecvBufSize));
    if (status != CONN_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_Tcp_SocketSetOptions failed connError : %ld", status);
        return status;
    }
    const int requestPort = int(connection->DataConfig->ConnParam.Port);
    socket.async_connect(target, [connection, completion, target, requestPort](const boost::system::error_code& e) {
        const std::string address = target.address().to_string();
        if (e) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "connect failed.(error:%d) ReqPort %d(IpAddr %s, Port %d)",
                            e.value(), requestPort, address.c_str(), int(target.port()));
            completion(CONN_ERROR_NETWORK, e.value());
            return;
        }
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "connect OK. ReqPort %d(IpAddr %s, Port %d)", requestPort,
                   address.c_str(), int(target.port()));
        connection->State = CONNSVC_DATA_STATE_CONNECTED;
        completion(CONN_STATUS_SUCCESS, 0);
    });
    return CONN_STATUS_SUCCESS;
}

long Connsvc_Data_ConnectRequestSend(const ConnsvcTcpConnectionPtr& connection)
{
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pDataConnection is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    _CONN_STACK_CONNECT_REQ request;
    // The request names no address. The rule's id tells the phone which rule is meant, and
    // Src.Port, which is the ConnectionId, tells it which stream.
    const uint32_t requestId =
        ConnProtBuildConnectReq(connection->DataConfig->CfgId, nullptr, 0, connection->Src.Port, &request);
    return sendAwaitingAnswer(connection, requestId, &request, sizeof request, Connsvc_Data_ConnectResponsePost);
}

long Connsvc_Data_ConnectResponsePost(const ConnsvcTcpConnectionPtr& connection, const uint8_t* response,
                                      uint32_t length)
{
    if (const long status = checkAnswer(connection, response, length); status < 0)
        return status;
    _CONN_STACK_CONNECT_RESP answer;
    // The answer may be shorter than the full structure. Zeroing first and copying at most its own
    // length makes missing fields read as zero, so a failure answer made up of little more than
    // the common head can still be evaluated.
    std::memset(&answer, 0, sizeof answer);
    std::memcpy(&answer, response, std::min<uint32_t>(length, sizeof answer));
    // Only a success needs the full length, because the phone's address and port are used from it.
    // A short failure goes on to the branch below and keeps the phone's own status.
    if (answer.Head.Status == CONN_MSG_STATUS_SUCCESS && length < sizeof answer) {
        // Without the phone's side of the stream there is nothing to forward to.
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connect Response too short. MessageLength : %u", length);
        return dropRefused(connection, CONN_ERROR_FAILURE);
    }
    if (answer.Head.Status != CONN_MSG_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Connect Response status failure. requestId : %u, Status : %u NwError : %d",
                        answer.Head.RequestId, answer.Head.Status, answer.NwError);
        return dropRefused(connection, ConnProtoMessageStatusToConnError(answer.Head.Status));
    }
    // The extra byte stays zero, so an address that fills the whole field without a terminator
    // still ends as a string.
    char address[CONN_IPADDR_SIZE + 1] = {};
    std::memcpy(address, answer.IpAddr, sizeof answer.IpAddr);
    // Has to come before reading starts: Connsvc_Data_Tcp_OnRead puts Dest.Port into each DATA
    // request, and the completion thread may run it at once.
    Connsvc_Data_SetAddress(&connection->Dest, address, int(answer.Port), 0);
    const long status = Connsvc_Data_Tcp_StartReading(connection);
    if (status < 0)
        return dropRefused(connection, status);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_Data_Tcp_StartReading(const ConnsvcTcpConnectionPtr& connection)
{
    const uint32_t size = Connsvc_USB_DeviceConfiguration(*connection->UsbDevice).SocketBufferSize;
    // A buffer no larger than the head has no room for payload: size - CONNSVC_DATA_HEAD would be
    // zero or, being unsigned, wrap round to a huge read length. Such a setting is reported like a
    // failed allocation.
    ConnsvcDataBuffer buffer = size > CONNSVC_DATA_HEAD ? allocBuffer(size) : nullptr;
    if (!buffer) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "socket buffer allocation failed.");
        return CONN_ERROR_NO_MEMORY;
    }
    // Forwarding before the first read, so that a read error sends the DISCONNECT.
    uint32_t expected = CONNSVC_DATA_STATE_CREATED;
    // An accepted stream comes here as CREATED and one that connected out as CONNECTED. A failed
    // exchange overwrites expected with the state it found, which is why it is set again before
    // the second try.
    if (!connection->State.compare_exchange_strong(expected, CONNSVC_DATA_STATE_FORWARDING)) {
        expected = CONNSVC_DATA_STATE_CONNECTED;
        if (!connection->State.compare_exchange_strong(expected, CONNSVC_DATA_STATE_FORWARDING))
            return CONN_STATUS_SUCCESS; // closing already: nothing to read for
    }
    Connsvc_Data_Tcp_ReadSomeAsync(connection, Connsvc_Data_Tcp_OnRead, buffer, size, CONNSVC_DATA_HEAD,
                                   size - CONNSVC_DATA_HEAD);
    return CONN_STATUS_SUCCESS;
}

long Connsvc_Data_DisconnectRequestSend(const ConnsvcTcpConnectionPtr& connection)
{
    if (!connection) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pDataConnection is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // From here on a lookup by id in the rule no longer finds the stream. The caller must not hold
    // ConnTcpListLock, and the callback of the request below keeps the stream alive until the
    // answer.
    removeFromRule(connection);
    _CONN_STACK_DISCONNECT_REQ request;
    const uint32_t requestId = ConnProtBuildDisconnectReq(connection->DataConfig->CfgId, connection->Dest.IpAddr,
                                                          sizeof connection->Dest.IpAddr, connection->Dest.Port,
                                                          &request);
    return sendAwaitingAnswer(connection, requestId, &request, sizeof request, Connsvc_Data_DisconnectResponsePost);
}

long Connsvc_Data_DisconnectResponsePost(const ConnsvcTcpConnectionPtr& connection, const uint8_t* response,
                                         uint32_t length)
{
    if (const long status = checkAnswer(connection, response, length); status < 0)
        return status;
    const _CONN_CONNECTION_PARAM& p = connection->DataConfig->ConnParam;
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Disconnected data config: port %u cport %u sport %u dport %u", p.Port,
               p.ClientPort, connection->Src.Port, connection->Dest.Port);
    // The status in the answer is not examined: the stream left its rule when the DISCONNECT was
    // sent. A rule paused at its limit can now use the free place.
    Connsvc_Data_Tcp_AcceptResume(connection->DataConfig);
    return CONN_STATUS_SUCCESS;
}

void Connsvc_Data_Tcp_ReadSomeAsync(const ConnsvcTcpConnectionPtr& connection, ConnsvcTcpReadCompletion completion,
                                    const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                                    uint32_t readLength)
{
    std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
    tcp::socket& socket = *connection->TcpSocket.pTcpSocket;
    // The state is tested as well as the socket, because a stream is marked CLOSING before its
    // socket is closed; no new read should start in between.
    if (!socket.is_open() || connection->State.load() == CONNSVC_DATA_STATE_CLOSING)
        return; // the buffer goes with its last reference
    // The handler holds the stream and the buffer, so both outlive the pending read. At most one
    // read is meant to be pending per stream: each completion starts the next, or leaves that to
    // the phone's answer.
    socket.async_read_some(asio::buffer(buffer.get() + offset, readLength),
                           [connection, completion, buffer, bufferLength, offset,
                            readLength](const boost::system::error_code& error, std::size_t bytes) {
                               completion(connection, buffer, bufferLength, offset, readLength, bytes, error);
                           });
}

// One turn of the loop from local client to phone: wrap what was read as a DATA request, queue it,
// then read again or pause. The turns run one after another, so the bytes go out in the order they
// were read.
void Connsvc_Data_Tcp_OnRead(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                             uint32_t bufferLength, uint32_t offset, uint32_t readLength, std::size_t bytes,
                             const boost::system::error_code& error)
{
    const _CONNSVC_DATA_TCP_CONFIG& config = *connection->DataConfig;
    const _CONN_CONNECTION_PARAM& p = config.ConnParam;
    if (connection->State.load() == CONNSVC_DATA_STATE_CLOSING)
        return; // taken out of its rule: nothing more goes to the phone
    if (error) {
        if (error == asio::error::eof)
            CONN_TRACE(kArea, TRACE_LEVEL_INFO,
                       "socket closed(local closed) code(%d, %s): port %u cport %u sport %u dport %u", error.value(),
                       error.message().c_str(), p.Port, p.ClientPort, connection->Src.Port, connection->Dest.Port);
        else
            CONN_TRACE(kArea, TRACE_LEVEL_INFO,
                       "socket closed(remote closed) code(%d, %s):port %u cport %u sport %u dport %u", error.value(),
                       error.message().c_str(), p.Port, p.ClientPort, connection->Src.Port, connection->Dest.Port);
        // Only a forwarding stream is known to the phone as open, so only then does the end of the
        // local side cause a DISCONNECT. Either way no new read is started, and the loop ends.
        if (connection->State.load() == CONNSVC_DATA_STATE_FORWARDING) {
            const long status = Connsvc_Data_DisconnectRequestSend(connection);
            if (status != CONN_STATUS_SUCCESS)
                CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Connsvc_Data_DisconnectRequestSend fail. status : %ld",
                                status);
        }
        return;
    }
    _CONNSVC_USB_DEVICE& device = *connection->UsbDevice;
    if (bytes > 0) {
        // The payload was read in at CONNSVC_DATA_HEAD, so the head is built in the free space in
        // front of it and the message goes out from one buffer without moving the payload.
        auto* request = reinterpret_cast<_CONN_STACK_DATA_REQ*>(buffer.get());
        const uint32_t requestId =
            ConnProtBuildDataReq(p.Protocol, config.CfgId, p.IpFamily, connection->Src.Port, connection->Dest.Port,
                                 p.Port, config.ResponsePort.load(), nullptr, uint32_t(bytes), request);
        const uint32_t messageLength = request->Head.StackHeader.Header.MessageLength;
        std::shared_ptr<_REQUEST_ITEM> item = Connsvc_USB_RequestItemAlloc(device, requestId);
        if (item) {
            // The length is captured here so that the answer takes off exactly what is added
            // below. Counting by the number the phone sends back could let the total drift.
            ConnRequestItemSetCallback(item, [connection, messageLength](const uint8_t* response, uint32_t length) {
                return Connsvc_USB_DataTcpRespPost(connection, messageLength, response, length);
            });
            // Added before the request is queued. The answer is handled on the read thread and
            // could otherwise subtract first, taking the count below zero.
            connection->UsbSendingBytes += int32_t(messageLength);
            device.BusyIO = true;
            Connsvc_USB_WriteQueuePushWait(device, buffer.get(), messageLength);
        }
    } else {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "tcp onread abnormal Bytes transferred : %zu", bytes);
    }
    const _CONN_CONFIGURATION link = Connsvc_USB_DeviceConfiguration(device);
    // On a pause this loop simply ends and lets go of its buffer. Connsvc_USB_DataTcpRespPost
    // starts it again with a new one.
    if (!Connsvc_Data_ReadGoesOn(connection->UsbSendingBytes, connection->bReadPause, link.UsbTcpSendingBytesHigh,
                                 link.UsbTcpSendingBytesLow, bufferLength))
        return;
    Connsvc_Data_Tcp_ReadSomeAsync(connection, Connsvc_Data_Tcp_OnRead, buffer, bufferLength, offset, readLength);
}

long Connsvc_Data_Tcp_SendStartPacket(const ConnsvcTcpConnectionPtr& connection, ConnsvcDataBuffer request,
                                      uint32_t length)
{
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    if (!Connsvc_Data_CheckDataRequest(request.get(), length, &dataOffset, &dataLength))
        return CONN_ERROR_INVALID_PARAMETER;
    {
        // Held while the write is started, which takes the socket lock inside it. The order is
        // always list lock first, then socket lock; code holding the socket lock must not ask for
        // this one.
        std::lock_guard<std::mutex> lock(connection->SendPacketListLock);
        // bSending means that a write is under way. Later requests have to queue behind it,
        // because overlapping writes on one stream socket could mix their bytes.
        if (!connection->bSending.load()) {
            connection->bSending = true;
            // Nothing written means nothing in flight: the stream is not left sending.
            if (!Connsvc_Data_Tcp_SendAsync(connection, request, length, dataOffset, dataLength))
                connection->bSending = false;
            return CONN_STATUS_SUCCESS;
        }
        // The limit is 8388608 bytes and leaves out the request being written. With 8380000
        // queued, a request of 8000 still fits and makes 8388000; a further one of 1000 would make
        // 8389000, so the queue is dropped and the stream closed.
        if (connection->SendPacketBytes + length <= CONNSVC_DATA_TCP_SEND_QUEUE_MAX) {
            connection->SendPacketBytes += length;
            connection->SendPacketList.push_back({std::move(request), length});
            return CONN_STATUS_SUCCESS;
        }
        connection->SendPacketList.clear();
        connection->SendPacketBytes = 0;
    }
    // Called after the list lock is released, so that sending the DISCONNECT does not block the
    // completion thread, which needs that lock to finish the write in flight.
    closeOverrun(connection);
    return CONN_ERROR_QUEUE_FULL;
}

bool Connsvc_Data_Tcp_SendAsync(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                                uint32_t bufferLength, uint32_t offset, uint32_t sendBytes)
{
    {
        // The lock sits in a block of its own because writeRest takes it again. If the socket
        // closes in between, writeRest posts a completion with an error, so after a return of true
        // ConnSvc_Data_Tcp_OnSend still follows.
        std::lock_guard<std::mutex> lock(connection->TcpSocket.Lock);
        if (!connection->TcpSocket.pTcpSocket->is_open()) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Socket is not opened. tcpsocket(%p), port(%u)",
                            static_cast<void*>(connection->TcpSocket.pTcpSocket.get()), connection->Src.Port);
            return false;
        }
    }
    // Raised before the write starts, since the completion thread may subtract the same amount as
    // soon as the write is under way.
    connection->TcpSendingCount += int32_t(sendBytes);
    writeRest(connection, buffer, bufferLength, offset, sendBytes, 0);
    return true;
}

// Ends one DATA request of the phone: answers it with the outcome, starts the next queued write,
// then settles the counters. It runs once per request whose write was started, after the last
// piece or the first error.
void ConnSvc_Data_Tcp_OnSend(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                             uint32_t bufferLength, uint32_t offset, uint32_t sendBytes, std::size_t bytes,
                             const boost::system::error_code& error)
{
    const _CONN_CONNECTION_PARAM& p = connection->DataConfig->ConnParam;
    uint32_t status = CONN_MSG_STATUS_SUCCESS;
    int32_t networkError = 0;
    if (error == asio::error::eof) {
        status = CONN_MSG_STATUS_PEER_CLOSED;
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING,
                   "socket closed(local closed) errcond(%d, %s): port %u cport %u sport %u dport %u", error.value(),
                   error.message().c_str(), p.Port, p.ClientPort, connection->Src.Port, connection->Dest.Port);
    } else if (error) {
        status = CONN_MSG_STATUS_FAILURE;
        networkError = error.value();
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "code(%d, %s): port %u cport %u sport %u dport %u", error.value(),
                   error.message().c_str(), p.Port, p.ClientPort, connection->Src.Port, connection->Dest.Port);
    }
    // The write only read from the buffer, so the request's head is still intact. Its request id
    // and message length go back in the answer, letting the phone match it to what it sent.
    if (ConnProtReadU32(buffer.get(), CONN_OFFSET_MESSAGE_ID) == CONN_MSG_DATA) {
        _CONN_STACK_DATA_RESP response;
        ConnProtBuildDataResp(ConnProtReadU32(buffer.get(), CONN_OFFSET_REQUEST_ID), status, networkError,
                              ConnProtReadU32(buffer.get(), CONN_OFFSET_MESSAGE_LENGTH), &response);
        Connsvc_USB_WriteQueuePushWait(*connection->UsbDevice, reinterpret_cast<const uint8_t*>(&response),
                                       sizeof response);
        // Also runs after a failed write. If the socket is closed by then, the call empties the
        // queue and clears bSending, which the test at the end depends on.
        Connsvc_Data_Tcp_SendNextPacket(connection);
    } else {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "message_id=%u, length=%u",
                   ConnProtReadU32(buffer.get(), CONN_OFFSET_MESSAGE_ID), bufferLength);
    }
    // What the write took on comes off whole, also after a failed write, and only
    // once the next queued write holds the socket: a close waits for that one too.
    connection->TcpSendingCount -= int32_t(sendBytes);
    // A stream marked for deletion while it was writing is closed here, once no queued write
    // remains. The object itself stays until its last reference goes.
    if (!connection->bSending.load() && connection->bDeleteFlag.load())
        Connsvc_Data_Tcp_ConnectionDelete(connection.get(), false);
}

long Connsvc_Data_Tcp_SendNextPacket(const ConnsvcTcpConnectionPtr& connection)
{
    // Entered with bSending still true, so a request arriving meanwhile waits for this lock and
    // then either queues behind the new write or finds the flag cleared and writes at once.
    std::lock_guard<std::mutex> lock(connection->SendPacketListLock);
    // A request the socket can no longer take is freed unanswered and the next one tried.
    while (!connection->SendPacketList.empty()) {
        ConnsvcDataPacket next = std::move(connection->SendPacketList.front());
        connection->SendPacketList.pop_front();
        connection->SendPacketBytes -= next.Length;
        uint32_t dataOffset = 0;
        uint32_t dataLength = 0;
        // The result needs no test: the same request passed this check in
        // Connsvc_Data_Tcp_SendStartPacket before it was queued. Here it only recovers the
        // payload's offset and length.
        Connsvc_Data_CheckDataRequest(next.Buffer.get(), next.Length, &dataOffset, &dataLength);
        if (Connsvc_Data_Tcp_SendAsync(connection, next.Buffer, next.Length, dataOffset, dataLength))
            return CONN_STATUS_SUCCESS;
    }
    // Cleared under the same lock that showed the queue to be empty. Done outside it, a request
    // could be queued just before the flag falls and then wait with no write left to fetch it.
    connection->bSending = false;
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_DataTcpRespPost(const ConnsvcTcpConnectionPtr& connection, uint32_t requestLength,
                                 const uint8_t* response, uint32_t length)
{
    if (!connection || !response || length < sizeof(__CONN_STACK_COMMON_RESPONSE))
        return CONN_ERROR_INVALID_PARAMETER;
    const _CONN_CONFIGURATION link = Connsvc_USB_DeviceConfiguration(*connection->UsbDevice);
    ConnsvcDataBuffer buffer;
    const long status = Connsvc_Data_DataAcknowledged(connection->UsbSendingBytes, connection->bReadPause,
                                                      link.UsbTcpSendingBytesLow, link.UsbTcpSendingBytesHigh,
                                                      link.SocketBufferSize, requestLength, response, length, &buffer);
    // A buffer is handed back only when a paused read is to go on. Without one, either reading
    // never stopped or it must stay paused, and there is only the status to return.
    if (!buffer)
        return status;
    // Starts the loop of Connsvc_Data_Tcp_OnRead again, with the head's space kept free as in
    // Connsvc_Data_Tcp_StartReading. If the stream has closed meanwhile, the call does nothing and
    // the new buffer is released.
    Connsvc_Data_Tcp_ReadSomeAsync(connection, Connsvc_Data_Tcp_OnRead, buffer, link.SocketBufferSize,
                                   CONNSVC_DATA_HEAD, link.SocketBufferSize - CONNSVC_DATA_HEAD);
    return CONN_STATUS_SUCCESS;
}
