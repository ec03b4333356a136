// Local service server: accept cycle, per-client read cycle, validation,
// dispatch, the version and mode handlers and ordered sends.
#include "modules/conn_daemon/connsvc_service.h"

#include "modules/conn_daemon/connsvc_data.h"
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_peer.h"
#include "modules/conn_daemon/connsvc_service_dump.h"
#include "modules/conn_daemon/connsvc_service_notify.h"
#include "modules/conn_daemon/connsvc_service_tunnel.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstring>
#include <future>
#include <new>

#include <pthread.h>
#include <unistd.h>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

// Bounds of the wait between failed accepts. It doubles from the first value: 50, 100, 200, 400,
// 800 and then 1000 ms, since 1600 is cut to the longest.
constexpr std::chrono::milliseconds kAcceptRetryFirst{50};
constexpr std::chrono::milliseconds kAcceptRetryLongest{1000};

_CONNSVC_SERVICE& service()
{
    return g_ConnsvcGlobal.Service;
}

// The deleters trace the address of what they free, as every record of the daemon does.
struct SPIP_STREAM_ENDPOINT_Deleter {
    void operator()(tcp::endpoint* endpoint) const
    {
        CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_VERBOSE, "%p", static_cast<void*>(endpoint));
        delete endpoint;
    }
};

struct SPIP_STREAM_SOCKET_Deleter {
    void operator()(CONNSVC_CLIENT_SOCKET* socket) const
    {
        CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_VERBOSE, "%p", static_cast<void*>(socket));
        delete socket;
    }
};

struct SPIP_STREAM_ACCEPTOR_Deleter {
    void operator()(tcp::acceptor* acceptor) const
    {
        CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_VERBOSE, "%p", static_cast<void*>(acceptor));
        delete acceptor;
    }
};

// Runs when the last shared pointer to a record goes. It also runs with null when the record could
// not be allocated, which Connsvc_Service_ConnectionDelete accepts.
struct ConnSvc_Service_Connection_Deleter {
    void operator()(_CONNSVC_SERVICE_CONNECTION* connection) const
    {
        CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_VERBOSE, "ConnSvc_Service_Connection_Deleter %p",
                   static_cast<void*>(connection));
        Connsvc_Service_ConnectionDelete(connection, true);
    }
};

// Shared by a failed start and by shutdown, so it copes with an acceptor that was not created, not
// opened or already closed.
void closeAcceptor()
{
    _CONNSVC_SERVICE& svc = service();
    if (svc.pServiceListenSocketAcceptor && svc.pServiceListenSocketAcceptor->is_open()) {
        boost::system::error_code error;
        // A pending accept completes with operation_aborted, the one error for which
        // Connsvc_Service_OnAccept arms no retry. The close that follows overwrites this call's
        // result, so the trace reports the close.
        svc.pServiceListenSocketAcceptor->cancel(error);
        svc.pServiceListenSocketAcceptor->close(error);
        if (error)
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_WARNING,
                            "ServiceListenSocketAcceptor alreay closed. message : %s", error.message().c_str());
    }
    // Done outside the test so that an acceptor that exists but failed to open is released too.
    svc.pServiceListenSocketAcceptor.reset();
    svc.pServiceListenSocketEndpoint.reset();
}

// Undoes a partial start and hands the status back, so that each failing step in
// Connsvc_Service_Init can return through it. The timer and the acceptor may still be null here.
long failStart(long status)
{
    CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Cleanup Service");
    service().ServiceState = CONNSVC_SERVICE_STATE_STOPPED;
    service().AcceptRetryTimer.reset();
    closeAcceptor();
    return status;
}

void armAcceptRetry();

// Keeps one accept outstanding. It is called after a client was handled and when the retry timer
// fires, and does nothing once the server is leaving the running state.
void acceptAgain()
{
    _CONNSVC_SERVICE& svc = service();
    if (svc.ServiceState != CONNSVC_SERVICE_STATE_RUNNING || !svc.pServiceListenSocketAcceptor)
        return;
    const long status = Connsvc_Service_Accept(svc.pServiceListenSocketAcceptor);
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Connsvc_Service_Accept fail. Status : %ld", status);
        // Accepting failed before an asynchronous operation began, so no completion will come to
        // continue the cycle; the timer has to do it.
        armAcceptRetry();
    }
}

// Runs on the completion thread, like every other use of the acceptor and the timer.
void armAcceptRetry()
{
    _CONNSVC_SERVICE& svc = service();
    if (!svc.AcceptRetryTimer || svc.ServiceState != CONNSVC_SERVICE_STATE_RUNNING)
        return;
    // A delay of 0 means that no accept has failed since the last client arrived, so the wait
    // starts from the shortest value.
    svc.AcceptRetryDelay = svc.AcceptRetryDelay.count() == 0
        ? kAcceptRetryFirst
        : std::min(svc.AcceptRetryDelay * 2, kAcceptRetryLongest);
    CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_WARNING, "Accept again in %ld ms",
               static_cast<long>(svc.AcceptRetryDelay.count()));
    // Setting a new expiry cancels a wait still pending on the timer. The cancelled wait completes
    // with an error and is ignored below, so two retries do not start two accept cycles.
    svc.AcceptRetryTimer->expires_after(svc.AcceptRetryDelay);
    svc.AcceptRetryTimer->async_wait([](const boost::system::error_code& error) {
        if (!error)
            acceptAgain();
    });
}

// Writes the first queued message whole; the caller holds the socket lock.
void startNextSend(const SPIP_STREAM_SOCKET& socket)
{
    // Set before the write begins, so that Connsvc_Service_SendAsync on another thread queues its
    // message instead of starting a second write whose bytes could mix with this one's.
    socket->bSending = true;
    // The message stays at the front of the queue while it is written, because the queue owns the
    // bytes that the write reads.
    const CONNSVC_CLIENT_SOCKET::PendingSend& next = socket->SendQueue.front();
    asio::async_write(
        socket->Socket, asio::buffer(next.Buffer.get() + next.Offset, static_cast<std::size_t>(next.Length)),
        [socket](const boost::system::error_code& error, std::size_t transferred) {
            CONNSVC_CLIENT_SOCKET::PendingSend done;
            {
                // The lock covers just the removal. Connsvc_Service_OnSend runs without it, since
                // it may send more messages and that would take the same lock again.
                std::lock_guard<std::mutex> lock(socket->SocketLock);
                done = std::move(socket->SendQueue.front());
                socket->SendQueue.pop_front();
            }
            // bSending is still true during this call, so messages sent from inside it are queued
            // behind those already waiting, and are picked up below.
            Connsvc_Service_OnSend(socket, done.Buffer.get(), done.BufferLength, done.Offset, done.Length,
                                   transferred, error);
            std::lock_guard<std::mutex> lock(socket->SocketLock);
            socket->bSending = false;
            if (socket->SendQueue.empty())
                return;
            // A socket closed in the meantime cannot take the rest, so the waiting messages are
            // dropped and their buffers freed.
            if (!socket->Socket.is_open()) {
                CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "unable to send data.");
                socket->SendQueue.clear();
                return;
            }
            // Starts the next write under the lock. Its completion is delivered later by the
            // io_context and not from inside this call, so the lock is not taken twice.
            startNextSend(socket);
        });
}

} // namespace

// Returns null instead of throwing when memory is short, which the response functions test. The
// bytes are not initialised, so a builder has to fill the whole length it hands to the send.
ConnsvcBuffer Connsvc_Service_AllocBuffer()
{
    return ConnsvcBuffer(new (std::nothrow) uint8_t[CONNSVC_SERVICE_BUFFER_SIZE]);
}

// Resets the state, opens the listening socket, queues the first accept and then starts the
// completion thread. A failing step leaves through failStart, which sets the state to stopped.
long Connsvc_Service_Init()
{
    _CONNSVC_SERVICE& svc = service();
    const _CONNSVC_SETTINGS& settings = g_ConnsvcGlobal.Settings;
    svc.ServiceState = CONNSVC_SERVICE_STATE_STARTING;
    Connsvc_Data_IdsReset();
    svc.bDeviceScanEnabled = false;
    svc.pServiceListenSocketAcceptor.reset();
    svc.pServiceListenSocketEndpoint.reset();
    svc.UdpOnSendCount = 0;
    svc.UdpOnSendFailCount = 0;
    svc.UdpPreQueuePushCount = 0;
    svc.AcceptRetryDelay = std::chrono::milliseconds(0);

    boost::system::error_code error;
    // Takes a numeric IPv4 or IPv6 address; a host name is refused because no name lookup happens
    // here.
    const asio::ip::address address = asio::ip::make_address(settings.MainListenAddr, error);
    if (error) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "MainListenAddr is not an address : %s",
                        settings.MainListenAddr.c_str());
        return failStart(CONN_ERROR_INVALID_PARAMETER);
    }
    svc.pServiceListenSocketEndpoint.reset(
        new (std::nothrow) tcp::endpoint(address, static_cast<uint16_t>(settings.MainListenPort)),
        SPIP_STREAM_ENDPOINT_Deleter());
    if (!svc.pServiceListenSocketEndpoint) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "ListenSocketEndpoint Create fail");
        return failStart(CONN_ERROR_NO_MEMORY);
    }
    svc.pServiceListenSocketAcceptor.reset(new (std::nothrow) tcp::acceptor(svc.ServiceIoService),
                                           SPIP_STREAM_ACCEPTOR_Deleter());
    if (!svc.pServiceListenSocketAcceptor) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "ListenSocketAcceptor Create fail");
        return failStart(CONN_ERROR_NO_MEMORY);
    }
    tcp::acceptor& acceptor = *svc.pServiceListenSocketAcceptor;
    // The protocol follows from the parsed address, so the same code listens on IPv4 or IPv6.
    acceptor.open(svc.pServiceListenSocketEndpoint->protocol(), error);
    if (error) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "ListenSocketAcceptor open failed. ErrorCode : %d",
                        error.value());
        return failStart(CONN_ERROR_SOCKET_OPEN);
    }
    // Has to come between open and bind. It lets a restarted daemon bind its port while
    // connections of the previous run are still in TIME_WAIT.
    acceptor.set_option(tcp::acceptor::reuse_address(true), error);
    if (error) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR,
                        "ListenSocketAcceptor set_option(false) failed. ErrorCode : %d", error.value());
        return failStart(CONN_ERROR_SOCKET_OPTION);
    }
    acceptor.bind(*svc.pServiceListenSocketEndpoint, error);
    if (error) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "ListenSocketAcceptor bind failed. ErrorCode : %d",
                        error.value());
        return failStart(CONN_ERROR_SOCKET_BIND);
    }
    // Up to 128 finished connections may wait in the kernel for an accept; the system may apply a
    // lower limit.
    acceptor.listen(128, error);
    if (error) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "ListenSocketAcceptor listen failed. ErrorCode : %d",
                        error.value());
        return failStart(CONN_ERROR_SOCKET_LISTEN);
    }
    // Needed before completions run, because armAcceptRetry gives up without a timer and one
    // failed accept would then end the cycle.
    svc.AcceptRetryTimer = std::make_unique<asio::steady_timer>(svc.ServiceIoService);
    // Queues the accept while no thread runs the context yet, so its completion cannot arrive
    // before the state below is set.
    const long status = Connsvc_Service_Accept(svc.pServiceListenSocketAcceptor);
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Connsvc_Service_Accept fail");
        return failStart(status);
    }
    try {
        // A context stopped by an earlier Connsvc_Service_Deinit would make run() return at once
        // until it is restarted.
        svc.ServiceIoService.restart();
        // The guard counts as outstanding work, so run() does not return in a moment when no read,
        // write, accept or timer is pending.
        svc.IoServiceWork = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
            svc.ServiceIoService.get_executor());
    } catch (const std::bad_alloc&) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "IoServiceWork alloc fail");
        return failStart(CONN_ERROR_NO_MEMORY);
    }
    // Running from here on, so that the first completions see the server running.
    svc.ServiceState = CONNSVC_SERVICE_STATE_RUNNING;
    // std::thread reports a failed creation by throwing std::system_error, which is turned into a
    // status here.
    try {
        svc.CompletionDispatcherThreads.emplace_back(ConnSvc_Socket_CompletionDispatcherThread);
        // Linux allows 15 characters and the terminator for a thread name; this one has exactly
        // 15, and a longer name would be refused.
        pthread_setname_np(svc.CompletionDispatcherThreads.back().native_handle(), "connsvc-service");
    } catch (const std::system_error&) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "CompletionDispatcherThreads create fail");
        svc.IoServiceWork.reset();
        return failStart(CONN_ERROR_NO_MEMORY);
    }
    CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_WARNING, "Service initialize success");
    return CONN_STATUS_SUCCESS;
}

// Closes the acceptor and the connections, then ends the completion thread and frees what it used.
// It must not be called from a completion handler, since it waits for that same thread.
void Connsvc_Service_Deinit()
{
    _CONNSVC_SERVICE& svc = service();
    // Set first, so that completions still running neither start another accept nor serve a client
    // that has just arrived.
    svc.ServiceState = CONNSVC_SERVICE_STATE_STOPPING;
    // Cancels the retry before closing the acceptor, then empties the connection list under its
    // lock. Without the completion thread it runs directly on the caller.
    auto closeAll = [&svc] {
        if (svc.AcceptRetryTimer)
            svc.AcceptRetryTimer->cancel();
        closeAcceptor();
        std::lock_guard<std::mutex> lock(svc.ServiceConnectionListLock);
        while (!svc.ServiceConnectionList.empty()) {
            // A copy of the pointer, not a reference: the next call erases the list entry, and the
            // record has to survive until its socket is closed.
            ConnsvcServiceConnectionPtr connection = svc.ServiceConnectionList.front();
            Connsvc_Service_ConnectionRemove(connection);
            Connsvc_Service_ConnectionDelete(connection.get(), false);
        }
    };
    if (!svc.CompletionDispatcherThreads.empty()) {
        // The acceptor and the timer belong to the completion thread; close them there.
        std::promise<void> closed;
        asio::post(svc.ServiceIoService, [&] {
            closeAll();
            closed.set_value();
        });
        // Blocks until the posted work is done; the lambda refers to locals of this function, so
        // they must still exist while it runs.
        closed.get_future().wait();
    } else {
        closeAll();
    }
    // Makes run() return in spite of the work guard; without it the joins below would not finish.
    svc.ServiceIoService.stop();
    for (std::thread& thread : svc.CompletionDispatcherThreads)
        thread.join();
    svc.CompletionDispatcherThreads.clear();
    svc.IoServiceWork.reset();
    // Freed after the join, because handlers on the completion thread may use the timer until
    // then.
    svc.AcceptRetryTimer.reset();
    CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_INFO, "IoServiceWork deleted.");
}

// Creates the connection record before there is a client and accepts into its socket, so while an
// accept is pending the list holds one record that has no client yet. A negative status means that
// no accept was started.
long Connsvc_Service_Accept(const std::shared_ptr<tcp::acceptor>& acceptor)
{
    ConnsvcServiceConnectionPtr connection;
    const long status = Connsvc_Service_ConnectionNew(connection);
    if (status < 0)
        return status;
    // Listed before the accept starts, because the completion gets just the socket and finds its
    // record through the list.
    Connsvc_Service_ConnectionAdd(connection);
    // The handler holds this shared pointer, which keeps the socket alive until the accept
    // completes even if the record is removed first.
    SPIP_STREAM_SOCKET socket = connection->pClientSocket;
    acceptor->async_accept(socket->Socket,
                           [socket](const boost::system::error_code& error) { Connsvc_Service_OnAccept(socket, error); });
    return CONN_STATUS_SUCCESS;
}

// Ends one accept: on an error it drops the prepared record and perhaps arms the retry; otherwise
// it checks the client, starts its read cycle and accepts the next one.
void Connsvc_Service_OnAccept(const SPIP_STREAM_SOCKET& socket, const boost::system::error_code& error)
{
    _CONNSVC_SERVICE& svc = service();
    if (error) {
        {
            std::lock_guard<std::mutex> lock(svc.ServiceConnectionListLock);
            for (const ConnsvcServiceConnectionPtr& connection : svc.ServiceConnectionList) {
                if (connection->pClientSocket == socket) {
                    // The loop variable refers to the list entry that the next call erases, so a
                    // copy keeps the record alive. The loop must then stop, since erasing
                    // invalidates its iterators.
                    ConnsvcServiceConnectionPtr keep = connection;
                    Connsvc_Service_ConnectionRemove(keep);
                    Connsvc_Service_ConnectionDelete(keep.get(), false);
                    break;
                }
            }
        }
        if (error == asio::error::eof)
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Service listen disconnected");
        else
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Service socket closed. code : %d",
                            error.value());
        // One failed accept must not leave the server deaf.
        if (error != asio::error::operation_aborted)
            armAcceptRetry();
        return;
    }
    // An accept can succeed just as shutdown begins; the client is closed and no further accept is
    // started.
    if (svc.ServiceState != CONNSVC_SERVICE_STATE_RUNNING) {
        Connsvc_Service_ConnectionClose(socket);
        return;
    }
    // The accept itself worked, so the back-off starts afresh even if this client is refused
    // below.
    svc.AcceptRetryDelay = std::chrono::milliseconds(0);

    ConnsvcServiceConnectionPtr connection = Connsvc_Service_ConnectionFind(socket);
    // The owner check comes before the first read, so a refused client has no message parsed.
    if (!connection || !Connsvc_Service_IsPeerAllowed(socket)) {
        Connsvc_Service_ConnectionClose(socket);
    } else {
        // One buffer serves the connection for its whole life. The pending read's handler holds a
        // share of it, so it is freed when the read cycle ends.
        ConnsvcReadBuffer buffer(new (std::nothrow) uint8_t[CONNSVC_SERVICE_BUFFER_SIZE]);
        if (!buffer) {
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Read buffer allocation fail");
            Connsvc_Service_ConnectionClose(socket);
        } else {
            Connsvc_Service_ReadMessage(socket, Connsvc_Service_OnRead, buffer, CONNSVC_SERVICE_BUFFER_SIZE);
            // Setting the state after the read was queued is sound, because this handler occupies
            // the completion thread and the read's completion has to wait for it.
            connection->ConnectionState = CONNSVC_CONNECTION_STATE_READING;
        }
    }
    // Reached for accepted and refused clients alike, so one bad client does not end the accept
    // cycle.
    acceptAgain();
}

// Leaves connection empty or holding a new record with its own unopened socket; the caller has to
// add it to the list.
long Connsvc_Service_ConnectionNew(ConnsvcServiceConnectionPtr& connection)
{
    connection.reset();
    SPIP_STREAM_SOCKET socket(new (std::nothrow) CONNSVC_CLIENT_SOCKET(service().ServiceIoService),
                              SPIP_STREAM_SOCKET_Deleter());
    if (!socket)
        return CONN_ERROR_NO_MEMORY;
    // If this allocation fails, the socket made above is freed when its local pointer goes out of
    // scope.
    connection.reset(new (std::nothrow) _CONNSVC_SERVICE_CONNECTION, ConnSvc_Service_Connection_Deleter());
    if (!connection)
        return CONN_ERROR_NO_MEMORY;
    connection->pClientSocket = std::move(socket);
    return CONN_STATUS_SUCCESS;
}

void Connsvc_Service_ConnectionAdd(const ConnsvcServiceConnectionPtr& connection)
{
    std::lock_guard<std::mutex> lock(service().ServiceConnectionListLock);
    service().ServiceConnectionList.push_back(connection);
}

// Returns a shared pointer rather than a reference, so the record stays valid after the list lock
// is released. An empty pointer means the socket has no record.
ConnsvcServiceConnectionPtr Connsvc_Service_ConnectionFind(const SPIP_STREAM_SOCKET& socket)
{
    std::lock_guard<std::mutex> lock(service().ServiceConnectionListLock);
    for (const ConnsvcServiceConnectionPtr& connection : service().ServiceConnectionList) {
        if (connection->pClientSocket == socket)
            return connection;
    }
    return {};
}

// The caller must hold ServiceConnectionListLock, and its pointer must not be the list entry
// itself, which the erase would invalidate. A record already removed is accepted and leaves the
// list unchanged.
void Connsvc_Service_ConnectionRemove(const ConnsvcServiceConnectionPtr& connection)
{
    auto& list = service().ServiceConnectionList;
    connection->ConnectionState = CONNSVC_CONNECTION_STATE_CREATED;
    auto it = std::find(list.begin(), list.end(), connection);
    if (it != list.end())
        list.erase(it);
}

// Closes the client's socket, and frees the record too if free is true. The deleter passes true;
// the other callers pass false, because shared pointers still own the record. It takes the socket
// lock, often while the list lock is held, so code holding a socket lock must not take the list
// lock.
void Connsvc_Service_ConnectionDelete(_CONNSVC_SERVICE_CONNECTION* connection, bool free)
{
    if (!connection)
        return;
    if (connection->pClientSocket) {
        CONNSVC_CLIENT_SOCKET& client = *connection->pClientSocket;
        std::lock_guard<std::mutex> lock(client.SocketLock);
        if (client.Socket.is_open()) {
            boost::system::error_code error;
            // Pending reads and writes complete with an error later; their handlers still hold the
            // socket, so its memory remains valid for them.
            client.Socket.cancel(error);
            client.Socket.close(error);
            if (error)
                CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_WARNING, "ClientSocket alreay closed. message : %s",
                                error.message().c_str());
        }
    }
    // The lock's scope has ended by now, so the mutex inside the socket is not destroyed while it
    // is held.
    if (free) {
        connection->pClientSocket.reset();
        delete connection;
    }
}

// May be called more than once for the same socket, for example by a read that fails because the
// socket was closed elsewhere.
void Connsvc_Service_ConnectionClose(const SPIP_STREAM_SOCKET& socket)
{
    ConnsvcServiceConnectionPtr connection = Connsvc_Service_ConnectionFind(socket);
    if (!connection) {
        CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_INFO, "Can not find service connection");
        // Still close it: a socket without a record must not stay open.
        if (socket) {
            std::lock_guard<std::mutex> lock(socket->SocketLock);
            boost::system::error_code error;
            socket->Socket.close(error);
        }
        return;
    }
    // The find above released this lock before it is taken again here. Another thread may remove
    // the record in between, which the two calls below tolerate.
    std::lock_guard<std::mutex> lock(service().ServiceConnectionListLock);
    Connsvc_Service_ConnectionRemove(connection);
    Connsvc_Service_ConnectionDelete(connection.get(), false);
}

// Starts one round of the read cycle by asking for exactly one header at the start of the buffer.
// The length of the rest is known after the header has been checked, so the body is a second read.
// The buffer must hold at least a header.
void Connsvc_Service_ReadMessage(const SPIP_STREAM_SOCKET& socket, ConnsvcReadHandler handler,
                                 const ConnsvcReadBuffer& buffer, int bufferLength)
{
    std::lock_guard<std::mutex> lock(socket->SocketLock);
    asio::async_read(socket->Socket, asio::buffer(buffer.get(), sizeof(_CONN_STACK_HEADER)),
                     [socket, handler, buffer, bufferLength](const boost::system::error_code& error,
                                                             std::size_t transferred) {
                         ConnSvc_Service_OnReadMessageHeader(socket, handler, buffer, bufferLength, 0,
                                                             sizeof(_CONN_STACK_HEADER), transferred, error);
                     });
}

// Checks the header and then requests the rest of the message. An error or a bad header closes the
// connection, because the start of the next message in the byte stream could not be found.
void ConnSvc_Service_OnReadMessageHeader(const SPIP_STREAM_SOCKET& socket, ConnsvcReadHandler handler,
                                         const ConnsvcReadBuffer& buffer, int bufferLength, int /*offset*/,
                                         int /*expected*/, unsigned long transferred,
                                         const boost::system::error_code& error)
{
    if (error) {
        if (error == asio::error::eof)
            CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "socket closed : socket %p",
                       static_cast<void*>(socket.get()));
        else
            CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "socket %p, Error : %d",
                       static_cast<void*>(socket.get()), error.value());
        Connsvc_Service_ConnectionClose(socket);
        return;
    }
    uint32_t remaining = 0;
    if (Connsvc_Service_CheckHeader(buffer.get(), transferred, static_cast<uint32_t>(bufferLength), &remaining) < 0) {
        Connsvc_Service_ConnectionClose(socket);
        return;
    }
    // The body goes directly behind the header, so the handler finds the complete message from the
    // first byte of the buffer.
    Connsvc_Service_ReadAsync(socket, handler, buffer, bufferLength, sizeof(_CONN_STACK_HEADER),
                              static_cast<int>(remaining));
}

// Completes when length bytes have arrived or the read failed, however many pieces they came in.
// The caller must make sure that offset plus length fits the buffer.
void Connsvc_Service_ReadAsync(const SPIP_STREAM_SOCKET& socket, ConnsvcReadHandler handler,
                               const ConnsvcReadBuffer& buffer, int bufferLength, int offset, int length)
{
    std::lock_guard<std::mutex> lock(socket->SocketLock);
    asio::async_read(socket->Socket, asio::buffer(buffer.get() + offset, static_cast<std::size_t>(length)),
                     [socket, handler, buffer, bufferLength, offset, length](const boost::system::error_code& error,
                                                                            std::size_t transferred) {
                         handler(socket, buffer, bufferLength, offset, length, transferred, error);
                     });
}

// Ends one message and starts the next. Only success leads to another read; the two other paths
// close the connection and so end the cycle.
void Connsvc_Service_OnRead(const SPIP_STREAM_SOCKET& socket, const ConnsvcReadBuffer& buffer, int bufferLength,
                            int /*offset*/, int expected, unsigned long transferred,
                            const boost::system::error_code& error)
{
    if (error) {
        CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "service socket closed. code(%d, %s)",
                   error.value(), error.message().c_str());
        Connsvc_Service_ConnectionClose(socket);
        return;
    }
    // expected and transferred count the body alone, while the buffer starts with the header that
    // was read before it.
    if (!Connsvc_Service_HandleMessage(socket, buffer.get(), expected, transferred)) {
        Connsvc_Service_ConnectionClose(socket);
        return;
    }
    // Queued after the message was handled, since the next header overwrites the same buffer; a
    // handler that needs data later must copy it.
    Connsvc_Service_ReadMessage(socket, Connsvc_Service_OnRead, buffer, bufferLength);
}

// Used twice per message: on the header alone, and again when the body is in. message must point
// to the start of a full header in both cases, whichever part the two counts describe.
bool Connsvc_Service_IsValidate(const uint8_t* message, int expected, unsigned long received)
{
    // A negative expected is ruled out before the cast, which would turn it into a huge unsigned
    // number.
    if (!message || expected < 0 || received != static_cast<unsigned long>(expected)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Not enough in put data. %lu/%d", received, expected);
        return false;
    }
    const uint32_t signature = ConnProtReadU32(message, 0);
    if (signature != CONN_STACK_SIGNATURE) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "signature mismatched %08x", signature);
        return false;
    }
    const uint32_t messageLength = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_LENGTH);
    // The length field covers the header as well as the body, so a value below the smallest record
    // cannot describe a whole message.
    if (messageLength < sizeof(_CONN_STACK_COMMON_INDICATION)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "MessageLength is too short to parse %u/%d",
                        messageLength, int(sizeof(_CONN_STACK_COMMON_INDICATION)));
        return false;
    }
    return true;
}

// Turns the length stated in the header into the number of bytes still to read, which is written
// to remaining on success alone.
long Connsvc_Service_CheckHeader(const uint8_t* header, unsigned long received, uint32_t bufferLength,
                                 uint32_t* remaining)
{
    if (!Connsvc_Service_IsValidate(header, sizeof(_CONN_STACK_HEADER), received)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Connsvc_Service_IsValidate failed. invalid input data");
        return CONN_ERROR_FAILURE;
    }
    const uint32_t messageLength = ConnProtReadU32(header, CONN_OFFSET_MESSAGE_LENGTH);
    // A message that fills the buffer exactly is accepted: the body then starts after the header
    // and ends at the last byte. One byte more would be written past the end, so it is refused
    // before the body is read.
    if (messageLength > bufferLength) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "MessageLength is too large %uB.", messageLength);
        return CONN_ERROR_FAILURE;
    }
    *remaining = messageLength - sizeof(_CONN_STACK_HEADER);
    return CONN_STATUS_SUCCESS;
}

// False means the framing is broken and the connection must be closed. A well-formed message gives
// true even if its type is unknown or its handler fails, so the client stays connected.
bool Connsvc_Service_HandleMessage(const SPIP_STREAM_SOCKET& socket, const uint8_t* message, int expected,
                                   unsigned long received)
{
    if (!Connsvc_Service_IsValidate(message, expected, received)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Connsvc_Service_IsValidate failed. invalid input data");
        return false;
    }
    // In the read cycle the length was already limited to the buffer size, so it fits an int.
    const int messageLength = static_cast<int>(ConnProtReadU32(message, CONN_OFFSET_MESSAGE_LENGTH));
    const uint32_t messageType = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_TYPE);
    switch (messageType) {
    case CONN_MSG_TYPE_REQUEST:
        Connsvc_Service_MessageRequestHandler(socket, message, messageLength);
        break;
    case CONN_MSG_TYPE_RESPONSE:
        Connsvc_Service_MessageResponseHandler(socket, message, messageLength);
        break;
    case CONN_MSG_TYPE_INDICATION:
        Connsvc_Service_MessageIndicationHandler(socket, message, messageLength);
        break;
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Unknown Message type. MessageType : %u", messageType);
        break;
    }
    return true;
}

// Queues a message and starts writing if nothing is being written, so messages leave in the order
// of these calls. It takes over the buffer and returns no result: without an open socket the
// message is dropped.
void Connsvc_Service_SendAsync(const SPIP_STREAM_SOCKET& socket, ConnsvcBuffer buffer, int bufferLength, int offset,
                               int length)
{
    if (!socket || !buffer)
        return;
    std::lock_guard<std::mutex> lock(socket->SocketLock);
    if (!socket->Socket.is_open()) {
        CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "unable to send data.");
        return;
    }
    socket->SendQueue.push_back({std::move(buffer), bufferLength, offset, length});
    // If a write is in progress, its completion finds this message in the queue and sends it.
    if (!socket->bSending)
        startNextSend(socket);
}

// Runs after a message was written or has failed, while its buffer is still alive and the socket
// lock is not held. A failed write returns early, so a DEVICESCAN response that did not get
// through triggers no phone list.
void Connsvc_Service_OnSend(const SPIP_STREAM_SOCKET& socket, const uint8_t* buffer, int /*bufferLength*/,
                            int offset, int length, unsigned long transferred, const boost::system::error_code& error)
{
    if (error) {
        if (error == asio::error::eof)
            CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "socket closed");
        else
            CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_WARNING, "Service send socket closed. code : %d",
                       error.value());
        return;
    }
    // The length is checked first because the message id is read from inside the header.
    if (buffer && length >= static_cast<int>(sizeof(_CONN_STACK_HEADER)))
        CONN_TRACE(CONNSVC_AREA_SERVICE_SOCKET, TRACE_LEVEL_VERBOSE, "socket %p sent MessageId %u, %lu bytes",
                   static_cast<void*>(socket.get()), ConnProtReadU32(buffer + offset, CONN_OFFSET_MESSAGE_ID),
                   transferred);
    // The phone list follows the DEVICESCAN response on the wire, never before it.
    if (buffer && length == static_cast<int>(sizeof(_CONN_STACK_DEVICESCAN_RESP))
        && ConnProtReadU32(buffer + offset, CONN_OFFSET_MESSAGE_ID) == CONN_MSG_DEVICESCAN
        && ConnProtReadU32(buffer + offset, CONN_OFFSET_MESSAGE_TYPE) == CONN_MSG_TYPE_RESPONSE)
        Connsvc_Service_DeviceScanResponseComplete(socket);
}

// Picks the handler by message id after making sure that the message is long enough for the record
// the handler reads. Bytes beyond the record are ignored, and a record that is too short gets a
// failure response, except for the dump.
long Connsvc_Service_MessageRequestHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message,
                                           int messageLength)
{
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    // Fixed offsets are read only from messages long enough to hold them.
    if (messageLength < static_cast<int>(sizeof(_CONN_STACK_COMMON_REQUEST))) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Request too short. MessageId : %u, MessageLength : %d",
                        messageId, messageLength);
        // The dump answers nothing, also when it carries no level.
        if (messageId == CONN_MSG_INFORMATIONDUMP) {
            CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Invalid parameter");
            return CONN_ERROR_INVALID_PARAMETER;
        }
        // The request id lies in the part that did not arrive, so the response carries 0 in its
        // place.
        return Connsvc_Service_ShortMsgReqHandler(socket, messageId, 0);
    }
    _CONN_STACK_COMMON_REQUEST head;
    // Copied into a local record, because the byte buffer promises neither the alignment nor the
    // type that direct access through a struct pointer needs.
    std::memcpy(&head, message, sizeof head);

    switch (messageId) {
    case CONN_MSG_SETMODE: {
        if (messageLength < static_cast<int>(sizeof(_CONN_STACK_SETMODE_REQ))) {
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "SETMODE too short. MessageLength : %d",
                            messageLength);
            // The common part did arrive, so this response can carry the client's own request id.
            return Connsvc_Service_ShortMsgReqHandler(socket, messageId, head.RequestId);
        }
        _CONN_STACK_SETMODE_REQ request;
        std::memcpy(&request, message, sizeof request);
        return Connsvc_Service_SetModeReqHandler(socket, &request);
    }
    case CONN_MSG_VERSION:
        // The common head holds what this handler needs, so no second length check follows.
        return Connsvc_Service_GetVersionReqHandler(socket, &head);
    case CONN_MSG_DEVICESCAN:
        return Connsvc_Service_DeviceScanReqHandler(socket, &head);
    case CONN_MSG_CONNECTIONOPEN: {
        // Refused whole when shorter than its record: its fields sit at fixed offsets.
        if (messageLength < static_cast<int>(sizeof(_CONN_STACK_CONNECTIONOPEN_REQ))) {
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "CONNECTIONOPEN too short. MessageLength : %d",
                            messageLength);
            return Connsvc_Service_ShortMsgReqHandler(socket, messageId, head.RequestId);
        }
        _CONN_STACK_CONNECTIONOPEN_REQ request;
        std::memcpy(&request, message, sizeof request);
        return Connsvc_Service_ConnectionOpenReqHandler(socket, &request);
    }
    case CONN_MSG_CONNECTIONCLOSE: {
        if (messageLength < static_cast<int>(sizeof(_CONN_STACK_CONNECTIONCLOSE_REQ))) {
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "CONNECTIONCLOSE too short. MessageLength : %d",
                            messageLength);
            return Connsvc_Service_ShortMsgReqHandler(socket, messageId, head.RequestId);
        }
        _CONN_STACK_CONNECTIONCLOSE_REQ request;
        std::memcpy(&request, message, sizeof request);
        return Connsvc_Service_ConnectionCloseReqHandler(socket, &request);
    }
    case CONN_MSG_INFORMATIONDUMP:
        return Connsvc_Service_InformationDumpReqHandler(socket, &head);
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Unknown Message ID. MessageId : %u", messageId);
        return Connsvc_Service_UnknownMsgReqHandler(socket, &head);
    }
}

// Indications get no response from here: an unknown one is traced and reported as success.
long Connsvc_Service_MessageIndicationHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message,
                                              int messageLength)
{
    const uint32_t messageId = ConnProtReadU32(message, CONN_OFFSET_MESSAGE_ID);
    if (messageId == CONN_MSG_APP_ATTACHED)
        return Connsvc_Service_AppAttachedIndHandler(socket, message, messageLength);
    CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Unknown Message ID. MessageId : %u", messageId);
    return CONN_STATUS_SUCCESS;
}

// The daemon does not expect responses from its clients; one that arrives is traced and dropped,
// and the connection stays open.
long Connsvc_Service_MessageResponseHandler(const SPIP_STREAM_SOCKET& /*socket*/, const uint8_t* /*message*/,
                                            int /*messageLength*/)
{
    CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Connsvc_Service_MessageResponseHandler called: abnormal call");
    return CONN_STATUS_SUCCESS;
}

long Connsvc_Service_GetVersionReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_VERSION_REQ* request)
{
    return Connsvc_Service_GetVersionResponse(socket, request->RequestId, CONN_MSG_STATUS_SUCCESS);
}

// Success means that the response was handed to the send queue, not that the client received it.
// Without memory for the buffer the client gets no answer.
long Connsvc_Service_GetVersionResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status)
{
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    auto* response = reinterpret_cast<_CONN_STACK_VERSION_RESP*>(buffer.get());
    ConnProtBuildVersionRsp(requestId, status, CONN_PROTOCOL_MAJOR_VERSION, CONN_PROTOCOL_MINOR_VERSION,
                            g_ConnsvcGlobal.SelfFileVersion, response);
    // The buffer is allocated at full size, but just the bytes of the response record are sent.
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(_CONN_STACK_VERSION_RESP));
    return CONN_STATUS_SUCCESS;
}

// Stores the mode in the connection's record. A socket without a record gets no response, whereas
// a mode that is not accepted is answered with a failure.
long Connsvc_Service_SetModeReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_SETMODE_REQ* request)
{
    ConnsvcServiceConnectionPtr connection = Connsvc_Service_ConnectionFind(socket);
    if (!connection) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Can not find service connection");
        return CONN_ERROR_FAILURE;
    }
    uint32_t status = CONN_MSG_STATUS_SUCCESS;
    switch (request->Mode) {
    case CONN_SET_MODE_DEVICE_SCAN:
    case CONN_SET_MODE_STACK:
        connection->ServiceMode = request->Mode;
        break;
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Invalid ConnectionMode value. ConnectionMode : %u",
                        request->Mode);
        // The connection keeps the mode it had before, as nothing was stored.
        status = CONN_MSG_STATUS_FAILURE;
        break;
    }
    return Connsvc_Service_SetModeResponse(socket, request->Head.RequestId, status);
}

long Connsvc_Service_SetModeResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status)
{
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildSetModeRsp(requestId, status, reinterpret_cast<_CONN_STACK_SETMODE_RESP*>(buffer.get()));
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(_CONN_STACK_SETMODE_RESP));
    return CONN_STATUS_SUCCESS;
}

// Answers an unknown request with the client's own message id and request id and the status for
// not supported, so that the client can match the answer to its question instead of waiting.
long Connsvc_Service_UnknownMsgReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_COMMON_REQUEST* request)
{
    if (!socket)
        return CONN_ERROR_INVALID_PARAMETER;
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildCommonRsp(request->StackHeader.Header.MessageId, request->RequestId, CONN_MSG_STATUS_NOT_SUPPORTED,
                           reinterpret_cast<__CONN_STACK_COMMON_RESPONSE*>(buffer.get()));
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(__CONN_STACK_COMMON_RESPONSE));
    return CONN_STATUS_SUCCESS;
}

// Takes the ids as plain values instead of a request record, because the message may have been too
// short to contain one.
long Connsvc_Service_ShortMsgReqHandler(const SPIP_STREAM_SOCKET& socket, uint32_t messageId, uint32_t requestId)
{
    if (!socket)
        return CONN_ERROR_INVALID_PARAMETER;
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildCommonRsp(messageId, requestId, CONN_MSG_STATUS_FAILURE,
                           reinterpret_cast<__CONN_STACK_COMMON_RESPONSE*>(buffer.get()));
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(__CONN_STACK_COMMON_RESPONSE));
    return CONN_STATUS_SUCCESS;
}

// Finds both ends of the accepted connection and asks who owns the client's socket. A client whose
// ends cannot be read, for instance because it has already disconnected, is refused.
bool Connsvc_Service_IsPeerAllowed(const SPIP_STREAM_SOCKET& socket)
{
    tcp::endpoint peer;
    tcp::endpoint local;
    {
        // Held just while the socket is read, so the owner lookup below does not block sends or a
        // close.
        std::lock_guard<std::mutex> lock(socket->SocketLock);
        boost::system::error_code error;
        peer = socket->Socket.remote_endpoint(error);
        // Skipped after a failure, because a second call would overwrite the first error and could
        // hide it.
        if (!error)
            local = socket->Socket.local_endpoint(error);
        if (error) {
            CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Client endpoints unknown. code : %d",
                            error.value());
            return false;
        }
    }
    // The remote end as seen here is the client's local end, which is why peer comes first.
    return Connsvc_Service_IsOwnUsersClient(peer, local, "Client");
}

// Reduces a device state to 1 for online or 0 for not online. State 2 gives 1, while 0, 1 and 3
// give 0 without a trace.
int Connsvc_Service_StructStateToOnlineState(int deviceState)
{
    switch (deviceState) {
    case 2: return 1;
    case 0:
    case 1:
    case 3: return 0;
    default:
        // A value outside 0 to 3 is traced and then treated as not online.
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Invalid Device state. state %d", deviceState);
        return 0;
    }
}
