// Frames of the main channel as the communicator writes and reads them: the
// keep-alive's exact bytes, encryption after authentication, and every reason
// a received frame is dropped.
#include "MainChannel/CryptoppUtil.h"
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCMessageCodec.h"
#include "MainChannel/MCModeMessages.h"
#include "MainChannel/MCPacket.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

// A cipher whose session key is ready, agreed with its own key pair.
struct SessionCipher {
    CryptoppUtil util;
    // The order matters: usePrivateKey() returns the key text that is then handed back as the
    // device's key, and the session key comes last, after the uid and the shared secret. Fixed key
    // bytes, 0x01 and then 65 times 0x5A, make the agreement repeatable.
    SessionCipher()
    {
        util.initValueMyDomain();
        util.getHashOfMacFromSink(QStringLiteral("A4:5E:60:C1:2B:7F"));
        const QString key = util.usePrivateKey(QByteArray(65, '\x5A').prepend('\x01'));
        util.setPubKeyFromDevice(key);
        util.setUidFromDevice(QStringLiteral("phone"));
        util.generateSharedSecret(key);
        util.generateSessionKey();
    }
};

// Builds the frame directly from MCPacket, without the codec, so that tests can compare the codec
// with it or feed it payloads the codec would not write.
QByteArray frameWithPayload(const QByteArray& payload, quint32 sequenceId = 9)
{
    return MCPacket{sequenceId, payload}.encodedData();
}

// Compact output has no spaces or line breaks. Building envelopes from plain maps keeps the
// received side of the tests independent of the message classes.
QByteArray json(const QVariantMap& envelope)
{
    return QJsonDocument(QJsonObject::fromVariantMap(envelope)).toJson(QJsonDocument::Compact);
}

// An ordinary notice, which has to be encrypted after authentication; the keep-alive answer below
// is the counterpart that may stay plain.
const QVariantMap kBattery{{"TYPE", "NOTI"}, {"MSG", "Battery_Info"}, {"PARAM", QVariantMap{{"Level", 42}}}};
const QVariantMap kKeepAliveAnswer{{"TYPE", "RESP"}, {"MSG", "CheckConnect"}, {"RESULT", 1}};

} // namespace

TEST(MCMessageCodecEncode, KeepAliveFrame)
{
    MCCheckConnectRequestMessage keepAlive;
    keepAlive.setSid(7);
    // The length is passed explicitly because the header contains zero bytes, at which a C string
    // would end. The JSON is 22 + 13 = 35 bytes, hex 23, and the 8 header bytes come on top.
    const QByteArray expected = QByteArray::fromRawData("\x00\x00\x00\x23" // payload length 35
                                                        "\x00\x00\x00\x07" // sequence id 7
                                                        "{\"MSG\":\"CheckConnect\"," // "MSG"
                                                        "\"TYPE\":\"REQ\"}", // "TYPE"
                                                        8 + 35);
    // No cipher is needed as long as authentication is not complete.
    MCMessageCodec codec;
    EXPECT_EQ(codec.encodedDataWithMessage(keepAlive), expected);

    // Once authenticated it still travels in the clear, byte for byte.
    SessionCipher cipher;
    codec.setCryptUtil(&cipher.util);
    codec.setAuthenticationComplete(true);
    EXPECT_EQ(codec.encodedDataWithMessage(keepAlive), expected);
}

TEST(MCMessageCodecEncode, EveryOtherMessageIsCiphertextOnceAuthenticated)
{
    SessionCipher cipher;
    MCMessageCodec codec(&cipher.util);
    // Any message other than the keep-alive would do; this one has a parameter, so the decrypted
    // text also shows that PARAM is carried along.
    MCChangeKMSStateRequestMessage sharing;
    sharing.setKmsState(MCKMSStateConnect);
    sharing.setSid(3);
    const QByteArray plain = R"({"MSG":"ChangeKMSState","PARAM":{"KMS_STATE":1},"TYPE":"REQ"})";

    // A cipher alone does not turn encryption on. Until authentication is complete the payload is
    // the plain JSON, and the sid becomes the sequence id.
    EXPECT_EQ(codec.encodedDataWithMessage(sharing), frameWithPayload(plain, 3));

    codec.setAuthenticationComplete(true);
    const QByteArray frame = codec.encodedDataWithMessage(sharing);
    // The reads below take 8 bytes from the frame, so an empty or short one must stop the test
    // here.
    ASSERT_GT(frame.size(), MCPacketHeader::Size);
    // The length field is big-endian and counts the encrypted payload without the header. The
    // header itself stays in the clear, with the sequence id at offset 4.
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData()), quint32(frame.size() - MCPacketHeader::Size));
    EXPECT_EQ(qFromBigEndian<quint32>(frame.constData() + 4), 3u);
    const QByteArray payload = frame.mid(MCPacketHeader::Size);
    EXPECT_TRUE(MCMessageCodec::checkMsgEncryptedWithData(payload));
    // The ciphertext is checked by decrypting it with the same session rather than against fixed
    // bytes.
    EXPECT_EQ(cipher.util.aesDecryptWithData(payload).toUtf8(), plain);
}

TEST(MCMessageCodecEncode, AMessageThatCannotBeWrittenGivesNoFrame)
{
    MCChangeKMSStateRequestMessage unset; // "KMS_STATE" is required
    MCMessageCodec codec;
    EXPECT_TRUE(codec.encodedDataWithMessage(unset).isEmpty());
    // Authenticated without a cipher: nothing rather than plain text.
    codec.setAuthenticationComplete(true);
    // This message has no required values and could be written, so the empty result comes from the
    // missing cipher alone.
    MCFinishAppRequestMessage finish;
    EXPECT_TRUE(codec.encodedDataWithMessage(finish).isEmpty());
}

TEST(MCMessageCodecDecode, WhatIsAcceptedAndWhatIsDropped)
{
    SessionCipher cipher;
    // Encrypted with the same session the codecs below use, so a dropped ciphertext row is not due
    // to a different key.
    const QByteArray batteryCipher = cipher.util.aesEncrypitWithData(json(kBattery));
    QByteArray lengthMismatch = frameWithPayload(json(kBattery));
    // The header still announces the full payload, which is now one byte short.
    lengthMismatch.chop(1);

    // The encrypted column is what isMessageEncrypted() should say after decoding. It applies to
    // dropped frames too, as the flag describes the payload and not the outcome.
    struct Case {
        const char* name;
        bool authenticated;
        QByteArray frame;
        const char* expectedClass; // nullptr: dropped
        bool encrypted;
    };
    // After authentication only CheckConnect passes in the clear, as request and as answer, and
    // before it ciphertext is refused. An empty payload and 32 bytes of 0x11 both count as
    // encrypted, though neither yields a message.
    const Case cases[] = {
        {"plain before authentication", false, frameWithPayload(json(kBattery)), "MCShowBatteryRespone", false},
        {"ciphertext before authentication", false, frameWithPayload(batteryCipher), nullptr, true},
        {"ciphertext after authentication", true, frameWithPayload(batteryCipher), "MCShowBatteryRespone", true},
        {"plain keep-alive answer after authentication", true, frameWithPayload(json(kKeepAliveAnswer)),
         "MCCheckConnectResponseMessage", false},
        {"plain keep-alive request after authentication", true,
         frameWithPayload(R"({"MSG":"CheckConnect","TYPE":"REQ"})"), "MCCheckConnectRequestMessage", false},
        {"plain notice after authentication", true, frameWithPayload(json(kBattery)), nullptr, false},
        {"ciphertext that does not decipher", true, frameWithPayload(QByteArray(32, '\x11')), nullptr, true},
        {"deciphered text that is no JSON", true,
         frameWithPayload(cipher.util.aesEncrypitWithData("not json at all")), nullptr, true},
        {"JSON that is no object", false, frameWithPayload("[1,2]"), nullptr, false},
        {"envelope whose mapping fails", false, frameWithPayload(R"({"MSG":"Battery_Info"})"), nullptr, false},
        {"response without RESULT", false, frameWithPayload(R"({"MSG":"CheckConnect","TYPE":"RESP"})"), nullptr,
         false},
        {"payload length 0", false, frameWithPayload({}), nullptr, true},
        {"frame shorter than its length", false, lengthMismatch, nullptr, false},
        {"frame shorter than a header", false, QByteArray("\x00\x00\x00", 3), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new codec per row, so that the encrypted flag cannot be left over from the previous
        // frame.
        MCMessageCodec codec(&cipher.util);
        codec.setAuthenticationComplete(c.authenticated);
        const std::shared_ptr<MCMessage> message = codec.messageWithEncodedData(c.frame);
        if (!c.expectedClass) {
            EXPECT_FALSE(message);
        } else {
            ASSERT_TRUE(message);
            EXPECT_STREQ(message->classInfo().name, c.expectedClass);
        }
        // The size is tested first because reading the length needs four bytes, and one row has
        // only three. Frames that are cut short have no expected flag, so it is compared only when
        // header and payload add up.
        const bool whole = c.frame.size() >= MCPacketHeader::Size
            && c.frame.size() == qsizetype(qFromBigEndian<quint32>(c.frame.constData()) + MCPacketHeader::Size);
        if (whole) {
            EXPECT_EQ(codec.isMessageEncrypted(), c.encrypted);
        }
    }
}

TEST(MCMessageCodecDecode, APlainFrameAfterAuthenticationLeavesNoTrace)
{
    // Reading a clipboard notice switches a mode every instance shares; one
    // dropped for travelling in the clear must not.
    SessionCipher cipher;
    MCMessageCodec codec(&cipher.util);
    codec.setAuthenticationComplete(true);
    // Starts from 1 because a capability notice sets the mode to 0; starting from 0, an unwanted
    // switch would not show.
    MCMessageClipboardData::setNotiTypeValue(1);
    const QVariantMap capability{{"TYPE", "NOTI"}, {"MSG", "Clipboard"}, {"PARAM", QVariantMap{{"ClipboardExSupported", 1}}}};
    EXPECT_FALSE(codec.messageWithEncodedData(frameWithPayload(json(capability))));
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 1);

    // The same envelope, encrypted, is accepted and does switch the mode. This shows that the
    // first one was dropped for arriving in the clear and not for its content.
    EXPECT_TRUE(codec.messageWithEncodedData(frameWithPayload(cipher.util.aesEncrypitWithData(json(capability)))));
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 0);
}
