// The vendor operations over the user client's raw pass-through: the caller
// runs command, data and response phases one call each; the cancel runs
// beside a blocked phase.
#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"
#include "MTPBrowser/vqudmtpsdk/SdkStatus.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstring>

using namespace vqudmtp;
using namespace qxmtp;

namespace {

// Carries a vendor MTP exchange for C callers, with the state between calls kept in the device
// record: operation code, transaction id, data length, payload bytes already received and a
// response that arrived early. The command call clears leftovers and, for data in, makes the first
// read itself, so the caller learns the length before it supplies a buffer. The data call then
// builds a container from the stored code and id, or gathers the rest of the payload. The response
// call returns the early response or reads one, and clears the exchange.
constexpr std::uint32_t kHeaderSize = 12;
// Compared with the low 16 bits of a direction, so the IN_COMMAND value 0x00002 and the IN_DATA
// value 0x10002 both match.
constexpr std::uint32_t kDirectionIn = 2;

// Writes the lowest byte first whatever the host's byte order: 112 becomes 70 00 00 00 in hex.
void putU32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

// Leaves vendorCode and vendorTransaction alone; the next command that is sent overwrites them.
void resetExchange(Device& device)
{
    device.vendorLength = 0;
    device.vendorPending.clear();
    device.vendorResponse.reset();
}

// The first transfer of a data-in phase: the data header (with what came after
// it) or the phone's response in place of data.
std::uint32_t readDataStart(Device& device, QXMTPUserClient& client, std::uint64_t* length)
{
    std::vector<std::uint8_t> first(kQXPoolBufferSize);
    const CallResult read = call(client, kMTPRecvData, {}, {}, first);
    if (!read.ok())
        return statusFromReturn(read.ret);
    // out[0] is the received byte count. The cut keeps decodeHeader from reading the buffer's
    // unused zeros, and the minimum keeps resize from growing it.
    first.resize(std::size_t(std::min<std::uint64_t>(read.out[0], first.size())));
    const std::optional<ContainerHeader> header = decodeHeader(first);
    if (!header)
        return QXSTATUS_INTERNAL_DRIVER_READ_ERROR;
    // Type 3 is a response container: the phone skipped its data phase. The response has now been
    // consumed from the pipe, so it is kept for mtpVendorExtSendResponse, which would otherwise
    // wait for another.
    if (header->type == 3) {
        device.vendorResponse = decodeResponse(first);
        *length = 0;
        return QXSTATUS_SUCCESS;
    }
    if (header->type != 2)
        return QXSTATUS_INTERNAL_DRIVER_READ_ERROR;
    // The container length counts its own header, so a length of 512 means 500 payload bytes.
    const std::uint64_t payload = header->length - kHeaderSize;
    // 0xFFFFFFFF states no usable size, so there would be no count to read up to.
    if (header->length == 0xFFFFFFFFu || payload > kMaxVendorDataBytes) {
        VQ_LOG_ERROR(kLogTag) << "vendor data of " << header->length << " bytes refused; the exchange is cancelled";
        call(client, kMTPCancelV2, {});
        return QXSTATUS_INSUFFICIENT_RESOURCE;
    }
    // Bytes beyond the container's length are not payload: with a length of 20 and 64 bytes
    // received, only bytes 12 to 19 are kept.
    device.vendorPending.assign(first.begin() + kHeaderSize,
                                first.begin() + std::ptrdiff_t(std::min<std::uint64_t>(first.size(), header->length)));
    device.vendorLength = payload;
    *length = payload;
    return QXSTATUS_SUCCESS;
}

// Runs `step` on the phone behind a node, its call lock held, with its connection.
template <typename Step>
std::uint32_t withPhone(MTP_DEVICE_NODE* node, Step step)
{
    // The lock is a local of this function and is therefore held until step has returned.
    LockedDevice locked = lockDevice(findDevice(node));
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    Device& record = *locked.device;
    // The shared pointer keeps the connection alive for the whole step, even if the record lets go
    // of it.
    const std::shared_ptr<QXMTPUserClient> client = record.clientRef();
    return step(record, *client);
}

} // namespace

// For data out, length is read as the size to be sent. For data in it is overwritten with the
// payload size, or with 0 when the phone answered with a response at once. Null parameters mean a
// command without any.
extern "C" uint32_t mtpVendorExtSendCommand(MTP_DEVICE_NODE* device, uint16_t code, MTP_PARAMETER* parameters,
                                            uint64_t* length, uint32_t direction)
{
    if (!length || (parameters && parameters->Count > 5))
        return QXSTATUS_INVALID_PARAMETER;
    return withPhone(device, [&](Device& record, QXMTPUserClient& client) -> std::uint32_t {
        // Remains of an exchange that never reached its response must not be taken for this one's.
        resetExchange(record);
        const bool dataIn = (direction & 0xFFFF) == kDirectionIn;
        call(client, kMTPSetTransactionDirection, {dataIn ? kTransactionFromPhone : kTransactionToPhone});
        const CallResult id = call(client, kMTPGetTransactionID, {0});
        if (!id.ok())
            return statusFromReturn(id.ret);
        // The 12-byte header and five 4-byte parameters fill 32 bytes exactly, hence the limit on
        // Count above.
        std::uint8_t image[32];
        encodeCommand(image, code, std::uint32_t(id.out[0]), parameters ? parameters->Parameters : nullptr,
                      parameters ? parameters->Count : 0);
        const CallResult sent = call(client, kMTPSendRequest, {}, image);
        if (!sent.ok())
            return statusFromReturn(sent.ret);
        // Stored only once the command has gone out; a data-out container has to repeat the same
        // code and transaction id.
        record.vendorCode = code;
        record.vendorTransaction = std::uint32_t(id.out[0]);
        if (!dataIn) {
            record.vendorLength = *length;
            return QXSTATUS_SUCCESS;
        }
        return readDataStart(record, client, length);
    });
}

// For data in, length holds the buffer's capacity on entry and the number of bytes copied on
// success. A null buffer is accepted only with a length of zero.
extern "C" uint32_t mtpVendorExtSendData(MTP_DEVICE_NODE* device, uint8_t* buffer, uint64_t* length,
                                         uint32_t direction)
{
    if (!length || (*length != 0 && !buffer))
        return QXSTATUS_INVALID_PARAMETER;
    return withPhone(device, [&](Device& record, QXMTPUserClient& client) -> std::uint32_t {
        if ((direction & 0xFFFF) != kDirectionIn) {
            if (*length > kMaxVendorDataBytes)
                return QXSTATUS_INVALID_PARAMETER;
            // Header and payload go out as one block, so 100 payload bytes make a container of
            // 112. The vector starts zeroed, which leaves the high byte of the type at 0.
            std::vector<std::uint8_t> container(kHeaderSize + std::size_t(*length));
            putU32(container.data(), std::uint32_t(container.size()));
            container[4] = 2; // data container
            container[6] = std::uint8_t(record.vendorCode);
            container[7] = std::uint8_t(record.vendorCode >> 8);
            putU32(container.data() + 8, record.vendorTransaction);
            if (*length)
                std::memcpy(container.data() + kHeaderSize, buffer, std::size_t(*length));
            const CallResult sent = call(client, kMTPSendData, {}, container);
            return statusFromReturn(sent.ret);
        }
        // Data in: what the first transfer brought, then the rest, never beyond the stated length.
        while (record.vendorPending.size() < record.vendorLength) {
            // With 70 of 100 bytes pending, the next read asks for 30, so it does not reach into
            // the response that follows the data.
            const std::size_t want = std::size_t(
                std::min<std::uint64_t>(record.vendorLength - record.vendorPending.size(), kQXPoolBufferSize));
            std::vector<std::uint8_t> piece(want);
            const CallResult read = call(client, kMTPRecvData, {}, {}, piece);
            if (!read.ok())
                return statusFromReturn(read.ret);
            const std::size_t got = std::size_t(std::min<std::uint64_t>(read.out[0], want));
            // An empty transfer brings the loop no nearer to its end and would repeat forever.
            if (got == 0)
                return QXSTATUS_INTERNAL_SIZE_MISMATCH;
            record.vendorPending.insert(record.vendorPending.end(), piece.begin(), piece.begin() + std::ptrdiff_t(got));
        }
        // The payload has been read in full even when the buffer is smaller, which leaves the
        // phone free to send its response. The caller then gets the first bytes only.
        const std::size_t copied = std::size_t(std::min<std::uint64_t>(*length, record.vendorPending.size()));
        std::copy_n(record.vendorPending.begin(), copied, buffer);
        *length = copied;
        return QXSTATUS_SUCCESS;
    });
}

// The parameters are zeroed before the device is looked up, so they hold no old values on a later
// failure; code is written only on success.
extern "C" uint32_t mtpVendorExtSendResponse(MTP_DEVICE_NODE* device, MTP_PARAMETER* parameters, uint16_t* code)
{
    if (!parameters || !code)
        return QXSTATUS_INVALID_PARAMETER;
    *parameters = MTP_PARAMETER{};
    LockedDevice locked = lockDevice(findDevice(device));
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    Device& record = *locked.device;
    // Taken as a copy, because resetExchange clears the record's own before the values are handed
    // out.
    std::optional<Response> response = record.vendorResponse;
    if (!response) {
        std::uint8_t image[32] = {};
        const CallResult read = call(*record.clientRef(), kMTPRecvResponse, {}, {}, image);
        if (!read.ok()) {
            resetExchange(record);
            return statusFromReturn(read.ret);
        }
        response = decodeResponse(image);
    }
    // Done before the check, so that a response that can't be decoded also ends the exchange.
    resetExchange(record);
    if (!response)
        return QXSTATUS_INTERNAL_DRIVER_READ_ERROR;
    *parameters = response->params;
    *code = response->code;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpVendorExtCancel(MTP_DEVICE_NODE* device)
{
    // No call lock: the cancel is what ends the call that holds it.
    Device* record = findDevice(device);
    // An unknown device and one without a connection both end as a null client. The reference held
    // here keeps the client alive during the cancel.
    std::shared_ptr<QXMTPUserClient> client = record ? record->clientRef() : nullptr;
    if (!client)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    const CallResult cancelled = call(*client, kMTPCancelV2, {});
    return cancelled.ok() ? QXSTATUS_SUCCESS : QXSTATUS_IO_CANCEL_FAILED;
}
