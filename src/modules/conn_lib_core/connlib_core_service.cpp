// Link to the daemon: open, close, the receive loop with its dispatch,
// ordered writes, and the request-and-wait of the set-up requests.
#include "modules/conn_lib_core/connlib_core_service.h"

#include "modules/peer/conn_peer.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <boost/asio/read.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace asio = boost::asio;
using boost::asio::ip::tcp;

namespace {

constexpr unsigned long kArea = CONNLIB_AREA_SOCKET;

// Atomic, because the completion thread loads these while other threads may replace them. Null is
// a valid value: an indication is then traced and dropped, and a broken link is closed without
// anyone being told.
std::atomic<ConnLibCore_ListenHandler> g_ListenHandler{nullptr};
std::atomic<ConnLibCore_BrokenLinkHandler> g_BrokenLinkHandler{nullptr};

// These messages answer no request, so they go to the listener instead of being matched with a
// waiting requester.
bool isIndication(uint32_t messageId)
{
    return messageId == CONN_MSG_DEVICEADD || messageId == CONN_MSG_DEVICEREMOVE
        || messageId == CONN_MSG_APP_ATTACHED || messageId == CONN_MSG_DEVICE_ATTACHED;
}

// The responses that may be matched with a request. A new request type needs its message id here,
// or its response is traced and dropped and the requester runs into its time-out.
bool isResponseTaken(uint32_t messageId)
{
    switch (messageId) {
    case CONN_MSG_SETMODE:
    case CONN_MSG_VERSION:
    case CONN_MSG_CONNECT:
    case CONN_MSG_DISCONNECT:
    case CONN_MSG_DEVICESCAN:
    case CONN_MSG_CONNECTIONOPEN:
    case CONN_MSG_CONNECTIONCLOSE:
        return true;
    default:
        return false;
    }
}

// Last step of one receive. The header is already at the start of the buffer and the body behind
// it, so the completion gets the whole message and its full length. On an error the completion is
// not called, and since it is the completion that starts the next read, the receive loop ends
// here.
void onBody(const ConnLibCore_SocketPtr& link, ConnLibCore_RecvCompletion completion, uint8_t* buffer,
            uint32_t messageLength, const boost::system::error_code& error)
{
    if (error) {
        if (error == asio::error::eof)
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "socket Closed");
        else
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Error : %d, ErrorMessage : %s", error.value(),
                            error.message().c_str());
        ConnLibCore_Socket_OnRecvError(link);
        return;
    }
    completion(link, ConnProtReadU32(buffer, CONN_OFFSET_MESSAGE_ID), buffer, messageLength);
}

// Middle step of one receive: takes the length from the header and reads exactly the bytes still
// missing, so the next read begins at the next message's header. MessageLength counts the header
// too.
void onHeader(const ConnLibCore_SocketPtr& link, ConnLibCore_RecvCompletion completion, uint8_t* buffer,
              uint32_t bufferSize, const boost::system::error_code& error)
{
    if (error) {
        if (error == asio::error::eof)
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "socket closed");
        else
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Error : %d", error.value());
        ConnLibCore_Socket_OnRecvError(link);
        return;
    }
    const uint32_t messageLength = ConnProtReadU32(buffer, CONN_OFFSET_MESSAGE_LENGTH);
    if (messageLength == 0)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "buffer length is invalid : %u", messageLength);
    // The lower bound keeps the subtraction below from wrapping round to a huge unsigned value,
    // and the upper bound keeps the body inside the buffer. A length of 0, traced above, is turned
    // away here as well.
    if (messageLength < sizeof(_CONN_STACK_HEADER) || messageLength > bufferSize) {
        // Cannot be read into the buffer: the link is as good as broken.
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "MessageLength cannot be read : %u", messageLength);
        ConnLibCore_Socket_OnRecvError(link);
        return;
    }
    const uint32_t rest = messageLength - sizeof(_CONN_STACK_HEADER);
    // A message that is only a header has no body to wait for, so it is passed on at once with an
    // empty error code.
    if (rest == 0) {
        onBody(link, completion, buffer, messageLength, {});
        return;
    }
    // Asio does not run a handler from within the call that starts the operation, so onBody cannot
    // meet this lock on the same thread.
    std::lock_guard<std::mutex> lock(link->SocketLock);
    asio::async_read(link->Socket, asio::buffer(buffer + sizeof(_CONN_STACK_HEADER), rest),
                     [link, completion, buffer, messageLength](const boost::system::error_code& error, std::size_t) {
                         onBody(link, completion, buffer, messageLength, error);
                     });
}

// The caller holds the link's lock and the queue is not empty.
void startWrite(const ConnLibCore_SocketPtr& link)
{
    // At most one write is under way on a link. A second one started beside it could mix the bytes
    // of two messages in the stream.
    link->bWriting = true;
    const CONNLIB_LINK_SOCKET::PendingWrite& next = link->WriteQueue.front();
    // A write may take only part of the block, so it starts behind what is already written: with
    // Length 100 and Written 60, it offers 40 bytes from offset 60. The entry stays at the front
    // of the queue until OnSend pops it, which keeps the block alive, and the captured link keeps
    // the queue alive.
    link->Socket.async_write_some(
        asio::buffer(next.Block.get() + next.Written, next.Length - next.Written),
        [link](const boost::system::error_code& error, std::size_t transferred) {
            ConnLibCore_Socket_OnSend(link, error, transferred);
        });
}

// A link the daemon closed, held by a requester that took it before its slot was emptied.
bool isOpen(CONNLIB_LINK_SOCKET& link)
{
    // True only for the moment of the call. If the link closes right after, the write fails and
    // the requester waits until its time-out.
    std::lock_guard<std::mutex> lock(link.SocketLock);
    return link.Socket.is_open();
}

// May be called repeatedly for one link: whoever comes second finds the socket closed and returns.
// A read still pending ends with an error on the completion thread, so a deliberate close also
// passes through ConnLibCore_Socket_OnRecvError. The caller must not hold the link's lock.
void closeSocket(CONNLIB_LINK_SOCKET& link, const char* failureText)
{
    std::lock_guard<std::mutex> lock(link.SocketLock);
    if (!link.Socket.is_open())
        return;
    boost::system::error_code error;
    link.Socket.cancel(error);
    link.Socket.close(error);
    if (error)
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "%s%s", failureText, error.message().c_str());
}

} // namespace

// Indications are not kept for later, so the listener has to be set before a link is opened if
// none may be missed.
void ConnLibCore_Socket_SetHandlers(ConnLibCore_ListenHandler listen, ConnLibCore_BrokenLinkHandler broken)
{
    g_ListenHandler = listen;
    g_BrokenLinkHandler = broken;
}

// Leaves the broken-link handler as it is. The completion thread may already have loaded the old
// listener, so that one can still be running, or be called once more, after this returns.
void ConnLibCore_Socket_SetListenHandler(ConnLibCore_ListenHandler listen)
{
    g_ListenHandler = listen;
}

// Compares the user who owns the service's end of the connection with this process's effective
// user. A port number alone does not tell whose process listens on it, so the answer is needed
// before anything is exchanged. The socket must be connected, and whatever cannot be determined
// counts as a no.
bool ConnLibCore_Service_IsOwnUsers(tcp::socket& socket)
{
    boost::system::error_code error;
    const tcp::endpoint service = socket.remote_endpoint(error);
    tcp::endpoint own;
    if (!error)
        own = socket.local_endpoint(error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Service endpoints unknown. code : %d", error.value());
        return false;
    }
    // The service's side of this connection: its local end is the service's
    // address and its remote end ours.
    uid_t uid = 0;
    int reason = 0;
    // For example, with the service on port 9000 and our end on port 50000, the socket looked up
    // is the one whose local port is 9000 and whose peer is 50000. Swapping the two arguments
    // would look up our own socket.
    const long status = ConnPeer_SocketOwner(service, own, &uid, &reason);
    if (status < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Owner of the service on port %u unknown, refused. status : %ld (%d)",
                        unsigned(service.port()), status, reason);
        return false;
    }
    if (uid != ::geteuid()) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR,
                        "The service on port %u belongs to another user (uid %u), refused", unsigned(service.port()),
                        static_cast<unsigned>(uid));
        return false;
    }
    return true;
}

// Connects, checks the owner, allocates the receive buffer, starts the receive loop and makes sure
// a completion thread runs, in that order. Both outputs are emptied first and set only once the
// link is usable, so after a failure they are empty. The connect blocks the calling thread.
long ConnLibCore_Service_Open(ConnLibCore_SocketPtr& socket, ConnLibCore_EndpointPtr& endpoint)
{
    socket.reset();
    endpoint.reset();
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(g_ConnLibCore.ServiceIpAddress, error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket Connect Failure error Value : %d, error Message : %s",
                        error.value(), error.message().c_str());
        return CONN_ERROR_FAILURE;
    }
    auto target = std::make_shared<tcp::endpoint>(address, static_cast<uint16_t>(g_ConnLibCore.ServicePort));
    auto link = std::make_shared<CONNLIB_LINK_SOCKET>(g_ConnLibCore.IoService);

    link->Socket.connect(*target, error);
    if (error) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket Connect Failure error Value : %d, error Message : %s",
                        error.value(), error.message().c_str());
        boost::system::error_code ignored;
        link->Socket.close(ignored);
        return CONN_ERROR_FAILURE;
    }
    if (!ConnLibCore_Service_IsOwnUsers(link->Socket)) {
        boost::system::error_code ignored;
        link->Socket.close(ignored);
        return CONN_ERROR_FAILURE;
    }
    link->RecvBuffer = ConnLibCore_ReadBlockAlloc();
    if (!link->RecvBuffer) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Read memory allocation fail");
        boost::system::error_code ignored;
        link->Socket.close(ignored);
        return CONN_ERROR_NO_MEMORY;
    }
    std::memset(link->RecvBuffer.get(), 0, CONNLIB_BLOCK_SIZE);
    // From here on the pending read holds a reference to the link. Dropping the caller's pointer
    // therefore does not end the link; closing its socket does.
    ConnLibCore_Socket_ReadMessage(link, ConnLibCore_Socket_OnRecv, link->RecvBuffer.get(), CONNLIB_BLOCK_SIZE);
    socket = link;
    endpoint = target;

    // Without this lock, two links opened at once could both find no running thread and each start
    // one.
    std::lock_guard<std::mutex> lock(g_ConnLibCore.CompletionLock);
    if (g_ConnLibCore.RunningCompletionThreadCount == 0) {
        // A count of 0 can go with thread objects whose function has ended but which were not
        // joined. Destroying a joinable std::thread terminates the process, so they are joined
        // before the list is cleared.
        for (std::thread& thread : g_ConnLibCore.CompletionThreads) {
            if (thread.joinable())
                thread.join();
        }
        g_ConnLibCore.CompletionThreads.clear();
        try {
            // Once run() has returned because the context stopped or ran out of work, a further
            // run() returns at once until restart() is called.
            g_ConnLibCore.IoService.restart();
        } catch (const std::exception& e) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "IoService.reset fail message : %s", e.what());
        }
        // Keeps run() from returning while no link has an operation pending.
        g_ConnLibCore.IoServiceWork =
            std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
                g_ConnLibCore.IoService.get_executor());
        // Raised before the thread exists, so the thread's own decrement cannot come first.
        ++g_ConnLibCore.RunningCompletionThreadCount;
        g_ConnLibCore.CompletionThreads.emplace_back(ConnLibCore_Socket_CompletionDispatcherThread);
        pthread_setname_np(g_ConnLibCore.CompletionThreads.back().native_handle(), "connlib-io");
    }
    return CONN_STATUS_SUCCESS;
}

// Accepts empty pointers. The link object itself lives on while a handler or a requester still
// holds it, but its socket is closed for them too.
void ConnLibCore_Service_Close(ConnLibCore_SocketPtr& socket, ConnLibCore_EndpointPtr& endpoint)
{
    if (socket)
        closeSocket(*socket, "ClientSocket alreay closed. message : ");
    socket.reset();
    endpoint.reset();
}

// Turns the asynchronous link into a blocking call: the request id ties the request to a list
// item, which the completion thread fills while the caller sleeps. The return value tells whether
// an exchange took place and *status what the daemon answered, so callers check both.
// responseBuffer must hold CONNLIB_BLOCK_SIZE bytes, and *responseLength is written only when a
// response came. It must not be called on the completion thread, which would then wait for a
// response that it has to read itself.
long ConnLibCore_Service_MessageSend(const ConnLibCore_SocketPtr& link, ConnLibCore_Block request,
                                     uint32_t requestLength, uint8_t* responseBuffer, uint32_t* responseLength,
                                     uint32_t* status)
{
    if (!link || !isOpen(*link)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket is null");
        if (status)
            *status = CONN_MSG_STATUS_FAILURE;
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!request || requestLength < sizeof(_CONN_STACK_COMMON_REQUEST) || requestLength > CONNLIB_BLOCK_SIZE
        || !responseBuffer || !responseLength || !status) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Parameter is invalid");
        if (status)
            *status = CONN_MSG_STATUS_FAILURE;
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // Read now, because the block is handed over to the write queue below.
    const uint32_t requestId = ConnProtReadU32(request.get(), CONN_OFFSET_REQUEST_ID);
    // Made before anything is sent, so that a response arriving at once finds it.
    std::shared_ptr<_REQUEST_ITEM> item = ConnRequestItemAlloc(&g_ConnLibCore.RequestList, requestId);
    if (!item) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Request Item allocation fail");
        *status = CONN_MSG_STATUS_NO_MEMORY;
        return CONN_ERROR_NO_MEMORY;
    }
    {
        // Drops a buffer the item may already have, so that after the wait a filled buffer marks
        // an answered request.
        std::lock_guard<std::mutex> lock(item->ItemLock);
        std::free(item->ResponseBuffer);
        item->ResponseBuffer = nullptr;
        item->ResponseLength = 0;
    }
    ConnLibCore_Socket_SendAsync(link, std::move(request), requestLength);
    // The outcome is judged by the item's buffer and not by how the wait ended, so a response that
    // arrives just at the time-out is still taken.
    ConnRequestItemTimedWait(&g_ConnLibCore.RequestList, item, g_ConnLibCore.ResponseTimeoutMS);

    long result = CONN_STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(item->ItemLock);
        if (item->ResponseBuffer && item->ResponseLength > 0) {
            const uint32_t length = std::min(item->ResponseLength, CONNLIB_BLOCK_SIZE);
            // The status can be read without another length check, because
            // ConnLibCore_Service_MessageRecvHandler turns away responses shorter than the common
            // response.
            std::memcpy(responseBuffer, item->ResponseBuffer, length);
            *responseLength = length;
            *status = ConnProtReadU32(item->ResponseBuffer, CONN_OFFSET_STATUS);
        } else {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Timeouts. I didn't receive the response msg.");
            *status = CONN_MSG_STATUS_TIMEOUT;
            result = CONN_ERROR_TIMEOUT;
        }
    }
    // Both outcomes come through here, so the item of a timed-out request is given back as well,
    // after its lock was released.
    ConnRequestItemFree(&g_ConnLibCore.RequestList, item);
    return result;
}

// Requires the daemon's major and minor version to equal the library's: 1.2 against 1.3 would
// already be a mismatch. The versions are compared before the status, so differing versions win
// over a failure status. A failed exchange, time-out included, is also returned as
// CONN_ERROR_VERSION_MISMATCH, while a missing link or failed allocation keeps its own code.
long ConnLibCore_Service_GetVersion(const ConnLibCore_SocketPtr& link)
{
    if (!link) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnLibCore_Block request = ConnLibCore_WriteBlockAlloc();
    ConnLibCore_Block response = ConnLibCore_ReadBlockAlloc();
    if (!request || !response) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildVersionReq(reinterpret_cast<_CONN_STACK_VERSION_REQ*>(request.get()));
    uint32_t responseLength = 0;
    uint32_t status = 0;
    const long result = ConnLibCore_Service_MessageSend(link, std::move(request), sizeof(_CONN_STACK_VERSION_REQ),
                                                        response.get(), &responseLength, &status);
    if (result < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "GetVersion Error status:%ld", result);
        return CONN_ERROR_VERSION_MISMATCH;
    }
    // The version fields are read only from a response long enough to hold them.
    if (responseLength >= offsetof(_CONN_STACK_VERSION_RESP, SWVersion)) {
        const uint32_t major = ConnProtReadU32(response.get(), offsetof(_CONN_STACK_VERSION_RESP, MajorVersion));
        const uint32_t minor = ConnProtReadU32(response.get(), offsetof(_CONN_STACK_VERSION_RESP, MinorVersion));
        if (major != CONN_PROTOCOL_MAJOR_VERSION || minor != CONN_PROTOCOL_MINOR_VERSION) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Protocol version mismatch");
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "LIb protocol version. Major=%u,Minor=%u",
                            CONN_PROTOCOL_MAJOR_VERSION, CONN_PROTOCOL_MINOR_VERSION);
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Service protocol version. Major=%u,Minor=%u", major, minor);
            return CONN_ERROR_VERSION_MISMATCH;
        }
    } else if (status == CONN_MSG_STATUS_SUCCESS) {
        // A success without version fields leaves nothing to compare and counts as a mismatch. A
        // short response with a failure status skips this branch and is translated from its status
        // below.
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Protocol version mismatch");
        return CONN_ERROR_VERSION_MISMATCH;
    }
    if (status != CONN_MSG_STATUS_SUCCESS)
        return ConnProtoMessageStatusToConnError(status);
    return CONN_STATUS_SUCCESS;
}

// Tells the daemon whether the link serves device scanning or a stack. Errors of the exchange are
// returned unchanged, unlike in ConnLibCore_Service_GetVersion, and a refusal by the daemon is
// translated from its message status.
long ConnLibCore_Service_SetMode(uint32_t mode, const ConnLibCore_SocketPtr& link)
{
    if (mode != CONN_SET_MODE_DEVICE_SCAN && mode != CONN_SET_MODE_STACK) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ServiceMode is invalid value servicemode:%u", mode);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!link) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnLibCore_Block request = ConnLibCore_WriteBlockAlloc();
    ConnLibCore_Block response = ConnLibCore_ReadBlockAlloc();
    if (!request || !response) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildSetModeReq(mode, reinterpret_cast<_CONN_STACK_SETMODE_REQ*>(request.get()));
    uint32_t responseLength = 0;
    uint32_t status = 0;
    const long result = ConnLibCore_Service_MessageSend(link, std::move(request), sizeof(_CONN_STACK_SETMODE_REQ),
                                                        response.get(), &responseLength, &status);
    if (result < 0)
        return result;
    if (status != CONN_MSG_STATUS_SUCCESS)
        return ConnProtoMessageStatusToConnError(status);
    return CONN_STATUS_SUCCESS;
}

// Runs on the completion thread and hands a response to the thread waiting in
// ConnLibCore_Service_MessageSend. The message lies in the link's receive buffer, which is read
// into again after this returns, so the pointer must not be kept.
void ConnLibCore_Service_MessageRecvHandler(uint32_t messageId, const uint8_t* message, uint32_t messageLength)
{
    if (!isResponseTaken(messageId)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Response Unknown message messageID : %u", messageId);
        return;
    }
    // RequestId and Status are read only from a message long enough to hold them.
    if (messageLength < sizeof(__CONN_STACK_COMMON_RESPONSE)) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Response too short. MessageLength : %u", messageLength);
        return;
    }
    // The one list serves all links, and the look-up uses neither the link nor the message id.
    // Request ids therefore have to be unique across the links.
    std::shared_ptr<_REQUEST_ITEM> item =
        ConnRequestItemFind(&g_ConnLibCore.RequestList, ConnProtReadU32(message, CONN_OFFSET_REQUEST_ID));
    if (!item) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnRequestItemFind Failed");
        return;
    }
    // Filling comes before signalling, since a requester woken with an empty buffer would report a
    // time-out. If filling fails there is no signal, and the requester waits its time out.
    if (ConnRequestItemFillBuffer(item, message, messageLength) < 0) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "ConnRequestItemFillBuffer Failed");
        return;
    }
    ConnRequestItemSignal(item);
}

// First step of one receive. TCP keeps no message boundaries, so a fixed-size header is read first
// to learn the length. The buffer must hold at least that header and stay valid until the
// completion runs. Only one read may be pending on a link, and the caller must not hold the link's
// lock.
void ConnLibCore_Socket_ReadMessage(const ConnLibCore_SocketPtr& link, ConnLibCore_RecvCompletion completion,
                                    uint8_t* buffer, uint32_t bufferSize)
{
    std::lock_guard<std::mutex> lock(link->SocketLock);
    asio::async_read(link->Socket, asio::buffer(buffer, sizeof(_CONN_STACK_HEADER)),
                     [link, completion, buffer, bufferSize](const boost::system::error_code& error, std::size_t) {
                         onHeader(link, completion, buffer, bufferSize, error);
                     });
}

// Dispatches one message and keeps the receive loop going. The handlers run on the completion
// thread, so a slow listener delays the messages of the other links too, and a listener must not
// wait for a response itself.
void ConnLibCore_Socket_OnRecv(const ConnLibCore_SocketPtr& link, uint32_t messageId, const uint8_t* message,
                               uint32_t messageLength)
{
    if (isIndication(messageId)) {
        // Loaded once into a local, so that it cannot become null between the test and the call.
        if (ConnLibCore_ListenHandler listen = g_ListenHandler.load())
            listen(messageId, message, messageLength);
        else
            CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Indication without listener messageID : %u", messageId);
    } else {
        ConnLibCore_Service_MessageRecvHandler(messageId, message, messageLength);
    }
    // Started only after the dispatch, because the next message overwrites the same buffer. If the
    // link was closed meanwhile, this read fails and the loop ends through the error path.
    ConnLibCore_Socket_ReadMessage(link, ConnLibCore_Socket_OnRecv, link->RecvBuffer.get(), CONNLIB_BLOCK_SIZE);
}

// Takes over the block and returns before it is sent. Messages leave in the order they were
// queued, and a failed write is only traced, not reported to the caller.
void ConnLibCore_Socket_SendAsync(const ConnLibCore_SocketPtr& link, ConnLibCore_Block request, uint32_t length)
{
    std::lock_guard<std::mutex> lock(link->SocketLock);
    link->WriteQueue.push_back({std::move(request), length, 0});
    // With a write under way, ConnLibCore_Socket_OnSend goes on to this entry when its turn comes.
    if (!link->bWriting)
        startWrite(link);
}

void ConnLibCore_Socket_OnSend(const ConnLibCore_SocketPtr& link, const boost::system::error_code& error,
                               std::size_t transferred)
{
    std::unique_lock<std::mutex> lock(link->SocketLock);
    // The finished write belongs to the front entry, since writes start there and new entries join
    // at the back.
    CONNLIB_LINK_SOCKET::PendingWrite& current = link->WriteQueue.front();
    if (!error) {
        current.Written += static_cast<uint32_t>(transferred);
        // For example, 60 of 100 bytes transferred leave the entry at the front with Written 60,
        // and the remaining 40 go out before any other message.
        if (current.Written < current.Length) {
            CONN_TRACE(kArea, TRACE_LEVEL_INFO, "All write buffer is not written, send rest of buffer");
            startWrite(link);
            return;
        }
    }
    // Moved out before the pop, which destroys the entry, so that the trace below can still read
    // the block once the lock is released. A failed entry is removed in the same way and the next
    // one is tried.
    CONNLIB_LINK_SOCKET::PendingWrite done = std::move(current);
    link->WriteQueue.pop_front();
    link->bWriting = false;
    if (!link->WriteQueue.empty())
        startWrite(link);
    lock.unlock();

    if (error) {
        // The requester runs into its time-out.
        if (error == asio::error::eof)
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "socket Closed");
        else
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Error : %d, ErrorMessage : %s", error.value(),
                            error.message().c_str());
        return;
    }
    CONN_TRACE(kArea, TRACE_LEVEL_VERBOSE, "Write Success, MessageId : %u, MessageType : %u, RequestId : %u",
               ConnProtReadU32(done.Block.get(), CONN_OFFSET_MESSAGE_ID),
               ConnProtReadU32(done.Block.get(), CONN_OFFSET_MESSAGE_TYPE),
               ConnProtReadU32(done.Block.get(), CONN_OFFSET_REQUEST_ID));
}

// Every receive loop ends here, whether through a read error, an unreadable length or a close by
// the library itself. Which kind of link it was only selects the trace text. The global lock is
// released before the socket is closed and the handler called, so the handler can take it.
void ConnLibCore_Socket_OnRecvError(const ConnLibCore_SocketPtr& link)
{
    bool scanLink = false;
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        scanLink = link == g_ConnLibCore.DeviceScan.ServiceSocket;
    }
    closeSocket(*link, scanLink ? "Device Scan ServiceSocket alreay closed. message : "
                                : "StackItem ServiceSocket alreay closed. message : ");
    // No read is started again; the library does not reconnect.
    if (ConnLibCore_BrokenLinkHandler broken = g_BrokenLinkHandler.load())
        broken(link);
}

void ConnLibCore_Socket_CompletionDispatcherThread()
{
    CONN_TRACE(kArea, TRACE_LEVEL_INFO, "IoService Run");
    g_ConnLibCore.IoService.run();
    // Tells the next ConnLibCore_Service_Open that a new thread is needed. CompletionLock must not
    // be taken here, because ConnLibCore_Socket_CompletionStop holds it while joining this thread.
    --g_ConnLibCore.RunningCompletionThreadCount;
}

// Ends the completion thread for all links; a later ConnLibCore_Service_Open starts a new one. It
// must not be called from a handler, as that thread would join itself. Holding the lock throughout
// keeps an open from starting a thread in between.
void ConnLibCore_Socket_CompletionStop()
{
    std::lock_guard<std::mutex> lock(g_ConnLibCore.CompletionLock);
    g_ConnLibCore.IoServiceWork.reset();
    // Makes run() return without waiting for pending operations, so requests still unanswered run
    // into their time-out.
    g_ConnLibCore.IoService.stop();
    for (std::thread& thread : g_ConnLibCore.CompletionThreads) {
        if (thread.joinable())
            thread.join();
    }
    g_ConnLibCore.CompletionThreads.clear();
}
