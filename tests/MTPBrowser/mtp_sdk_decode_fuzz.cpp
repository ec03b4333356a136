// What the driver hands the SDK, decoded from fuzzer bytes: texts with their
// stated lengths, the vendor descriptor, event records and raw containers.
#include "MTPBrowser/vqudmtpsdk/SdkDecode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint64_t stated = data[0] | (std::uint64_t(data[1]) << 8);
    const std::span<const std::uint8_t> rest(data + 2, size - 2);
    const std::u16string text = vqudmtp::decodeText(rest, stated);
    if (text.size() > vqudmtp::kMaxTextUnits || text.find(u'\0') != std::u16string::npos)
        __builtin_trap();
    const MTP_DEVICE_INFO_VENDOR_EXT ext = vqudmtp::vendorExtFrom(1, 2, rest, stated);
    if (ext.Length > vqudmtp::kMaxTextUnits)
        __builtin_trap();
    if (const auto event = vqudmtp::decodeEventRecord(rest); event && rest.size() < 12)
        __builtin_trap();
    if (const auto response = vqudmtp::decodeResponse(rest); response && response->params.Count > 5)
        __builtin_trap();
    vqudmtp::decodeHeader(rest);
    return 0;
}
