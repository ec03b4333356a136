// libqrencode builds the symbol; the modules are drawn at a whole number of
// pixels each, centred, so that every module has the same size for a scanner.
#include "platform/GenerateQRImageFromLib.h"

#include "platform/QtLog.h"

#include <QPainter>

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kTag = "GenerateQRImageFromLib";
// The standard asks for four light modules around the symbol.
constexpr int kQuietZoneModules = 4;

struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

QImage GenerateQRImageFromLib::generateImageFromString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // Byte mode over the raw data keeps any text intact, NUL characters included;
    // the version given is the smallest one tried, the mask is chosen by the library.
    std::unique_ptr<QRcode, QRcodeDeleter> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()),
                          kStartVersion, QR_ECLEVEL_M));
    if (!code) {
        const int error = errno;
        VQ_LOG_ERROR(kTag) << "Cannot encode a text of " << bytes.size()
                           << " bytes as a QR code: " << std::strerror(error);
        return QImage();
    }

    const int modules = code->width;
    const int moduleSize = std::max(1, kImageSize / (modules + 2 * kQuietZoneModules));
    const int offset = (kImageSize - modules * moduleSize) / 2;

    QImage image(kImageSize, kImageSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each byte is the module's colour; the others describe its role.
            if (code->data[y * modules + x] & 1)
                painter.fillRect(offset + x * moduleSize, offset + y * moduleSize, moduleSize, moduleSize, Qt::black);
        }
    }
    painter.end();
    return image;
}
