// Sends one IDC message on a connection of its own and closes it.
#pragma once

#include "IDC/IDCExchangeOperator.h"

class IDCEventSender;

class IDCEventSenderDelegate {
public:
    virtual ~IDCEventSenderDelegate() = default;
    // Connected and the packet handed to the socket.
    virtual void idcEventSenderDidWrite(IDCEventSender* sender) { Q_UNUSED(sender); }
    // The packet has left and the connection is closed.
    virtual void idcEventSenderDidFinish(IDCEventSender* sender) { Q_UNUSED(sender); }
};

class IDCEventSender : public IDCExchangeOperator {
    Q_OBJECT
public:
    IDCEventSender(std::shared_ptr<IDCMessage> message, const QString& host, quint16 port,
                   std::shared_ptr<const IDCSessionCrypto> crypto);

    QString className() const override { return QStringLiteral("IDCEventSender"); }
    platform::log::Level lifecycleLogLevel() const override { return platform::log::Level::Debug; }
    IDCEventSenderDelegate* delegate() const { return m_delegate; }
    void setDelegate(IDCEventSenderDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<IDCMessage>& eventMessage() const { return m_message; }

protected:
    void exeStart() override;
    void exeStop() override;
    void socketDidConnect() override;
    void socketDidWritePacket() override;
    void socketDidDisconnect(const platform::ErrorPtr& error) override;
    void exchangeDidTimeOut() override;

private:
    std::shared_ptr<IDCMessage> m_message;
    QString m_host;
    quint16 m_port;
    IDCEventSenderDelegate* m_delegate = nullptr;
};
