// Link pattern and character formats.
#include "ui/toolkit/TextStyles.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QRegularExpression>

namespace AttributedTextStyles {

AttributedText hyperlinkFromString(const QString& text, const QUrl& url)
{
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(url.toString());
    format.setForeground(QColor(Qt::blue));
    format.setFontUnderline(true);
    return {text, format};
}

AttributedText removeOldHyperlinkToString(const QString& text)
{
    QTextCharFormat format;
    format.setAnchor(false);
    format.setAnchorHref(QString());
    format.setForeground(toolkit::rgb255(65, 65, 65));
    format.setFontUnderline(false);
    return {text, format};
}

AttributedText replacePasskeyWithString(const QString& text)
{
    QTextCharFormat format;
    format.setFont(toolkit::systemFont(13), QTextCharFormat::FontPropertiesAll);
    format.setForeground(toolkit::rgb255(85, 180, 230));
    return {text, format};
}

}  // namespace AttributedTextStyles

namespace TextLinks {
namespace {
const QRegularExpression& linkPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((\b(https?):\/\/[-A-Z0-9+&@#\/%?=~_|!:,.;]*[-A-Z0-9+&@#\/%=~_|]))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}
}  // namespace

QList<LinkLocation> locationsOfLinks(const QString& text)
{
    QList<LinkLocation> locations;
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        locations.append({int(match.capturedStart()), int(match.capturedLength())});
    }
    return locations;
}

QStringList arrayOfLinks(const QString& text)
{
    QStringList links;
    for (const LinkLocation& l : locationsOfLinks(text))
        links << text.mid(l.location, l.length);
    return links;
}

}  // namespace TextLinks
