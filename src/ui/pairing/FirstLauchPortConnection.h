// The port a phone calls back on after reading the QR code: every IPv4
// address, TCP 15001. Nothing is exchanged; the caller's address is handed
// on and the connection closed.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;

class FirstLauchPortConnection : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 15001;
    // A test setting: the port to listen on (0 picks a free one).
    static constexpr const char* kPortKey = "QRCallbackPort";

    explicit FirstLauchPortConnection(QObject* parent = nullptr);
    ~FirstLauchPortConnection() override;

    // Called with the caller's IPv4 address text, on the main thread.
    void setCallback(std::function<void(const QString& ip)> callback) { m_callback = std::move(callback); }

    // Listens once; a later call while listening, or a failure, is only logged.
    void startBroadcast();
    bool isListening() const;
    quint16 port() const;
    // Call-backs accepted so far.
    int callbackCount() const { return m_callbackCount; }

private:
    void acceptPending();

    QTcpServer* m_server = nullptr;
    std::function<void(const QString& ip)> m_callback;
    int m_callbackCount = 0;
};
