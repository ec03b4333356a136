/*
 * Turns nested QVariant values into XML property list text in memory and reads such text back.
 * Both public writers pass a callback to document(), which adds the plist wrapper and throws the
 * partial text away when the callback fails. writeValue and writeDictionary call each other down
 * the tree, and readValue walks it on the way back. A failure at any depth travels up as false or
 * an empty optional, so callers get a whole result or none.
 */
#include "CRM/XMLPropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace XMLPropertyList {

namespace {

// Deeper documents are refused rather than read by recursion without end.
constexpr int kMaxDepth = 64;

bool writeValue(QXmlStreamWriter& writer, const QVariant& value, int depth);

// Writes the pairs in vector order, without sorting them or looking for duplicate keys. A refused
// value leaves the dict element open, and document() then drops the whole buffer.
bool writeDictionary(QXmlStreamWriter& writer, const OrderedDictionary& entries, int depth)
{
    writer.writeStartElement(QStringLiteral("dict"));
    for (const auto& [key, value] : entries) {
        writer.writeTextElement(QStringLiteral("key"), key);
        if (!writeValue(writer, value, depth + 1))
            return false;
    }
    writer.writeEndElement();
    return true;
}

bool writeValue(QXmlStreamWriter& writer, const QVariant& value, int depth)
{
    // The top value has depth 0, so values at depth 64 still pass and one at depth 65 makes the
    // whole document fail.
    if (depth > kMaxDepth)
        return false;
    switch (value.typeId()) {
    case QMetaType::QString:
        writer.writeTextElement(QStringLiteral("string"), value.toString());
        return true;
    case QMetaType::Bool:
        writer.writeEmptyElement(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        return true;
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        writer.writeTextElement(QStringLiteral("integer"), QString::number(value.toLongLong()));
        return true;
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        writer.writeTextElement(QStringLiteral("integer"), QString::number(value.toULongLong()));
        return true;
    case QMetaType::Float:
    case QMetaType::Double:
        // Seventeen significant digits are enough to read the same double back; 0.1 becomes
        // 0.10000000000000001.
        writer.writeTextElement(QStringLiteral("real"), QString::number(value.toDouble(), 'g', 17));
        return true;
    case QMetaType::QDateTime:
        // Converted to UTC first, since the Z in the format is literal text: 14:30 in a zone two
        // hours ahead is written as 12:30:00Z. Milliseconds are dropped.
        writer.writeTextElement(QStringLiteral("date"),
                                value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        return true;
    case QMetaType::QByteArray:
        writer.writeTextElement(QStringLiteral("data"), QString::fromLatin1(value.toByteArray().toBase64()));
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        OrderedDictionary entries;
        for (auto it = map.begin(); it != map.end(); ++it)
            entries.emplace_back(it.key(), it.value());
        // The depth is passed on unchanged because writeDictionary adds the level for its values
        // itself.
        return writeDictionary(writer, entries, depth);
    }
    case QMetaType::QVariantList:
        writer.writeStartElement(QStringLiteral("array"));
        for (const QVariant& element : value.toList()) {
            if (!writeValue(writer, element, depth + 1))
                return false;
        }
        writer.writeEndElement();
        return true;
    default:
        return false;
    }
}

std::optional<QByteArray> document(const std::function<bool(QXmlStreamWriter&)>& body)
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(-1);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("plist"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    if (!body(writer))
        return std::nullopt;
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError())
        return std::nullopt;
    return data;
}

// Expects the reader on the value's start element and, on success, leaves it on the matching end
// element; the dict and array loops rely on that to find the next sibling.
std::optional<QVariant> readValue(QXmlStreamReader& reader, int depth)
{
    if (depth > kMaxDepth)
        return std::nullopt;
    const QStringView name = reader.name();
    if (name == u"dict") {
        QVariantMap map;
        while (reader.readNextStartElement()) {
            if (reader.name() != u"key")
                return std::nullopt;
            const QString key = reader.readElementText();
            // A key with no value after it is refused: readNextStartElement() then meets the
            // closing dict tag and returns false.
            if (reader.hasError() || !reader.readNextStartElement())
                return std::nullopt;
            std::optional<QVariant> value = readValue(reader, depth + 1);
            if (!value)
                return std::nullopt;
            // A repeated key replaces the earlier value.
            map.insert(key, *value);
        }
        // The loop ends alike at the closing tag and on a parse error, so the error has to be
        // asked for.
        if (reader.hasError())
            return std::nullopt;
        return map;
    }
    if (name == u"array") {
        QVariantList list;
        while (reader.readNextStartElement()) {
            std::optional<QVariant> value = readValue(reader, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        if (reader.hasError())
            return std::nullopt;
        return list;
    }
    if (name == u"true" || name == u"false") {
        // Compared before reading on, because name is a view into the reader's data that the next
        // read may invalidate; element below is a copy for the same reason.
        const bool flag = name == u"true";
        reader.skipCurrentElement();
        return reader.hasError() ? std::nullopt : std::optional<QVariant>(flag);
    }
    const QString element = name.toString();
    const QString text = reader.readElementText();
    if (reader.hasError())
        return std::nullopt;
    if (element == QLatin1String("string"))
        return text;
    if (element == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong signedValue = text.trimmed().toLongLong(&ok);
        if (ok)
            return signedValue;
        // Tried second, for values beyond the signed range: 18446744073709551615 fails
        // toLongLong() and comes back as qulonglong.
        const qulonglong unsignedValue = text.trimmed().toULongLong(&ok);
        return ok ? std::optional<QVariant>(unsignedValue) : std::nullopt;
    }
    if (element == QLatin1String("real")) {
        bool ok = false;
        const double real = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(real) : std::nullopt;
    }
    if (element == QLatin1String("date")) {
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return date.isValid() ? std::optional<QVariant>(date) : std::nullopt;
    }
    if (element == QLatin1String("data")) {
        QByteArray encoded = text.toLatin1();
        // Base64 text may be wrapped and indented, and the strict decoding below would fail on
        // whitespace.
        encoded.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? std::optional<QVariant>(*decoded) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> dataWithDictionary(const OrderedDictionary& dictionary)
{
    return document([&dictionary](QXmlStreamWriter& writer) { return writeDictionary(writer, dictionary, 0); });
}

std::optional<QByteArray> dataWithValue(const QVariant& value)
{
    return document([&value](QXmlStreamWriter& writer) { return writeValue(writer, value, 0); });
}

std::optional<QVariant> valueWithData(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    if (!reader.readNextStartElement() || reader.name() != u"plist")
        return std::nullopt;
    if (!reader.readNextStartElement())
        return std::nullopt;
    std::optional<QVariant> value = readValue(reader, 0);
    if (!value)
        return std::nullopt;
    // Nothing may follow the one value.
    if (reader.readNextStartElement() || reader.hasError())
        return std::nullopt;
    // Reads past the closing plist tag so that malformed text after it is noticed too; atEnd() is
    // also true after an error, which ends the loop.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return std::nullopt;
    return value;
}

} // namespace XMLPropertyList
