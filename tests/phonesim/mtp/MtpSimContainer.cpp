// Byte-level containers: a 12-byte header (length, type, code, transaction id)
// followed by u32 parameters or a data payload, all little-endian.
#include "MtpSimContainer.h"

namespace phonesim::mtp {

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(std::uint8_t(value >> shift));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(std::uint8_t(value >> shift));
}

void putString(std::vector<std::uint8_t>& out, const std::string& text)
{
    if (text.empty()) {
        out.push_back(0);
        return;
    }
    out.push_back(std::uint8_t(text.size() + 1));
    for (char c : text)
        putU16(out, std::uint16_t(static_cast<unsigned char>(c)));
    putU16(out, 0);
}

void putU16Array(std::vector<std::uint8_t>& out, const std::vector<std::uint16_t>& values)
{
    putU32(out, std::uint32_t(values.size()));
    for (std::uint16_t value : values)
        putU16(out, value);
}

void putU32Array(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& values)
{
    putU32(out, std::uint32_t(values.size()));
    for (std::uint32_t value : values)
        putU32(out, value);
}

std::vector<std::uint8_t> encodeHeader(std::uint32_t length, std::uint16_t type, std::uint16_t code,
                                       std::uint32_t transactionId)
{
    std::vector<std::uint8_t> out;
    putU32(out, length);
    putU16(out, type);
    putU16(out, code);
    putU32(out, transactionId);
    return out;
}

std::vector<std::uint8_t> encodeParams(std::uint16_t type, std::uint16_t code, std::uint32_t transactionId,
                                       const std::vector<std::uint32_t>& params)
{
    std::vector<std::uint8_t> out = encodeHeader(std::uint32_t(12 + 4 * params.size()), type, code, transactionId);
    for (std::uint32_t param : params)
        putU32(out, param);
    return out;
}

std::vector<std::uint8_t> encodeData(std::uint16_t code, std::uint32_t transactionId,
                                     const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> out = encodeHeader(std::uint32_t(12 + payload.size()), kMtpData, code, transactionId);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<std::uint8_t> encodeEvent(std::uint16_t code, std::uint32_t transactionId,
                                      const std::vector<std::uint32_t>& params)
{
    return encodeParams(kMtpEvent, code, transactionId, params);
}

static std::uint32_t readU32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

std::optional<MtpContainer> decodeContainer(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 12)
        return std::nullopt;
    MtpContainer container;
    container.length = readU32(bytes, 0);
    container.type = std::uint16_t(bytes[4] | bytes[5] << 8);
    container.code = std::uint16_t(bytes[6] | bytes[7] << 8);
    container.transactionId = readU32(bytes, 8);
    if (container.length < 12 || container.type < kMtpCommand || container.type > kMtpEvent)
        return std::nullopt;
    if (container.type == kMtpData) {
        container.payload.assign(bytes.begin() + 12, bytes.end());
        return container;
    }
    if (container.length != bytes.size() || (container.length - 12) % 4 != 0 || container.length > 12 + 4 * 5)
        return std::nullopt;
    for (std::size_t at = 12; at < bytes.size(); at += 4)
        container.params.push_back(readU32(bytes, at));
    return container;
}

} // namespace phonesim::mtp
