// Session crypto: known answers made with a third implementation, each checked
// against the Crypto++ side and recomputed by the simulated phone's OpenSSL side.
#include "MainChannel/CryptoppUtil.h"
#include "MainChannelPhoneCrypto.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using phonesim::MainChannelPhoneCrypto;

namespace {

// Fixed inputs and the answers a third implementation gave for them.
const QByteArray kComputerPrivateKey = QByteArray::fromHex(
    "0000d2a965a95bac184b65763239f6e7cdb71c4344f349b7e07d1403fd90e55bbc0c09162df472182c3f9387336815d67856eaec5a0c15a4"
    "d0ad2454da4162d4b5a8");
const QByteArray kPhonePrivateKey = QByteArray::fromHex(
    "0000966d80379ec282d5e9fa2fb312cac065442486abdd81c37f050afddb2837d657158447355a834a2705aaba7c25e6b48610b6244fd6a1"
    "b55e0faad1668a011d6f");
// The line breaks belong to the value. Proofs are computed over this text exactly as sent, not
// over the decoded point.
const QString kComputerKeyText = QStringLiteral(
    "BABxqQEuu5GALP9N5dWIPeNaUUIYqzkzrLNpnNKr+amG0oYloancISrGqEhn2O7vNmGEA4V/\n"
    "1xYxmzy5GbsmM6/kGwCmaX7DSnuVKfePwQmnfeh8t8+pFDNfPmPBfkfnwCbgik5UXd9zL9F1\n"
    "Ha6RBaWZ6wASCIVm8FbEEhfVOHooiXdbBQ==\n");
// The phone wraps its key at 64 characters.
const QString kPhoneKeyText = QStringLiteral(
    "BABCVnKa/u3bN3W6i8Jz376l+BZJZwzMLcQRmAQGWpSq1ir92simN0K4OH14U8sF\n"
    "MTW5R6Nl7VHOV7D0dO+c2akbvQFswTSSgDFBbcYgb+0C1/8Pi0uRJ1ceIYzbXDIU\n"
    "DGfvGA+qxFisaf/7P1SWVz2p+h0wQSZ3kiyGNhXWwgXYTfJfeQ==\n");
// Begins with a zero byte, which every encoding must keep.
const QByteArray kSharedSecret = QByteArray::fromHex(
    "00b634d026bae1ba007cdb96ff060b064459e5dc9652e8201c39fa26eee6df9be9092375fb30a4cc50c04120152f7dafd23831705a1924be"
    "d05d942704a688fdd21c");
const QString kComputerMac = QStringLiteral("A4:5E:60:C1:2B:7F");
const QString kComputerUid = QStringLiteral("fdIXAJMLoTosjhVEMkwx++etvXY=");
const QString kPhoneUid = QStringLiteral("OtA0n0EpFzpNECVNlJDWP07dhpw=");
const QString kComputerProof = QStringLiteral("rzAP5U5MaHXF0zyYpVb4v7Z74spF5QC6WoyvMIHA6mI=");
const QString kPhoneProof = QStringLiteral("acIG2fGs+1M+EcgBp9x24QrG/tFM3+tMN0z25e80WS8=");
const QByteArray kSessionKey =
    QByteArray::fromHex("662fe3ecfdc2938f23360a408430bacaf4c8e1a265e9e970cf378c7e3596afbc");
const QString kPassKey = QStringLiteral("132265");
const QByteArray kIV = QByteArray::fromHex("8829c6e874d1f86b3fcde7fb855127a0");
const QByteArray kPlainJson = QByteArrayLiteral(R"({"MSG":"TerminalInfo","TYPE":"REQ"})");
const QByteArray kCipherJson = QByteArray::fromHex(
    "855ad7202ccb0586cb002e01cdd108281471abd3e2e8246a88e785cad370c432b1c141f0947ebe0c652b1f802789f2fa");
// Encrypting nothing still gives 16 bytes, since the padding fills a whole block.
const QByteArray kCipherEmpty = QByteArray::fromHex("19ec88acd8a4156e906cb23544e4a2db");

// A computer side whose handshake reached the session key with the fixed inputs.
struct FixedHandshake {
    // The computer's side, left with a shared secret and a session key.
    CryptoppUtil util;
    MainChannelPhoneCrypto phone{CryptoppUtil::DefaultIVText};

    // The order matters. The session key is derived from the shared secret and both uids, so the
    // MAC hash, the private key, the phone's uid and its public key must all be in place before
    // generateSessionKey(). The results of the two phone calls are not checked here;
    // OpenSSLRecomputesTheSameValues asserts the same calls.
    FixedHandshake()
    {
        util.initValueMyDomain();
        util.getHashOfMacFromSink(kComputerMac);
        util.usePrivateKey(kComputerPrivateKey);
        util.setUidFromDevice(kPhoneUid);
        // The text is kept as received because the proofs cover it. The next call takes it again
        // and decodes it to obtain the point for the agreement.
        util.setPubKeyFromDevice(kPhoneKeyText);
        util.generateSharedSecret(kPhoneKeyText);
        util.generateSessionKey();
        phone.usePrivateKey(kPhonePrivateKey);
        phone.agree(kComputerKeyText);
    }
};

QStringList linesOf(const QString& text) { return text.split(QLatin1Char('\n')); }

// Collects every log line written while it lives.
struct LogCapture {
    std::vector<std::string> lines;
    // The sink captures this object's address, so a capture must not be copied or moved while it
    // is active.
    LogCapture()
    {
        platform::log::setSink([this](platform::log::Level, std::string_view tag, std::string_view message) {
            lines.push_back(std::string(tag) + " " + std::string(message));
        });
    }
    // Installs an empty sink, not the previous one, so captures cannot be nested.
    ~LogCapture() { platform::log::setSink({}); }
    // Searches line by line. Text spread over two log calls is not found.
    bool contains(const std::string& needle) const
    {
        for (const std::string& line : lines) {
            if (line.find(needle) != std::string::npos)
                return true;
        }
        return false;
    }
};

} // namespace

// The point has 133 bytes, which base64 turns into 45 groups of 4, or 180 characters: two lines of
// 72 and one of 36.
TEST(CryptoppUtilKeyText, ThreeLinesOf72_72And36CharactersEachEndingInALineBreak)
{
    CryptoppUtil util;
    util.initValueMyDomain();
    const QString text = util.generatePublicKey();
    EXPECT_EQ(text, util.myPubKey());
    const QStringList lines = linesOf(text);
    ASSERT_EQ(lines.size(), 4); // the last line end leaves an empty tail
    EXPECT_EQ(lines[0].size(), 72);
    EXPECT_EQ(lines[1].size(), 72);
    EXPECT_EQ(lines[2].size(), 36);
    EXPECT_TRUE(lines[3].isEmpty());
    const QByteArray point = CryptoppUtil::mybase64DecodingWithStr(text);
    // One prefix byte and two coordinates of 66 bytes each. The prefix 0x04 marks a point written
    // out in full, with both coordinates.
    ASSERT_EQ(point.size(), 133);
    EXPECT_EQ(quint8(point[0]), 0x04);

    // A new handshake brings a new key.
    EXPECT_NE(util.generatePublicKey(), text);
}

// Runs the computer's side from end to end against stored answers. A change to any text layout,
// field order or derivation shows up here, even if both ends were changed alike and still
// understood each other.
TEST(CryptoppUtilKnownAnswers, FixedKeysGiveTheFixedTextsProofsAndKeys)
{
    FixedHandshake h;
    EXPECT_EQ(h.util.myPubKey(), kComputerKeyText);
    EXPECT_EQ(h.util.myUid(), kComputerUid);
    ASSERT_TRUE(h.util.hasSharedSecret());
    EXPECT_EQ(h.util.generateHMACValue(), kComputerProof);
    EXPECT_TRUE(h.util.verificationHMAC(kPhoneProof));
    EXPECT_TRUE(h.util.isSessionKeyReady());
    // The static form takes its inputs as arguments and does not depend on the handshake object,
    // which checks the derivation apart from the stored state.
    EXPECT_EQ(CryptoppUtil::sessionKeyWithSharedSecret(kSharedSecret, kComputerUid, kPhoneUid), kSessionKey);
    EXPECT_EQ(h.util.generatePassKey(), kPassKey);
    EXPECT_EQ(h.util.generatePassKey(), kPassKey) << "asking again gives the same pass key";
    EXPECT_EQ(h.util.aesEncrypitWithData(kPlainJson), kCipherJson);
}

// The same stored answers, now from the simulated phone's code. Together with the test above this
// shows that the two implementations agree because both match the fixed values, not because they
// share a mistake.
TEST(CryptoppUtilKnownAnswers, OpenSSLRecomputesTheSameValues)
{
    MainChannelPhoneCrypto phone(CryptoppUtil::DefaultIVText);
    ASSERT_TRUE(phone.usePrivateKey(kPhonePrivateKey));
    EXPECT_EQ(phone.privateKey(), kPhonePrivateKey);
    EXPECT_EQ(phone.publicKeyText(64), kPhoneKeyText);
    ASSERT_TRUE(phone.agree(kComputerKeyText));
    EXPECT_EQ(phone.sharedSecret(), kSharedSecret);
    EXPECT_EQ(MainChannelPhoneCrypto::identityHash(kComputerMac), kComputerUid);
    // The receiver's key text and uid come first, so a proof meant for the computer starts with
    // the computer's values.
    EXPECT_EQ(phone.proofForPeer(kComputerKeyText, kPhoneKeyText, kComputerUid, kPhoneUid), kPhoneProof);
    EXPECT_TRUE(phone.verifyPeerProof(kComputerProof, kComputerKeyText, kPhoneKeyText, kComputerUid, kPhoneUid));
    EXPECT_EQ(phone.sessionKey(kComputerUid, kPhoneUid), kSessionKey);
    EXPECT_EQ(phone.passKey(kComputerUid, kPhoneUid), kPassKey);
    EXPECT_EQ(phone.iv(), kIV);
    EXPECT_EQ(phone.encrypt(kSessionKey, kPlainJson), kCipherJson);
    EXPECT_EQ(phone.encrypt(kSessionKey, {}), kCipherEmpty);

    // The phone class plays the computer here. With lines of 72 characters it must give the very
    // text that CryptoppUtil produces.
    MainChannelPhoneCrypto computer(CryptoppUtil::DefaultIVText);
    ASSERT_TRUE(computer.usePrivateKey(kComputerPrivateKey));
    EXPECT_EQ(computer.publicKeyText(72), kComputerKeyText);
}

TEST(CryptoppUtilKnownAnswers, ProofInputOrderIsFixed)
{
    FixedHandshake h;
    // Each side signs the receiver's key and uid first: the computer's own proof
    // is not what it accepts from the phone, and swapped texts do not verify.
    EXPECT_FALSE(h.util.verificationHMAC(kComputerProof));
    // Nor does the phone accept its own proof sent back to it, as the receiver's values would have
    // to come first.
    EXPECT_FALSE(h.phone.verifyPeerProof(kPhoneProof, kComputerKeyText, kPhoneKeyText, kComputerUid, kPhoneUid));
    // Correct secret, correct fields, but the two key texts exchanged. Order is the only
    // difference, so order alone must make it fail.
    const QString swappedKeys =
        MainChannelPhoneCrypto::base64(MainChannelPhoneCrypto::hmacSha256(
            kSharedSecret, (kPhoneKeyText + kComputerKeyText + kComputerUid + kPhoneUid).toUtf8()));
    EXPECT_FALSE(h.util.verificationHMAC(swappedKeys));
}

TEST(CryptoppUtilKnownAnswers, ProofTextWithLineBreaksVerifiesAndAShortOneDoesNot)
{
    FixedHandshake h;
    QString broken = kPhoneProof;
    // The later position is filled first. Inserting at 10 beforehand would shift the rest and put
    // the second break at another place in the proof.
    broken.insert(20, QStringLiteral("\r\n"));
    broken.insert(10, QLatin1Char('\n'));
    EXPECT_TRUE(h.util.verificationHMAC(broken));

    const QByteArray full = MainChannelPhoneCrypto::unbase64(kPhoneProof);
    // An HMAC-SHA256 value has 32 bytes. With 31 correct ones, or all 32 and a zero after them, a
    // comparison over the shorter length would succeed, so the lengths must be compared too.
    EXPECT_FALSE(h.util.verificationHMAC(MainChannelPhoneCrypto::base64(full.left(31))));
    EXPECT_FALSE(h.util.verificationHMAC(MainChannelPhoneCrypto::base64(full + '\0')));
    EXPECT_FALSE(h.util.verificationHMAC(QString()));
}

// The phone may wrap its key text as it likes. Decoding ignores the layout, so secret and session
// key stay the same, but the proof is computed over the characters received. Normalising the text
// before the proof would break the match with the phone.
TEST(CryptoppUtilKnownAnswers, PhoneKeyTextLayoutDoesNotChangeTheSecretButProofsUseTheTextAsReceived)
{
    struct Layout {
        const char* name;
        int lineLength;
        QString lineEnd;
    };
    // A line length of 0 stands for no wrapping at all.
    const Layout layouts[] = {
        {"one line", 0, {}},
        {"CRLF at 64", 64, QStringLiteral("\r\n")},
        {"LF at 76", 76, QStringLiteral("\n")},
        {"LF at 72", 72, QStringLiteral("\n")},
    };
    MainChannelPhoneCrypto phone(CryptoppUtil::DefaultIVText);
    ASSERT_TRUE(phone.usePrivateKey(kPhonePrivateKey));
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const QString text = phone.publicKeyText(layout.lineLength, layout.lineEnd);
        CryptoppUtil util;
        util.initValueMyDomain();
        util.getHashOfMacFromSink(kComputerMac);
        util.usePrivateKey(kComputerPrivateKey);
        util.setUidFromDevice(kPhoneUid);
        util.setPubKeyFromDevice(text);
        util.generateSharedSecret(text);
        util.generateSessionKey();
        // Equal ciphertext for equal plaintext and IV stands in for comparing the session keys,
        // which the object is not asked for directly.
        EXPECT_EQ(util.aesEncrypitWithData(kPlainJson), kCipherJson) << "same secret, same session key";
        ASSERT_TRUE(phone.agree(kComputerKeyText));
        EXPECT_TRUE(util.verificationHMAC(phone.proofForPeer(kComputerKeyText, text, kComputerUid, kPhoneUid)));
        // The stored proof covers the layout with LF at 64. A row with exactly that text would
        // rightly verify, so the check applies to differing texts only.
        if (text != kPhoneKeyText) {
            EXPECT_FALSE(util.verificationHMAC(kPhoneProof)) << "a proof over other text must not verify";
        }
    }
}

TEST(CryptoppUtilAgreement, KeysThatAreNoUncompressedCurvePointAreRefused)
{
    MainChannelPhoneCrypto phone(CryptoppUtil::DefaultIVText);
    ASSERT_TRUE(phone.usePrivateKey(kPhonePrivateKey));
    const QByteArray point = phone.publicKeyPoint();
    ASSERT_EQ(point.size(), 133);
    QByteArray offCurve = point;
    // Changes the lowest bit of the second coordinate. Length and prefix remain right, so only a
    // check of the curve equation can refuse it.
    offCurve[132] = char(offCurve[132] ^ 0x01);
    // The short form of the same point: one prefix byte that tells whether the second coordinate
    // is odd, then the 66 bytes of the first, 67 in all. It names a real point and is refused for
    // its form.
    QByteArray compressed = point.left(67);
    compressed[0] = char(0x02 | (quint8(point[132]) & 1));
    QByteArray wrongPrefix = point;
    // Length and coordinates are still those of a good key, which leaves the first byte as the
    // only ground for refusal.
    wrongPrefix[0] = 0x06;
    // Right length and right prefix, so neither of those checks can catch it.
    const QByteArray zeros = QByteArray(1, '\x04') + QByteArray(132, '\0');
    const QList<QPair<const char*, QString>> cases = {
        {"132 bytes", MainChannelPhoneCrypto::base64(point.left(132))},
        {"134 bytes", MainChannelPhoneCrypto::base64(point + '\0')},
        {"compressed", MainChannelPhoneCrypto::base64(compressed)},
        {"not on the curve", MainChannelPhoneCrypto::base64(offCurve)},
        {"wrong prefix", MainChannelPhoneCrypto::base64(wrongPrefix)},
        {"all zero", MainChannelPhoneCrypto::base64(zeros)},
        {"empty", QString()},
        {"garbage", QStringLiteral("!!not base64 at all??")},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from a finished handshake. A refused key must clear the secret that is
        // already there; if it stayed, proofs and pass keys would go on being made from the
        // previous agreement.
        FixedHandshake h;
        ASSERT_TRUE(h.util.hasSharedSecret());
        h.util.setPubKeyFromDevice(text);
        h.util.generateSharedSecret(text);
        EXPECT_FALSE(h.util.hasSharedSecret()) << "the earlier secret is emptied";
        // Asks for null, which is stricter than empty: no proof exists, as opposed to a proof
        // without characters.
        EXPECT_TRUE(h.util.generateHMACValue().isNull());
        EXPECT_FALSE(h.util.verificationHMAC(kPhoneProof));
        EXPECT_TRUE(h.util.generatePassKey().isNull());
        EXPECT_FALSE(h.phone.agree(text)) << "OpenSSL refuses it too";
    }
}

// The first six hex digits of a digest are read as one number, at most 16777215 and so up to eight
// decimal digits long. The pass key is that number's decimal text cut after six characters or
// filled with zeros on the right: 6384 becomes 638400 and 10920916 becomes 109209. Padding on the
// left would give another key than the phone displays.
TEST(CryptoppUtilPassKey, SixCharactersCutOrPaddedOnTheRight)
{
    // Phone uids chosen so that the first six hex digits give numbers of 4 to 8 decimal digits.
    struct Case {
        const char* phoneUid;
        const char* number;
        const char* passKey;
    };
    const Case cases[] = {
        {"PHONE-1480", "6384", "638400"},
        {"PHONE-217", "23314", "233140"},
        {"PHONE-12", "239650", "239650"},
        {"PHONE-0", "1986815", "198681"},
        {"PHONE-1", "10920916", "109209"},
    };
    MainChannelPhoneCrypto phone(CryptoppUtil::DefaultIVText);
    ASSERT_TRUE(phone.usePrivateKey(kPhonePrivateKey));
    ASSERT_TRUE(phone.agree(kComputerKeyText));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phoneUid);
        const QString uid = QString::fromLatin1(c.phoneUid);
        // Recomputes the digest from its parts: the base64 text of the secret, the computer's uid,
        // then the phone's.
        const QString digest = MainChannelPhoneCrypto::upperHex(MainChannelPhoneCrypto::sha256(
            (MainChannelPhoneCrypto::base64(kSharedSecret) + kComputerUid + uid).toUtf8()));
        // Checks the table itself, so a wrong uid in it is not mistaken for a fault in the
        // padding.
        EXPECT_EQ(QString::number(digest.left(6).toUInt(nullptr, 16)), QString::fromLatin1(c.number));
        EXPECT_EQ(CryptoppUtil::passKeyWithSharedSecret(kSharedSecret, kComputerUid, uid), QString::fromLatin1(c.passKey));
        EXPECT_EQ(phone.passKey(kComputerUid, uid), QString::fromLatin1(c.passKey));
    }
}

TEST(CryptoppUtilIV, DerivedFromTheConfiguredText)
{
    EXPECT_EQ(CryptoppUtil::DefaultIVText.size(), 24);
    // The IV is the MD5 digest of the text. Its 16 bytes are exactly one AES block, so texts of
    // any length will do.
    EXPECT_EQ(CryptoppUtil::ivWithText(CryptoppUtil::DefaultIVText), kIV);
    EXPECT_EQ(MainChannelPhoneCrypto::md5(CryptoppUtil::DefaultIVText.toUtf8()), kIV);
    const QString other = QStringLiteral("org.example.channel.test");
    EXPECT_EQ(CryptoppUtil::ivWithText(other), MainChannelPhoneCrypto::md5(other.toUtf8()));

    // Both ends must be configured alike: another text, another IV, no reading.
    FixedHandshake h;
    // Takes effect on a finished handshake: the session key stays as it is and only the IV
    // changes.
    h.util.setIVText(other);
    EXPECT_NE(h.util.aesEncrypitWithData(kPlainJson), kCipherJson);
    // Only inequality is required, because decrypting with another IV need not fail and may return
    // some text.
    EXPECT_TRUE(h.util.aesDecryptWithData(kCipherJson) != QString::fromUtf8(kPlainJson));
}

// The text is read when initValueMyDomain() runs, so the test calls it after each change of the
// defaults. An absent key brings back the built-in text.
TEST(CryptoppUtilIV, TheSharedObjectTakesItsTextFromTheUserDefaults)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    CryptoppUtil& shared = CryptoppUtil::sharedInstance();
    EXPECT_EQ(&shared, &CryptoppUtil::sharedInstance());
    shared.initValueMyDomain();
    EXPECT_EQ(shared.ivText(), CryptoppUtil::DefaultIVText);
    defaults.setObject(CryptoppUtil::IVTextDefaultsKey, QStringLiteral("org.example.channel.test"));
    shared.initValueMyDomain();
    EXPECT_EQ(shared.ivText(), QStringLiteral("org.example.channel.test"));
    // Also cleans up: the defaults and the shared object live as long as the process, and other
    // tests expect the built-in text.
    defaults.removeObject(CryptoppUtil::IVTextDefaultsKey);
    shared.initValueMyDomain();
    EXPECT_EQ(shared.ivText(), CryptoppUtil::DefaultIVText);
    EXPECT_FALSE(shared.isSessionKeyReady());
}

TEST(CryptoppUtilAES, MainChannelModeIsRawCiphertextBothWays)
{
    FixedHandshake h;
    EXPECT_EQ(h.util.aesEncrypitWithData({}), kCipherEmpty) << "an empty payload is one padding block";
    EXPECT_EQ(h.util.aesDecryptWithData(kCipherJson), QString::fromUtf8(kPlainJson));
    // These characters take two or three bytes each in UTF-8, so a length counted in characters
    // instead of bytes would cut the text short.
    const QByteArray accented = QStringLiteral(R"({"MSG":"Clipboard","PARAM":"Grüße ✓"})").toUtf8();
    EXPECT_EQ(h.util.aesDecryptWithData(h.phone.encrypt(kSessionKey, accented)), QString::fromUtf8(accented));
    EXPECT_EQ(h.phone.decrypt(kSessionKey, h.util.aesEncrypitWithData(accented)), accented);
}

TEST(CryptoppUtilAES, IDCModeIsBase64TextOfTheCiphertext)
{
    FixedHandshake h;
    // One block of 16 bytes makes 24 base64 characters, the last two of them padding.
    EXPECT_EQ(h.util.aesEncryptWithDataInIDCMode({}), QByteArrayLiteral("GeyIrNikFW6QbLI1ROSi2w=="));
    EXPECT_EQ(h.util.aesEncryptWithDataInIDCMode("1 0 2 3 4 5"), QByteArrayLiteral("KXYedbSEbOA6F5DNnwSG+w=="));
    EXPECT_EQ(h.util.aesDecryptWithDataInIDCMode("KXYedbSEbOA6F5DNnwSG+w=="), QStringLiteral("1 0 2 3 4 5"));
    EXPECT_EQ(h.util.aesDecryptWithDataInIDCMode("KXYedbSEbOA6\r\nF5DNnwSG+w==\n"), QStringLiteral("1 0 2 3 4 5"))
        << "characters outside the alphabet are skipped";
    EXPECT_EQ(h.util.aesDecryptWithDataInIDCMode(h.util.aesEncryptWithDataInIDCMode(kPlainJson)),
              QString::fromUtf8(kPlainJson));
}

TEST(CryptoppUtilAES, PlaintextIsCutAtItsFirstZeroByte)
{
    FixedHandshake h;
    // QByteArrayLiteral takes its length from the literal and keeps the bytes after the zero.
    // Building the array from a plain char pointer would stop at the zero and leave nothing to
    // test.
    const QByteArray withZero = QByteArrayLiteral("{\"a\":1}\0trailing");
    EXPECT_EQ(h.util.aesDecryptWithData(h.phone.encrypt(kSessionKey, withZero)), QStringLiteral("{\"a\":1}"));
    // IDC mode expects base64 of the same ciphertext, so the phone's raw output is wrapped by
    // hand.
    const QByteArray idc = MainChannelPhoneCrypto::base64(h.phone.encrypt(kSessionKey, withZero)).toLatin1();
    EXPECT_EQ(h.util.aesDecryptWithDataInIDCMode(idc), QStringLiteral("{\"a\":1}"));
}

// The plaintext is joined from several literals because a hex escape takes in every hex digit that
// follows: "\x80b" and "\xFFc" would each be read as one escape.
TEST(CryptoppUtilAES, MainChannelRepairsPlaintextThatIsNotUTF8)
{
    FixedHandshake h;
    // An emoji written as two separately encoded surrogate halves, then a lone
    // high byte next to a '#' that was in the text already.
    const QByteArray broken = QByteArrayLiteral("{\"t\":\"a\xED\xA0\xBD\xED\xB8\x80") + "b#\xFF" + "c\"}";
    // The six bytes of the two halves become six '#', and the lone byte becomes one more beside
    // the '#' already present. Each run of '#' then turns into a single " (icon) ", so the
    // original '#' is lost with its neighbour.
    EXPECT_EQ(h.util.aesDecryptWithData(h.phone.encrypt(kSessionKey, broken)),
              QStringLiteral("{\"t\":\"a (icon) b (icon) c\"}"));
    // IDC gives nothing for the same plaintext.
    EXPECT_TRUE(h.util.aesDecryptWithDataInIDCMode(MainChannelPhoneCrypto::base64(h.phone.encrypt(kSessionKey, broken)).toLatin1())
                    .isEmpty());
    // Works byte by byte and replaces valid multi-byte characters too: the two bytes of the
    // accented letter give two '#', followed by the one that was there. Text that is valid UTF-8
    // must therefore not go through it.
    EXPECT_EQ(CryptoppUtil::processNotUTF8String("a\xC3\xA9#z"), QStringLiteral("a###z"));
    EXPECT_EQ(CryptoppUtil::replaceAllBlankSpaceWithIcon(QStringLiteral("#a##b")), QStringLiteral(" (icon) a (icon) b"));
}

TEST(CryptoppUtilAES, FailuresGiveEmptyResultsAndLogTheKindOnly)
{
    LogCapture log;
    // Has no session key because no handshake ran, so every call must come back empty. In
    // particular, encryption must not hand back the plaintext.
    CryptoppUtil fresh;
    fresh.initValueMyDomain();
    EXPECT_TRUE(fresh.aesEncrypitWithData(kPlainJson).isEmpty());
    EXPECT_TRUE(fresh.aesEncryptWithDataInIDCMode(kPlainJson).isEmpty());
    EXPECT_TRUE(fresh.aesDecryptWithData(kCipherJson).isEmpty());
    EXPECT_TRUE(log.contains("Error Encrypt"));
    EXPECT_TRUE(log.contains("Error happen when decryption"));

    FixedHandshake h;
    QByteArray badPadding = kCipherJson;
    // The plaintext has 35 bytes and the ciphertext 48, so index 47 is the last byte. Changing it
    // spoils the final block, where the padding is.
    badPadding[47] = char(badPadding[47] ^ 0x5A);
    const QList<QPair<const char*, QByteArray>> cases = {
        {"empty", QByteArray()},
        {"15 bytes", kCipherJson.left(15)},
        {"33 bytes", kCipherJson.left(33)},
        {"wrong padding", badPadding},
    };
    // The lengths 15 and 33 are not multiples of the 16-byte block; the last case has a proper
    // length and fails on its content. Both modes must treat all of them alike.
    for (const auto& [name, ciphertext] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(h.util.aesDecryptWithData(ciphertext).isEmpty());
        EXPECT_TRUE(h.util.aesDecryptWithDataInIDCMode(MainChannelPhoneCrypto::base64(ciphertext).toLatin1()).isEmpty());
    }
    EXPECT_TRUE(h.util.aesDecryptWithDataInIDCMode("\xFF\xFE not text").isEmpty());
}

TEST(CryptoppUtilHelpers, IdentityHashBase64AndHex)
{
    CryptoppUtil util;
    EXPECT_EQ(util.getHashOfMacFromSink(kComputerMac), kComputerUid);
    EXPECT_EQ(CryptoppUtil::generateHashFromMacAddress(kComputerMac), kComputerUid);
    // A SHA-1 digest has 20 bytes, which base64 writes as 28 characters.
    EXPECT_EQ(kComputerUid.size(), 28);
    EXPECT_EQ(DataSHA1::sha1EncodedData("abc"), QByteArray::fromHex("a9993e364706816aba3e25717850c26c9cd0d89d"));

    for (int n = 0; n <= 7; ++n) {
        // The explicit length is needed because the first byte is zero. Lengths 0 to 7 cover each
        // remainder of a division by three, and with it endings of no, one and two '=' signs.
        const QByteArray data = QByteArray("\x00\xFF\x10\x80zq\x7F\x01", n);
        SCOPED_TRACE(n);
        EXPECT_EQ(CryptoppUtil::generateBase64StringFromData(data), MainChannelPhoneCrypto::base64(data));
        EXPECT_EQ(CryptoppUtil::mybase64EncodingWithStr(data), MainChannelPhoneCrypto::base64(data));
        EXPECT_EQ(CryptoppUtil::mybase64DecodingWithStr(MainChannelPhoneCrypto::base64(data)), data);
    }
    EXPECT_EQ(CryptoppUtil::generateBase64StringFromData({}), QString());
    // Both the line break and the blank are skipped, so "Zm9v" and "YmE=" decode as one text to
    // "foo" and "ba".
    EXPECT_EQ(CryptoppUtil::mybase64DecodingWithStr(QStringLiteral("Zm9v\n YmE=")), QByteArray("fooba"));

    std::uint8_t out[3] = {0, 0, 0};
    // The length counts hex characters and the result counts bytes written: 6 in, 3 out. Upper and
    // lower case may be mixed.
    EXPECT_EQ(CryptoppUtil::hex2byteWithConstCharAndIntAndByte("0aFf7C", 6, out), 3);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x7C);
}

// Random keys cover values the fixed ones do not, and the stored answers cannot be used, so each
// side checks the other. The calls follow the order of a real handshake: uid and key pair first,
// then the phone's uid and key, then the secret, the proofs and the session key.
TEST(CryptoppUtilRoundTrip, RandomKeysAgreeWithOpenSSLAndNothingSecretIsLogged)
{
    LogCapture log;
    CryptoppUtil util;
    MainChannelPhoneCrypto phone(CryptoppUtil::DefaultIVText);
    util.initValueMyDomain();
    util.getHashOfMacFromSink(kComputerMac);
    const QString computerKey = util.generatePublicKey();
    ASSERT_TRUE(phone.generateKeyPair());
    const QString phoneKey = phone.publicKeyText();
    ASSERT_TRUE(phone.agree(computerKey));
    util.setUidFromDevice(kPhoneUid);
    util.setPubKeyFromDevice(phoneKey);
    util.generateSharedSecret(phoneKey);
    EXPECT_TRUE(util.verificationHMAC(phone.proofForPeer(computerKey, phoneKey, kComputerUid, kPhoneUid)));
    // Kept in a variable, like the pass key below, because the bad key further down empties the
    // secret and neither could be made again afterwards.
    const QString proof = util.generateHMACValue();
    EXPECT_TRUE(phone.verifyPeerProof(proof, computerKey, phoneKey, kComputerUid, kPhoneUid));
    util.generateSessionKey();
    const QString passKey = util.generatePassKey();
    EXPECT_EQ(passKey, phone.passKey(kComputerUid, kPhoneUid));
    const QByteArray sessionKey = phone.sessionKey(kComputerUid, kPhoneUid);
    EXPECT_EQ(phone.decrypt(sessionKey, util.aesEncrypitWithData(kPlainJson)), kPlainJson);

    // The failures log too; no line may carry a secret in any of its forms.
    util.verificationHMAC(QStringLiteral("AAAA"));
    // Too short to be a point, so it is refused and the secret in this object is gone. The list
    // below therefore takes the secret and the session key from the phone.
    util.generateSharedSecret(QStringLiteral("AAAA"));
    // Sixteen bytes make one whole block, so the length alone gives no ground to refuse them.
    util.aesDecryptWithData(QByteArray(16, 'x'));
    // Raw values are listed as hex and as base64, since either could end up in a message. The
    // public key is cut to 40 characters to stay within its first line of 72.
    const std::vector<QString> secrets = {
        MainChannelPhoneCrypto::upperHex(phone.sharedSecret()),
        QString::fromLatin1(phone.sharedSecret().toHex()),
        MainChannelPhoneCrypto::base64(phone.sharedSecret()),
        QString::fromLatin1(sessionKey.toHex()),
        MainChannelPhoneCrypto::base64(sessionKey),
        QString::fromLatin1(kIV.toHex()),
        passKey,
        proof,
        computerKey.left(40),
    };
    for (const QString& secret : secrets)
        EXPECT_FALSE(log.contains(secret.toStdString())) << "a log line carries a secret";
}
