// Decoders of the driver's texts, descriptor, events and raw containers.
#include "MTPBrowser/vqudmtpsdk/SdkDecode.h"

#include <algorithm>
#include <cstring>

namespace vqudmtp {
namespace {

// Turns little-endian bytes into texts, event records, container headers and responses, and builds
// command containers in the other direction. u16At and u32At check no bounds, so each decoder
// first makes sure the span is long enough. Where a stated length or count decides how much is
// read from a span, the bytes that arrived limit it too. decodeResponse relies on the checks in
// decodeHeader.
std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) | (std::uint32_t(bytes[at + 2]) << 16)
        | (std::uint32_t(bytes[at + 3]) << 24);
}

void putU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

} // namespace

std::u16string decodeText(std::span<const std::uint8_t> bytes, std::uint64_t statedUnits)
{
    // The smallest of the three wins: 10 stated units in 7 bytes give a limit of 3, and the odd
    // byte is ignored.
    const std::size_t limit = std::size_t(std::min<std::uint64_t>({statedUnits, bytes.size() / 2, kMaxTextUnits}));
    std::u16string text;
    for (std::size_t i = 0; i < limit; ++i) {
        const char16_t unit = char16_t(u16At(bytes, 2 * i));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::u16string textFromUnits(const std::uint16_t* units, std::uint64_t count)
{
    std::u16string text;
    // A null pointer gives an empty text. No span bounds the reads here, so up to a zero unit or
    // the cap, count must not exceed the units readable at the pointer.
    for (std::uint64_t i = 0; units && i < count && text.size() < kMaxTextUnits; ++i) {
        if (units[i] == 0)
            break;
        text.push_back(char16_t(units[i]));
    }
    return text;
}

MTP_DEVICE_INFO_VENDOR_EXT vendorExtFrom(std::uint32_t id, std::uint16_t version,
                                         std::span<const std::uint8_t> description, std::uint64_t statedUnits)
{
    MTP_DEVICE_INFO_VENDOR_EXT info{};
    info.ID = id;
    info.Version = version;
    const std::u16string text = decodeText(description, statedUnits);
    // Nothing is checked here: Description and the 8-bit Length must both be able to hold
    // kMaxTextUnits, the cap decodeText puts on the text.
    std::copy(text.begin(), text.end(), info.Description);
    info.Length = std::uint8_t(text.size());
    return info;
}

std::optional<EventRecord> decodeEventRecord(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 12)
        return std::nullopt;
    EventRecord record;
    record.code = u16At(bytes, 6);
    record.transactionId = u32At(bytes, 8);
    // If 24 bytes arrived but 16 are stated, the first parameter is read because 12 + 4 fits in
    // 16, and the other two keep their initial values.
    const std::uint32_t stated = u32At(bytes, 0);
    // Parameters the record's length covers, and only those that arrived.
    for (std::size_t i = 0; i < 3; ++i)
        if (12 + 4 * i + 4 <= std::min<std::size_t>(bytes.size(), stated))
            record.params[i] = u32At(bytes, 12 + 4 * i);
    return record;
}

std::optional<ContainerHeader> decodeHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 12)
        return std::nullopt;
    ContainerHeader header;
    header.length = u32At(bytes, 0);
    header.type = u16At(bytes, 4);
    header.code = u16At(bytes, 6);
    header.transactionId = u32At(bytes, 8);
    // The length includes the 12 header bytes, so a smaller one is refused. One larger than the
    // span passes, so callers must limit it themselves.
    if (header.length < 12 || header.type < 1 || header.type > 4)
        return std::nullopt;
    return header;
}

std::optional<Response> decodeResponse(std::span<const std::uint8_t> bytes)
{
    const std::optional<ContainerHeader> header = decodeHeader(bytes);
    if (!header || header->type != 3)
        return std::nullopt;
    Response response;
    response.code = header->code;
    const std::size_t carried = std::min<std::size_t>(header->length, bytes.size());
    // The subtraction cannot wrap, because decodeHeader has made sure that both lengths are at
    // least 12. With 23 bytes carried, (23 - 12) / 4 gives 2 parameters and the last 3 bytes are
    // ignored.
    const std::uint32_t count = std::uint32_t(std::min<std::size_t>((carried - 12) / 4, 5));
    for (std::uint32_t i = 0; i < count; ++i)
        response.params.Parameters[i] = u32At(bytes, 12 + 4 * i);
    response.params.Count = count;
    return response;
}

void encodeCommand(std::uint8_t (&image)[32], std::uint16_t code, std::uint32_t transactionId,
                   const std::uint32_t* params, std::uint32_t count)
{
    std::memset(image, 0, sizeof image);
    // Five parameters end at 12 + 4 * 5 = 32, exactly the image's size; further ones are dropped.
    count = std::min<std::uint32_t>(count, 5);
    // The stated length covers header and parameters, 20 for two of them, and not the zeros that
    // fill the image.
    putU32(image, 12 + 4 * count);
    // The type is two bytes wide; memset has already cleared the high one.
    image[4] = 1; // command container
    image[6] = std::uint8_t(code);
    image[7] = std::uint8_t(code >> 8);
    putU32(image + 8, transactionId);
    for (std::uint32_t i = 0; i < count; ++i)
        putU32(image + 12 + 4 * i, params[i]);
}

} // namespace vqudmtp
