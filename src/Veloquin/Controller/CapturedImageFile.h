// Screen captures as PNG files: the first free name of the capture folder for
// a date text, and the atomic write.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace CapturedImageFile {

// "<folder>/Veloquin_capture_<date>.png", else the first free
// "<folder>/Veloquin_capture_<date>(<n>).png" for n from 1 below the limit;
// none when every name is taken. A "/" in the date text becomes "-".
std::optional<QString> freeFileName(const QString& folder, const QString& dateText, qint64 limit = 2147483648LL);

// Writes the image as PNG under the first free name, creating the folder with
// its parents. Answers the path written, or none (logged).
std::optional<QString> save(const QImage& image, const QString& folder, const QString& dateText);

} // namespace CapturedImageFile
