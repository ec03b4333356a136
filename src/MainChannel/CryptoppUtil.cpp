// Session crypto on Crypto++. No key, secret, proof, pass key or IV is ever
// written to a log line here; failures are logged by kind only.
#include "MainChannel/CryptoppUtil.h"

#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

// Agrees a secret with a phone by ECDH on secp521r1 and derives from it the proofs, a six-digit
// pass key and the AES key for CBC messages. The order is fixed: own key pair,
// generateSharedSecret with the phone's key, then the derivations, and the ciphers only after
// generateSessionKey. The derivations also take in uids, and the proofs both public key texts, so
// those members must be set beforehand. A new key pair empties the shared secret. The macro has to
// precede md5.h, which offers the CryptoPP::Weak name only with it.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <QCryptographicHash>
#include <QStringDecoder>

#include <string>

namespace {

constexpr const char* kTag = "CryptoppUtil";

using Domain = CryptoPP::ECDH<CryptoPP::ECP>::Domain;

// Copies by size, not up to a terminator, so zero bytes inside binary data survive; fromStd does
// the same the other way.
std::string toStd(const QByteArray& bytes) { return std::string(bytes.constData(), size_t(bytes.size())); }

QByteArray fromStd(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

QByteArray fromBlock(const CryptoPP::SecByteBlock& block)
{
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

// Strict UTF-8: overlong forms, encoded surrogate halves and stray bytes all count as invalid.
bool decodeUtf8(const QByteArray& bytes, QString* text)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it back for more
    // input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder's call returns a lazy object, and the conversion runs when it becomes a QString.
    // hasError therefore has to be asked after this line, and auto would break that.
    QString decoded = decoder(bytes);
    if (decoder.hasError())
        return false;
    *text = decoded;
    return true;
}

// Drops everything from the first zero byte on: "ab", zero, "cd" becomes "ab".
QByteArray cutAtZero(const QByteArray& bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

// The digest buffer is sized first because Final writes its 32 bytes straight into it.
QByteArray hmacSha256(const CryptoPP::SecByteBlock& key, const QByteArray& message)
{
    CryptoPP::HMAC<CryptoPP::SHA256> hmac(key.data(), key.size());
    hmac.Update(reinterpret_cast<const CryptoPP::byte*>(message.constData()), size_t(message.size()));
    QByteArray digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    hmac.Final(reinterpret_cast<CryptoPP::byte*>(digest.data()));
    return digest;
}

QByteArray sha256(const QByteArray& message)
{
    QByteArray digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    CryptoPP::SHA256().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                       reinterpret_cast<const CryptoPP::byte*>(message.constData()),
                                       size_t(message.size()));
    return digest;
}

// The session key is a hash over this text, so changing the case of the digits would change the
// key. The bytes 0A FF give "0AFF".
QString upperHex(const QByteArray& bytes)
{
    std::string hex;
    // The source owns the filters created with new and deletes them. The true argument pumps all
    // the input during construction, so the string is complete on the next line.
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(bytes.constData()), size_t(bytes.size()),
                                  true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), true));
    return QString::fromLatin1(hex.data(), qsizetype(hex.size()));
}

// Base64 with a "\n" after every 72 characters and at the end.
QString base64WithLineBreaks(const CryptoPP::SecByteBlock& bytes)
{
    std::string text;
    // A secp521r1 public key of 133 bytes gives 180 characters, in lines of 72, 72 and 36.
    CryptoPP::StringSource source(bytes.data(), bytes.size(), true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, 72));
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

} // namespace

const QString CryptoppUtil::IVTextDefaultsKey = QStringLiteral("MainChannelIVText");
const QString CryptoppUtil::DefaultIVText = QStringLiteral("com.nortavo.veloquin.key");

// SecByteBlock wipes its memory when it is released. An empty block means the value does not exist
// yet, which is how hasSharedSecret tells.
struct CryptoppUtil::Secrets {
    std::unique_ptr<Domain> domain = std::make_unique<Domain>(CryptoPP::ASN1::secp521r1());
    CryptoPP::SecByteBlock privateKey;
    CryptoPP::SecByteBlock publicKey;
    CryptoPP::SecByteBlock sharedSecret;
    CryptoPP::SecByteBlock sessionKey;
};

// Built on first use; the language runs a static's initializer once even if several threads arrive
// together.
CryptoppUtil& CryptoppUtil::sharedInstance()
{
    static const std::unique_ptr<CryptoppUtil> instance = [] {
        platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.registerDefaults({{IVTextDefaultsKey, DefaultIVText}});
        auto util = std::make_unique<CryptoppUtil>(defaults.stringForKey(IVTextDefaultsKey));
        // Lets initValueMyDomain read the IV text again. An instance made directly through the
        // constructor keeps the text it was given.
        util->m_usesUserDefaults = true;
        return util;
    }();
    return *instance;
}

CryptoppUtil::CryptoppUtil(const QString& ivText)
    : m_ivText(ivText)
    , m_secrets(std::make_unique<Secrets>())
{
}

// Defined after Secrets because destroying the pointer to it needs the complete type.
CryptoppUtil::~CryptoppUtil() = default;

// Ends the use of the current session key, so the ciphers refuse until generateSessionKey runs
// again. The key pair, the shared secret and the uids stay as they are.
void CryptoppUtil::initValueMyDomain()
{
    if (m_usesUserDefaults)
        m_ivText = platform::UserDefaults::standardUserDefaults().stringForKey(IVTextDefaultsKey);
    m_secrets->domain = std::make_unique<Domain>(CryptoPP::ASN1::secp521r1());
    m_secrets->sessionKey.New(0);
    m_isSessionKeyReady = false;
}

// Besides returning the hash, this sets the own uid that enters the proofs, the pass key and the
// session key, so it must run before them.
QString CryptoppUtil::getHashOfMacFromSink(const QString& macAddress)
{
    m_myUid = generateHashFromMacAddress(macAddress);
    return m_myUid;
}

// The address is hashed exactly as written, so "aa:bb" and "AA:BB" give different ids. The 20
// digest bytes become 28 Base64 characters.
QString CryptoppUtil::generateHashFromMacAddress(const QString& macAddress)
{
    QByteArray digest(CryptoPP::SHA1::DIGESTSIZE, '\0');
    const QByteArray text = macAddress.toUtf8();
    CryptoPP::SHA1().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(text.constData()), size_t(text.size()));
    return mybase64EncodingWithStr(digest);
}

// The former shared secret belongs to the former private key and is emptied; generateSharedSecret
// must follow before anything can be derived.
QString CryptoppUtil::generatePublicKey()
{
    CryptoPP::AutoSeededRandomPool rng;
    Secrets& s = *m_secrets;
    s.privateKey.New(s.domain->PrivateKeyLength());
    s.publicKey.New(s.domain->PublicKeyLength());
    s.domain->GenerateKeyPair(rng, s.privateKey, s.publicKey);
    s.sharedSecret.New(0);
    // The text is stored with its line breaks and enters the proofs in that form, so a change of
    // layout changes the proofs.
    m_myPubKey = base64WithLineBreaks(s.publicKey);
    return m_myPubKey;
}

// Does for a given private key what generatePublicKey does for a random one, by computing the
// matching public key.
QString CryptoppUtil::usePrivateKey(const QByteArray& privateKey)
{
    Secrets& s = *m_secrets;
    const CryptoPP::Integer x(reinterpret_cast<const CryptoPP::byte*>(privateKey.constData()),
                              size_t(privateKey.size()));
    const CryptoPP::Integer& order = s.domain->GetGroupParameters().GetSubgroupOrder();
    // A private key on the curve is a number from 1 to the group order minus 1, read here as
    // big-endian bytes. The refusal comes before any assignment, so an earlier key pair remains in
    // place.
    if (privateKey.size() != PrivateKeyLength || x.IsZero() || x >= order) {
        VQ_LOG_ERROR(kTag) << "Private key refused: not a key of the curve";
        return {};
    }
    CryptoPP::AutoSeededRandomPool rng;
    s.privateKey.Assign(reinterpret_cast<const CryptoPP::byte*>(privateKey.constData()), size_t(privateKey.size()));
    s.publicKey.New(s.domain->PublicKeyLength());
    s.domain->GeneratePublicKey(rng, s.privateKey, s.publicKey);
    s.sharedSecret.New(0);
    m_myPubKey = base64WithLineBreaks(s.publicKey);
    return m_myPubKey;
}

// Returns nothing; callers learn the outcome from hasSharedSecret. The old secret is emptied
// first, so each early return leaves none behind.
void CryptoppUtil::generateSharedSecret(const QString& devicePublicKey)
{
    Secrets& s = *m_secrets;
    s.sharedSecret.New(0);
    if (s.privateKey.size() != size_t(PrivateKeyLength)) {
        VQ_LOG_ERROR(kTag) << "Key agreement failed: no key pair of our own";
        return;
    }
    const QByteArray point = mybase64DecodingWithStr(devicePublicKey);
    // The size is tested first, so at(0) is never reached on an empty array. The byte 0x04 marks
    // an uncompressed point, followed by both coordinates of 66 bytes each.
    if (point.size() != PublicKeyLength || quint8(point.at(0)) != 0x04) {
        VQ_LOG_ERROR(kTag) << "Key agreement failed: the phone's key is not an uncompressed point of "
                           << PublicKeyLength << " bytes (" << point.size() << " bytes given)";
        return;
    }
    CryptoPP::SecByteBlock agreed(s.domain->AgreedValueLength());
    bool ok = false;
    try {
        // The last argument has the phone's key validated before use; a point off the curve then
        // gives false instead of a secret.
        ok = s.domain->Agree(agreed, s.privateKey, reinterpret_cast<const CryptoPP::byte*>(point.constData()), true);
    } catch (const CryptoPP::Exception& e) {
        VQ_LOG_ERROR(kTag) << "Key agreement failed: " << e.what();
        return;
    }
    if (!ok) {
        VQ_LOG_ERROR(kTag) << "Key agreement failed: the phone's key is not a point of the curve";
        return;
    }
    s.sharedSecret = agreed;
}

bool CryptoppUtil::hasSharedSecret() const { return m_secrets->sharedSecret.size() == size_t(SharedSecretLength); }

// The phone's values come before our own, the reverse of verificationHMAC. With keys P and M and
// uids p and m, this side signs "PMpm" and expects a proof over "MPmp", so the two directions
// differ. Without a shared secret the result is empty.
QString CryptoppUtil::generateHMACValue() const
{
    if (!hasSharedSecret())
        return {};
    try {
        const QByteArray message =
            (m_pubKeyFromDevice + m_myPubKey + m_uidFromDevice + m_myUid).toUtf8();
        return mybase64EncodingWithStr(hmacSha256(m_secrets->sharedSecret, message));
    } catch (const CryptoPP::Exception& e) {
        VQ_LOG_ERROR(kTag) << "Proof failed: " << e.what();
        return {};
    }
}

bool CryptoppUtil::verificationHMAC(const QString& deviceProof) const
{
    if (!hasSharedSecret())
        return false;
    const QByteArray received = mybase64DecodingWithStr(deviceProof);
    // The comparison below reads ProofLength bytes from both buffers, so a shorter proof must be
    // turned away here.
    if (received.size() != ProofLength)
        return false;
    try {
        const QByteArray message =
            (m_myPubKey + m_pubKeyFromDevice + m_myUid + m_uidFromDevice).toUtf8();
        const QByteArray expected = hmacSha256(m_secrets->sharedSecret, message);
        // VerifyBufsEqual does not stop at the first difference, so its duration does not show how
        // much of a proof matched.
        return CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte*>(received.constData()),
                                         reinterpret_cast<const CryptoPP::byte*>(expected.constData()),
                                         size_t(ProofLength));
    } catch (const CryptoPP::Exception& e) {
        VQ_LOG_ERROR(kTag) << "Proof check failed: " << e.what();
        return false;
    }
}

// The secret enters as hex text, not as raw bytes: 01 AB is hashed as "01AB", followed by the two
// uids. The 32-byte digest serves directly as an AES-256 key.
QByteArray CryptoppUtil::sessionKeyWithSharedSecret(const QByteArray& secret, const QString& myUid,
                                                    const QString& uidFromDevice)
{
    return sha256((upperHex(secret) + myUid + uidFromDevice).toUtf8());
}

// Unlike the session key, this hashes the secret's Base64 text, so the two derivations start from
// different input.
QString CryptoppUtil::passKeyWithSharedSecret(const QByteArray& secret, const QString& myUid,
                                              const QString& uidFromDevice)
{
    const QString digestHex = upperHex(sha256((mybase64EncodingWithStr(secret) + myUid + uidFromDevice).toUtf8()));
    // Six hex digits are 24 bits, so the number runs from 0 to 16777215 and may have up to eight
    // decimal digits. FFFFFF gives 16777215, which is cut to "167772".
    const uint number = digestHex.left(6).toUInt(nullptr, 16);
    // Digits are cut or padded on the right, never on the left.
    QString passKey = QString::number(number).left(6);
    // Short numbers are filled up: 00002A is 42 and becomes "420000".
    while (passKey.size() < 6)
        passKey.append(QLatin1Char('0'));
    return passKey;
}

// The old key goes first, so a failed derivation leaves the ciphers refusing to work instead of
// running on with the former key.
void CryptoppUtil::generateSessionKey()
{
    m_secrets->sessionKey.New(0);
    m_isSessionKeyReady = false;
    if (!hasSharedSecret()) {
        VQ_LOG_ERROR(kTag) << "Session key not derived: no shared secret";
        return;
    }
    QByteArray key = sessionKeyWithSharedSecret(fromBlock(m_secrets->sharedSecret), m_myUid, m_uidFromDevice);
    m_secrets->sessionKey.Assign(reinterpret_cast<const CryptoPP::byte*>(key.constData()), size_t(key.size()));
    // Overwrites the temporary copy; the lasting one is in the SecByteBlock.
    key.fill('\0');
    m_isSessionKeyReady = true;
}

// Needs both uids set as well as the shared secret, and returns an empty string without the
// latter.
QString CryptoppUtil::generatePassKey() const
{
    if (!hasSharedSecret())
        return {};
    QByteArray secret = fromBlock(m_secrets->sharedSecret);
    const QString passKey = passKeyWithSharedSecret(secret, m_myUid, m_uidFromDevice);
    // The array is not const so that this plain copy of the secret can be overwritten before its
    // memory is freed.
    secret.fill('\0');
    return passKey;
}

// The result depends on the text alone, so equal texts give equal IVs. The detour through hex
// returns the digest's own 16 bytes, the size of one AES block.
QByteArray CryptoppUtil::ivWithText(const QString& text)
{
    const QByteArray ascii = text.toUtf8();
    QByteArray digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0');
    CryptoPP::Weak::MD5().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                          reinterpret_cast<const CryptoPP::byte*>(ascii.constData()),
                                          size_t(ascii.size()));
    const QByteArray hex = upperHex(digest).toLatin1();
    QByteArray iv(IVLength, '\0');
    // Writes half as many bytes as there are hex digits, here 16, so IVLength must not be smaller.
    hex2byteWithConstCharAndIntAndByte(hex.constData(), int(hex.size()), reinterpret_cast<std::uint8_t*>(iv.data()));
    return iv;
}

// Padding adds 1 to 16 bytes: 16 bytes of plaintext become 32, and empty plaintext becomes 16. An
// empty result therefore means failure, which aesEncryptWithDataInIDCMode relies on.
QByteArray CryptoppUtil::aesEncrypitWithData(const QByteArray& plaintext) const
{
    if (!m_isSessionKeyReady) {
        VQ_LOG_ERROR(kTag) << "Error Encrypt " << "no session key";
        return {};
    }
    try {
        const QByteArray iv = ivWithText(m_ivText);
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cipher(
            m_secrets->sessionKey, m_secrets->sessionKey.size(), reinterpret_cast<const CryptoPP::byte*>(iv.constData()));
        std::string out;
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(plaintext.constData()), size_t(plaintext.size()), true,
            new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out),
                                                     CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        return fromStd(out);
    } catch (const CryptoPP::Exception& e) {
        VQ_LOG_ERROR(kTag) << "Error Encrypt " << e.what();
        return {};
    }
}

// Raw CBC decryption shared by both modes; nullopt-like failure is an empty result with ok false.
static QByteArray decryptRaw(const CryptoPP::SecByteBlock& key, bool keyReady, const QString& ivText,
                             const QByteArray& ciphertext, bool* ok)
{
    *ok = false;
    if (!keyReady) {
        VQ_LOG_ERROR(kTag) << "Error happen when decryption: " << "no session key";
        return {};
    }
    // Padded CBC output is at least one block and a whole number of blocks, so other sizes can't
    // be decrypted.
    if (ciphertext.isEmpty() || ciphertext.size() % CryptoPP::AES::BLOCKSIZE != 0) {
        VQ_LOG_ERROR(kTag) << "Error happen when decryption: " << "ciphertext of " << ciphertext.size()
                           << " bytes is not a whole number of blocks";
        return {};
    }
    try {
        const QByteArray iv = CryptoppUtil::ivWithText(ivText);
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cipher(key, key.size(),
                                                             reinterpret_cast<const CryptoPP::byte*>(iv.constData()));
        std::string out;
        // Decryption runs inside this constructor, and bad padding throws from it. ok is thus set
        // only after the padding was accepted, and it tells an empty plaintext from a failure.
        CryptoPP::StringSource source(
            reinterpret_cast<const CryptoPP::byte*>(ciphertext.constData()), size_t(ciphertext.size()), true,
            new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(out),
                                                     CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        *ok = true;
        return fromStd(out);
    } catch (const CryptoPP::Exception& e) {
        VQ_LOG_ERROR(kTag) << "Error happen when decryption: " << e.what();
        return {};
    }
}

// Plaintext that isn't valid UTF-8 is still shown: the bytes 41 FF FE 42 become "A##B" and then "A
// (icon) B". A real "#" in such a text is replaced as well, while valid UTF-8 keeps its own.
QString CryptoppUtil::aesDecryptWithData(const QByteArray& ciphertext) const
{
    bool ok = false;
    const QByteArray plain =
        cutAtZero(decryptRaw(m_secrets->sessionKey, m_isSessionKeyReady, m_ivText, ciphertext, &ok));
    if (!ok)
        return {};
    QString text;
    if (decodeUtf8(plain, &text))
        return text;
    return replaceAllBlankSpaceWithIcon(processNotUTF8String(plain));
}

// Same encryption as aesEncrypitWithData, returned as Base64 on a single line.
QByteArray CryptoppUtil::aesEncryptWithDataInIDCMode(const QByteArray& plaintext) const
{
    const QByteArray ciphertext = aesEncrypitWithData(plaintext);
    if (ciphertext.isEmpty())
        return {};
    return mybase64EncodingWithStr(ciphertext).toLatin1();
}

// Stricter than aesDecryptWithData: plaintext that isn't UTF-8 gives an empty string instead of a
// patched text. An empty result can also stand for an empty message.
QString CryptoppUtil::aesDecryptWithDataInIDCMode(const QByteArray& base64Text) const
{
    QString text;
    if (!decodeUtf8(base64Text, &text))
        return {};
    bool ok = false;
    const QByteArray plain = cutAtZero(
        decryptRaw(m_secrets->sessionKey, m_isSessionKeyReady, m_ivText, mybase64DecodingWithStr(text), &ok));
    QString result;
    if (!ok || !decodeUtf8(plain, &result))
        return {};
    return result;
}

QString CryptoppUtil::generateBase64StringFromData(const QByteArray& data)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString out;
    // Four characters for each started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    qsizetype i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indexes. "Man" is 4D 61 6E, which gives 19,
        // 22, 5 and 46, or "TWFu".
        const quint32 group = (quint32(bytes[i]) << 16) | (quint32(bytes[i + 1]) << 8) | bytes[i + 2];
        out += QLatin1Char(alphabet[(group >> 18) & 63]);
        out += QLatin1Char(alphabet[(group >> 12) & 63]);
        out += QLatin1Char(alphabet[(group >> 6) & 63]);
        out += QLatin1Char(alphabet[group & 63]);
    }
    const qsizetype rest = data.size() - i;
    // One or two bytes are left over; the absent bits count as zero and "=" fills the group. "M"
    // gives "TQ==" and "Ma" gives "TWE=".
    if (rest > 0) {
        const quint32 group = (quint32(bytes[i]) << 16) | (rest == 2 ? quint32(bytes[i + 1]) << 8 : 0);
        out += QLatin1Char(alphabet[(group >> 18) & 63]);
        out += QLatin1Char(alphabet[(group >> 12) & 63]);
        out += rest == 2 ? QLatin1Char(alphabet[(group >> 6) & 63]) : QLatin1Char('=');
        out += QLatin1Char('=');
    }
    return out;
}

// Without line breaks, unlike base64WithLineBreaks; the text is hashed for the pass key, where a
// break would change the result.
QString CryptoppUtil::mybase64EncodingWithStr(const QByteArray& data)
{
    std::string text;
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(data.constData()), size_t(data.size()), true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The decoder skips characters outside the Base64 alphabet, so line breaks in a key do no harm.
// Malformed text gives no error, just other or fewer bytes, which is why the callers check the
// size of what they get.
QByteArray CryptoppUtil::mybase64DecodingWithStr(const QString& text)
{
    const QByteArray input = text.toUtf8();
    std::string bytes;
    CryptoPP::StringSource source(toStd(input), true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return fromStd(bytes);
}

// Returns the number of bytes written, at most half of length, and out must have room for that
// many. An odd last digit is ignored: "1A2" writes 1A and returns 1.
int CryptoppUtil::hex2byteWithConstCharAndIntAndByte(const char* text, int length, std::uint8_t* out)
{
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    int written = 0;
    for (int i = 0; i + 1 < length; i += 2) {
        const int high = nibble(text[i]);
        const int low = nibble(text[i + 1]);
        // Stops at the first pair with a non-hex character and keeps what came before, so a count
        // below length / 2 reveals bad input.
        if (high < 0 || low < 0)
            break;
        out[written++] = std::uint8_t((high << 4) | low);
    }
    return written;
}

QString CryptoppUtil::processNotUTF8String(const QByteArray& bytes)
{
    QByteArray ascii = bytes;
    for (char& c : ascii) {
        // Bytes with the high bit set are replaced one by one, so a character of three UTF-8 bytes
        // leaves "###". What remains is ASCII, which Latin-1 decodes unchanged.
        if (quint8(c) & 0x80)
            c = '#';
    }
    return QString::fromLatin1(ascii);
}

QString CryptoppUtil::replaceAllBlankSpaceWithIcon(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Remembers whether the previous character was "#", so that a run gives one marker: "a##b#"
    // becomes "a (icon) b (icon) ".
    bool inRun = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('#')) {
            if (!inRun)
                out += QStringLiteral(" (icon) ");
            inRun = true;
        } else {
            out += c;
            inRun = false;
        }
    }
    return out;
}

namespace DataSHA1 {

// Returns the 20 raw digest bytes, not Base64 text as generateHashFromMacAddress does.
QByteArray sha1EncodedData(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha1); }

} // namespace DataSHA1
