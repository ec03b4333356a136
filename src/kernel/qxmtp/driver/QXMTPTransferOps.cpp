// Moving whole objects: GetObject and GetMassObject take the data phase from
// the ring piece by piece, SendObjectInfo announces an object, SendObject
// sends its bytes piece by piece. No object is ever buffered whole.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <vector>

namespace qxmtp {
namespace {

// Operation codes passed to sendCommand in the request step. GetMassObject has none here because
// it only takes pieces from a data phase that is already open.
enum : std::uint16_t { kOpGetObject = 0x1009, kOpSendObjectInfo = 0x100C, kOpSendObject = 0x100D };

} // namespace

// One transfer is three kinds of call in order: one Request, DataIn repeated until the object is
// taken, then one Response. The actions share the receive ring and fInPool, so two transfers
// cannot be interleaved.
IOReturn com_nortavo_driver_QXMTP::GetObject(eMTPAction action, std::uint32_t handle, std::uint8_t* buffer,
                                             std::uint32_t* length, std::uint16_t* code)
{
    QXLOG_ENTER();
    IOReturn result = kIOReturnSuccess;
    switch (action) {
    case kMTPActionRequest: {
        if (!length || !code)
            return kIOReturnBadArgument;
        result = sendCommand(kOpGetObject, {handle});
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("SND REQ F %x", unsigned(result));
            return result;
        }
        result = ReadMTPHeader(__func__);
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("ReadMTPHeader F %x", unsigned(result));
            return result;
        }
        // With less than a full header in the ring there is nothing to parse. The call still
        // returns success and leaves *length and *code as the caller set them, so the caller
        // should initialise both.
        if (UsedSpaceInQueue(&fRxQueue) < kMTPHeaderSize)
            return kIOReturnSuccess;
        // A device that refuses the operation answers with a response container and no data phase.
        // That is no transport error, so the result is success and the outcome is in *code;
        // *length is not written on this path.
        if (checkResponseOfThisTransaction(code, __func__) == kIOReturnSuccess) {
            QXLOG_INFO("EXPCT DAT CONT. But RESP");
            return kIOReturnSuccess;
        }
        result = MTP_ExecuteReadDataContainer();
        if (result != kIOReturnSuccess) {
            QXLOG_BUGS("WRNG CONT TYPE. RESP NOR DAT");
            return result;
        }
        result = MTP_ReadDataHeader(length);
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("MTP_ReadDataHeader F %x", unsigned(result));
            return result;
        }
        QXLOG_VERB("DatCont DT SIZ %d", int(*length));
        // A new transfer starts with an unknown total and counts as received whatever is already
        // in the ring. Since this zeroes TotalSize, SetObjectSizeToRead has to come after the
        // request, or its value is lost.
        fInPool.TotalSize = 0;
        fInPool.ReceivedSize = UsedSpaceInQueue(&fRxQueue);
        return kIOReturnSuccess;
    }
    case kMTPActionDataIn: {
        if (!buffer || !length)
            return kIOReturnBadArgument;
        // A piece is taken only once the ring holds all of it.
        if (*length > GetQueueSize(&fRxQueue)) {
            // A piece larger than the ring could never be held in it at one time, so it is refused
            // before any read is started.
            QXLOG_ERRO("PIECE %u > Q %lu", *length, (unsigned long)GetQueueSize(&fRxQueue));
            return kIOReturnBadArgument;
        }
        result = ReadMTPContents(*length, __func__);
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("ReadMTPContents F %x", unsigned(result));
            return result;
        }
        // The read may succeed and still leave the ring short. Then *length becomes 0 and nothing
        // is removed: with 4096 asked for and 1000 waiting, the 1000 stay queued and the caller
        // asks again. Zero with success therefore means "not yet", not the end of the object.
        if (UsedSpaceInQueue(&fRxQueue) >= *length) {
            *length = std::uint32_t(RemoveFromQueue(&fRxQueue, buffer, *length));
        } else {
            QXLOG_VERB("Q BUF EXP %x, REAL %x", *length, unsigned(UsedSpaceInQueue(&fRxQueue)));
            *length = 0;
        }
        return kIOReturnSuccess;
    }
    case kMTPActionResponse: {
        QXLOG_INFO("gona kMTPActionResponse");
        std::uint8_t clear = 0;
        // The flags are changed through the gate, before the response is read. A missing gate is
        // only logged, and the response is read all the same so that the transaction can still be
        // finished.
        if (runInGate(&SetInPoolFlagsAction, &clear, nullptr, &clear) == kIOReturnNotAttached)
            QXIOLog("%s() GATE is NULL\n", __func__);
        result = MTP_ExecuteReadResponseCode(code);
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        return result;
    }
    default:
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
}

// The DataIn step of GetObject, but into a memory descriptor and with the asynchronous read. The
// handle is ignored: the piece comes from whatever data phase is open. Request and response have
// to be made elsewhere.
IOReturn com_nortavo_driver_QXMTP::GetMassObject(eMTPAction action, std::uint32_t, QXMemoryDescriptor* destination,
                                                 std::uint32_t* length, std::uint16_t*)
{
    QXLOG_ENTER();
    if (action != kMTPActionDataIn) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    // The descriptor knows its own length, so a piece that would run past its end is refused here.
    // GetObject gets a bare pointer and has to rely on its caller for that.
    if (!destination || !length || *length > destination->getLength())
        return kIOReturnBadArgument;
    if (*length > GetQueueSize(&fRxQueue)) {
        QXLOG_ERRO("PIECE %u > Q %lu", *length, (unsigned long)GetQueueSize(&fRxQueue));
        return kIOReturnBadArgument;
    }
    const IOReturn result = ReadMTPContentsAsync(*length, __func__);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("ReadMTPContentsAsync F %x", unsigned(result));
        return result;
    }
    // Same all-or-nothing rule as in GetObject: either the whole piece is moved, or *length is 0
    // and the ring keeps its bytes for the next call.
    if (UsedSpaceInQueue(&fRxQueue) >= *length) {
        *length = std::uint32_t(RemoveFromQueue(&fRxQueue, destination, *length));
    } else {
        QXLOG_VERB("Q BUF EXP %x, REAL %x", *length, unsigned(UsedSpaceInQueue(&fRxQueue)));
        *length = 0;
    }
    return kIOReturnSuccess;
}

// Only two actions exist. Request sends the command; Response builds the dataset, sends it as the
// data phase and then reads the answer, so the info record is needed in the second call and not in
// the first.
IOReturn com_nortavo_driver_QXMTP::SendObjectInfo(eMTPAction action, std::uint32_t storageId, std::uint32_t parent,
                                                  MTP_OBJECT_INFO_EX* info, std::uint32_t* newHandle,
                                                  std::uint16_t* code)
{
    QXLOG_ENTER();
    if (action == kMTPActionRequest) {
        const IOReturn result = sendCommand(kOpSendObjectInfo, {storageId, parent});
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("SND REQ F %x", unsigned(result));
        return result;
    }
    if (action != kMTPActionResponse) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    if (!info || !newHandle || !code)
        return kIOReturnBadArgument;
    // A whole header still waiting means an earlier answer was never read. Sending now would let
    // that old container be taken for the reply to this one, so nothing is written.
    if (wholeHeaderWaiting()) {
        QXLOG_BUGS("REMAIN Q BUF");
        return kIOReturnInvalid;
    }
    QXLOG_NOTI("CompSiz Fld Siz %d", int(objectSizeFieldWidth));
    const std::uint32_t units = std::uint32_t(info->FilenameLength) + info->DateCreatedLength
        + info->DateModifiedLength + info->KeywordsLength;
    // Each text unit takes two bytes, and an 8-byte object size field takes four more than a
    // 4-byte one. A 10-unit file name with the other texts empty gives 68 + 20 = 88, or 92 with
    // the wide field. The container header is included, which is why the writer gets size -
    // kMTPHeaderSize.
    const std::uint32_t size = 68 + 2 * units + (objectSizeFieldWidth == 8 ? 4 : 0);
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        QXLOG_ERRO("ALOC F");
        return kIOReturnNoMemory;
    }
    std::uint32_t written = 0;
    if (MTP_WriteObjectInfoToBuffer(info, buffer.data() + kMTPHeaderSize, size - kMTPHeaderSize, &written)
        != MTP_SUCCESS) {
        QXLOG_ERRO("MTP_WriteObjectInfoToBuffer F %x", unsigned(kIOReturnUnformattedMedia));
        return kIOReturnUnformattedMedia;
    }
    // The container carries what was written: lengths in the record that
    // disagree with its texts would otherwise send trailing zeros.
    const std::uint32_t total = kMTPHeaderSize + written;
    MTP_SetDataHeader(buffer.data(), total);
    IOReturn result = MTP_ExecuteSendDataPhase(buffer.data(), total);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteSendData F %x", unsigned(result));
        return result;
    }
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        return result;
    }
    // The new handle is the third response parameter, so a shorter answer has none to give.
    // *newHandle is written only after this check and keeps its old value on each failure.
    if (paramCount < 3) {
        QXLOG_ERRO("I/O OK. BUT FEW(%d/3) PARAM", int(paramCount));
        return kIOReturnNotFound;
    }
    *newHandle = params[2];
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::SendObject(eMTPAction action, std::uint8_t* piece, std::uint32_t length,
                                              std::uint64_t nTotSize, std::uint32_t bHeader, std::uint16_t* code)
{
    QXLOG_ENTER();
    IOReturn result = kIOReturnSuccess;
    switch (action) {
    case kMTPActionRequest:
        result = sendCommand(kOpSendObject, {});
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("SND REQ F %x", unsigned(result));
        return result;
    case kMTPActionDataOut:
        if (wholeHeaderWaiting()) {
            QXLOG_BUGS("REMAIN Q BUF");
            return kIOReturnInvalid;
        }
        QXLOG_VERB("nTotSize %llu, bHeader %d", (unsigned long long)nTotSize, int(bHeader));
        // Only the first piece sets bHeader. The header is written over the first kMTPHeaderSize
        // bytes of the piece itself, so the caller must leave that room in front of the object's
        // bytes and count it in length.
        if (bHeader) {
            if (!piece || length < kMTPHeaderSize)
                return kIOReturnBadArgument;
            QXLOG_VERB("Hdr SET");
            const std::uint64_t total = nTotSize + kMTPHeaderSize;
            RemainedSizeToWrite = std::int64_t(total);
            // The header's length field has 32 bits, so a total that does not fit is sent as
            // 0xFFFFFFFF, while RemainedSizeToWrite keeps the full 64-bit count. An nTotSize of
            // 0xFFFFFFFF already goes over once the header is added.
            MTP_SetDataHeader(piece, total > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(total));
        }
        result = MTP_ExecuteSendData(piece, length);
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("MTP_ExecuteSendData F %x", unsigned(result));
        return result;
    case kMTPActionResponse:
        result = MTP_ExecuteReadResponseCode(code);
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        return result;
    default:
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
}

IOReturn com_nortavo_driver_QXMTP::SetObjectSizeToRead(std::uint64_t size)
{
    QXLOG_ENTER();
    // GetObject's request resets this to 0, so it must be set after the request of the transfer it
    // belongs to.
    fInPool.TotalSize = size;
    return kIOReturnSuccess;
}

} // namespace qxmtp
