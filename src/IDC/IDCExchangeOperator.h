// Base of the one-shot IDC transports: one TCP connection on the main thread
// that carries at most one packet each way and ends within a time limit.
#pragma once

#include "common/ZROperator.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <memory>

class IDCMessage;
class IDCSessionCrypto;

// Socket failures and the exchange's time-out; the code is the socket error.
extern const QString IDCSocketErrorDomain;

class IDCExchangeOperator : public ZROperator {
    Q_OBJECT
public:
    // Below the alive-check interval, so that a silent phone cannot hold
    // alive checks back behind one another.
    static constexpr std::chrono::milliseconds DefaultExchangeTimeout{5000};
    static constexpr int SocketBufferSize = 512 * 1024;

    std::chrono::milliseconds exchangeTimeout() const { return m_exchangeTimeout; }
    void setExchangeTimeout(std::chrono::milliseconds timeout) { m_exchangeTimeout = timeout; }

protected:
    explicit IDCExchangeOperator(std::shared_ptr<const IDCSessionCrypto> crypto);
    ~IDCExchangeOperator() override;

    const IDCSessionCrypto& crypto() const { return *m_crypto; }
    QTcpSocket* socket() const { return m_socket.data(); }

    // Connects on the next pass of the main loop.
    void beginConnect(const QString& host, quint16 port);
    // Takes over a connection accepted elsewhere.
    void adoptSocket(QTcpSocket* socket);
    // Starts the limit on the whole exchange.
    void startExchangeTimer();
    // Builds the packet now and writes it; on failure stops with the reason and answers false.
    bool writePacket(IDCMessage& message);
    // Reads the two length bytes, then exactly the announced body.
    void readPacket();
    // Detaches and closes the connection; graceful lets written bytes leave first.
    void closeSocket(bool graceful);

    // The reader of a body, logged on success.
    std::shared_ptr<IDCMessage> messageWithBody(const QByteArray& body, platform::ErrorPtr* error) const;
    void logMessage(const char* label, const IDCMessage& message) const;
    platform::ErrorPtr timeoutError() const;

    virtual void socketDidConnect() {}
    virtual void socketDidWritePacket() {}
    virtual void socketDidReadBody(const QByteArray& body) { Q_UNUSED(body); }
    // The connection ended first; no error for a close by the peer.
    virtual void socketDidDisconnect(const platform::ErrorPtr& error) = 0;
    virtual void exchangeDidTimeOut() = 0;

    void exeStop() override;

private:
    void watchSocket();
    void socketBytesWritten(qint64 bytes);
    void tryReadPacket();
    void socketEnded(const platform::ErrorPtr& error);

    std::shared_ptr<const IDCSessionCrypto> m_crypto;
    std::chrono::milliseconds m_exchangeTimeout = DefaultExchangeTimeout;
    QPointer<QTcpSocket> m_socket;
    QTimer m_exchangeTimer;
    qint64 m_bytesToWrite = 0;
    bool m_reading = false;
    int m_bodyLength = -1;
    bool m_ended = false;
};
