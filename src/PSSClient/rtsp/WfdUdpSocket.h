// A UDP socket of the sink bound to one port on every local address and
// served in poll slices by its thread. Only datagrams from the phone's
// address are taken: anybody else on the network could otherwise feed it.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <string>

class WfdUdpSocket {
public:
    static constexpr int SocketBufferSize = 524288;

    WfdUdpSocket() = default;
    virtual ~WfdUdpSocket();
    WfdUdpSocket(const WfdUdpSocket&) = delete;
    WfdUdpSocket& operator=(const WfdUdpSocket&) = delete;

    // Binds the port; peerAddress is the IPv4 text of the only accepted
    // sender. 0, or -1 on failure.
    int listen(int port, const std::string& peerAddress);
    // Serves the socket for at most timeoutMs; false once it is closed.
    bool runOnce(int timeoutMs);
    void close();
    bool isOpen() const { return m_open.load(); }
    int port() const { return m_port; }

    // One datagram to the address and port: 0 sent, -1 error.
    int send(const char* ipaddr, int port, const char* bytes, int length);

protected:
    // One datagram from the phone, at most readSize() bytes.
    virtual void datagramReceived(const char* bytes, int length) = 0;
    virtual int readSize() const = 0;
    virtual const char* name() const = 0;

private:
    mutable std::mutex m_mutex;
    int m_fd = -1;
    int m_port = 0;
    in_addr m_peer{};
    std::atomic<bool> m_open{false};
};
