// The phone's IDC codec.
#include "IDCPhoneCodec.h"

#include <QByteArrayList>

namespace phonesim {

namespace {

// UTF-16 units of UTF-8 text: one per sequence, two for a four-byte one.
int utf16Length(const QByteArray& utf8)
{
    int units = 0;
    for (const char c : utf8) {
        const auto byte = quint8(c);
        if ((byte & 0xC0) == 0x80)
            continue;
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool isAliveText(const QByteArray& text) { return text.split(' ').value(2) == "ALIVE"; }

} // namespace

IDCPhoneCodec::IDCPhoneCodec(const QString& ivText)
    : m_crypto(ivText)
{
}

QByteArray IDCPhoneCodec::text(const QString& mainCommand, const QString& subCommand, const QString& commandType,
                               const QString& parameter)
{
    const QByteArray param = parameter.toUtf8();
    QByteArray length = QByteArray::number(utf16Length(param));
    if (length.size() < 2)
        length.prepend('0');
    return length + " 0 " + mainCommand.toUtf8() + ' ' + subCommand.toUtf8() + ' ' + commandType.toUtf8() + ' '
        + param;
}

std::optional<IDCPhoneMessage> IDCPhoneCodec::parseText(const QByteArray& text)
{
    QByteArrayList fields;
    qsizetype from = 0;
    for (int i = 0; i < 5; ++i) {
        const qsizetype space = text.indexOf(' ', from);
        if (space < 0)
            return std::nullopt;
        fields << text.mid(from, space - from);
        from = space + 1;
    }
    return IDCPhoneMessage{fields[0],
                           fields[1],
                           QString::fromUtf8(fields[2]),
                           QString::fromUtf8(fields[3]),
                           QString::fromUtf8(fields[4]),
                           QString::fromUtf8(text.mid(from))};
}

QByteArray IDCPhoneCodec::encipher(const QByteArray& text) const
{
    return MainChannelPhoneCrypto::base64(m_crypto.encrypt(m_sessionKey, text)).toLatin1();
}

QByteArray IDCPhoneCodec::body(const QByteArray& text) const
{
    if (m_sessionKey.isEmpty() || isAliveText(text))
        return text;
    return encipher(text);
}

std::optional<IDCPhoneMessage> IDCPhoneCodec::readBody(const QByteArray& body, bool* wasEnciphered) const
{
    const bool plain = isAliveText(body) || m_sessionKey.isEmpty();
    if (wasEnciphered)
        *wasEnciphered = !plain;
    if (plain)
        return parseText(body);
    const QByteArray text = m_crypto.decrypt(m_sessionKey, MainChannelPhoneCrypto::unbase64(QString::fromLatin1(body)));
    if (text.isEmpty())
        return std::nullopt;
    return parseText(text);
}

QByteArray IDCPhoneCodec::frame(const QByteArray& body)
{
    QByteArray packet;
    packet.append(char((body.size() >> 8) & 0xff));
    packet.append(char(body.size() & 0xff));
    return packet + body;
}

} // namespace phonesim
