// The folder-name rule and the shared-address rewrite over any text the phone
// could send.
#include "PSSSession/IDCPhoneAddresses.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    IDCPhoneAddresses::getListOfFullPathFiles(text, QStringLiteral("127.0.0.1:6006/"));
    IDCPhoneAddresses::getListOfFullPathFiles(text, QString());
    IDCPhoneAddresses::desktopAddressForSharedUrl(text);
    return 0;
}
