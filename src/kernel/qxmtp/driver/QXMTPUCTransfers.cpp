// Objects in phases: SendObjectInfo built field by field, SendObject and
// GetObject moved in chunks the caller sizes (large chunks straight through
// the caller's memory), and DeleteObject.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qxmtp {
namespace {

// Moves objects between the caller and the provider, one phase per call, with scalar 0 naming the
// phase and the other scalars carrying its arguments. A prepare call issues the request, a size
// call arms the data selector, and data calls carry the bytes; whole objects end with a separate
// response call, while an object info record is sent by its last data call. Between calls the
// record under construction lives in m_ObjectInfo and its handle in m_reportedHandle. Field
// indices 0 to 14 are numbers and 15 to 18 are strings, and callers test that range before they
// look a field up.
constexpr std::uint32_t kLastObjectInfoField = 18;
constexpr std::uint32_t kFirstStringField = 15;
constexpr std::uint32_t kMaxStringBytes = 510; // 255 units, the limit of the length byte
// Reported in scalar 0 when a size is refused here, without asking the provider.
constexpr std::uint16_t kResponseInvalidParameter = 0x201D;

// Where a number field of the ObjectInfo record lives, and its width.
struct NumberField {
    void* at;
    std::uint32_t width;
};

// Expects an index below kFirstStringField: the default branch answers for 14 and would also
// answer for anything higher. The pointer goes into `info` itself, so a write through it changes
// the record.
NumberField numberField(MTP_OBJECT_INFO_EX& info, std::uint32_t index)
{
    switch (index) {
    case 0: return {&info.StorageID, 4};
    case 1: return {&info.ObjectFormat, 2};
    case 2: return {&info.ProtectionStatus, 2};
    // The one eight-byte field; setObjectInfoField sizes its staging buffer for it.
    case 3: return {&info.ObjectCompressedSize, 8};
    case 4: return {&info.ThumbFormat, 2};
    case 5: return {&info.ThumbCompressedSize, 4};
    case 6: return {&info.ThumbPixWidth, 4};
    case 7: return {&info.ThumbPixHeight, 4};
    case 8: return {&info.ImagePixWidth, 4};
    case 9: return {&info.ImagePixHeight, 4};
    case 10: return {&info.ImageBitDepth, 4};
    case 11: return {&info.ParentObject, 4};
    case 12: return {&info.AssociationType, 2};
    case 13: return {&info.AssociationDesc, 4};
    default: return {&info.SequenceNumber, 4};
    }
}

// Points at the record's own pointer and length byte, so that releaseString and
// sizeObjectInfoField can replace both. The length counts 16-bit units, including the closing zero
// unit.
struct StringField {
    std::uint16_t** units;
    std::uint8_t* length;
    const char* allocFailure;
};

// Expects 15 to 18; any other index falls to the default and yields Keywords, so the range must be
// tested first.
StringField stringField(MTP_OBJECT_INFO_EX& info, std::uint32_t index)
{
    switch (index) {
    case 15: return {&info.Filename, &info.FilenameLength, "bstrFileName alloc failed"};
    case 16: return {&info.DateCreated, &info.DateCreatedLength, "bstrCaptureDate alloc failed"};
    case 17: return {&info.DateModified, &info.DateModifiedLength, "m_bModificationDateLength alloc failed"};
    default: return {&info.Keywords, &info.KeywordsLength, "m_bstrKeywords alloc failed"};
    }
}

// IOFree needs the size that was allocated, and the length byte is the only record of it: a length
// of 5 frees 10 bytes. Pointer and length must therefore change together, and the length is zeroed
// only after the free. Calling it on an empty field is harmless.
void releaseString(const StringField& field)
{
    if (*field.units)
        IOFree(*field.units, 2u * *field.length);
    *field.units = nullptr;
    *field.length = 0;
}

} // namespace

IOReturn com_nortavo_driver_QXMTPUC::sendObjectInfo(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSendObjectInfoPrepare: {
        // Drops whatever an earlier, perhaps abandoned, record left behind, so that fields the
        // caller skips don't carry old values.
        MTP_ObjectInfoDestructor(&m_ObjectInfo);
        MTP_ObjectInfoConstructor(&m_ObjectInfo);
        // Goes out with the request now; the response step later writes its own handle over it.
        m_reportedHandle = std::uint32_t(args->scalarIn(2));
        std::uint16_t code = kMTPResponseUndefined;
        return provider()->SendObjectInfo(kMTPActionRequest, std::uint32_t(args->scalarIn(1)), m_reportedHandle,
                                          nullptr, nullptr, &code);
    }
    case kMTPSendObjectInfoSize:
        return sizeObjectInfoField(args);
    case kMTPSendObjectInfoData: {
        // One call stores one field, so a record takes a size and data pair per field.
        setObjectInfoField(std::uint32_t(args->scalarIn(1)), inputBytes(*args));
        std::uint16_t code = kMTPResponseUndefined;
        IOReturn result = kIOReturnSuccess;
        // Scalar 2 set to 1 marks the last field, and only then is the collected record sent.
        // Earlier data calls return the undefined code and the handle given at prepare.
        if (args->scalarIn(2) == 1) {
            result = provider()->SendObjectInfo(kMTPActionResponse, 0, 0, &m_ObjectInfo, &m_reportedHandle, &code);
            latchResponse(code);
        }
        args->setScalarOut(0, code);
        args->setScalarOut(1, m_reportedHandle);
        return result;
    }
    default:
        return unknownPhase();
    }
}

// Checks the announced size of one field and, for a string, allocates its buffer before the data
// call fills it. A refused size still returns kIOReturnSuccess; the refusal shows only in the code
// of scalar 0.
IOReturn com_nortavo_driver_QXMTPUC::sizeObjectInfoField(ExternalMethodArguments* args)
{
    const std::uint32_t index = std::uint32_t(args->scalarIn(1));
    std::uint32_t size = std::uint32_t(args->scalarIn(2));
    std::uint16_t code = kMTPResponseUndefined;
    IOReturn result = kIOReturnSuccess;
    if (index > kLastObjectInfoField) {
        QXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(index));
        size = 0;
    } else if (index < kFirstStringField) {
        // A number must be announced with its exact width, such as 2 for ObjectFormat and 8 for
        // ObjectCompressedSize.
        if (size != numberField(m_ObjectInfo, index).width)
            code = kResponseInvalidParameter;
    } else if (size % 2 != 0 || size > kMaxStringBytes) {
        // Nothing is allocated for a size the length byte cannot state.
        code = kResponseInvalidParameter;
    } else {
        const StringField field = stringField(m_ObjectInfo, index);
        // The old buffer goes first, so sizing a field twice leaks nothing, and a size of 0 or a
        // failed allocation leaves the field empty.
        releaseString(field);
        if (size != 0) {
            auto* units = static_cast<std::uint16_t*>(IOMalloc(size));
            if (!units) {
                QXLOG_ERRO("%s", field.allocFailure);
                result = kIOReturnNoMemory;
            } else {
                // Zeroed because the data call may bring fewer units than announced. A size of 12
                // gives a length of 6, and the limit of 510 gives 255, which still fits the byte.
                std::memset(units, 0, size);
                *field.units = units;
                *field.length = std::uint8_t(size / 2);
            }
        }
    }
    args->setScalarOut(0, code);
    // Done on every branch, refused sizes included. setObjectInfoField therefore bounds its copies
    // by the field's own width or buffer, not by this size.
    arm(kMTPSendObjectInfoData, true, size);
    return result;
}

void com_nortavo_driver_QXMTPUC::setObjectInfoField(std::uint32_t index, std::span<const std::uint8_t> input)
{
    if (index > kLastObjectInfoField) {
        QXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(index));
        return;
    }
    if (index < kFirstStringField) {
        const NumberField field = numberField(m_ObjectInfo, index);
        // Zero-filled so that a short input is widened: two bytes sent for a four-byte field leave
        // the upper two zero. Bytes beyond the field's width are ignored.
        std::uint8_t bytes[8] = {};
        std::copy_n(input.begin(), std::min<std::size_t>(input.size(), field.width), bytes);
        MTP_LoadLE(field.at, bytes, field.width);
        return;
    }
    const StringField field = stringField(m_ObjectInfo, index);
    // No buffer exists when the size call was skipped, announced 0 or failed to allocate; the data
    // is then dropped.
    if (!*field.units || *field.length == 0)
        return;
    const std::size_t room = 2u * *field.length;
    std::uint16_t* units = *field.units;
    // Copies whole units only. With a length of 4 (8 bytes of room) and 5 input bytes, units 0 and
    // 1 are copied and the odd fifth byte is left out.
    for (std::size_t i = 0; 2 * i + 1 < std::min(room, input.size()); ++i)
        units[i] = MTP_GetU16(input.data() + 2 * i);
    // The encoder reads up to the zero unit: the last unit stays one whatever the caller sent.
    units[*field.length - 1] = 0;
}

IOReturn com_nortavo_driver_QXMTPUC::sendObject(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSendObjectPrepare: {
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->SendObject(kMTPActionRequest, nullptr, 0, 0, 0, &code);
        // Tells the caller how many bytes to leave free at the start of the first chunk for the
        // data header.
        args->setScalarOut(0, kMTPHeaderSize);
        args->setScalarOut(1, code);
        return result;
    }
    case kMTPSendObjectSize:
        arm(kMTPSendObjectData, true, std::uint32_t(args->scalarIn(1)));
        return kIOReturnSuccess;
    case kMTPSendObjectData: {
        Dealloc_MemberArray();
        // The total is 64 bits wide because it covers the whole object, while each chunk's size is
        // passed as 32 bits.
        const std::uint64_t total = args->scalarIn(2);
        const std::uint32_t header = args->scalarIn(3) != 0 ? 1 : 0;
        QXLOG_VERB("nTotSize %llu, bHeader %d", (unsigned long long)total, int(header));
        const std::span<const std::uint8_t> input = inputBytes(*args);
        // The operation writes the data header over the first chunk's first bytes, so it works on a copy.
        try {
            m_chunk.assign(input.begin(), input.end());
        } catch (const std::bad_alloc&) {
            QXLOG_ERRO("SendObject alloc failed");
            return kIOReturnNoMemory;
        }
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->SendObject(kMTPActionDataOut, m_chunk.data(),
                                                       std::uint32_t(m_chunk.size()), total, header, &code);
        args->setScalarOut(0, code);
        QXLOG_VERB("kRet 0x%x, RespCode 0x%04x", unsigned(result), unsigned(code));
        return result;
    }
    case kMTPSendObjectResponse: {
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->SendObject(kMTPActionResponse, nullptr, 0, 0, 0, &code);
        args->setScalarOut(0, code);
        // Chunk calls only report their code; the operation's outcome is latched here, once the
        // response is read.
        latchResponse(code);
        return result;
    }
    default:
        return unknownPhase();
    }
}

IOReturn com_nortavo_driver_QXMTPUC::getObject(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetObjectSetSize:
        return provider()->SetObjectSizeToRead(args->scalarIn(1));
    case kMTPGetObjectPrepare: {
        Dealloc_MemberArray();
        std::uint32_t size = 0;
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result
            = provider()->GetObject(kMTPActionRequest, std::uint32_t(args->scalarIn(1)), nullptr, &size, &code);
        // The size the request reported, from which the caller can plan its chunks.
        args->setScalarOut(0, size);
        args->setScalarOut(1, code);
        return result;
    }
    case kMTPGetObjectSize:
        arm(kMTPGetObjectData, false, std::uint32_t(args->scalarIn(1)));
        return kIOReturnSuccess;
    case kMTPGetObjectData: {
        Dealloc_MemberArray();
        const std::span<std::uint8_t> out = outputBytes(*args);
        // Goes in as the room available and comes back as the number of bytes read.
        std::uint32_t length = std::uint32_t(out.size());
        QXLOG_VERB("UB SIZ %d", int(length));
        std::uint16_t code = kMTPResponseUndefined;
        IOReturn result = kIOReturnSuccess;
        // Memory passed as a descriptor is wrapped and filled in place; a small chunk goes to the
        // inline structure instead. The handle is 0 on both paths, as the prepare call already
        // named the object.
        if (outputIsDescriptor(*args)) {
            QXMemoryDescriptor destination(out.data(), out.size());
            result = provider()->GetMassObject(kMTPActionDataIn, 0, &destination, &length, &code);
        } else {
            result = provider()->GetObject(kMTPActionDataIn, 0, out.data(), &length, &code);
        }
        // A failed read reports 0 bytes, so the caller doesn't take the untouched room for data.
        args->setScalarOut(0, result == kIOReturnSuccess ? length : 0);
        return result;
    }
    case kMTPGetObjectResponse: {
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->GetObject(kMTPActionResponse, 0, nullptr, nullptr, &code);
        args->setScalarOut(0, code);
        latchResponse(code);
        return result;
    }
    default:
        return unknownPhase();
    }
}

// A single call with no size or data phase: scalar 1 is the handle and scalar 2 a 16-bit value
// passed along with it. The cached object info is released first, whatever the outcome of the
// deletion.
IOReturn com_nortavo_driver_QXMTPUC::deleteObject(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    if (args->scalarIn(0) != kMTPDeleteObject)
        return unknownPhase();
    MTP_ObjectInfoDestructor(&m_ObjectInfo);
    std::uint16_t code = kMTPResponseUndefined;
    const IOReturn result = provider()->DeleteObject(std::uint32_t(args->scalarIn(1)),
                                                     std::uint16_t(args->scalarIn(2)), &code);
    args->setScalarOut(0, code);
    latchResponse(code);
    return result;
}

} // namespace qxmtp
