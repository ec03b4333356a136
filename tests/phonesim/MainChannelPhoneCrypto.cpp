// OpenSSL 3 implementation of the phone's main-channel crypto.
#include "MainChannelPhoneCrypto.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>

namespace phonesim {

namespace {

constexpr int kPrivateKeyLength = 66;
constexpr int kPointLength = 133;
const char kGroup[] = "secp521r1";

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Deleter<BN_CTX, BN_CTX_free>>;
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP, EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT, EC_POINT_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

const unsigned char* u(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

QByteArray digest(const EVP_MD* md, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

PKey keyFromData(const QByteArray* privateKey, const QByteArray& point)
{
    ParamBld bld(OSSL_PARAM_BLD_new());
    Bn priv;
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroup, 0)
        || !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.constData(),
                                             size_t(point.size())))
        return nullptr;
    if (privateKey) {
        priv.reset(BN_bin2bn(u(*privateKey), int(privateKey->size()), nullptr));
        if (!priv || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()))
            return nullptr;
    }
    Params params(OSSL_PARAM_BLD_to_param(bld.get()));
    PKeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, privateKey ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return PKey(key);
}

} // namespace

struct MainChannelPhoneCrypto::Key {
    PKey pkey;
};

MainChannelPhoneCrypto::MainChannelPhoneCrypto(const QString& ivText)
    : m_ivText(ivText)
    , m_key(std::make_unique<Key>())
{
}

MainChannelPhoneCrypto::~MainChannelPhoneCrypto() = default;

bool MainChannelPhoneCrypto::generateKeyPair()
{
    m_secret.clear();
    m_key->pkey.reset(EVP_EC_gen(kGroup));
    return bool(m_key->pkey);
}

bool MainChannelPhoneCrypto::usePrivateKey(const QByteArray& privateKey)
{
    m_secret.clear();
    m_key->pkey.reset();
    Group group(EC_GROUP_new_by_curve_name(NID_secp521r1));
    BnCtx bnCtx(BN_CTX_new());
    Bn priv(BN_bin2bn(u(privateKey), int(privateKey.size()), nullptr));
    if (!group || !bnCtx || !priv)
        return false;
    Point point(EC_POINT_new(group.get()));
    if (!point || EC_POINT_mul(group.get(), point.get(), priv.get(), nullptr, nullptr, bnCtx.get()) != 1)
        return false;
    QByteArray encoded(kPointLength, '\0');
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char*>(encoded.data()), size_t(encoded.size()), bnCtx.get())
        != size_t(kPointLength))
        return false;
    m_key->pkey = keyFromData(&privateKey, encoded);
    return bool(m_key->pkey);
}

QByteArray MainChannelPhoneCrypto::privateKey() const
{
    BIGNUM* raw = nullptr;
    if (!m_key->pkey || EVP_PKEY_get_bn_param(m_key->pkey.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) != 1)
        return {};
    Bn priv(raw);
    QByteArray out(kPrivateKeyLength, '\0');
    BN_bn2binpad(priv.get(), reinterpret_cast<unsigned char*>(out.data()), kPrivateKeyLength);
    return out;
}

QByteArray MainChannelPhoneCrypto::publicKeyPoint() const
{
    if (!m_key->pkey)
        return {};
    QByteArray out(kPointLength + 8, '\0');
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(m_key->pkey.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char*>(out.data()), size_t(out.size()), &length)
        != 1)
        return {};
    out.truncate(qsizetype(length));
    return out;
}

QString MainChannelPhoneCrypto::publicKeyText(int lineLength, const QString& lineEnd) const
{
    const QString text = base64(publicKeyPoint());
    if (lineLength <= 0)
        return text;
    QString wrapped;
    for (qsizetype i = 0; i < text.size(); i += lineLength)
        wrapped += text.mid(i, lineLength) + lineEnd;
    return wrapped;
}

bool MainChannelPhoneCrypto::agree(const QString& peerPublicKeyText)
{
    m_secret.clear();
    const QByteArray point = unbase64(peerPublicKeyText);
    if (!m_key->pkey || point.size() != kPointLength || quint8(point.at(0)) != 0x04)
        return false;
    PKey peer = keyFromData(nullptr, point); // decoding checks that the point lies on the curve
    if (!peer)
        return false;
    PKeyCtx check(EVP_PKEY_CTX_new(peer.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return false;
    PKeyCtx ctx(EVP_PKEY_CTX_new(m_key->pkey.get(), nullptr));
    size_t length = 0;
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer_ex(ctx.get(), peer.get(), 1) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1)
        return false;
    QByteArray secret(qsizetype(length), '\0');
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) != 1)
        return false;
    secret.truncate(qsizetype(length));
    m_secret = secret;
    return true;
}

QString MainChannelPhoneCrypto::proofForPeer(const QString& peerKeyText, const QString& ownKeyText,
                                             const QString& peerUid, const QString& ownUid) const
{
    if (m_secret.isEmpty())
        return {};
    return base64(hmacSha256(m_secret, (peerKeyText + ownKeyText + peerUid + ownUid).toUtf8()));
}

bool MainChannelPhoneCrypto::verifyPeerProof(const QString& proof, const QString& peerKeyText,
                                             const QString& ownKeyText, const QString& peerUid,
                                             const QString& ownUid) const
{
    if (m_secret.isEmpty())
        return false;
    // The peer signed our key and uid first.
    const QByteArray expected = hmacSha256(m_secret, (ownKeyText + peerKeyText + ownUid + peerUid).toUtf8());
    const QByteArray got = unbase64(proof);
    return got.size() == expected.size() && CRYPTO_memcmp(got.constData(), expected.constData(), size_t(got.size())) == 0;
}

QByteArray MainChannelPhoneCrypto::sessionKey(const QString& computerUid, const QString& phoneUid) const
{
    return sha256((upperHex(m_secret) + computerUid + phoneUid).toUtf8());
}

QString MainChannelPhoneCrypto::passKey(const QString& computerUid, const QString& phoneUid) const
{
    const QString hex = upperHex(sha256((base64(m_secret) + computerUid + phoneUid).toUtf8()));
    bool ok = false;
    const unsigned long number = hex.left(6).toULong(&ok, 16);
    std::string digits = std::to_string(number);
    digits.resize(6, '0');
    return QString::fromStdString(digits);
}

QByteArray MainChannelPhoneCrypto::iv() const { return md5(m_ivText.toUtf8()); }

QByteArray MainChannelPhoneCrypto::encrypt(const QByteArray& key, const QByteArray& plaintext) const
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const QByteArray ivBytes = iv();
    if (key.size() != 32 || !ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u(key), u(ivBytes)) != 1)
        return {};
    QByteArray out(plaintext.size() + 16, '\0');
    int n = 0;
    int total = 0;
    if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, u(plaintext),
                          int(plaintext.size()))
        != 1)
        return {};
    total = n;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) != 1)
        return {};
    out.truncate(total + n);
    return out;
}

QByteArray MainChannelPhoneCrypto::decrypt(const QByteArray& key, const QByteArray& ciphertext) const
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    const QByteArray ivBytes = iv();
    if (key.size() != 32 || ciphertext.isEmpty() || !ctx
        || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u(key), u(ivBytes)) != 1)
        return {};
    QByteArray out(ciphertext.size() + 16, '\0');
    int n = 0;
    int total = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n, u(ciphertext),
                          int(ciphertext.size()))
        != 1)
        return {};
    total = n;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) != 1)
        return {};
    out.truncate(total + n);
    return out;
}

QByteArray MainChannelPhoneCrypto::sha1(const QByteArray& data) { return digest(EVP_sha1(), data); }
QByteArray MainChannelPhoneCrypto::sha256(const QByteArray& data) { return digest(EVP_sha256(), data); }
QByteArray MainChannelPhoneCrypto::md5(const QByteArray& data) { return digest(EVP_md5(), data); }

QByteArray MainChannelPhoneCrypto::hmacSha256(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), u(data), size_t(data.size()), out, &length))
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QString MainChannelPhoneCrypto::base64(const QByteArray& data)
{
    QByteArray out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), u(data), int(data.size()));
    out.truncate(n);
    return QString::fromLatin1(out);
}

QByteArray MainChannelPhoneCrypto::unbase64(const QString& text)
{
    QByteArray clean;
    for (const QChar c : text) {
        const char16_t ch = c.unicode();
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+'
            || ch == '/')
            clean.append(char(ch));
    }
    // EVP_DecodeBlock wants whole groups and cannot tell padding from zero bits.
    const qsizetype rest = clean.size() % 4;
    if (rest == 1)
        clean.chop(1);
    const int pad = rest == 0 || rest == 1 ? 0 : 4 - int(rest);
    clean.append(QByteArray(pad, '='));
    QByteArray out(clean.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), u(clean), int(clean.size()));
    if (n < 0)
        return {};
    out.truncate(n - pad);
    return out;
}

QString MainChannelPhoneCrypto::upperHex(const QByteArray& data) { return QString::fromLatin1(data.toHex().toUpper()); }

QString MainChannelPhoneCrypto::identityHash(const QString& text) { return base64(sha1(text.toUtf8())); }

} // namespace phonesim
