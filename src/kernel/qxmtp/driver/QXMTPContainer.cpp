// Encoders of the container header, the command container and the dataset
// field forms. Every number is written little-endian byte by byte.
#include "kernel/qxmtp/driver/QXMTPContainer.h"

#include "kernel/qxmtp/driver/QXMTPLog.h"

#include <bit>
#include <cstdlib>
#include <cstring>

namespace qxmtp {

void MTP_StoreLE(std::uint8_t* out, const void* value, std::uint32_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, bytes, size);
    } else {
        for (std::uint32_t i = 0; i < size; ++i)
            out[i] = bytes[size - 1 - i];
    }
}

void MTP_LoadLE(void* value, const std::uint8_t* in, std::uint32_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(value);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(bytes, in, size);
    } else {
        for (std::uint32_t i = 0; i < size; ++i)
            bytes[size - 1 - i] = in[i];
    }
}

void MTP_PutU16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = std::uint8_t(value);
    out[1] = std::uint8_t(value >> 8);
}

void MTP_PutU32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = std::uint8_t(value >> (8 * i));
}

std::uint16_t MTP_GetU16(const std::uint8_t* in) { return std::uint16_t(in[0] | (in[1] << 8)); }

std::uint32_t MTP_GetU32(const std::uint8_t* in)
{
    return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16)
        | (std::uint32_t(in[3]) << 24);
}

void MTP_EncodeHeader(const USB_MTP_HEADER& header, std::uint8_t* out)
{
    MTP_PutU32(out, header.length);
    MTP_PutU16(out + 4, header.type);
    MTP_PutU16(out + 6, header.code);
    MTP_PutU32(out + 8, header.transactionId);
}

USB_MTP_HEADER MTP_DecodeHeader(const std::uint8_t* in)
{
    return USB_MTP_HEADER{MTP_GetU32(in), MTP_GetU16(in + 4), MTP_GetU16(in + 6), MTP_GetU32(in + 8)};
}

std::uint32_t MTP_EncodeCommand(const USB_MTP_COMMAND& command, std::uint8_t out[32])
{
    std::uint32_t length = command.header.length;
    if (length < kMTPHeaderSize || length > kMTPHeaderSize + 4 * kMTPMaxParams)
        length = kMTPHeaderSize;
    MTP_EncodeHeader(command.header, out);
    for (std::uint32_t i = 0; kMTPHeaderSize + 4 * i < length; ++i)
        MTP_PutU32(out + kMTPHeaderSize + 4 * i, command.params[i]);
    return length;
}

std::size_t qxwcslen(const std::uint16_t* text)
{
    std::size_t n = 0;
    while (text[n] != 0)
        ++n;
    return n;
}

int MTP_WriteNumber(std::uint8_t** cursor, std::uint32_t size, const void* value)
{
    if (!cursor || !*cursor || !value) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    MTP_StoreLE(*cursor, value, size);
    *cursor += size;
    return MTP_SUCCESS;
}

int MTP_WriteString(std::uint8_t** cursor, std::uint32_t room, const std::uint16_t* text)
{
    if (!cursor || !*cursor || room == 0) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    const std::size_t units = text ? qxwcslen(text) : 0;
    if (units == 0) {
        *(*cursor)++ = 0;
        return MTP_SUCCESS;
    }
    const std::size_t count = units + 1;
    if (count > 255) {
        QXLOG_ERRO("string is too long to be sent to device (%d character)", int(count));
        return MTP_VALUE_DOES_NOT_FIT;
    }
    *(*cursor)++ = std::uint8_t(count);
    if (room < 2 * count + 1) {
        QXLOG_ERRO("buffer is too small. cbBufferSize %d, ccbStringLen %d, totStrSiz %ld", int(room), int(count),
                   long(2 * count + 1));
        return MTP_BUFFER_TOO_SMALL;
    }
    for (std::size_t i = 0; i < count; ++i) {
        MTP_PutU16(*cursor, text[i]);
        *cursor += 2;
    }
    return MTP_SUCCESS;
}

int MTP_WriteArrayPropValue(std::uint8_t** cursor, std::uint32_t room, std::uint32_t elementSize, std::uint32_t count,
                            const void* elements)
{
    if (!cursor || !*cursor || !elements) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(" Exit");
        return MTP_INVALID_ARGUMENTS;
    }
    const std::uint64_t bytes = std::uint64_t(elementSize) * count;
    if (std::uint64_t(room) < bytes + 4) {
        QXLOG_ERRO("Buffer (%d bytes) is not big enough to store %d array elements, %d bytes each", int(room),
                   int(count), int(elementSize));
        return MTP_BUFFER_TOO_SMALL;
    }
    MTP_PutU32(*cursor, count);
    *cursor += 4;
    const auto* source = static_cast<const std::uint8_t*>(elements);
    for (std::uint32_t i = 0; i < count; ++i) {
        MTP_StoreLE(*cursor, source + std::size_t(i) * elementSize, elementSize);
        *cursor += elementSize;
    }
    return MTP_SUCCESS;
}

void* IOMalloc(std::size_t size) { return std::malloc(size ? size : 1); }

void IOFree(void* pointer, std::size_t) { std::free(pointer); }

} // namespace qxmtp
