// The transaction engine: command, data and response phases over the bulk
// pipes, the container checks against the phase expected, the saved header,
// the cancel request, and the one-shot dataset read the operations share.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>
#include <vector>

namespace qxmtp {
namespace {

// Drives one MTP transaction at a time through the receive ring fRxQueue. A request records its
// operation code and transaction id once written; incoming containers are then peeked at for their
// type before being consumed. A header of the wrong type has already left the ring, so it is
// parked in savedHeader, flagged by savedHeaderPending, for the reader that wants it. Responses
// with another transaction id are dropped. Dataset reads come as a pair: beginDatasetRead leaves
// the payload on the ring for the caller's parser, and endDatasetRead drops what is left and reads
// the response.
constexpr std::uint32_t kResponsePayloadLimit = 120;
// Responses of other transactions dropped in a row before the engine gives up.
constexpr int kMaxDroppedResponses = 16;

} // namespace

// A failure of a wait, logged under the operation that waited.
#define QXLOG_CALLER(caller, ...)                                                                                      \
    do {                                                                                                               \
        if (::qxmtp::logLevelEnabled(::qxmtp::kQXLogError))                                                            \
            ::qxmtp::logLine(::qxmtp::kQXLogError, __FILE__, caller, __LINE__, "", __VA_ARGS__);                       \
    } while (0)

// Expects the operation code and parameters to be set already, as sendCommand does; it adds a new
// transaction id and sends the result.
IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteSendRequest()
{
    QXLOG_ENTER();
    commandTransactionId = MTP_GetNextTransactionId();
    USB_MTP_COMMAND command;
    MTP_PrepareCommand(&command);
    return MTP_SendCommand(&command);
}

IOReturn com_nortavo_driver_QXMTP::MTP_SendCommand(USB_MTP_COMMAND* command)
{
    QXLOG_ENTER();
    if (!command)
        return kIOReturnBadArgument;
    std::uint8_t image[kMTPHeaderSize + 4 * kMTPMaxParams];
    const std::uint32_t length = MTP_EncodeCommand(*command, image);
    // Counted before the write, so a cancel that arrives while the write runs shows up as later
    // than this command.
    m_cancelsAtCommand = cancelsSoFar();
    const IOReturn result = Write(image, length, nullptr, false);
    // The ids change only when the command went out, because later responses are matched against
    // them. A header parked by the previous transaction is discarded so that it cannot answer this
    // one.
    if (result == kIOReturnSuccess) {
        sentOpCode = command->header.code;
        sentTransactionId = command->header.transactionId;
        savedHeaderPending = 0;
    }
    return result;
}

// Does the same bookkeeping as MTP_SendCommand and differs only in leaving Write's last two
// arguments at their defaults.
IOReturn com_nortavo_driver_QXMTP::MTP_SendRequest(USB_MTP_COMMAND* command)
{
    if (!command)
        return kIOReturnBadArgument;
    std::uint8_t image[kMTPHeaderSize + 4 * kMTPMaxParams];
    const std::uint32_t length = MTP_EncodeCommand(*command, image);
    m_cancelsAtCommand = cancelsSoFar();
    const IOReturn result = Write(image, length);
    if (result == kIOReturnSuccess) {
        sentOpCode = command->header.code;
        sentTransactionId = command->header.transactionId;
        savedHeaderPending = 0;
    }
    return result;
}

IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteSendData(const std::uint8_t* bytes, std::uint32_t length)
{
    QXLOG_ENTER();
    const IOReturn result = Write(bytes, length, nullptr, false);
    if (result == kIOReturnSuccess)
        savedHeaderPending = 0;
    return result;
}

IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteSendDataPhase(const std::uint8_t* container, std::uint32_t length)
{
    // The phone ends its read of a data phase only on a short packet: with the
    // whole length known, the last write's completion adds the zero-length
    // packet a phase of whole packets needs, whichever operation sends it.
    RemainedSizeToWrite = std::int64_t(length);
    // Cuts the container into pieces of at most kQXPoolBufferSize: two and a half buffers' worth
    // goes out as three writes, the last one half full. A zero length sends nothing and succeeds.
    for (std::uint32_t sent = 0; sent < length;) {
        const std::uint32_t piece = std::min(length - sent, kQXPoolBufferSize);
        const IOReturn result = MTP_ExecuteSendData(container + sent, piece);
        if (result != kIOReturnSuccess) {
            // The phase is over after a failed write; a leftover count would make a later write
            // look like its continuation.
            RemainedSizeToWrite = 0;
            return result;
        }
        sent += piece;
        QXLOG_VERB("%d", int(length - sent));
    }
    return kIOReturnSuccess;
}

// Hands out the next header if it has the wanted type, taking a parked one before the ring. A
// mismatch returns kIOReturnBadMessageID and keeps the header for a later call with the right
// type.
IOReturn com_nortavo_driver_QXMTP::MTP_ReadUsbHeader(std::uint16_t wantedType, USB_MTP_HEADER* header)
{
    QXLOG_ENTER();
    if (!header) {
        QXLOG_ERRO("INVAL ARG");
        return kIOReturnBadArgument;
    }
    if (savedHeaderPending) {
        const USB_MTP_HEADER saved = MTP_DecodeHeader(savedHeader);
        // A parked header of another type stays parked, and the ring is left alone because what
        // follows there belongs to that header.
        if (saved.type == wantedType) {
            *header = saved;
            savedHeaderPending = 0;
            QXLOG_VERB("FND UNPROCED HDR. RET IT");
            return kIOReturnSuccess;
        }
        QXLOG_ERRO("NOT MATCH UNPROCED HDR. TYPE CUR %d. REQ %d", int(saved.type), int(wantedType));
        return kIOReturnBadMessageID;
    }
    // Read straight into savedHeader, so keeping a header of the wrong type later takes no more
    // than raising the flag.
    const std::size_t taken = RemoveFromQueue(&fRxQueue, savedHeader, kMTPHeaderSize);
    if (taken < kMTPHeaderSize) {
        QXLOG_ERRO("WRNG READ DT %d. WNT %ld", int(taken), long(kMTPHeaderSize));
        return kIOReturnUnderrun;
    }
    const USB_MTP_HEADER read = MTP_DecodeHeader(savedHeader);
    QXLOG_VERB("USB Header: Len         = %d", int(read.length));
    QXLOG_VERB("USB Header: Type        = %d", int(read.type));
    QXLOG_VERB("USB Header: Code        = 0x%04x", unsigned(read.code));
    QXLOG_VERB("USB Header: Transaction = %d", int(read.transactionId));
    if (read.type == wantedType) {
        *header = read;
        return kIOReturnSuccess;
    }
    // The header is no longer on the ring, so this flag is what lets a later call find it, for
    // example when a data header was wanted and a response came.
    savedHeaderPending = 1;
    QXLOG_ERRO("RECV WRNG TYPE %d. REQ %d, SAVE ITR", int(read.type), int(wantedType));
    return kIOReturnBadMessageID;
}

IOReturn com_nortavo_driver_QXMTP::MTP_ReadDataHeader(std::uint32_t* payloadSize)
{
    QXLOG_ENTER();
    if (!payloadSize) {
        QXLOG_ERRO("INVAL ARG");
        return kIOReturnBadArgument;
    }
    *payloadSize = 0;
    USB_MTP_HEADER header{};
    const IOReturn result = MTP_ReadUsbHeader(kMTPContainerData, &header);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ReadUsbHeader F %x", unsigned(result));
        return result;
    }
    // A differing operation code or transaction id is logged here but does not refuse the data.
    if (header.code != sentOpCode)
        QXLOG_ERRO("OP nEQ %d, %d", int(header.code), int(sentOpCode));
    if (header.transactionId != sentTransactionId)
        QXLOG_ERRO("TID nEQ %d, %d", int(header.transactionId), int(sentTransactionId));
    // An all-ones length is passed on as it stands, since subtracting the header would make it
    // look like a real size. Otherwise a container of 512 bytes with its 12-byte header has 500
    // bytes of payload, and one shorter than a header has 0.
    if (header.length == 0xFFFFFFFFu)
        *payloadSize = 0xFFFFFFFFu;
    else
        *payloadSize = header.length >= kMTPHeaderSize ? header.length - kMTPHeaderSize : 0;
    // The whole container counts, header included: with 512-byte packets, 1024 bytes end exactly
    // on a packet boundary and an empty packet must mark the end, while 1000 end on a short one.
    // MTP_ExecuteReadResponseCode acts on the flag. The zero test guards the division.
    if (fInMaxPacketSize != 0 && header.length % fInMaxPacketSize == 0) {
        zlpExpected = 1;
        QXLOG_ERRO("Need ZLP or NULL pckt");
    }
    return kIOReturnSuccess;
}

void com_nortavo_driver_QXMTP::MTP_SetResponseCode(std::uint16_t code, std::uint32_t clearParams)
{
    responseCode = code;
    // Emptied before the response's parameters are added, so none of the request's are left among
    // them.
    if (clearParams) {
        paramCount = 0;
        std::memset(params, 0, sizeof params);
    }
}

// Takes a whole response off the ring and leaves its code in responseCode and its parameters in
// params.
IOReturn com_nortavo_driver_QXMTP::MTP_ReadResponse()
{
    QXLOG_ENTER();
    USB_MTP_HEADER header{};
    IOReturn result = MTP_ReadUsbHeader(kMTPContainerResponse, &header);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ReadUsbHeader F %x", unsigned(result));
        return result;
    }
    MTP_SetResponseCode(header.code, 1);
    // Overwritten with the id the phone sent; checkResponseOfThisTransaction compares it with
    // sentTransactionId.
    commandTransactionId = header.transactionId;
    if (header.length <= kMTPHeaderSize) {
        QXLOG_INFO("MTP HAS NO PARAMS");
        return kIOReturnSuccess;
    }
    const std::uint32_t payload = header.length - kMTPHeaderSize;
    // The limit is also the size of the buffer below, so this test has to precede the removal.
    if (payload > kResponsePayloadLimit) {
        QXLOG_ERRO("RECV 2MUCH DT %d AS RESP", int(payload));
        return kIOReturnOverrun;
    }
    if (payload > 4 * kMTPMaxParams)
        QXLOG_VERB("RECV 2MUCH DT %d AS RESP. IGNR XTRA", int(payload));
    std::uint8_t bytes[kResponsePayloadLimit];
    // The whole payload is removed, even beyond the parameters that are kept, so that the ring
    // starts at the next container.
    const std::size_t taken = RemoveFromQueue(&fRxQueue, bytes, payload);
    if (taken < payload) {
        QXLOG_ERRO("WRNG RD DT SIZ %d. EXPT %d", int(taken), int(payload));
        return kIOReturnNoSpace;
    }
    // Only complete 32-bit words count: a payload of 10 bytes gives two parameters and its last 2
    // bytes are ignored.
    const std::uint32_t words = std::min<std::uint32_t>(kMTPMaxParams, payload / 4);
    for (std::uint32_t i = 0; i < words; ++i)
        MTP_AddParam(MTP_GetU32(bytes + 4 * i));
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteReadContainerType(std::uint32_t* type)
{
    QXLOG_ENTER();
    // Zeroed so that a ring with too few bytes yields type 0 and ends in the error below. Peeking
    // leaves the container in place for whoever reads it.
    std::uint8_t peek[kMTPHeaderSize] = {};
    PeekFromQueue(&fRxQueue, peek, sizeof peek);
    if (!type) {
        QXLOG_ERRO("INVALID ARG");
        return kIOReturnBadArgument;
    }
    // The type is the 16-bit field at offset 4, after the 32-bit length.
    const std::uint16_t found = MTP_GetU16(peek + 4);
    if (found == kMTPContainerData || found == kMTPContainerResponse) {
        *type = found;
        return kIOReturnSuccess;
    }
    QXLOG_ERRO("WRONG Container %02x %02x %02x %02x %02x %02x", peek[0], peek[1], peek[2], peek[3], peek[4], peek[5]);
    return kIOReturnInvalid;
}

IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteReadResponseContainer()
{
    QXLOG_ENTER();
    std::uint32_t type = 0;
    const IOReturn result = MTP_ExecuteReadContainerType(&type);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadContainerType F %x", unsigned(result));
        return result;
    }
    if (type != kMTPContainerResponse) {
        QXLOG_WARN("WRNG Cont TYPE %d. EXPCT %d", int(type), int(kMTPContainerResponse));
        // A data container is a normal outcome here, and this distinct code lets
        // MTP_ExecuteCheckResponseCode tell it from a broken header.
        return kIOReturnNotFound;
    }
    return kIOReturnSuccess;
}

// Unlike the response variant, it reports a container of the other type as kIOReturnInvalid, the
// same code as an unreadable one.
IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteReadDataContainer()
{
    QXLOG_ENTER();
    std::uint32_t type = 0;
    const IOReturn result = MTP_ExecuteReadContainerType(&type);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadContainerType F %x", unsigned(result));
        return result;
    }
    if (type != kMTPContainerData) {
        QXLOG_WARN("WRNG Cont TYPE %d. EXPCT %d", int(type), int(kMTPContainerData));
        return kIOReturnInvalid;
    }
    return kIOReturnSuccess;
}

// Reads a response if one is next and otherwise returns kIOReturnNotFound with nothing consumed,
// so the caller can go on to read data.
IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteCheckResponseCode(std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!code) {
        QXLOG_BUGS("INVAL ARG");
        return kIOReturnBadArgument;
    }
    // A parked header counts as available even when the ring is empty.
    if (UsedSpaceInQueue(&fRxQueue) < kMTPHeaderSize && !savedHeaderPending) {
        QXLOG_ERRO("NO ENOUGH DT!");
        return kIOReturnUnderrun;
    }
    IOReturn result = kIOReturnSuccess;
    if (savedHeaderPending) {
        // A response header already taken off the ring waits to be handed out.
        if (MTP_GetU16(savedHeader + 4) != kMTPContainerResponse)
            return kIOReturnNotFound;
    } else {
        result = MTP_ExecuteReadResponseContainer();
        if (result == kIOReturnNotFound) {
            QXLOG_NOTI("Got DT Container");
            return result;
        }
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("MTP_ExecuteReadResponseContainer F %x", unsigned(result));
            return result;
        }
    }
    result = MTP_ReadResponse();
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ReadResponse F %x", unsigned(result));
        return result;
    }
    *code = responseCode;
    QXLOG_VERB("RESP CODE 0x%04x", unsigned(responseCode));
    return kIOReturnSuccess;
}

// Reads responses until one carries the id of the last command. After a cancelled transaction 7, a
// late response with id 7 is thrown away while 8 is awaited, and the one with id 8 is returned.
IOReturn com_nortavo_driver_QXMTP::checkResponseOfThisTransaction(std::uint16_t* code, const char* caller)
{
    // The bound keeps a phone that sends nothing but foreign responses from holding the caller
    // here for good.
    for (int dropped = 0; dropped < kMaxDroppedResponses; ++dropped) {
        const std::uint16_t before = code ? *code : 0;
        IOReturn result = MTP_ExecuteCheckResponseCode(code);
        // Failures go back as they are, kIOReturnNotFound for data among them. A null code also
        // leaves here, so the writes to it below have a target.
        if (result != kIOReturnSuccess || commandTransactionId == sentTransactionId)
            return result;
        // A late answer of an earlier (cancelled) transaction: it must not end this one.
        QXLOG_ERRO("TID nEQ %d, %d. DROP RESP 0x%04x", int(commandTransactionId), int(sentTransactionId),
                   unsigned(*code));
        *code = before;
        // The dropped code must not survive in the driver or in the caller's variable, which has
        // just been put back.
        responseCode = kMTPResponseUndefined;
        // The next check needs a header to look at, so one is awaited before the loop goes round.
        result = ReadMTPHeader(caller);
        if (result != kIOReturnSuccess)
            return result;
    }
    return kIOReturnBadMessageID;
}

// Consumes the data header to learn the payload size, then asks for that many bytes. The payload
// itself is not taken off the ring here.
IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteReadDataContainerContents(std::uint32_t* payloadSize)
{
    QXLOG_ENTER();
    IOReturn result = MTP_ExecuteReadDataContainer();
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadDataContainer F %x", unsigned(result));
        return result;
    }
    result = MTP_ReadDataHeader(payloadSize);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ReadDataHeader F %x", unsigned(result));
        return result;
    }
    QXLOG_VERB("DatCont DT SIZ %d", int(*payloadSize));
    result = ReadMTPContents(*payloadSize, __func__);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("ReadMTPContents F %x", unsigned(result));
    return result;
}

// Ends a transaction: it uses a response already queued or parked, and waits on the pipe only when
// there is none.
IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteReadResponseCode(std::uint16_t* code)
{
    QXLOG_ENTER();
    // A null byte that ended a packet-aligned data phase in the same transfer
    // as what followed is still at the head of the ring; no response starts with 0.
    std::uint8_t first = 0xFF;
    // first starts as 0xFF so that a failed peek is not mistaken for the null byte. With a header
    // parked, the ring is left untouched.
    if (zlpExpected && !savedHeaderPending && PeekFromQueue(&fRxQueue, &first, 1) == 1 && first == 0) {
        QXLOG_NOTI("GOT NULL Pckt");
        RemoveFromQueue(&fRxQueue, &first, 1);
    }
    const std::size_t queued = UsedSpaceInQueue(&fRxQueue);
    if (queued <= kMTPHeaderSize - 1 && !savedHeaderPending) {
        QXLOG_WARN("Qed SIZ %ld B", long(queued));
        // Fewer bytes than a header cannot be a response; they are cleared so that the header
        // about to arrive starts at the head of the ring.
        ClearQueue(&fRxQueue);
        readingResponseHeader = 1;
        const IOReturn waited = ReadMTPHeader(__func__);
        // Both flags are lowered before the result is looked at, so a failed wait does not leave
        // them set for the next read.
        zlpExpected = 0;
        readingResponseHeader = 0;
        if (waited != kIOReturnSuccess) {
            QXLOG_ERRO("ReadMTPHeader F %x", unsigned(waited));
            return waited;
        }
    }
    const IOReturn result = checkResponseOfThisTransaction(code, __func__);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("MTP_ExecuteCheckResponseCode F %x", unsigned(result));
    return result;
}

// Waits for a header's worth of bytes without taking them off the ring. caller only names the
// operation in the log.
IOReturn com_nortavo_driver_QXMTP::ReadMTPHeader(const char* caller)
{
    QXLOG_ENTER();
    const IOReturn result = SyncRead(kMTPHeaderSize);
    if (result != kIOReturnSuccess)
        QXLOG_CALLER(caller, "RD HDR F (%x)", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::ReadMTPContents(std::uint32_t byteCount, const char* caller)
{
    QXLOG_ENTER();
    // Raised for exactly the duration of the wait and lowered whether it succeeds or fails.
    readingContents = 1;
    const IOReturn result = SyncRead(byteCount);
    readingContents = 0;
    if (result != kIOReturnSuccess)
        QXLOG_CALLER(caller, "RD CNTS F (%x)", unsigned(result));
    return result;
}

// The polling counterpart of ReadMTPContents; it does not raise readingContents.
IOReturn com_nortavo_driver_QXMTP::ReadMTPContentsAsync(std::uint32_t byteCount, const char* caller)
{
    QXLOG_ENTER();
    const IOReturn result = AsyncReadPolling(byteCount);
    if (result != kIOReturnSuccess)
        QXLOG_CALLER(caller, "RD CNTS F (%x)", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::MTP_SendEvent(std::uint32_t transactionId)
{
    QXLOG_ENTER();
    // The image below has room for three parameters of 4 bytes, so further ones are cut off before
    // the length is computed.
    if (paramCount > 3)
        paramCount = 3;
    std::uint8_t image[kMTPHeaderSize + 12];
    // With two parameters the header states 12 + 8 = 20 bytes, and the request sends the 6 + 8 =
    // 14 that start at the code, leaving out the length and type.
    MTP_EncodeHeader(USB_MTP_HEADER{kMTPHeaderSize + 4 * paramCount, kMTPContainerEvent, pendingOpCode, transactionId},
                     image);
    for (std::uint32_t i = 0; i < paramCount; ++i)
        MTP_PutU32(image + kMTPHeaderSize + 4 * i, params[i]);
    // The class request carries the code, the transaction id and the parameters.
    const IOReturn result = WriteCancel(image + 6, 6 + 4 * paramCount);
    if (result != kIOReturnSuccess) {
        QXLOG_VERB("Write failed for USB Event");
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
        return result;
    }
    // From here on the event's code counts as the last one sent, and a header parked before it is
    // void.
    sentOpCode = pendingOpCode;
    sentTransactionId = transactionId;
    savedHeaderPending = 0;
    return kIOReturnSuccess;
}

// Sends the event for the transaction of the last command; pendingOpCode and the parameters have
// to be set beforehand.
IOReturn com_nortavo_driver_QXMTP::MTP_ExecuteSendEvent()
{
    QXLOG_ENTER();
    const IOReturn result = MTP_SendEvent(sentTransactionId);
    if (result == kIOReturnSuccess)
        QXLOG_VERB("Success");
    return result;
}

// Clearing comes first so that parameters of the previous operation or its response do not travel
// with this one.
IOReturn com_nortavo_driver_QXMTP::sendCommand(std::uint16_t opCode, std::initializer_list<std::uint32_t> parameters)
{
    MTP_Clear();
    MTP_SetOpCode(opCode, 1);
    for (std::uint32_t value : parameters)
        MTP_AddParam(value);
    return MTP_ExecuteSendRequest();
}

// Sends the command and finds out which phase follows. On success, Payload obliges the caller to
// finish with endDatasetRead, while ResponseOnly means the transaction is over and code is filled
// in.
IOReturn com_nortavo_driver_QXMTP::beginDatasetRead(std::uint16_t opCode,
                                                    std::initializer_list<std::uint32_t> parameters,
                                                    const char* caller, std::uint16_t* code,
                                                    std::uint32_t* payloadSize, DataPhase* phase)
{
    IOReturn result = sendCommand(opCode, parameters);
    if (result != kIOReturnSuccess) {
        QXLOG_CALLER(caller, "[ERRO] SND REQ F %x", unsigned(result));
        return result;
    }
    result = ReadMTPHeader(caller);
    if (result != kIOReturnSuccess) {
        QXLOG_CALLER(caller, "[ERRO] ReadMTPHeader F %x", unsigned(result));
        return result;
    }
    // Any failure leads on to the data path: the usual one is a data container, still untouched on
    // the ring, and a real error shows up again when that container is read.
    if (checkResponseOfThisTransaction(code, caller) == kIOReturnSuccess) {
        QXLOG_INFO("EXPCT DAT CONT. But RESP");
        *phase = DataPhase::ResponseOnly;
        return kIOReturnSuccess;
    }
    // Taken before the data wait, so abandonDataIn can tell whether another thread cancelled
    // during it.
    const std::uint64_t cancels = cancelsSoFar();
    result = MTP_ExecuteReadDataContainerContents(payloadSize);
    if (result != kIOReturnSuccess) {
        QXLOG_CALLER(caller, "[ERRO] MTP_ExecuteReadDataContainerContents F %x", unsigned(result));
        abandonDataIn(caller, cancels);
        return result;
    }
    *phase = DataPhase::Payload;
    // The data header is already off the ring, so this marks the first payload byte and
    // endDatasetRead can work out how much the parser took.
    datasetStart = fRxQueue.taken.load();
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::endDatasetRead(std::uint32_t payloadSize, bool parsed, std::uint16_t* code)
{
    const std::uint64_t parsedBytes = fRxQueue.taken.load() - datasetStart;
    // For a payload of 300 bytes of which the parser took 260, the remaining 40 are dropped so
    // that the response is next. The test also keeps the subtraction from wrapping when more was
    // taken than the payload held.
    if (parsedBytes < payloadSize) {
        const std::uint32_t left = payloadSize - std::uint32_t(parsedBytes);
        dropRingBytes(left);
        QXLOG_WARN("Flush %d byte", int(left));
    }
    const IOReturn result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        return result;
    }
    // A failed response read has already returned its own error, so a parse failure is reported
    // only once the transaction has ended properly.
    return parsed ? kIOReturnSuccess : kIOReturnUnformattedMedia;
}

// Cleans up after a failed data phase. It returns nothing, and its own failure is only logged, so
// the caller keeps the error that started it.
void com_nortavo_driver_QXMTP::abandonDataIn(const char* caller, std::uint64_t cancelsBefore)
{
    // A phone that is gone has nothing left to drain.
    if (stopping())
        return;
    // A cancel from another thread ended the read: that cancel ends the
    // transaction and drains it, and a second one would run beside it.
    if (cancelledSince(cancelsBefore))
        return;
    // The rest of the refused data and its response would otherwise be read as
    // the next transaction's header: cancel the transaction as one from the
    // phone, which drains what it had queued, and start the next on an empty pipe.
    const std::uint32_t direction = transactionDirection;
    transactionDirection = 2;
    std::uint16_t status = 0;
    const IOReturn cancelled = CancelV2(sentTransactionId, &status);
    // Restored whatever the cancel returned, since the direction was changed for this one call.
    transactionDirection = direction;
    if (cancelled != kIOReturnSuccess)
        QXLOG_CALLER(caller, "[ERRO] Cancel after a refused data phase F %x (status %x)", unsigned(cancelled),
                     unsigned(status));
}

// Stops when the ring runs empty, so a count larger than what is queued ends early and does not
// wait for more.
void com_nortavo_driver_QXMTP::dropRingBytes(std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t dropped = 0;
        if (RemoveFromQueue(&fRxQueue, &dropped, 1) < 1)
            break;
    }
}

} // namespace qxmtp
