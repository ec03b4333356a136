// Reads the one IDC message of a connection the phone opened.
#pragma once

#include "IDC/IDCExchangeOperator.h"

class IDCReceiver;

class IDCReceiverDelegate {
public:
    virtual ~IDCReceiverDelegate() = default;
    virtual void idcReceiverDidReceiveMessage(IDCReceiver* receiver, const std::shared_ptr<IDCMessage>& message)
    {
        Q_UNUSED(receiver);
        Q_UNUSED(message);
    }
};

class IDCReceiver : public IDCExchangeOperator {
    Q_OBJECT
public:
    // Takes the accepted connection over.
    IDCReceiver(QTcpSocket* socket, std::shared_ptr<const IDCSessionCrypto> crypto);

    QString className() const override { return QStringLiteral("IDCReceiver"); }
    IDCReceiverDelegate* delegate() const { return m_delegate; }
    void setDelegate(IDCReceiverDelegate* delegate) { m_delegate = delegate; }

protected:
    void exeStart() override;
    void exeStop() override;
    void socketDidReadBody(const QByteArray& body) override;
    void socketDidDisconnect(const platform::ErrorPtr& error) override;
    void exchangeDidTimeOut() override;

private:
    IDCReceiverDelegate* m_delegate = nullptr;
};
