// Sends one IDC request on a connection of its own and reads the one answer.
#pragma once

#include "IDC/IDCExchangeOperator.h"

class IDCRequestor;

class IDCRequestorDelegate {
public:
    virtual ~IDCRequestorDelegate() = default;
    virtual void idcRequestorDidReceiveResponse(IDCRequestor* requestor, const std::shared_ptr<IDCMessage>& response)
    {
        Q_UNUSED(requestor);
        Q_UNUSED(response);
    }
};

class IDCRequestor : public IDCExchangeOperator {
    Q_OBJECT
public:
    IDCRequestor(std::shared_ptr<IDCMessage> message, const QString& host, quint16 port,
                 std::shared_ptr<const IDCSessionCrypto> crypto);

    QString className() const override { return QStringLiteral("IDCRequestor"); }
    platform::log::Level lifecycleLogLevel() const override { return platform::log::Level::Debug; }
    IDCRequestorDelegate* delegate() const { return m_delegate; }
    void setDelegate(IDCRequestorDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<IDCMessage>& requestMessage() const { return m_message; }

protected:
    void exeStart() override;
    void exeStop() override;
    void socketDidConnect() override;
    void socketDidWritePacket() override;
    void socketDidReadBody(const QByteArray& body) override;
    void socketDidDisconnect(const platform::ErrorPtr& error) override;
    void exchangeDidTimeOut() override;

private:
    std::shared_ptr<IDCMessage> m_message;
    QString m_host;
    quint16 m_port;
    IDCRequestorDelegate* m_delegate = nullptr;
};
