// Address and image rules of the phone's HTTP server.
#include "common/PhoneHttp.h"

#include "platform/QtLog.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImageReader>

namespace {

constexpr const char* kTag = "PhoneHttp";
constexpr int kDecodeAllocationLimitMB = 64;

bool isLoopbackHost(const QString& host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

} // namespace

namespace PhoneHttp {

QString hostForConnection(bool overUSB, const QString& phoneAddress)
{
    return overUSB ? QStringLiteral("127.0.0.1") : phoneAddress;
}

bool isPhoneAddress(const QUrl& url, const Phone& phone)
{
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty() || phone.host.isEmpty())
        return false;
    if (url.host().compare(phone.host, Qt::CaseInsensitive) != 0)
        return false;
    if (isLoopbackHost(phone.host))
        return phone.usbHttpPort != 0 && url.port(80) == phone.usbHttpPort;
    return true;
}

QImage decodeImage(const QByteArray& bytes, int maxSide)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kDecodeAllocationLimitMB);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        VQ_LOG_INFO(kTag) << "Fetched body is no image: " << reader.errorString();
    return image;
}

} // namespace PhoneHttp
