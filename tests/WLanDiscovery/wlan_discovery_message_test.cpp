/*
 * Checks the discovery message text, the node record built from a message, and the key and
 * datagram cipher, mostly against expected values written out in full. Messages are filled field
 * by field, then serialised, parsed or turned into a node record. The crypto tests derive a key
 * from a shared text and then seal and open a datagram with it. Results are also compared with the
 * simulated phone in phonesim, so both ends have to agree byte for byte. Each test builds its own
 * data, so the order in which they run does not matter.
 */
#include "WLanDiscovery/WLanDiscoverManager.h"
#include "WLanDiscovery/WLanDiscoveryCrypto.h"
#include "WLanDiscovery/WLanDiscoveryMessage.h"

#include "WLanDiscoveryPhone.h"

#include <gtest/gtest.h>

namespace {

// Takes the length explicitly so the bytes are not measured up to a NUL; callers pass sizeof - 1
// to drop the literal's own terminator.
QByteArray bytesOf(const char* text, size_t size)
{
    return QByteArray(text, qsizetype(size));
}

TEST(WLanDiscoveryMessage, JoinSerialisesToNineSeparatedFields)
{
    // The channel marker, the two fixed fields and the device type are left unset here, so the
    // expected text also pins down their default values.
    WLanDiscoveryMessage message;
    message.event = QStringLiteral("EVT_NODE_JOIN");
    message.macAddress = QStringLiteral("00:1C:42:AB:CD:EF");
    message.name = QStringLiteral("Ada's Mac");
    message.ipAddress = QStringLiteral("192.168.1.23");
    message.port = QStringLiteral("50008");

    const char expected[] = "COM.NRV.ANDROID.VELOQUIN/&%" // channel marker
                            "EVT_NODE_JOIN/&%"            // event
                            "00:1C:42:AB:CD:EF/&%"        // MAC address
                            "Ada's Mac/&%"                // name
                            "192.168.1.23/&%"             // IP address
                            "50008/&%"                    // port
                            "2/&%"                        // fixed
                            "1/&%"                        // fixed
                            "PC/&%";                      // device type
    EXPECT_EQ(message.serialize(), bytesOf(expected, sizeof(expected) - 1));
}

TEST(WLanDiscoveryMessage, ConnectRequestCarriesItsUtf8NameAndTheTcpPort)
{
    WLanDiscoveryMessage message;
    message.event = QStringLiteral("VELOQUIN_CONN_REQ");
    message.macAddress = QStringLiteral("00:1C:42:AB:CD:EF");
    // Four characters but five bytes: the u-umlaut takes two bytes in UTF-8, and the expected text
    // below holds those same two bytes.
    message.name = QString::fromUtf8("B\xc3\xbcro");
    message.ipAddress = QStringLiteral("10.0.5.20");
    message.port = QStringLiteral("50009");

    const char expected[] = "COM.NRV.ANDROID.VELOQUIN/&%" // channel marker
                            "VELOQUIN_CONN_REQ/&%"        // event
                            "00:1C:42:AB:CD:EF/&%"        // MAC address
                            "B\xc3\xbcro/&%"              // name, UTF-8
                            "10.0.5.20/&%"                // IP address
                            "50009/&%"                    // port
                            "2/&%"                        // fixed
                            "1/&%"                        // fixed
                            "PC/&%";                      // device type
    EXPECT_EQ(message.serialize(), bytesOf(expected, sizeof(expected) - 1));
}

TEST(WLanDiscoveryMessage, ParsesNineFieldsAndLeavesTheRestUnread)
{
    // Five bytes follow the last separator, as padding does after decryption. The parser has to
    // stop at the ninth field, otherwise they would end up in the device type or make the message
    // fail.
    const char withPadding[] = "COM.NRV.ANDROID.VELOQUIN/&%EVT_NODE_JOIN/&%a4:5e:60:c1:22:33/&%Meadow/&%"
                               "192.168.1.40/&%50008/&%2/&%1/&%PHONE/&%\x05\x05\x05\x05\x05";
    const std::optional<WLanDiscoveryMessage> parsed =
        WLanDiscoveryMessage::parse(bytesOf(withPadding, sizeof(withPadding) - 1));
    // Has to be an ASSERT: the lines below dereference the optional, which must not happen when it
    // is empty.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->event, "EVT_NODE_JOIN");
    EXPECT_EQ(parsed->macAddress, "a4:5e:60:c1:22:33");
    EXPECT_EQ(parsed->name, "Meadow");
    EXPECT_EQ(parsed->ipAddress, "192.168.1.40");
    EXPECT_EQ(parsed->port, "50008");
    EXPECT_EQ(parsed->deviceType, "PHONE");

    // Each row is one complete input, and its reason is printed when the row fails. The first two
    // rows mark the boundary: a ninth field may end at the end of the text without a separator,
    // while eight fields are refused. The byte 0xff in the last row can't occur in UTF-8.
    const struct {
        QByteArray text;
        bool accepted;
        const char* why;
    } cases[] = {
        {"COM.NRV.ANDROID.VELOQUIN/&%E/&%M/&%N/&%I/&%P/&%2/&%1/&%T", true, "nine fields, no closing separator"},
        {"COM.NRV.ANDROID.VELOQUIN/&%E/&%M/&%N/&%I/&%P/&%2/&%1", false, "eight fields"},
        {"COM.OTHER.APP/&%E/&%M/&%N/&%I/&%P/&%2/&%1/&%T/&%", false, "foreign marker"},
        {"com.nrv.android.veloquin/&%E/&%M/&%N/&%I/&%P/&%2/&%1/&%T/&%", false, "marker in other case"},
        {"", false, "empty"},
        {"COM.NRV.ANDROID.VELOQUIN/&%E/&%M/&%N\xff\xfe/&%I/&%P/&%2/&%1/&%T/&%", false, "not UTF-8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WLanDiscoveryMessage::parse(c.text).has_value(), c.accepted) << c.why;
}

TEST(WLanNodeInfo, RecordOfAMessage)
{
    WLanDiscoveryMessage message;
    message.event = QStringLiteral("EVT_NODE_JOIN");
    message.macAddress = QStringLiteral("a4:5e:60:c1:22:33");
    message.name = QStringLiteral("Meadow");
    message.ipAddress = QStringLiteral("192.168.1.40");
    message.deviceType = QStringLiteral("PHONE");
    // Keeps what the hash callback was given, so the test can tell the callback's input apart from
    // its result.
    QString hashed;
    const QVariantMap node = WLanNodeInfo::fromMessage(message, [&hashed](const QString& mac) {
        hashed = mac;
        return QStringLiteral("hash-of-") + mac;
    });
    EXPECT_EQ(hashed, "A4:5E:60:C1:22:33"); // upper-cased before hashing
    // The whole map is compared, so a missing or an extra key fails as well. The status "3" does
    // not come from any field set above; fromMessage supplies it.
    const QVariantMap expected = {{"NodeMacAddress", "hash-of-A4:5E:60:C1:22:33"},
                                  {"NodeFriendlyName", "Meadow"},
                                  {"NodeIpAddress", "192.168.1.40"},
                                  {"NodeDeviceType", "PHONE"},
                                  {"NodeStatus", "3"}};
    EXPECT_EQ(node, expected);
    EXPECT_TRUE(WLanNodeInfo::isComplete(node));

    // Blanks one field at a time in a fresh copy, so each failure of isComplete can be put down to
    // that single key.
    for (const char* key : {"NodeFriendlyName", "NodeIpAddress", "NodeDeviceType"}) {
        QVariantMap incomplete = node;
        incomplete[key] = QString();
        EXPECT_FALSE(WLanNodeInfo::isComplete(incomplete)) << key;
    }

    // Identity ignores status and name: changing both still gives the same node. Changing only the
    // IP address from .40 to .41 makes it a different one, even though the hashed MAC address is
    // unchanged.
    QVariantMap aged = node;
    aged["NodeStatus"] = "1";
    aged["NodeFriendlyName"] = "Renamed";
    EXPECT_TRUE(WLanNodeInfo::isSameNode(node, aged));
    QVariantMap moved = node;
    moved["NodeIpAddress"] = "192.168.1.41";
    EXPECT_FALSE(WLanNodeInfo::isSameNode(node, moved));
}

TEST(WLanDiscoveryCrypto, KeyDerivedFromTheSharedText)
{
    // Known answers from the openssl command line (enc -aes-128-cbc, zero IV, base64).
    EXPECT_EQ(WLanDiscoveryCrypto::discoveryKeyFromSharedText(QStringLiteral("VeloquinWLanDiscovery@2024")),
              "paY9JuW/0XaqMGwf");
    EXPECT_EQ(WLanDiscoveryCrypto::discoveryKeyFromSharedText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")),
              "Yw15E7PFJqHUZCAj");
    // The phone's own derivation has to arrive at the same key, as neither side could read the
    // other's datagrams otherwise.
    EXPECT_EQ(WLanDiscoveryCrypto::discoveryKeyFromSharedText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")),
              phonesim::WLanDiscoveryPhone::deriveKey(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")));

    // Nine characters are too few for a cipher key, and the failure is reported as an empty key.
    EXPECT_TRUE(WLanDiscoveryCrypto::discoveryKeyFromSharedText(QStringLiteral("too short")).isEmpty());
    // Length is judged in characters, not bytes, so eight two-byte letters are refused although
    // they fill sixteen bytes.
    EXPECT_TRUE(WLanDiscoveryCrypto::discoveryKeyFromSharedText(QString::fromUtf8("\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"
                                                                                  "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4"))
                    .isEmpty()); // eight characters that make sixteen bytes
    // "VeloquinWLanDisc" is exactly 16 ASCII characters, so the two-byte letter comes 17th,
    // outside the cipher key, and a 16-byte key still results.
    EXPECT_TRUE(WLanDiscoveryCrypto::discoveryKeyFromSharedText(QString::fromUtf8("VeloquinWLanDisc\xc3\xa4very@2024"))
                    .size() == 16); // only the first 16 characters form the cipher key
}

TEST(WLanDiscoveryCrypto, DatagramsAgreeWithOpenSsl)
{
    // The key the previous test expects for the first shared text, used directly as 16 bytes
    // without base64 decoding.
    const QByteArray key = "paY9JuW/0XaqMGwf";
    const QByteArray plain = phonesim::WLanDiscoveryPhone::text(QStringLiteral("EVT_NODE_JOIN"), {}, QStringLiteral("50008"));

    const QByteArray sealed = WLanDiscoveryCrypto::encrypt(key, plain);
    EXPECT_EQ(sealed.size() % 16, 0);
    // Identical ciphertext is only possible when key, IV, mode and padding all match on both
    // sides.
    EXPECT_EQ(sealed, phonesim::WLanDiscoveryPhone::encrypt(key, plain));
    EXPECT_EQ(phonesim::WLanDiscoveryPhone::decrypt(key, sealed), plain);

    // The pad bytes stay behind the last separator.
    QByteArray opened;
    ASSERT_EQ(WLanDiscoveryCrypto::decryptKeepingPadding(key, sealed, opened), WLanDiscoveryCrypto::kDecryptSuccess);
    // Padding runs from 1 to 16 bytes, each holding the pad length: a 30-byte text gets two bytes
    // of value 2, and a text that already fills its blocks gets a whole extra block of 16.
    const int pad = int(16 - plain.size() % 16);
    EXPECT_EQ(opened, plain + QByteArray(pad, char(pad)));

    // 17 bytes are one more than a full block, which is reported as an alignment error.
    EXPECT_EQ(WLanDiscoveryCrypto::decryptKeepingPadding(key, sealed.left(17), opened),
              WLanDiscoveryCrypto::kDecryptAlignmentError);
    // A key one byte short is refused by both directions: decryption returns a parameter error,
    // while encryption, which has no status to return, gives an empty array.
    EXPECT_EQ(WLanDiscoveryCrypto::decryptKeepingPadding(key.left(15), sealed, opened),
              WLanDiscoveryCrypto::kDecryptParamError);
    EXPECT_TRUE(WLanDiscoveryCrypto::encrypt(key.left(15), plain).isEmpty());
}

} // namespace
