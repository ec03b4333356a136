// One accepted connection, one packet read.
#include "IDC/IDCReceiver.h"

#include "IDC/IDCMessage.h"

#include <QTcpSocket>

IDCReceiver::IDCReceiver(QTcpSocket* socket, std::shared_ptr<const IDCSessionCrypto> crypto)
    : IDCExchangeOperator(std::move(crypto))
{
    // Held from now on, even if the receiver never starts.
    adoptSocket(socket);
}

void IDCReceiver::exeStart()
{
    didStart();
    startExchangeTimer();
    readPacket();
}

void IDCReceiver::socketDidReadBody(const QByteArray& body)
{
    platform::ErrorPtr error;
    const std::shared_ptr<IDCMessage> message = messageWithBody(body, &error);
    if (!message) {
        stopWithError(error);
        return;
    }
    closeSocket(true);
    if (m_delegate)
        m_delegate->idcReceiverDidReceiveMessage(this, message);
    stop();
}

// A phone that closes early or stays silent has sent nothing; that is no error.
void IDCReceiver::socketDidDisconnect(const platform::ErrorPtr&) { stop(); }

void IDCReceiver::exchangeDidTimeOut() { stop(); }

void IDCReceiver::exeStop()
{
    m_delegate = nullptr;
    IDCExchangeOperator::exeStop();
}
