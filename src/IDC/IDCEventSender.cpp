// One message, one connection: connect, write, close.
#include "IDC/IDCEventSender.h"

#include "IDC/IDCMessage.h"

#include <QAbstractSocket>

IDCEventSender::IDCEventSender(std::shared_ptr<IDCMessage> message, const QString& host, quint16 port,
                               std::shared_ptr<const IDCSessionCrypto> crypto)
    : IDCExchangeOperator(std::move(crypto))
    , m_message(std::move(message))
    , m_host(host)
    , m_port(port)
{
}

void IDCEventSender::exeStart()
{
    didStart();
    startExchangeTimer();
    beginConnect(m_host, m_port);
}

void IDCEventSender::socketDidConnect()
{
    // Built only now, so the encryption follows the session's state at sending time.
    if (!writePacket(*m_message))
        return;
    if (m_delegate)
        m_delegate->idcEventSenderDidWrite(this);
}

void IDCEventSender::socketDidWritePacket()
{
    logMessage("IDC WRITE: ", *m_message);
    closeSocket(true);
    if (m_delegate)
        m_delegate->idcEventSenderDidFinish(this);
    stop();
}

void IDCEventSender::socketDidDisconnect(const platform::ErrorPtr& error)
{
    // A close before the packet has left is a failed send even when the peer closed cleanly,
    // so that whoever waits for this message goes on.
    stopWithError(error ? error
                        : platform::makeError(IDCSocketErrorDomain, long(QAbstractSocket::RemoteHostClosedError),
                                              QStringLiteral("The connection closed before the message was sent.")));
}

void IDCEventSender::exchangeDidTimeOut() { stopWithError(timeoutError()); }

void IDCEventSender::exeStop()
{
    m_delegate = nullptr;
    IDCExchangeOperator::exeStop();
}
