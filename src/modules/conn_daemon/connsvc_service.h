// The local service server: the daemon's side of its link with the client
// library. Listens on the loopback address of the settings, reads whole "CONN"
// messages from each client and hands them to their handlers; every socket
// operation completes on the one completion thread.
#pragma once

#include "modules/protocol/conn_protocol.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Every message of the local link fits this buffer: 4095, not 4096.
constexpr uint32_t CONNSVC_SERVICE_BUFFER_SIZE = 4095;

enum : uint32_t {
    CONNSVC_SERVICE_STATE_STOPPED = 0,
    CONNSVC_SERVICE_STATE_STARTING = 1,
    CONNSVC_SERVICE_STATE_RUNNING = 2,
    CONNSVC_SERVICE_STATE_STOPPING = 3,
};

enum : uint32_t {
    CONNSVC_CONNECTION_STATE_CREATED = 0,
    CONNSVC_CONNECTION_STATE_READING = 3,
};

// An outgoing message: the buffer belongs to the send until its write completes.
using ConnsvcBuffer = std::unique_ptr<uint8_t[]>;
// A client's one read buffer, shared by the read operations that fill it.
using ConnsvcReadBuffer = std::shared_ptr<uint8_t[]>;

// A client's stream socket. Writes may be started from any thread; they leave
// whole and in the order they were started, one at a time.
struct CONNSVC_CLIENT_SOCKET {
    explicit CONNSVC_CLIENT_SOCKET(boost::asio::io_context& io) : Socket(io) {}

    struct PendingSend {
        ConnsvcBuffer Buffer;
        int BufferLength = 0;
        int Offset = 0;
        int Length = 0;
    };

    boost::asio::ip::tcp::socket Socket;
    std::mutex SocketLock; // every call on Socket, and the send queue
    std::deque<PendingSend> SendQueue;
    bool bSending = false;
};
using SPIP_STREAM_SOCKET = std::shared_ptr<CONNSVC_CLIENT_SOCKET>;

struct _CONNSVC_SERVICE_CONNECTION {
    std::atomic<uint32_t> ServiceMode{0};
    std::atomic<uint32_t> ConnectionState{CONNSVC_CONNECTION_STATE_CREATED};
    SPIP_STREAM_SOCKET pClientSocket;
};
using ConnsvcServiceConnectionPtr = std::shared_ptr<_CONNSVC_SERVICE_CONNECTION>;

struct _CONNSVC_SERVICE {
    // First, so that it outlives every socket, acceptor and timer made on it.
    boost::asio::io_context ServiceIoService;
    std::atomic<uint32_t> ServiceState{CONNSVC_SERVICE_STATE_STOPPED};
    std::vector<ConnsvcServiceConnectionPtr> ServiceConnectionList;
    std::mutex ServiceConnectionListLock;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> pServiceListenSocketAcceptor;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> pServiceListenSocketEndpoint;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> IoServiceWork;
    std::vector<std::thread> CompletionDispatcherThreads;
    std::atomic<uint16_t> CurrentConnectionIdValue{0};
    std::atomic<uint16_t> CurrentCfgIdValue{0};
    // How many live records hold each id, so that a counter that wrapped skips them.
    std::mutex IdsInUseLock;
    std::vector<uint16_t> CfgIdsInUse;
    std::vector<uint16_t> ConnectionIdsInUse;
    std::atomic<bool> bDeviceScanEnabled{false};
    uint32_t UdpOnSendCount = 0;
    uint32_t UdpOnSendFailCount = 0;
    std::atomic<uint32_t> UdpPreQueuePushCount{0};
    // A failed accept is armed again after this back-off, which doubles while accepts keep failing.
    std::unique_ptr<boost::asio::steady_timer> AcceptRetryTimer;
    std::chrono::milliseconds AcceptRetryDelay{0};
};

using ConnsvcReadHandler = void (*)(const SPIP_STREAM_SOCKET& socket, const ConnsvcReadBuffer& buffer,
                                    int bufferLength, int offset, int expected, unsigned long transferred,
                                    const boost::system::error_code& error);

long Connsvc_Service_Init();
void Connsvc_Service_Deinit();

long Connsvc_Service_Accept(const std::shared_ptr<boost::asio::ip::tcp::acceptor>& acceptor);
void Connsvc_Service_OnAccept(const SPIP_STREAM_SOCKET& socket, const boost::system::error_code& error);

long Connsvc_Service_ConnectionNew(ConnsvcServiceConnectionPtr& connection);
void Connsvc_Service_ConnectionAdd(const ConnsvcServiceConnectionPtr& connection);
ConnsvcServiceConnectionPtr Connsvc_Service_ConnectionFind(const SPIP_STREAM_SOCKET& socket);
// The caller holds ServiceConnectionListLock.
void Connsvc_Service_ConnectionRemove(const ConnsvcServiceConnectionPtr& connection);
void Connsvc_Service_ConnectionDelete(_CONNSVC_SERVICE_CONNECTION* connection, bool free);
void Connsvc_Service_ConnectionClose(const SPIP_STREAM_SOCKET& socket);

void Connsvc_Service_ReadMessage(const SPIP_STREAM_SOCKET& socket, ConnsvcReadHandler handler,
                                 const ConnsvcReadBuffer& buffer, int bufferLength);
void ConnSvc_Service_OnReadMessageHeader(const SPIP_STREAM_SOCKET& socket, ConnsvcReadHandler handler,
                                         const ConnsvcReadBuffer& buffer, int bufferLength, int offset,
                                         int expected, unsigned long transferred,
                                         const boost::system::error_code& error);
void Connsvc_Service_ReadAsync(const SPIP_STREAM_SOCKET& socket, ConnsvcReadHandler handler,
                               const ConnsvcReadBuffer& buffer, int bufferLength, int offset, int length);
void Connsvc_Service_OnRead(const SPIP_STREAM_SOCKET& socket, const ConnsvcReadBuffer& buffer, int bufferLength,
                            int offset, int expected, unsigned long transferred,
                            const boost::system::error_code& error);

bool Connsvc_Service_IsValidate(const uint8_t* message, int expected, unsigned long received);

// The reader's two steps over plain bytes, shared by the socket read cycle and
// the fuzz target. CheckHeader judges a received header and gives the number
// of bytes still to read; 0, or -1 to drop the client.
long Connsvc_Service_CheckHeader(const uint8_t* header, unsigned long received, uint32_t bufferLength,
                                 uint32_t* remaining);
// Judges the whole message and dispatches it; false drops the client.
bool Connsvc_Service_HandleMessage(const SPIP_STREAM_SOCKET& socket, const uint8_t* message, int expected,
                                   unsigned long received);

void Connsvc_Service_SendAsync(const SPIP_STREAM_SOCKET& socket, ConnsvcBuffer buffer, int bufferLength, int offset,
                               int length);
void Connsvc_Service_OnSend(const SPIP_STREAM_SOCKET& socket, const uint8_t* buffer, int bufferLength, int offset,
                            int length, unsigned long transferred, const boost::system::error_code& error);

long Connsvc_Service_MessageRequestHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message,
                                           int messageLength);
long Connsvc_Service_MessageIndicationHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message,
                                              int messageLength);
long Connsvc_Service_MessageResponseHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message,
                                            int messageLength);

long Connsvc_Service_GetVersionReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_VERSION_REQ* request);
long Connsvc_Service_GetVersionResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status);
long Connsvc_Service_SetModeReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_SETMODE_REQ* request);
long Connsvc_Service_SetModeResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status);
long Connsvc_Service_UnknownMsgReqHandler(const SPIP_STREAM_SOCKET& socket,
                                          const _CONN_STACK_COMMON_REQUEST* request);
// A request too short to hold its record: a bare response with Status 1.
long Connsvc_Service_ShortMsgReqHandler(const SPIP_STREAM_SOCKET& socket, uint32_t messageId, uint32_t requestId);

// Only the daemon's own user is served.
bool Connsvc_Service_IsPeerAllowed(const SPIP_STREAM_SOCKET& socket);

int Connsvc_Service_StructStateToOnlineState(int deviceState);

// A fresh 4095-byte buffer for an outgoing message, or none.
ConnsvcBuffer Connsvc_Service_AllocBuffer();
