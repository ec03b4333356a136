// Device and object properties: supported codes, descriptions, single values
// and whole lists, read in one shot; writes split into the command call and
// one call that sends the data and reads the response. Also the walkers of a
// raw property list.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>
#include <vector>

namespace qxmtp {
namespace {

// Runs the property operations of MTP over the driver's command, data and response phases. A read
// goes through beginDatasetRead(), parses the payload and closes with endDatasetRead(); the
// property list read instead copies the raw bytes out of fRxQueue for the caller. A write takes
// two calls to the same method, first with kMTPActionRequest to send the command, then with
// kMTPActionResponse to send the data and fetch the response code. Raw lists are picked apart by
// walkList(), which works on the caller's memory and needs no phone.
enum : std::uint16_t {
    kOpGetDevicePropDesc = 0x1014,
    kOpGetDevicePropValue = 0x1015,
    kOpSetDevicePropValue = 0x1016,
    // The 0x98xx codes are MTP's object property operations; the 0x10xx codes above come from PTP.
    kOpGetObjectPropsSupported = 0x9801,
    kOpGetObjectPropDesc = 0x9802,
    kOpGetObjectPropValue = 0x9803,
    kOpSetObjectPropValue = 0x9804,
    kOpGetObjectPropList = 0x9805,
    kOpSetObjectPropList = 0x9806,
    kOpSendObjectPropList = 0x9808,
};

using VM = CBronTelMTPVariantMangager;

} // namespace

IOReturn com_nortavo_driver_QXMTP::GetObjectPropsSupported(std::uint16_t format, std::uint16_t** codes,
                                                           std::uint32_t* count, std::uint16_t* code)
{
    QXLOG_ENTER();
    // The 2 is the size in bytes of one property code, matching the uint16_t array handed back.
    return readArray(kOpGetObjectPropsSupported, {format}, 2, reinterpret_cast<void**>(codes), count, code,
                     "PARS OBJ_PROP_SUP F", __func__);
}

// The caller must pass an already constructed desc, because its old contents are destroyed before
// the new ones are parsed. On a failed parse the partly filled contents are destroyed again.
IOReturn com_nortavo_driver_QXMTP::GetDevicePropDesc(MTP_DEVICE_PROP_DESC* desc, std::uint16_t property,
                                                     std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!desc || !code)
        return kIOReturnBadArgument;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result = beginDatasetRead(kOpGetDevicePropDesc, {property}, __func__, code, &payload, &phase);
    // A ResponseOnly reply carries no dataset, so the method can return kIOReturnSuccess with desc
    // untouched. Callers have to look at *code as well as the result.
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    MTP_DevicePropDescDestructor(desc);
    MTP_DevicePropDescConstructor(desc);
    const bool parsed = MTP_ParseRawDevicePropDescData(desc, payload) == MTP_SUCCESS;
    if (!parsed) {
        MTP_DevicePropDescDestructor(desc);
        QXLOG_ERRO("PARS DEV_PROP_DESC F");
    }
    // Runs after a failed parse too, with parsed telling it the outcome, so the transaction is
    // closed on both paths.
    return endDatasetRead(payload, parsed, code);
}

// Follows the same path as GetDevicePropDesc(), but sends the format as a second parameter, since
// an object property's description can differ between formats.
IOReturn com_nortavo_driver_QXMTP::GetObjectPropDesc(MTP_OBJECT_PROP_DESC* desc, std::uint16_t property,
                                                     std::uint16_t format, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!desc || !code)
        return kIOReturnBadArgument;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result = beginDatasetRead(kOpGetObjectPropDesc, {property, format}, __func__, code, &payload, &phase);
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    MTP_ObjectPropDescDestructor(desc);
    MTP_ObjectPropDescConstructor(desc);
    const bool parsed = MTP_ParseRawObjectPropDescData(desc, payload) == MTP_SUCCESS;
    if (!parsed) {
        MTP_ObjectPropDescDestructor(desc);
        QXLOG_ERRO("PARS OBJ_PROP_DESC F");
    }
    return endDatasetRead(payload, parsed, code);
}

// The reply holds the bare value with no type code, so the caller has to supply dataType, normally
// from the property's description. The variant must be initialised beforehand, because its old
// value is cleared first.
IOReturn com_nortavo_driver_QXMTP::GetDevicePropValue(std::uint16_t property, std::uint16_t dataType,
                                                      MTP_VARIANT* value, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!value || !code)
        return kIOReturnBadArgument;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result = beginDatasetRead(kOpGetDevicePropValue, {property}, __func__, code, &payload, &phase);
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    VM::MTP_VariantClear(value);
    VM::MTP_VariantInit(value);
    // MTP_ParsePropValue() wants somewhere to report its progress; the count is not used here.
    std::uint32_t consumed = 0;
    const bool parsed = MTP_ParsePropValue(&consumed, payload, dataType, value) == MTP_SUCCESS;
    if (!parsed) {
        VM::MTP_VariantClear(value);
        QXLOG_ERRO("PARS DEV_PROP_VAL F");
    }
    return endDatasetRead(payload, parsed, code);
}

IOReturn com_nortavo_driver_QXMTP::GetObjectPropValue(std::uint32_t handle, std::uint16_t property,
                                                      std::uint16_t dataType, MTP_VARIANT* value,
                                                      std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!value || !code)
        return kIOReturnBadArgument;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result = beginDatasetRead(kOpGetObjectPropValue, {handle, property}, __func__, code, &payload, &phase);
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    VM::MTP_VariantClear(value);
    VM::MTP_VariantInit(value);
    std::uint32_t consumed = 0;
    const bool parsed = MTP_ParsePropValue(&consumed, payload, dataType, value) == MTP_SUCCESS;
    if (!parsed) {
        VM::MTP_VariantClear(value);
        QXLOG_ERRO("PARS OBJ_PROP_VAL F");
    }
    return endDatasetRead(payload, parsed, code);
}

// The reply is a 4-byte element count followed by the elements. The count goes to *elementCount
// and the rest to a new buffer, so a payload of 100 bytes gives a *listLength of 96. On success
// the caller owns that buffer and frees it with IOFree and the same length.
IOReturn com_nortavo_driver_QXMTP::GetObjectPropList(std::uint32_t handle, std::uint16_t format,
                                                     std::uint16_t property, std::uint32_t group,
                                                     std::uint32_t depth, std::uint8_t** list,
                                                     std::uint32_t* listLength, std::uint32_t* elementCount,
                                                     std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!list || !listLength || !elementCount || !code) {
        QXLOG_ERRO("Invalid Arguments");
        return kIOReturnBadArgument;
    }
    *list = nullptr;
    // 0xFFFF stands for all properties in the 16-bit argument, while the 32-bit parameter on the
    // wire needs 0xFFFFFFFF for that. Other codes are just widened, so 0xDC04 is sent as
    // 0x0000DC04.
    const std::uint32_t wanted = property == 0xFFFF ? 0xFFFFFFFFu : property;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result
        = beginDatasetRead(kOpGetObjectPropList, {handle, format, wanted, group, depth}, __func__, code, &payload, &phase);
    // On a ResponseOnly reply *list is null, but *listLength and *elementCount keep the caller's
    // values.
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    std::uint8_t countBytes[4] = {};
    const std::size_t first = RemoveFromQueue(&fRxQueue, countBytes, std::min<std::uint32_t>(4, payload));
    *elementCount = MTP_GetU32(countBytes);
    *listLength = payload - std::uint32_t(first);
    auto* buffer = static_cast<std::uint8_t*>(IOMalloc(*listLength));
    if (!buffer) {
        QXLOG_ERRO("ALOC F");
        *listLength = 0;
        return kIOReturnNoMemory;
    }
    const std::size_t rest = RemoveFromQueue(&fRxQueue, buffer, *listLength);
    // Fewer queued bytes than the payload announced means a cut-off list, which is freed rather
    // than handed out in part.
    if (first + rest < payload) {
        IOFree(buffer, *listLength);
        *listLength = 0;
        QXLOG_BUGS("NO ENOUGH DT IN Q");
        return kIOReturnUnderrun;
    }
    // The response follows the data, so it is read after the whole payload has left the queue.
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess) {
        // A failed transaction hands back no list, so no caller has to free one.
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        IOFree(buffer, *listLength);
        *listLength = 0;
        return result;
    }
    *list = buffer;
    return result;
}

namespace {

// One element of a raw list: where its value starts and how many bytes it has.
struct ListElement {
    std::uint32_t handle = 0;
    std::uint16_t property = 0;
    // Counted from the start of the list, past the element's head and its string or array count.
    std::uint32_t valueOffset = 0;
    std::uint32_t valueSize = 0;
};

// Elements differ in length, so finding one means stepping over those before it. An element starts
// with a 4-byte handle, a 2-byte property and a 2-byte type, with the value from byte 8 on.
// Returns false when the list ends before the wanted element is complete, and found is then left
// unchanged.
bool walkList(const std::uint8_t* list, std::uint32_t listLength, std::uint32_t index, ListElement* found)
{
    // 64 bits wide, so that adding a large size taken from the list cannot wrap around and slip
    // past the bounds checks.
    std::uint64_t at = 0;
    for (std::uint32_t i = 0;; ++i) {
        if (at + 8 > listLength)
            return false;
        const std::uint16_t type = MTP_GetU16(list + at + 6);
        std::uint64_t head = 8;
        std::uint64_t size = 0;
        if (type == kMTPTypeString) {
            if (at + head + 1 > listLength)
                return false;
            // A string starts with a one-byte count of 2-byte characters: a count of 4 gives 8
            // value bytes after a head of 9.
            size = 2ull * list[at + head];
            head += 1;
        } else if (VM::isArray(type)) {
            if (at + head + 4 > listLength)
                return false;
            // The product is widened before multiplying. Three 2-byte elements give a size of 6
            // after a head of 12.
            size = std::uint64_t(VM::MTP_GetElementSizeFromDataType(type)) * MTP_GetU32(list + at + head);
            head += 4;
        } else {
            size = VM::MTP_GetElementSizeFromDataType(type);
        }
        // Skipped elements are checked as well, so at stays within the list for the next round.
        if (at + head + size > listLength)
            return false;
        if (i == index) {
            found->handle = MTP_GetU32(list + at);
            found->property = MTP_GetU16(list + at + 4);
            found->valueOffset = std::uint32_t(at + head);
            found->valueSize = std::uint32_t(size);
            return true;
        }
        // An element with a 2-byte value at 0 puts the next one at 10. The step is at least 8
        // bytes, so the loop ends at the list's end for a too large index.
        at += head + size;
    }
}

} // namespace

// Call this first to learn how big a buffer GetObjectPropListElement() needs. The list is the one
// from GetObjectPropList(), without its count; an index past the end gives kIOReturnUnderrun.
IOReturn com_nortavo_driver_QXMTP::GetObjectPropListElementSize(const std::uint8_t* list, std::uint32_t listLength,
                                                                std::uint32_t* handle, std::uint16_t* property,
                                                                std::uint32_t index, std::uint32_t* size)
{
    if (!list || !handle || !property || !size)
        return kIOReturnBadArgument;
    ListElement element;
    if (!walkList(list, listLength, index, &element))
        return kIOReturnUnderrun;
    *handle = element.handle;
    *property = element.property;
    *size = element.valueSize;
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::GetObjectPropListElement(const std::uint8_t* list, std::uint32_t listLength,
                                                            std::uint32_t index, std::uint32_t* handle,
                                                            std::uint16_t* property, std::uint8_t* destination,
                                                            std::uint32_t length)
{
    if (!list || !handle || !property)
        return kIOReturnBadArgument;
    ListElement element;
    if (!walkList(list, listLength, index, &element))
        return kIOReturnUnderrun;
    *handle = element.handle;
    *property = element.property;
    // The length must match exactly, not just be large enough. The handle and property have
    // already been filled in when this fails.
    if (length != element.valueSize)
        return kIOReturnNotAligned;
    // An empty string or array has no value bytes, so no destination is needed for it.
    if (length != 0) {
        if (!destination)
            return kIOReturnBadArgument;
        std::memcpy(destination, list + element.valueOffset, length);
    }
    return kIOReturnSuccess;
}

// The request call uses just the property; container, length and code matter in the response call.
// The caller leaves the first kMTPHeaderSize bytes of container free, and length includes them.
IOReturn com_nortavo_driver_QXMTP::SetDevicePropValue(eMTPAction action, std::uint16_t property,
                                                      std::uint8_t* container, std::uint32_t length,
                                                      std::uint16_t* code)
{
    QXLOG_ENTER();
    if (action == kMTPActionRequest) {
        const IOReturn result = sendCommand(kOpSetDevicePropValue, {property});
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("SND REQ F %x", unsigned(result));
        return result;
    }
    if (action != kMTPActionResponse) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    if (!container || length < kMTPHeaderSize || !code)
        return kIOReturnBadArgument;
    // The header is written in place, which changes the caller's buffer.
    MTP_SetDataHeader(container, length);
    return sendContainerWithResponse(container, length, code);
}

IOReturn com_nortavo_driver_QXMTP::SetObjectPropValue(eMTPAction action, std::uint32_t handle,
                                                      std::uint16_t property, std::uint8_t* container,
                                                      std::uint32_t length, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (action == kMTPActionRequest) {
        const IOReturn result = sendCommand(kOpSetObjectPropValue, {handle, property});
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("SND REQ F %x", unsigned(result));
        return result;
    }
    if (action != kMTPActionResponse) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    if (!container || length < kMTPHeaderSize || !code)
        return kIOReturnBadArgument;
    // A header still in the queue belongs to an earlier exchange and could be taken for this
    // write's response, so nothing is sent.
    if (wholeHeaderWaiting()) {
        QXLOG_BUGS("REMAIN Q BUF");
        return kIOReturnInvalid;
    }
    MTP_SetDataHeader(container, length);
    QXLOG_VERB("Siz %d", int(length));
    // The pool buffer's size affects just the log; a larger container goes to the same send call.
    if (length > kQXPoolBufferSize)
        QXLOG_VERB("LGR TN BUF_SIZ");
    IOReturn result = MTP_ExecuteSendDataPhase(container, length);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("SND DT F %x", unsigned(result));
        return result;
    }
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
    return result;
}

// Builds one container from the header, the element count and the list: the first two take 16
// bytes, so a list of 10 bytes makes a container of 26.
IOReturn com_nortavo_driver_QXMTP::sendPropList(const std::uint8_t* list, std::uint32_t length,
                                                std::uint32_t elementCount, std::uint16_t* code)
{
    // A null list is accepted when length is 0. The upper limit keeps length + 16 within 32 bits:
    // the largest accepted length, 0xFFFFFFEF, gives 0xFFFFFFFF.
    if ((!list && length != 0) || !code || length > 0xFFFFFFFFu - 16)
        return kIOReturnBadArgument;
    std::vector<std::uint8_t> container;
    try {
        container.resize(std::size_t(length) + 16);
    } catch (const std::bad_alloc&) {
        QXLOG_ERRO("ALOC F");
        return kIOReturnNoMemory;
    }
    MTP_SetDataHeader(container.data(), length + 16);
    MTP_PutU32(container.data() + kMTPHeaderSize, elementCount);
    if (length != 0)
        std::memcpy(container.data() + 16, list, length);
    IOReturn result = MTP_ExecuteSendDataPhase(container.data(), std::uint32_t(container.size()));
    // The copy is no longer needed once sent, so its memory is given up before the wait for the
    // response.
    container.clear();
    container.shrink_to_fit();
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteSendData F %x", unsigned(result));
        return result;
    }
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::SetObjectPropList(eMTPAction action, const std::uint8_t* list,
                                                     std::uint32_t length, std::uint32_t elementCount,
                                                     std::uint32_t* result, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (action == kMTPActionRequest) {
        const IOReturn sent = sendCommand(kOpSetObjectPropList, {});
        if (sent != kIOReturnSuccess) {
            QXLOG_ERRO("SND REQ F %x", unsigned(sent));
            return sent;
        }
    } else if (action != kMTPActionResponse) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    // Both actions pass this check: the request after its command went out, the response before
    // its data does.
    if (wholeHeaderWaiting()) {
        QXLOG_BUGS("REMAIN Q BUF");
        return kIOReturnInvalid;
    }
    if (action == kMTPActionRequest)
        return kIOReturnSuccess;
    if (!result)
        return kIOReturnBadArgument;
    const IOReturn sent = sendPropList(list, length, elementCount, code);
    // The first response parameter goes to the caller, or 0 if the phone sent none. On failure
    // *result is left alone.
    if (sent == kIOReturnSuccess)
        *result = paramCount > 0 ? params[0] : 0;
    return sent;
}

// The meaning of bytes depends on the action. The request call reads 18 packed bytes holding the
// five command parameters at offsets 0, 4, 8, 10 and 14, the third one 2 bytes wide and the others
// 4. The response call takes the raw property list there and uses elementCount, results and code.
IOReturn com_nortavo_driver_QXMTP::SendObjectPropList(eMTPAction action, const std::uint8_t* bytes,
                                                      std::uint32_t length, std::uint32_t elementCount,
                                                      std::uint32_t* results, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (action == kMTPActionRequest) {
        if (!bytes || length < 18)
            return kIOReturnBadArgument;
        const IOReturn sent = sendCommand(kOpSendObjectPropList,
                                          {MTP_GetU32(bytes), MTP_GetU32(bytes + 4), MTP_GetU16(bytes + 8),
                                           MTP_GetU32(bytes + 10), MTP_GetU32(bytes + 14)});
        if (sent != kIOReturnSuccess) {
            QXLOG_ERRO("SND REQ F %x", unsigned(sent));
            return sent;
        }
        if (wholeHeaderWaiting()) {
            QXLOG_BUGS("REMAIN Q BUF");
            return kIOReturnInvalid;
        }
        return kIOReturnSuccess;
    }
    if (action != kMTPActionResponse) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    if (!results)
        return kIOReturnBadArgument;
    if (wholeHeaderWaiting()) {
        QXLOG_BUGS("REMAIN Q BUF");
        return kIOReturnInvalid;
    }
    const IOReturn sent = sendPropList(bytes, length, elementCount, code);
    if (sent != kIOReturnSuccess)
        return sent;
    // The transfer itself worked, so this still reports success, but results is not written. A
    // caller that needs to tell the cases apart should preset it.
    if (paramCount < 3) {
        QXLOG_ERRO("I/O OK. BUT FEW(%d/3) PARAM", int(paramCount));
        return kIOReturnSuccess;
    }
    results[0] = params[0];
    results[1] = params[1];
    results[2] = params[2];
    // results needs room for four values; with three parameters from the phone the last one
    // becomes 0.
    results[3] = paramCount == 4 ? params[3] : 0;
    return kIOReturnSuccess;
}

} // namespace qxmtp
