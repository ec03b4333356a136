// The rules every fetch from the phone's HTTP server follows: which addresses
// count as the phone's, and how its image bytes are decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

namespace PhoneHttp {

// The phone's address as a fetch sees it. A loopback host means a USB
// connection, where the phone's server is reached through one forwarded port.
struct Phone {
    QString host;
    quint16 usbHttpPort = 0;
};

// The host that replaces "ipaddr" in the phone's addresses: over USB the
// loopback address, over Wi-Fi the phone's own.
QString hostForConnection(bool overUSB, const QString& phoneAddress);

// Whether the address may be fetched: plain http to the phone's host, and
// over USB only to the phone's HTTP port (none while that port is 0).
bool isPhoneAddress(const QUrl& url, const Phone& phone);

// An image of the bytes, scaled down so that neither side exceeds maxSide;
// null when they are no image the decoder accepts within its allocation limit.
QImage decodeImage(const QByteArray& bytes, int maxSide);

} // namespace PhoneHttp
