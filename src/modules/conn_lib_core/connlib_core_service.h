// The library's link to the daemon: one TCP connection to the local service,
// read continuously on the completion thread, on which requests are sent and
// their responses awaited by RequestId.
#pragma once

#include "modules/conn_lib_core/connlib_core_global.h"

#include <boost/asio/ip/tcp.hpp>

#include <deque>
#include <memory>
#include <mutex>

// A link's socket with its receive block and its queue of requests waiting for
// the wire: requests leave whole, one at a time, in the order they were sent.
struct CONNLIB_LINK_SOCKET {
    explicit CONNLIB_LINK_SOCKET(boost::asio::io_context& io) : Socket(io) {}

    struct PendingWrite {
        ConnLibCore_Block Block;
        uint32_t Length = 0;
        uint32_t Written = 0;
    };

    boost::asio::ip::tcp::socket Socket;
    std::mutex SocketLock; // every call on Socket, and the write queue
    std::deque<PendingWrite> WriteQueue;
    bool bWriting = false;
    ConnLibCore_Block RecvBuffer;
};
using ConnLibCore_SocketPtr = std::shared_ptr<CONNLIB_LINK_SOCKET>;
using ConnLibCore_EndpointPtr = std::shared_ptr<boost::asio::ip::tcp::endpoint>;

// Service layer.
// Connects to the service; refused when the service's socket belongs to
// another user, who could otherwise pose as the daemon.
long ConnLibCore_Service_Open(ConnLibCore_SocketPtr& socket, ConnLibCore_EndpointPtr& endpoint);
// Whether the far end of a connected socket is owned by this process's user.
bool ConnLibCore_Service_IsOwnUsers(boost::asio::ip::tcp::socket& socket);
void ConnLibCore_Service_Close(ConnLibCore_SocketPtr& socket, ConnLibCore_EndpointPtr& endpoint);
// Sends one request (its block passes to the write) and waits up to
// ResponseTimeoutMS for the response, which is copied into responseBuffer
// (CONNLIB_BLOCK_SIZE bytes).
long ConnLibCore_Service_MessageSend(const ConnLibCore_SocketPtr& link, ConnLibCore_Block request,
                                     uint32_t requestLength, uint8_t* responseBuffer, uint32_t* responseLength,
                                     uint32_t* status);
long ConnLibCore_Service_GetVersion(const ConnLibCore_SocketPtr& link);
long ConnLibCore_Service_SetMode(uint32_t mode, const ConnLibCore_SocketPtr& link);
void ConnLibCore_Service_MessageRecvHandler(uint32_t messageId, const uint8_t* message, uint32_t messageLength);

// Socket layer.
using ConnLibCore_RecvCompletion = void (*)(const ConnLibCore_SocketPtr& link, uint32_t messageId,
                                            const uint8_t* message, uint32_t messageLength);
void ConnLibCore_Socket_ReadMessage(const ConnLibCore_SocketPtr& link, ConnLibCore_RecvCompletion completion,
                                    uint8_t* buffer, uint32_t bufferSize);
void ConnLibCore_Socket_OnRecv(const ConnLibCore_SocketPtr& link, uint32_t messageId, const uint8_t* message,
                               uint32_t messageLength);
// Queues one request for the wire; the block passes to the write.
void ConnLibCore_Socket_SendAsync(const ConnLibCore_SocketPtr& link, ConnLibCore_Block request, uint32_t length);
void ConnLibCore_Socket_OnSend(const ConnLibCore_SocketPtr& link, const boost::system::error_code& error,
                               std::size_t transferred);
void ConnLibCore_Socket_OnRecvError(const ConnLibCore_SocketPtr& link);
void ConnLibCore_Socket_CompletionDispatcherThread();
// Stops the I/O service and waits until the completion thread has left it.
void ConnLibCore_Socket_CompletionStop();

// Who else hears of the link: the device-scan listener takes the device and
// app indications, the broken-link handler lets a link's owner drop its
// reference. Either may be left unset.
using ConnLibCore_ListenHandler = void (*)(uint32_t messageId, const uint8_t* message, uint32_t messageLength);
using ConnLibCore_BrokenLinkHandler = void (*)(const ConnLibCore_SocketPtr& link);
void ConnLibCore_Socket_SetHandlers(ConnLibCore_ListenHandler listen, ConnLibCore_BrokenLinkHandler broken);
// Only the listener; the broken-link handler stays as it is.
void ConnLibCore_Socket_SetListenHandler(ConnLibCore_ListenHandler listen);
