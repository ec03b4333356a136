// Piecewise numeric comparison of dotted version texts.
#include "common/DottedVersion.h"

#include <QStringList>

#include <algorithm>

namespace {

// Leading digits of one piece, saturating far beyond any real version.
qint64 pieceValue(const QString& piece)
{
    // The cap is 2^40, so the sum below reaches at most about 1.1e13 and cannot overflow qint64
    // however many digits follow. Two pieces beyond the cap count as equal.
    constexpr qint64 kCap = qint64(1) << 40;
    qint64 value = 0;
    for (const QChar c : piece.trimmed()) {
        if (c < u'0' || c > u'9')
            break;
        value = std::min(kCap, value * 10 + (c.unicode() - u'0'));
    }
    return value;
}

} // namespace

namespace DottedVersion {

int compare(const QString& a, const QString& b)
{
    const QStringList pa = a.split(u'.');
    const QStringList pb = b.split(u'.');
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        // The shorter text is padded with zeros: "7" against "7.0.1" ties twice, then 0 against 1
        // gives -1.
        const qint64 va = i < pa.size() ? pieceValue(pa[i]) : 0;
        const qint64 vb = i < pb.size() ? pieceValue(pb[i]) : 0;
        if (va != vb)
            return va < vb ? -1 : 1;
    }
    return 0;
}

bool isAfter(const QString& text, const QString& reference)
{
    return !text.trimmed().isEmpty() && compare(text, reference) > 0;
}

bool isBefore(const QString& text, const QString& reference)
{
    // Without the blank test an empty text would split into one piece worth 0 and come before
    // "4.1".
    return !text.trimmed().isEmpty() && compare(text, reference) < 0;
}

} // namespace DottedVersion
