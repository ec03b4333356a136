// Text helpers of the IDC channel.
#include "IDC/IDCText.h"

#include "common/DictionaryCompanion.h"

#include <limits>

const QString IDCParameterSeparator = QStringLiteral("/&%");

QString EatString::eatStringUntilSeparator(QString& string, const QString& separator)
{
    if (separator.isEmpty())
        return {};
    while (string.startsWith(separator))
        string.remove(0, separator.size());
    const qsizetype at = string.indexOf(separator);
    if (at < 0)
        return {};
    QString piece = string.left(at);
    if (piece.isNull())
        piece = QStringLiteral("");
    string.remove(0, at + separator.size());
    return piece;
}

QString IDCText::joinParameter(const QStringList& values)
{
    QString joined = values.join(IDCParameterSeparator);
    return joined.isNull() ? QStringLiteral("") : joined;
}

QStringList IDCText::splitParameter(const QString& parameter)
{
    if (parameter.isNull())
        return {};
    return parameter.split(IDCParameterSeparator);
}

QString IDCText::valueAt(const QStringList& values, int position)
{
    return position >= 0 && position < values.size() ? values.at(position) : QString();
}

namespace {

// The digits after white space and an optional sign, saturating at the limits.
qint64 leadingInteger(const QString& text, qint64 min, qint64 max)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        const int digit = c.unicode() - '0';
        if (!saturated) {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                saturated = true;
            else
                value = value * 10 + digit;
        }
    }
    if (saturated)
        return negative ? min : max;
    value = negative ? -value : value;
    return value < min ? min : (value > max ? max : value);
}

} // namespace

int IDCText::intValue(const QString& text)
{
    return int(leadingInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 IDCText::longLongValue(const QString& text)
{
    return leadingInteger(text, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

bool IDCText::boolValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    while (i < text.size() && text.at(i) == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return QStringLiteral("YyTt").contains(c) || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

QString IDCText::numberText(const QVariant& number)
{
    return number.isValid() ? QString::number(number.toLongLong()) : QStringLiteral("");
}

QString IDCText::flagText(const QVariant& flag)
{
    return flag.toBool() ? QStringLiteral("true") : QStringLiteral("false");
}

QString IDCText::enumName(const QVariantMap& table, const QString& numberText)
{
    if (numberText.isNull())
        return {};
    return OneToOne::keyForValue(table, QVariant(intValue(numberText)));
}

QString IDCText::enumNumberText(const QVariantMap& table, const QString& name)
{
    const auto it = table.constFind(name);
    return it == table.constEnd() ? QStringLiteral("") : QString::number(it->toInt());
}
