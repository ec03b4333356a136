// Bodies the computer enciphers are read by the phone's OpenSSL codec, and
// the phone's by the computer's reader.
#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCInputMessages.h"
#include "IDC/IDCPacket.h"
#include "IDC/IDCScreenMessages.h"
#include "IDCTestSession.h"

#include <gtest/gtest.h>

namespace {

TEST(IDCSessionCrypto, ComputerToPhone)
{
    idctest::TestSession session;
    session.authenticate();

    IDCDeviceClipboardEventMessage message;
    message.setText(QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80 /&% end"));
    const QByteArray packet = IDCPacket::packetData(message, *session.crypto);
    ASSERT_FALSE(packet.isEmpty());
    bool enciphered = false;
    const auto read = session.phoneCodec.readBody(packet.mid(2), &enciphered);
    ASSERT_TRUE(read);
    EXPECT_TRUE(enciphered);
    EXPECT_EQ(read->length, QByteArray("15"));
    EXPECT_EQ(read->subCommand, QStringLiteral("DEVICE_CLIPBOARD_EVENT"));
    EXPECT_EQ(read->parameter, message.text());
}

TEST(IDCSessionCrypto, PhoneToComputer)
{
    idctest::TestSession session;
    session.authenticate();
    const QByteArray text = phonesim::IDCPhoneCodec::text(QStringLiteral("SCR_SHR"), QStringLiteral("SCR_SHR_ENABLED"),
                                                         QStringLiteral("EVENT"), QStringLiteral("1/&%2"));
    const QByteArray body = session.phoneCodec.body(text);
    ASSERT_NE(body, text);
    const auto message = std::dynamic_pointer_cast<IDCScreenShareEnabledMessage>(
        IDCPacket::idcMessageWithData(body, *session.crypto));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->result(), ScreenShareEnabledWfdRequestComplete);
    EXPECT_EQ(message->receivedData(), text);

    // The phone's alive answer stays plain and is read as it is.
    const QByteArray alive = phonesim::IDCPhoneCodec::text(QStringLiteral("ALIVE"), QStringLiteral("ALIVE_CHECK"),
                                                          QStringLiteral("REQUEST"), QStringLiteral("null"));
    EXPECT_EQ(session.phoneCodec.body(alive), alive);
    EXPECT_TRUE(IDCPacket::idcMessageWithData(alive, *session.crypto));
}

TEST(IDCSessionCrypto, WrongKeyOrDamagedBodyIsNoMessage)
{
    idctest::TestSession session;
    session.authenticate();
    IDCKeyDownMessage key;
    key.setScanCode(30);
    QByteArray body = IDCPacket::packetData(key, *session.crypto).mid(2);

    idctest::TestSession other;
    other.authenticate();
    platform::ErrorPtr error;
    EXPECT_FALSE(IDCPacket::idcMessageWithData(body, *other.crypto, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, IDCInvalidMessageErrorDomain);

    body.chop(4);
    EXPECT_FALSE(IDCPacket::idcMessageWithData(body, *session.crypto));
}

} // namespace
