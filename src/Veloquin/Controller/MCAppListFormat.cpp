// Reading the phone's app information file, icon blob and video shares.
#include "Veloquin/Controller/MCAppListFormat.h"

#include "MainChannel/MCAppMessages.h"
#include "platform/QtLog.h"

#include <QStringDecoder>
#include <QStringList>

#include <limits>

namespace {

constexpr const char* kTag = "MCAppListFormat";
constexpr int kInformationFields = 5;

// Accepts ASCII digits only: an empty text, a sign, a space or a digit of another script fails.
bool isDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<std::uint64_t> iconSize(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    // Both tests are needed: toULongLong tolerates surrounding spaces and a plus sign, which
    // isDecimal refuses, while ok turns false for digits beyond 64 bits.
    if (!isDecimal(text) || !ok)
        return std::nullopt;
    return value;
}

} // namespace

namespace MCAppListFormat {

AppInformation parseInformationFile(const QByteArray& file)
{
    AppInformation information;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file);
    if (decoder.hasError()) {
        VQ_LOG_WARN(kTag) << "The app information file is not UTF-8";
        return information;
    }
    QStringList lines = text.split(u'\n');
    // split returns at least one piece even for an empty file, so there is always one to remove.
    // "A\nB" keeps only "A".
    lines.removeLast(); // after the last "\n": no complete line
    for (const QString& line : std::as_const(lines)) {
        const QStringList fields = line.split(MCNotiInfoSeparator);
        // Fields after the fifth are ignored, so a longer line is still accepted.
        if (fields.size() < kInformationFields) {
            VQ_LOG_INFO(kTag) << "App line with " << fields.size() << " fields skipped";
            continue;
        }
        const std::optional<std::uint64_t> size = iconSize(fields[4]);
        if (!size) {
            VQ_LOG_INFO(kTag) << "App line with a size that is no count skipped";
            continue;
        }
        // The size stays text here although it was just checked; iconSlices converts it again when
        // cutting the blob.
        information.apps.append(QVariantMap{{MCAppInfoKey::kType, fields[0]},
                                            {MCAppInfoKey::kName, fields[1]},
                                            {MCAppInfoKey::kPackageName, fields[2]},
                                            {MCAppInfoKey::kIdentifier, fields[3]},
                                            {MCAppInfoKey::kIconSize, fields[4]},
                                            {MCAppInfoKey::kTag, 2}});
        // Saturates: a sum past any blob we would take is as good as endless.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - information.iconsSize;
        information.iconsSize += std::min(*size, room);
    }
    return information;
}

QList<QByteArray> iconSlices(const QVariantList& apps, const QByteArray& blob)
{
    QList<QByteArray> slices;
    std::uint64_t offset = 0;
    for (const QVariant& app : apps) {
        // An entry without a size reads as 0 and gets an empty slice, which keeps slices and apps
        // at the same indexes.
        const std::uint64_t size = app.toMap().value(MCAppInfoKey::kIconSize).toULongLong();
        // Compared by subtraction because offset + size could overflow; the first test keeps the
        // difference from wrapping below zero. With a blob of 100 bytes, offset 80 and size 30, 80
        // exceeds 70 and the loop stops.
        if (size > std::uint64_t(blob.size()) || offset > std::uint64_t(blob.size()) - size) {
            VQ_LOG_WARN(kTag) << "The icon blob ends before icon " << slices.size();
            break;
        }
        slices.append(blob.mid(qsizetype(offset), qsizetype(size)));
        offset += size;
    }
    return slices;
}

QString replacePhoneHost(const QString& address, const QString& host)
{
    QString replaced = address;
    // Replaces every occurrence, in exactly this case.
    return replaced.replace(QLatin1String("ipaddr"), host);
}

std::optional<VideoShare> parseVideoShare(const QString& param, const QString& host)
{
    const QLatin1String scheme("http://");
    // The scheme may stand anywhere in the text; whatever precedes it is dropped.
    const qsizetype at = param.indexOf(scheme);
    if (at < 0)
        return std::nullopt;
    const QStringList parts = param.mid(at + scheme.size()).split(u'?');
    // value(1) is an empty text when there is no "?", so splitting it before the size check is
    // harmless.
    const QStringList query = parts.value(1).split(u'&');
    if (parts.size() < 2 || query.size() < 4)
        return std::nullopt;
    // Takes what lies between the first and second "="; an item without "=" gives an empty text,
    // which isDecimal then rejects.
    QString milliseconds = query[3].section(u'=', 1, 1);
    if (!isDecimal(milliseconds) || milliseconds.size() > 18)
        return std::nullopt;
    // Below one second the text is too short to split; it is read as a count of milliseconds.
    while (milliseconds.size() < 4)
        milliseconds.prepend(u'0');
    // The point goes in as text, with no rounding: "61000" becomes "61.000", and "7", padded to
    // "0007", becomes "0.007".
    milliseconds.insert(milliseconds.size() - 3, u'.');
    return VideoShare{replacePhoneHost(QString(scheme) + parts[0], host), milliseconds};
}

} // namespace MCAppListFormat
