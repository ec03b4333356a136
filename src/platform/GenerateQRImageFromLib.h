// The image of a QR Code symbol for a text, as the first-launch view shows the
// connection text that a phone scans.
#pragma once

#include <QImage>
#include <QString>

class GenerateQRImageFromLib {
public:
    static constexpr int kImageSize = 250;
    static constexpr int kStartVersion = 7;

    // The text's UTF-8 bytes at error-correction level M, version 7 or the
    // smallest larger one that holds them, drawn black on white into a
    // 250 x 250 image. A null image when no version holds the text.
    static QImage generateImageFromString(const QString& text);
};
