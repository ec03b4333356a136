/*
 * Shortens notification texts for a bubble.
 */
#include "CallForwarding/BubbleTexts.h"

#include <QStringList>

namespace BubbleTexts {

QString cutMessage(const QString& text)
{
    if (text.size() <= kMaxMessageLength)
        return text;
    return text.left(kMaxMessageLength - 3) + QStringLiteral("...");
}

QString alarmDescription(const QString& description)
{
    const QStringList parts = description.split(QLatin1Char(','));
    if (parts.size() >= 2)
        return QStringLiteral("%1,%2").arg(parts.at(0), parts.at(1));
    // "A,B,C" gives "A,B" above; text without a comma comes back whole, and empty text stays
    // empty.
    return parts.value(0);
}

} // namespace BubbleTexts
