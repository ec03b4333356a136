// Fuzz target for what the phone sends the hotspot and the music strip: the
// three enciphered hotspot values (through the manager's answer path) and the
// music data's stream and album-art texts, whose addresses must stay on the
// phone's server.
#include "phone_features/HotspotCipher.h"
#include "phone_features/InstanceHotspotManager.h"
#include "phone_features/MusicStreamAddress.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = text.split(QLatin1Char('\x1f'));

    // Hotspot answer: three values, as the main channel hands them over.
    InstanceHotspotManager::Environment env;
    env.isUSBConnection = [] { return true; };
    env.hostName = [] { return QStringLiteral("Meadow-PC"); };
    env.ourMacAddress = [] { return QStringLiteral("AA:BB:CC:DD:EE:01"); };
    env.schedule = [](double, std::function<void()>) { return InstanceHotspotManager::Cancel([] {}); };
    InstanceHotspotManager manager(env);
    manager.start();
    manager.parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(parts.value(0), parts.value(1), parts.value(2));
    (void)hotspotcipher::decryptString(text, QStringLiteral("Meadow-P"));

    // Music data: "MusicCurUri" and "MusicCurAlbumArtUri".
    const PhoneHttp::Phone phone{QStringLiteral("127.0.0.1"), 6006};
    // Whatever the text, an address given out is one of the phone's own server.
    (void)musicstream::valueForStreaming(parts.value(3, text));
    for (const std::optional<QUrl>& url : {musicstream::streamUrl(parts.value(3, text), phone),
                                           musicstream::albumArtUrl(parts.value(4, text), phone)}) {
        if (url && !PhoneHttp::isPhoneAddress(*url, phone))
            __builtin_trap();
    }
    return 0;
}
