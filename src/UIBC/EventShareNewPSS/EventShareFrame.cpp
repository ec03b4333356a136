// Building EventShare frames.
#include "UIBC/EventShareNewPSS/EventShareFrame.h"

#include <QJsonDocument>
#include <QtEndian>

namespace EventShareFrame {

QByteArray payloadForDictionary(const QVariantMap& dictionary)
{
    const QJsonDocument document = QJsonDocument::fromVariant(dictionary);
    if (document.isNull())
        return {};
    return document.toJson(QJsonDocument::Compact);
}

QByteArray frame(const QByteArray& payload, std::uint32_t sequenceNumber)
{
    QByteArray bytes(HeaderLength, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), bytes.data());
    qToBigEndian<quint32>(sequenceNumber, bytes.data() + 4);
    bytes.append(payload);
    return bytes;
}

} // namespace EventShareFrame
