// The QR call-back.
#include "PairingCallbackPhone.h"

#include <QTcpSocket>

namespace phonesim {

// Makes the phone's call-back connection, blocking for up to timeoutMs, and splits the text that
// names its target.
bool callBackComputer(const QString& host, quint16 port, int timeoutMs)
{
    QTcpSocket socket;
    socket.connectToHost(host, port);
    const bool connected = socket.waitForConnected(timeoutMs);
    socket.abort();
    return connected;
}

bool parseHostPort(const QString& text, QString* host, quint16* port)
{
    // The last colon separates the port, so earlier colons stay in the host. The outputs are
    // written only on success.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    *host = text.left(colon);
    *port = quint16(value);
    return true;
}

} // namespace phonesim
