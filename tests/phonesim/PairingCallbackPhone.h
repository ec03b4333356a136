// The phone's side of QR pairing: after reading the code it calls the
// computer back on one of the listed addresses and closes the connection
// without sending a byte.
#pragma once

#include <QString>

namespace phonesim {

// Connects to host:port and closes at once; false when the connection could
// not be made within timeoutMs.
bool callBackComputer(const QString& host, quint16 port, int timeoutMs = 3000);

// "HOST:PORT" into its parts; false for anything else.
bool parseHostPort(const QString& text, QString* host, quint16* port);

} // namespace phonesim
