// Character styles of the skinned texts (links, plain text, a pass key) and
// finding web links in a plain text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QUrl>

// A text with one set of character attributes over its whole length.
struct AttributedText {
    QString text;
    QTextCharFormat format;
};

namespace AttributedTextStyles {
// Linked to the address, blue, single underline.
AttributedText hyperlinkFromString(const QString& text, const QUrl& url);
// Grey 65, no underline, no link.
AttributedText removeOldHyperlinkToString(const QString& text);
// The system font at 13 points in the pass key's blue.
AttributedText replacePasskeyWithString(const QString& text);
}  // namespace AttributedTextStyles

namespace TextLinks {
struct LinkLocation {
    int location = 0;
    int length = 0;
    bool contains(int index) const { return index >= location && index < location + length; }
    bool operator==(const LinkLocation&) const = default;
};
// Every http or https link of the text, in text order.
QList<LinkLocation> locationsOfLinks(const QString& text);
QStringList arrayOfLinks(const QString& text);
}  // namespace TextLinks
