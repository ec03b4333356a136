// Byte images of the UIBC generic input packets (version 0, no timestamp,
// category generic), all fields big-endian.
#include "UIBC/UIBCMessages.h"

#include <QStringList>

namespace {

constexpr int kHeaderLength = 7;

void appendU16(QByteArray& bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF));
    bytes.append(char(value & 0xFF));
}

QString propertiesText(const QVariantMap& properties)
{
    QStringList parts;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + it.value().toString();
    return u'{' + parts.join(QStringLiteral("; ")) + u'}';
}

} // namespace

QByteArray UIBCMessage::data() const
{
    const QByteArray detail = inputDetailData();
    QByteArray packet;
    packet.reserve(kHeaderLength + detail.size());
    packet.append(char(0x00)); // version 0, no timestamp
    packet.append(char(0x00)); // input category: generic
    appendU16(packet, int(detail.size()) + kHeaderLength);
    packet.append(char(inputType()));
    appendU16(packet, int(detail.size()));
    packet.append(detail);
    return packet;
}

QVariantMap UIBCMessage::dictionary() const
{
    return {{QStringLiteral("inputType"), inputType()}};
}

QString UIBCMessage::description() const
{
    return QStringLiteral("UIBCMessage\ndata: %1\ndictionary: %2")
        .arg(QString::fromLatin1(data().toHex(' ')), propertiesText(dictionary()));
}

QByteArray UIBCMouseMessage::inputDetailData() const
{
    QByteArray detail;
    detail.append(char(1)); // one pointer
    detail.append(char(0)); // its id
    appendU16(detail, m_xPosition);
    appendU16(detail, m_yPosition);
    return detail;
}

QVariantMap UIBCMouseMessage::dictionary() const
{
    QVariantMap map = UIBCMessage::dictionary();
    map.insert(QStringLiteral("xPosition"), m_xPosition);
    map.insert(QStringLiteral("yPosition"), m_yPosition);
    return map;
}

QByteArray UIBCDoubleMouseMessage::inputDetailData() const
{
    QByteArray detail;
    detail.append(char(2));
    detail.append(char(1));
    appendU16(detail, m_x0);
    appendU16(detail, m_y0);
    detail.append(char(0));
    appendU16(detail, m_x1);
    appendU16(detail, m_y1);
    return detail;
}

QVariantMap UIBCDoubleMouseMessage::dictionary() const
{
    QVariantMap map = UIBCMessage::dictionary();
    map.insert(QStringLiteral("x0Position"), m_x0);
    map.insert(QStringLiteral("y0Position"), m_y0);
    map.insert(QStringLiteral("x1Position"), m_x1);
    map.insert(QStringLiteral("y1Position"), m_y1);
    return map;
}

QByteArray UIBCKeyMessage::inputDetailData() const
{
    QByteArray detail;
    detail.append(char(0x00)); // reserved
    detail.append(char(m_keyCode1 & 0xFF));
    detail.append(char(m_keyCode2 & 0xFF));
    appendU16(detail, 0); // key code 2
    return detail;
}

QVariantMap UIBCKeyMessage::dictionary() const
{
    QVariantMap map = UIBCMessage::dictionary();
    map.insert(QStringLiteral("keyCode1"), m_keyCode1);
    map.insert(QStringLiteral("keyCode2"), m_keyCode2);
    return map;
}
