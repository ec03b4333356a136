// The MTP container layer: the 12-byte container header, the command
// container, the phase selector of split operations, the codec's result
// codes, and the encoders of the three dataset field forms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxmtp {

constexpr std::uint32_t kMTPHeaderSize = 12;
constexpr std::uint32_t kMTPMaxParams = 5;

enum : std::uint16_t {
    kMTPContainerCommand = 1,
    kMTPContainerData = 2,
    kMTPContainerResponse = 3,
    kMTPContainerEvent = 4,
};

// Response codes the engine and the operations name.
enum : std::uint16_t {
    kMTPResponseUndefined = 0x2000,
    kMTPResponseOK = 0x2001,
    kMTPResponseDeviceBusy = 0x2019,
    kMTPResponseSessionAlreadyOpen = 0x201E,
    kMTPResponseTransactionCancelled = 0x201F,
};

struct USB_MTP_HEADER {
    std::uint32_t length;
    std::uint16_t type;
    std::uint16_t code;
    std::uint32_t transactionId;
};

struct USB_MTP_COMMAND {
    USB_MTP_HEADER header;
    std::uint32_t params[kMTPMaxParams];
};

// The phase of a split operation.
enum eMTPAction : std::uint32_t {
    kMTPActionRequest = 0,
    kMTPActionDataOut = 1,
    kMTPActionDataIn = 2,
    kMTPActionResponse = 3,
};

// Results of the codec, dataset and value operations.
enum MTP_RESULT : int {
    MTP_SUCCESS = 0,
    MTP_VALUE_DOES_NOT_FIT = 6,
    MTP_INVALID_STRING = 15,
    MTP_INVALID_ARGUMENTS = 16,
    MTP_BUFFER_TOO_SMALL = 18,
    MTP_NOT_ENOUGH_DATA = 19,
    MTP_INVALID_ARRAY = 25,
    MTP_NO_MEMORY = 26,
    MTP_DATA_TOO_SHORT = 27,
};

// Little-endian numbers of 1 to 16 bytes, whatever the host's order.
void MTP_StoreLE(std::uint8_t* out, const void* value, std::uint32_t size);
void MTP_LoadLE(void* value, const std::uint8_t* in, std::uint32_t size);
void MTP_PutU16(std::uint8_t* out, std::uint16_t value);
void MTP_PutU32(std::uint8_t* out, std::uint32_t value);
std::uint16_t MTP_GetU16(const std::uint8_t* in);
std::uint32_t MTP_GetU32(const std::uint8_t* in);

// The wire images of a header (12 bytes) and of a command container
// (12 + 4 per parameter; returns that length).
void MTP_EncodeHeader(const USB_MTP_HEADER& header, std::uint8_t* out);
USB_MTP_HEADER MTP_DecodeHeader(const std::uint8_t* in);
std::uint32_t MTP_EncodeCommand(const USB_MTP_COMMAND& command, std::uint8_t out[32]);

std::size_t qxwcslen(const std::uint16_t* text);
int MTP_WriteNumber(std::uint8_t** cursor, std::uint32_t size, const void* value);
int MTP_WriteString(std::uint8_t** cursor, std::uint32_t room, const std::uint16_t* text);
int MTP_WriteArrayPropValue(std::uint8_t** cursor, std::uint32_t room, std::uint32_t elementSize, std::uint32_t count,
                            const void* elements);

// Owned buffers handed to callers, who free them with the size they were given.
void* IOMalloc(std::size_t size);
void IOFree(void* pointer, std::size_t size);

} // namespace qxmtp
