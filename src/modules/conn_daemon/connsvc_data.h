// The forwarding layer of a phone: its rules (data configs), the data
// connections of each rule with the sockets they own, the ids that name them on
// the link, and the TCP and UDP data paths between local sockets and the phone.
// Every socket belongs to the local service's io_context, so all completions run
// on its completion thread; every call on a socket object is made under the
// lock of its holder, from whichever thread makes it, and no data operation is
// a composed one, so each initiation happens under that lock too.
#pragma once

#include "modules/conn_daemon/connsvc_usb_device.h"
#include "modules/protocol/conn_protocol.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The desktop-side role of a rule.
enum CONNECTION_TYPE : uint32_t {
    CONNECTION_TYPE_LISTEN = 2,
    CONNECTION_TYPE_CONNECT = 3,
    CONNECTION_TYPE_BIDIRECTIONAL = 4,
};

enum : uint32_t {
    CONNSVC_DATA_STATE_CREATED = 0,
    CONNSVC_DATA_STATE_CLOSING = 1,
    CONNSVC_DATA_STATE_CONNECTED = 2,
    CONNSVC_DATA_STATE_FORWARDING = 3,
};

// The head a DATA request needs in front of its payload, kept free in every read buffer.
constexpr uint32_t CONNSVC_DATA_HEAD = sizeof(_CONN_STACK_DATA_REQ);
// UDP data sockets ask for these buffers, whatever the settings say.
constexpr int CONNSVC_DATA_UDP_SOCKET_BUFFER = 524288;
// Room reserved in each rule's connection list.
constexpr size_t CONNSVC_DATA_CONNECTIONS_RESERVED = 100;

using ConnsvcDataBuffer = std::shared_ptr<uint8_t[]>;

struct _CONNSVC_DATA_TCP_ACCEPTOR {
    std::mutex Lock;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> pTcpAcceptor;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> pTcpAcceptorEndpoint;
};

struct _CONNSVC_DATA_TCP_SOCKET {
    std::mutex Lock;
    std::shared_ptr<boost::asio::ip::tcp::socket> pTcpSocket;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> pTcpSocketEndpoint;
};

struct _CONNSVC_DATA_UDP_SOCKET {
    std::mutex Lock;
    std::shared_ptr<boost::asio::ip::udp::socket> pUdpSocket;
    std::shared_ptr<boost::asio::ip::udp::endpoint> pUdpEndpoint;
};

struct _CONNSVC_DATA_ADDRESS {
    char IpAddr[CONN_IPADDR_SIZE] = {};
    uint32_t Port = 0;
    uint32_t DynamicPort = 0;
};

// A phone keeping to the marks has at most half its send buffer, and so
// CONNSVC_USB_MAX_PEER_SEND_BUFFER / 2, unanswered on a stream; four times
// that waiting for a local client that does not read is a phone ignoring
// them, and the stream is closed.
constexpr uint32_t CONNSVC_DATA_TCP_SEND_QUEUE_MAX = 8u << 20;

// A phone DATA request waiting for its local socket; it owns the copy.
struct ConnsvcDataPacket {
    ConnsvcDataBuffer Buffer;
    uint32_t Length = 0;
};

struct _CONNSVC_DATA_TCP_CONNECTION;
struct _CONNSVC_DATA_UDP_CONNECTION;
using ConnsvcTcpConnectionPtr = std::shared_ptr<_CONNSVC_DATA_TCP_CONNECTION>;
using ConnsvcUdpConnectionPtr = std::shared_ptr<_CONNSVC_DATA_UDP_CONNECTION>;

struct _CONNSVC_DATA_TCP_CONFIG {
    uint32_t Type = 0;
    uint32_t CfgId = 0;
    ConnsvcUsbDevicePtr UsbDevice;
    _CONN_CONNECTION_PARAM ConnParam = {};
    _CONNSVC_DATA_TCP_ACCEPTOR Acceptor;
    std::atomic<bool> bAcceptStop{false};
    // Written on the read thread when the phone answers, read by the dump.
    std::atomic<uint32_t> ResponsePort{0};
    std::vector<ConnsvcTcpConnectionPtr> ConnTcpList;
    std::mutex ConnTcpListLock;
    // Set under ConnTcpListLock once the rule left its device: no stream joins it then.
    bool bRemoved = false;
};
using ConnsvcTcpConfigPtr = std::shared_ptr<_CONNSVC_DATA_TCP_CONFIG>;

struct _CONNSVC_DATA_UDP_CONFIG {
    uint32_t Type = 0;
    uint32_t CfgId = 0;
    ConnsvcUsbDevicePtr UsbDevice;
    _CONN_CONNECTION_PARAM ConnParam = {};
    std::atomic<uint32_t> ResponsePort{0};
    std::atomic<uint32_t> ResponseClientPort{0};
    std::vector<ConnsvcUdpConnectionPtr> ConnUdpList;
    std::mutex ConnUdpListLock;
    bool bRemoved = false;
    // Opened by the phone: its Port and ClientPort are the phone's choice, not the desktop's.
    bool bPhoneOpened = false;
};
using ConnsvcUdpConfigPtr = std::shared_ptr<_CONNSVC_DATA_UDP_CONFIG>;

struct _CONNSVC_DATA_TCP_CONNECTION {
    std::atomic<uint32_t> State{CONNSVC_DATA_STATE_CREATED};
    uint16_t ConnectionId = 0;
    ConnsvcTcpConfigPtr DataConfig;
    ConnsvcUsbDevicePtr UsbDevice;
    _CONNSVC_DATA_TCP_SOCKET TcpSocket;
    // The desktop side: DataListenAddr and the ConnectionId.
    _CONNSVC_DATA_ADDRESS Src;
    // The phone side, learnt from the CONNECT exchange; set before the stream forwards.
    _CONNSVC_DATA_ADDRESS Dest;
    std::atomic<int32_t> TcpSendingCount{0};
    std::atomic<bool> bDeleteFlag{false};
    std::atomic<int32_t> UsbSendingBytes{0};
    std::atomic<bool> bReadPause{false};
    std::atomic<bool> bSending{false};
    std::deque<ConnsvcDataPacket> SendPacketList;
    // The bytes of SendPacketList's requests, under its lock.
    uint64_t SendPacketBytes = 0;
    std::mutex SendPacketListLock;
    // Counted in its device's PhoneStreamCount until its socket closes.
    std::atomic<bool> bPhoneStream{false};
};

// A local UDP port found to be the daemon's own user's, and when that was last asked.
struct ConnsvcUdpLocalPeer {
    uint16_t Port = 0;
    std::chrono::steady_clock::time_point Checked;
};

struct _CONNSVC_DATA_UDP_CONNECTION {
    std::atomic<uint32_t> State{CONNSVC_DATA_STATE_CREATED};
    uint16_t ConnectionId = 0;
    ConnsvcUdpConfigPtr DataConfig;
    ConnsvcUsbDevicePtr UsbDevice;
    _CONNSVC_DATA_UDP_SOCKET UdpSocket;
    _CONNSVC_DATA_ADDRESS Address;
    std::atomic<int32_t> UdpSendingCount{0};
    std::atomic<int32_t> UsbSendingBytes{0};
    std::atomic<bool> bReadPause{false};
    std::atomic<bool> bSending{false};
    std::deque<ConnsvcDataPacket> SendPacketList;
    std::mutex SendPacketListLock;
    // The local senders heard on this socket, the phone's answers may go back to them.
    std::vector<ConnsvcUdpLocalPeer> LocalPeers;
    std::mutex LocalPeersLock;
    // When a datagram last went either way (steady clock ticks): a connect
    // rule's flows give way oldest first.
    std::atomic<int64_t> LastUsed{0};
};

// Ids. Both counters run from 1000 to 65529 and start again at 1000; an id a
// live record still holds is skipped, so no two live records share one.
uint16_t Connsvc_Data_NextCfgId();
uint16_t Connsvc_Data_NextConnectionId();
// A phone-chosen rule id is held like a counted one while its rule lives.
void Connsvc_Data_HoldCfgId(uint16_t id);
void Connsvc_Data_ReleaseCfgId(uint16_t id);
void Connsvc_Data_ReleaseConnectionId(uint16_t id);
// Both counters start again at 1000 (service start); ids held stay held.
void Connsvc_Data_IdsReset();

void Connsvc_Data_SetAddress(_CONNSVC_DATA_ADDRESS* address, const char* text, int port, int dynamicPort);

// Rules.
long Connsvc_Data_Tcp_ConfigNew(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcTcpConfigPtr* out);
long Connsvc_Data_Udp_ConfigNew(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcUdpConfigPtr* out);
long Connsvc_Data_Tcp_ConfigCreate(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                   const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcTcpConfigPtr* out);
long Connsvc_Data_Udp_ConfigCreate(CONNECTION_TYPE type, const _CONN_CONNECTION_PARAM* param,
                                   const ConnsvcUsbDevicePtr& device, int cfgId, ConnsvcUdpConfigPtr* out);
void Connsvc_Data_Tcp_ConfigAdd(const ConnsvcTcpConfigPtr& config);
void Connsvc_Data_Udp_ConfigAdd(const ConnsvcUdpConfigPtr& config);
ConnsvcTcpConfigPtr Connsvc_Data_Tcp_ConfigFind(const ConnsvcUsbDevicePtr& device, uint16_t cfgId);
ConnsvcUdpConfigPtr Connsvc_Data_Udp_ConfigFind(const ConnsvcUsbDevicePtr& device, uint16_t cfgId);
ConnsvcTcpConfigPtr Connsvc_Data_Tcp_ConfigFindPrev(const ConnsvcUsbDevicePtr& device,
                                                    const _CONN_CONNECTION_PARAM* param);
ConnsvcUdpConfigPtr Connsvc_Data_Udp_ConfigFindPrev(const ConnsvcUsbDevicePtr& device,
                                                    const _CONN_CONNECTION_PARAM* param);
bool Connsvc_Data_Tcp_ConfigCheckPortUsing(const ConnsvcUsbDevicePtr& device, const _CONN_CONNECTION_PARAM* param);
bool Connsvc_Data_Udp_ConfigCheckPortUsing(const ConnsvcUsbDevicePtr& device, const _CONN_CONNECTION_PARAM* param);
// The caller holds the device's list mutex.
void Connsvc_Data_Tcp_ConfigRemove(const ConnsvcTcpConfigPtr& config);
void Connsvc_Data_Udp_ConfigRemove(const ConnsvcUdpConfigPtr& config);
void Connsvc_Data_Tcp_ConfigClose(const ConnsvcUsbDevicePtr& device, uint16_t cfgId);
void Connsvc_Data_Udp_ConfigClose(const ConnsvcUsbDevicePtr& device, uint16_t cfgId);
void Connsvc_Data_Tcp_ConfigDelete(_CONNSVC_DATA_TCP_CONFIG* config, bool free);
void Connsvc_Data_Udp_ConfigDelete(_CONNSVC_DATA_UDP_CONFIG* config, bool free);
// Cancel and close what the holder owns, under its lock; one already closed stays as it is.
void Connsvc_Data_Tcp_AcceptorClose(_CONNSVC_DATA_TCP_ACCEPTOR* holder);
void Connsvc_Data_Tcp_SocketClose(_CONNSVC_DATA_TCP_SOCKET* holder);
void Connsvc_Data_Udp_SocketClose(_CONNSVC_DATA_UDP_SOCKET* holder);

// After a read was forwarded: false when the bytes the phone has not yet acknowledged leave
// no room for another buffer below high, and reading pauses until its answers bring them to low.
bool Connsvc_Data_ReadGoesOn(std::atomic<int32_t>& sendingBytes, std::atomic<bool>& readPause, uint32_t high,
                             uint32_t low, uint32_t bufferLength);
// The phone's answer to a DATA request: its bytes leave the count, and a paused read that may
// go on again gets a fresh buffer of bufferSize in resume (left empty otherwise).
long Connsvc_Data_DataAcknowledged(std::atomic<int32_t>& sendingBytes, std::atomic<bool>& readPause, uint32_t low,
                                   uint32_t high, uint32_t bufferSize, uint32_t requestLength,
                                   const uint8_t* response, uint32_t length, ConnsvcDataBuffer* resume);
// A rule that never joined its device's list lets its connections go.
void Connsvc_Data_Udp_ConfigDiscard(const ConnsvcUdpConfigPtr& config);
// Every rule of the device goes, TCP first; no message goes to the phone.
void Connsvc_Data_DeviceRulesCleanup(const ConnsvcUsbDevicePtr& device);
// A rule of either protocol with this id on the device.
bool Connsvc_Data_ConfigIdUsed(const ConnsvcUsbDevicePtr& device, uint16_t cfgId);

// Socket factory.
long Connsvc_Data_Tcp_AcceptorNew(const char* address, uint16_t port, bool dynamic,
                                  _CONNSVC_DATA_TCP_ACCEPTOR* acceptor);
long Connsvc_Data_Tcp_AcceptorSetOptions(_CONNSVC_DATA_TCP_ACCEPTOR* acceptor, bool reuseAddress, int sendBufferSize,
                                         int receiveBufferSize);
long Connsvc_Data_Tcp_SocketNew(const char* address, uint16_t port, _CONNSVC_DATA_TCP_SOCKET* socket);
long Connsvc_Data_Tcp_SocketSetOptions(_CONNSVC_DATA_TCP_CONNECTION* connection, int sendBufferSize,
                                       int receiveBufferSize);
void Connsvc_Data_Tcp_SocketSetLingerOption(_CONNSVC_DATA_TCP_CONNECTION* connection, bool on, int seconds);
long Connsvc_Data_Udp_SocketNew(const char* address, uint16_t port, bool dynamic, bool reuseAddress,
                                int sendBufferSize, int receiveBufferSize, _CONNSVC_DATA_UDP_SOCKET* socket);

// TCP streams.
long Connsvc_Data_Tcp_ConnectionNew(const ConnsvcUsbDevicePtr& device, const ConnsvcTcpConfigPtr& config,
                                    ConnsvcTcpConnectionPtr* out);
// False when the rule has left its device; the stream then joins nothing.
bool Connsvc_Data_Tcp_ConnectionAdd(const ConnsvcTcpConnectionPtr& connection);
ConnsvcTcpConnectionPtr Connsvc_Data_Tcp_ConnectionFind(const ConnsvcTcpConfigPtr& config, uint16_t connectionId);
// The caller holds the rule's mutex.
void Connsvc_Data_Tcp_ConnectionRemove(const ConnsvcTcpConnectionPtr& connection);
void Connsvc_Data_Tcp_ConnectionDelete(_CONNSVC_DATA_TCP_CONNECTION* connection, bool free);

long Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr& config);
void Connsvc_Data_Tcp_OnAccept(const ConnsvcTcpConnectionPtr& connection, const boost::system::error_code& error);
// Connects out for the phone's CONNECT without blocking the caller: a negative
// status when the connect cannot start, else 0, and the outcome (0, or -10 with
// the system's error number) goes to the completion on the service's completion
// thread.
using ConnsvcConnectCompletion = std::function<void(long status, int networkError)>;
long Connsvc_Data_Tcp_Connect(const ConnsvcTcpConnectionPtr& connection, ConnsvcConnectCompletion completion);
long Connsvc_Data_ConnectRequestSend(const ConnsvcTcpConnectionPtr& connection);
long Connsvc_Data_ConnectResponsePost(const ConnsvcTcpConnectionPtr& connection, const uint8_t* response,
                                      uint32_t length);
long Connsvc_Data_DisconnectRequestSend(const ConnsvcTcpConnectionPtr& connection);
long Connsvc_Data_DisconnectResponsePost(const ConnsvcTcpConnectionPtr& connection, const uint8_t* response,
                                         uint32_t length);

using ConnsvcTcpReadCompletion = void (*)(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                                          uint32_t bufferLength, uint32_t offset, uint32_t readLength,
                                          std::size_t bytes, const boost::system::error_code& error);
void Connsvc_Data_Tcp_ReadSomeAsync(const ConnsvcTcpConnectionPtr& connection, ConnsvcTcpReadCompletion completion,
                                    const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                                    uint32_t readLength);
void Connsvc_Data_Tcp_OnRead(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                             uint32_t bufferLength, uint32_t offset, uint32_t readLength, std::size_t bytes,
                             const boost::system::error_code& error);
// Starts the first read of a stream into a fresh buffer; -2 without one.
long Connsvc_Data_Tcp_StartReading(const ConnsvcTcpConnectionPtr& connection);
long Connsvc_Data_Tcp_SendStartPacket(const ConnsvcTcpConnectionPtr& connection, ConnsvcDataBuffer request,
                                      uint32_t length);
// Starts writing the request's payload; false (the request freed unanswered) when the socket is not open.
bool Connsvc_Data_Tcp_SendAsync(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                                uint32_t bufferLength, uint32_t offset, uint32_t sendBytes);
void ConnSvc_Data_Tcp_OnSend(const ConnsvcTcpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                             uint32_t bufferLength, uint32_t offset, uint32_t sendBytes, std::size_t bytes,
                             const boost::system::error_code& error);
long Connsvc_Data_Tcp_SendNextPacket(const ConnsvcTcpConnectionPtr& connection);
// A listen rule paused at its limit accepts again once a stream has left it.
void Connsvc_Data_Tcp_AcceptResume(const ConnsvcTcpConfigPtr& config);

// UDP connections.
long Connsvc_Data_Udp_ConnectionNew(const ConnsvcUsbDevicePtr& device, const ConnsvcUdpConfigPtr& config,
                                    const char* address, uint16_t port, ConnsvcUdpConnectionPtr* out);
long Connsvc_Data_Udp_ConnectionCreate(const ConnsvcUsbDevicePtr& device, const ConnsvcUdpConfigPtr& config,
                                       uint16_t port, ConnsvcUdpConnectionPtr* out);
bool Connsvc_Data_Udp_ConnectionAdd(const ConnsvcUdpConnectionPtr& connection);
ConnsvcUdpConnectionPtr Connsvc_Data_Udp_ConnectionFind(const ConnsvcUdpConfigPtr& config, uint16_t port);
ConnsvcUdpConnectionPtr Connsvc_Data_Udp_ConnectionFind(const ConnsvcUsbDevicePtr& device, uint16_t port);
// The caller holds the rule's mutex.
void Connsvc_Data_Udp_ConnectionRemove(const ConnsvcUdpConnectionPtr& connection);
void Connsvc_Data_Udp_ConnectionDelete(_CONNSVC_DATA_UDP_CONNECTION* connection, bool free);
// Whether the phone's DATA request may open a new flow of the connect rule: its
// datagram must go where a flow that heard no local sender yet may send.
bool Connsvc_Data_Udp_FirstDatagramAllowed(const _CONNSVC_DATA_UDP_CONFIG& config, const uint8_t* request,
                                           uint32_t length);
// Lets the device's connect-rule flows unused for the idle time go and, at the
// limit, the least recently used idle one; false when every flow is busy.
bool Connsvc_Data_Udp_ConnectFlowRoom(const ConnsvcUsbDevicePtr& device);
// The DATA response to a phone request that failed or was refused.
void Connsvc_Data_Udp_AnswerData(const ConnsvcUsbDevicePtr& device, const uint8_t* request, uint32_t status,
                                 int32_t networkError);

using ConnsvcUdpReadCompletion = void (*)(const ConnsvcUdpConnectionPtr& connection,
                                          const std::shared_ptr<boost::asio::ip::udp::endpoint>& sender,
                                          const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                                          uint32_t readLength, std::size_t bytes,
                                          const boost::system::error_code& error);
void Connsvc_Data_Udp_ReadSomeAsync(const ConnsvcUdpConnectionPtr& connection, ConnsvcUdpReadCompletion completion,
                                    const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                                    uint32_t readLength);
void Connsvc_Data_Udp_OnRead(const ConnsvcUdpConnectionPtr& connection,
                             const std::shared_ptr<boost::asio::ip::udp::endpoint>& sender,
                             const ConnsvcDataBuffer& buffer, uint32_t bufferLength, uint32_t offset,
                             uint32_t readLength, std::size_t bytes, const boost::system::error_code& error);
long Connsvc_Data_Udp_StartReading(const ConnsvcUdpConnectionPtr& connection);
long Connsvc_Data_Udp_SendStartPacket(const ConnsvcUdpConnectionPtr& connection, ConnsvcDataBuffer request,
                                      uint32_t length);
// Starts sending the request's payload; false (the request freed unanswered) when the socket is not open.
bool Connsvc_Data_Udp_SendAsync(const ConnsvcUdpConnectionPtr& connection,
                                const boost::asio::ip::udp::endpoint& destination, const ConnsvcDataBuffer& buffer,
                                uint32_t bufferLength, uint32_t offset, uint32_t sendBytes);
void ConnSvc_Data_Udp_OnSend(const ConnsvcUdpConnectionPtr& connection, const ConnsvcDataBuffer& buffer,
                             uint32_t bufferLength, uint32_t offset, uint32_t sendBytes, std::size_t bytes,
                             const boost::system::error_code& error);
long Connsvc_Data_Udp_SendNextPacket(const ConnsvcUdpConnectionPtr& connection);

// The phone's answers to the daemon's DATA requests: the request's bytes come
// off the count, once each, whatever length the phone echoes, and a paused
// socket reads again at the low mark.
long Connsvc_USB_DataTcpRespPost(const ConnsvcTcpConnectionPtr& connection, uint32_t requestLength,
                                 const uint8_t* response, uint32_t length);
long Connsvc_USB_DataUdpRespPost(const ConnsvcUdpConnectionPtr& connection,
                                 const std::shared_ptr<boost::asio::ip::udp::endpoint>& sender,
                                 uint32_t requestLength, const uint8_t* response, uint32_t length);

// The phone's DATA request checked before any field is used: whole head, the
// payload inside the message. Its payload offset and length, or false.
bool Connsvc_Data_CheckDataRequest(const uint8_t* message, uint32_t length, uint32_t* dataOffset,
                                   uint32_t* dataLength);
