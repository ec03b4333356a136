// The app information file, the icon blob's slices and the video-share text
// over any bytes the phone could serve or send.
#include "Veloquin/Controller/MCAppListFormat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const MCAppListFormat::AppInformation information = MCAppListFormat::parseInformationFile(bytes);
    const QList<QByteArray> slices = MCAppListFormat::iconSlices(information.apps, bytes);
    if (slices.size() > information.apps.size())
        __builtin_trap();
    qsizetype total = 0;
    for (qsizetype i = 0; i < slices.size(); ++i) {
        if (quint64(slices[i].size()) != information.apps[i].toMap().value(MCAppInfoKey::kIconSize).toULongLong())
            __builtin_trap();
        total += slices[i].size();
    }
    if (total > bytes.size())
        __builtin_trap();
    MCAppListFormat::parseVideoShare(QString::fromUtf8(bytes), QStringLiteral("127.0.0.1"));
    return 0;
}
