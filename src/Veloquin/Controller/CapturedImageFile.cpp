// Naming and writing screen captures.
#include "Veloquin/Controller/CapturedImageFile.h"

#include "platform/QtLog.h"
#include "platform/WholeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

constexpr const char* kTag = "CapturedImageFile";

bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link itself is tested too.
    return info.exists() || info.isSymLink();
}

} // namespace

namespace CapturedImageFile {

std::optional<QString> freeFileName(const QString& folder, const QString& dateText, qint64 limit)
{
    const QString date = QString(dateText).replace(u'/', u'-');
    QString path = QStringLiteral("%1/Veloquin_capture_%2.png").arg(folder, date);
    // Here n is the number to try next. With a limit of 3 the plain name, "(1)" and "(2)" are
    // tried; if "(2)" is taken, n is 3 and the search gives up.
    for (qint64 n = 1; isTaken(path); ++n) {
        if (n >= limit)
            return std::nullopt;
        path = QStringLiteral("%1/Veloquin_capture_%2(%3).png").arg(folder, date).arg(n);
    }
    return path;
}

std::optional<QString> save(const QImage& image, const QString& folder, const QString& dateText)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding goes to memory first, so an image that is null or can't be encoded leaves no folder
    // or file behind.
    if (image.isNull() || !image.save(&buffer, "PNG")) {
        VQ_LOG_WARN(kTag) << "Fail : Error save the captured image!!!";
        return std::nullopt;
    }
    QDir().mkpath(folder);
    const std::optional<QString> path = freeFileName(folder, dateText);
    if (!path) {
        VQ_LOG_WARN(kTag) << "saveCapturedImage> Could not determine file name for save captured image";
        return std::nullopt;
    }
    // QSaveFile collects the bytes in a temporary file and drops it when destroyed uncommitted, so
    // a failed or short write leaves no partial capture under the chosen name.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !platform::whole_file::commit(file)) {
        VQ_LOG_WARN(kTag) << "Fail : Error save the captured image!!!";
        return std::nullopt;
    }
    VQ_LOG_INFO(kTag) << "saveCapturedImage> Saved Captured Image to " << *path;
    return path;
}

} // namespace CapturedImageFile
