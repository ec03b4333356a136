#include "PhoneHotspotSide.h"

#include <QByteArray>

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace phonesim {

namespace {

// DES lives in OpenSSL 3's legacy provider; the default one stays loaded beside it.
// Both are unloaded at exit, before OpenSSL's own clean-up.
struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers()
    {
        if (fallback)
            OSSL_PROVIDER_unload(fallback);
        if (legacy)
            OSSL_PROVIDER_unload(legacy);
    }
};

bool loadLegacyProvider()
{
    static const Providers providers;
    return providers.legacy && providers.fallback;
}

}  // namespace

QString hotspotEncrypt(const QString& plain, const QString& hostName, const QString& ourMacAddress)
{
    if (!loadLegacyProvider())
        return {};
    QByteArray key = (hostName + ourMacAddress).toUtf8().left(8);
    key.append(QByteArray(8 - key.size(), '\0'));
    const QByteArray in = plain.toUtf8();
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr),
                                                                  EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!cipher || !ctx
        || !EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                               nullptr))
        return {};
    QByteArray out(in.size() + 16, '\0');
    int written = 0;
    int tail = 0;
    if (!EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                           reinterpret_cast<const unsigned char*>(in.constData()), static_cast<int>(in.size()))
        || !EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail))
        return {};
    out.truncate(written + tail);
    return QString::fromLatin1(out.toBase64());
}

QVariantMap enableHotspotAnswer(const PhoneHotspot& hotspot, const QString& hostName, const QString& ourMacAddress)
{
    return {{"TYPE", "RESP"},
            {"MSG", "ENABLE_INSTANCEHOTSPOT"},
            {"RESULT", true},
            {"PARAM", QVariantMap{{"HOTSPOT_SSID", hotspotEncrypt(hotspot.ssid, hostName, ourMacAddress)},
                                  {"HOTSPOT_PW", hotspotEncrypt(hotspot.password, hostName, ourMacAddress)},
                                  {"HOTSPOT_MAC_ADDR", hotspotEncrypt(hotspot.macAddress, hostName, ourMacAddress)}}}};
}

QVariantMap hotspotStatusNotice(int hotspotStatus, int simStatus)
{
    return {{"TYPE", "NOTI"},
            {"MSG", "STATUS_INSTANCEHOTSPOT_INFO"},
            {"PARAM", QVariantMap{{"HOTSPOT_STATUS", hotspotStatus}, {"SIM_STATUS", simStatus}}}};
}

QVariantMap batteryInfoNotice(int level)
{
    return {{"TYPE", "NOTI"}, {"MSG", "Battery_Info"}, {"PARAM", QVariantMap{{"Level", level}}}};
}

void PhoneHotspotLog::record(const QVariantMap& envelope)
{
    static const QStringList kRequests{"ENABLE_INSTANCEHOTSPOT", "ENABLE_INSTANCEHOTSPOT_OK", "DISABLE_INSTANCEHOTSPOT",
                                       "REQUEST_INSTANCEHOTSPOT_INFO"};
    const QString name = envelope.value("MSG").toString();
    if (kRequests.contains(name))
        m_commands << name;
}

}  // namespace phonesim
