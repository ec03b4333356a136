// One request, one connection: connect, write, read the answer packet.
#include "IDC/IDCRequestor.h"

#include "IDC/IDCMessage.h"

IDCRequestor::IDCRequestor(std::shared_ptr<IDCMessage> message, const QString& host, quint16 port,
                           std::shared_ptr<const IDCSessionCrypto> crypto)
    : IDCExchangeOperator(std::move(crypto))
    , m_message(std::move(message))
    , m_host(host)
    , m_port(port)
{
}

void IDCRequestor::exeStart()
{
    didStart();
    startExchangeTimer();
    beginConnect(m_host, m_port);
}

void IDCRequestor::socketDidConnect() { writePacket(*m_message); }

void IDCRequestor::socketDidWritePacket()
{
    logMessage("IDC WRITE: ", *m_message);
    readPacket();
}

void IDCRequestor::socketDidReadBody(const QByteArray& body)
{
    platform::ErrorPtr error;
    const std::shared_ptr<IDCMessage> response = messageWithBody(body, &error);
    if (!response) {
        stopWithError(error);
        return;
    }
    closeSocket(true);
    if (m_delegate)
        m_delegate->idcRequestorDidReceiveResponse(this, response);
    stop();
}

// A clean close without an answer ends the request without an error.
void IDCRequestor::socketDidDisconnect(const platform::ErrorPtr& error) { stopWithError(error); }

void IDCRequestor::exchangeDidTimeOut() { stopWithError(timeoutError()); }

void IDCRequestor::exeStop()
{
    m_delegate = nullptr;
    IDCExchangeOperator::exeStop();
}
