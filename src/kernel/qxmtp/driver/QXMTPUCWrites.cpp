// Writes in phases: the command call sends the operation's command, the size
// call arms the data selector with the byte size the caller announces, and the
// data call builds the data container, sends it and reads the response.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qxmtp {
namespace {

using VM = CBronTelMTPVariantMangager;

// Sends property values, object references and property lists to the provider in prepare, size and
// data calls, with scalar 0 naming the phase. For a single property value, the size call records
// type and count in m_Variant, and the data call checks the input against them before encoding, so
// the size call has to come first. Device and object properties share writePropValue, and the two
// list operations share writePropList. None of these operations has a separate response call: the
// data call also obtains the response code, returns it in scalar 0 and hands it to latchResponse.
constexpr std::uint32_t kMaxStringUnits = 255; // the limit of a dataset string's length byte

// Whether `input` holds what the value's type and count promise, so that the
// encoder never reads past it: a string's units up to its zero unit, an
// array's elements, a number's bytes.
bool holdsValue(const MTP_VARIANT& value, std::span<const std::uint8_t> input)
{
    // A string passes only if a zero unit lies within both the input and the announced count. The
    // units of "AB" and a zero pass with a count of 3 but fail with a count of 2, as the zero is
    // then out of reach. A count of 0 passes with no input at all.
    if (VM::isString(value.dataType)) {
        if (value.elementCount > kMaxStringUnits)
            return false;
        const std::size_t units = std::min<std::size_t>(input.size() / 2, value.elementCount);
        for (std::size_t i = 0; i < units; ++i)
            if (MTP_GetU16(input.data() + 2 * i) == 0)
                return true;
        return value.elementCount == 0;
    }
    // Dividing the input size avoids the overflow that multiplying count by element size could
    // cause, and the zero test must come first to protect the division. Three elements of 4 bytes
    // need 12: 12 / 4 gives 3 and passes, 11 / 4 gives 2 and fails.
    if (VM::isArray(value.dataType))
        return value.elementSize != 0 && input.size() / value.elementSize >= value.elementCount;
    return value.elementSize != 0 && input.size() >= value.elementSize;
}

} // namespace

IOReturn com_nortavo_driver_QXMTPUC::setDevicePropValue(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSetDevicePropValuePrepare: {
        // Kept because the data call names the property again but gets no code from its caller.
        m_devicePropCode = std::uint16_t(args->scalarIn(1));
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result
            = provider()->SetDevicePropValue(kMTPActionRequest, m_devicePropCode, nullptr, 0, &code);
        // Scalar 0 is the undefined code in this phase and the next; the device's answer comes
        // with the data call.
        args->setScalarOut(0, kMTPResponseUndefined);
        return result;
    }
    case kMTPSetDevicePropValueSize:
        // The variant may still hold the type and value of an earlier write, so it is emptied
        // before it takes the new type and count.
        VM::MTP_VariantClear(&m_Variant);
        VM::MTP_VariantSetType(&m_Variant, std::uint16_t(args->scalarIn(1)), std::uint32_t(args->scalarIn(2)));
        // The byte size in scalar 3 is announced apart from the type and count. The data call
        // compares what arrives with both, through holdsValue.
        arm(kMTPSetDevicePropValueData, true, std::uint32_t(args->scalarIn(3)));
        args->setScalarOut(0, kMTPResponseUndefined);
        return kIOReturnSuccess;
    case kMTPSetDevicePropValueData:
        return writePropValue(args, false);
    default:
        return unknownPhase();
    }
}

IOReturn com_nortavo_driver_QXMTPUC::setObjectPropValue(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSetObjectPropValuePrepare: {
        std::uint16_t code = kMTPResponseUndefined;
        // Handle and property code are given to the provider here only; the data call passes zeros
        // for both.
        const IOReturn result = provider()->SetObjectPropValue(kMTPActionRequest, std::uint32_t(args->scalarIn(1)),
                                                               std::uint16_t(args->scalarIn(2)), nullptr, 0, &code);
        args->setScalarOut(0, kMTPResponseUndefined);
        return result;
    }
    case kMTPSetObjectPropValueSize:
        VM::MTP_VariantClear(&m_Variant);
        VM::MTP_VariantSetType(&m_Variant, std::uint16_t(args->scalarIn(1)), std::uint32_t(args->scalarIn(2)));
        arm(kMTPSetObjectPropValueData, true, std::uint32_t(args->scalarIn(3)));
        return kIOReturnSuccess;
    case kMTPSetObjectPropValueData:
        return writePropValue(args, true);
    default:
        return unknownPhase();
    }
}

// Turns the caller's raw value into a data container and sends it. Everything that can be refused
// is refused before the provider is called, and those early returns set no scalar and latch no
// code.
IOReturn com_nortavo_driver_QXMTPUC::writePropValue(ExternalMethodArguments* args, bool objectProperty)
{
    const std::span<const std::uint8_t> input = inputBytes(*args);
    if (objectProperty && inputIsDescriptor(*args))
        QXLOG_VERB("InputSize %lld", (long long)input.size());
    // Must precede the encoding: MTP_WritePropValue gets only a pointer to the source, not its
    // length, so the variant's count has to be backed by real bytes.
    if (!holdsValue(m_Variant, input)) {
        QXLOG_ERRO("value shorter than type 0x%04x and count %u promise (%zu bytes)", unsigned(m_Variant.dataType),
                   unsigned(m_Variant.elementCount), input.size());
        return kIOReturnBadArgument;
    }
    std::uint64_t encoded = 0;
    // The size comes from the variant's type and count, which is why the input had to be checked
    // against them first.
    VM::MTP_GetPropValueRawSize(&m_Variant, &encoded, nullptr);
    const std::uint64_t containerSize = encoded + kMTPHeaderSize;
    if (objectProperty)
        QXLOG_VERB("cbReq %ld, cbChunk %ld, HDR %ld ", long(containerSize), long(encoded), long(kMTPHeaderSize));
    std::vector<std::uint8_t> container;
    try {
        // The zeroed header space at the front is left for the provider; the value is written
        // behind it.
        container.assign(containerSize, 0);
    } catch (const std::bad_alloc&) {
        QXLOG_ERRO(objectProperty ? "ObjectPropvalue DataContainer alloc failed" : "DataContainer alloc failed");
        return kIOReturnNoMemory;
    }
    std::uint8_t* cursor = container.data() + kMTPHeaderSize;
    // A string is encoded from aligned units; one of no units is the empty string.
    std::vector<std::uint16_t> units;
    const void* source = input.data();
    if (VM::isString(m_Variant.dataType)) {
        // Rebuilds each unit from two bytes, since the input may start at an odd address. The
        // second condition keeps both bytes inside the input: 5 bytes yield 2 units.
        for (std::size_t i = 0; i < m_Variant.elementCount && 2 * i + 1 < input.size(); ++i)
            units.push_back(MTP_GetU16(input.data() + 2 * i));
        source = units.empty() ? nullptr : units.data();
    }
    // The encoder moves the cursor it is given, so the container's start is taken from the vector
    // again when sending. A value that encodes to no bytes is refused like one the encoder
    // rejects.
    if (encoded == 0 || VM::MTP_WritePropValue(&m_Variant, &cursor, std::uint32_t(encoded), source) != MTP_SUCCESS) {
        QXLOG_ERRO("value of type 0x%04x cannot be encoded", unsigned(m_Variant.dataType));
        return kIOReturnBadArgument;
    }
    std::uint16_t code = kMTPResponseUndefined;
    QXMTPDriver& driver = *provider();
    // The size passed here counts the header as well as the value.
    const IOReturn result = objectProperty
        ? driver.SetObjectPropValue(kMTPActionResponse, 0, 0, container.data(), std::uint32_t(containerSize), &code)
        : driver.SetDevicePropValue(kMTPActionResponse, m_devicePropCode, container.data(),
                                    std::uint32_t(containerSize), &code);
    // An object property leaves its type and count in the variant until a later size call clears
    // them.
    if (!objectProperty)
        VM::MTP_VariantClear(&m_Variant);
    args->setScalarOut(0, code);
    latchResponse(code);
    return result;
}

IOReturn com_nortavo_driver_QXMTPUC::setObjectReferences(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSetObjectReferencesPrepare: {
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->SetObjectReferences(kMTPActionRequest, std::uint32_t(args->scalarIn(1)),
                                                                nullptr, 0, &code);
        args->setScalarOut(0, code);
        return result;
    }
    case kMTPSetObjectReferencesSize:
        arm(kMTPSetObjectReferencesData, true, std::uint32_t(args->scalarIn(1)));
        return kIOReturnSuccess;
    case kMTPSetObjectReferencesData: {
        // The count comes from the caller's scalar and isn't derived from the input's length.
        const std::uint32_t number = std::uint32_t(args->scalarIn(1));
        const std::span<const std::uint8_t> input = inputBytes(*args);
        // The references sent are the input's; with no number, the count alone.
        const std::size_t carried = number != 0 ? input.size() : 0;
        std::vector<std::uint8_t> container;
        try {
            container.assign(carried + 17, 0);
        } catch (const std::bad_alloc&) {
            QXLOG_ERRO("ObjectReferences value alloc failed");
            return kIOReturnNoMemory;
        }
        // The count stands directly behind the header space, and the references follow from byte
        // 16 as the caller laid them out, with no conversion.
        MTP_PutU32(container.data() + kMTPHeaderSize, number);
        std::copy_n(input.begin(), carried, container.begin() + 16);
        std::uint16_t code = kMTPResponseUndefined;
        // Unlike in writePropValue, the size leaves the header out: four bytes of count plus the
        // references. Three references of 4 bytes make 12 carried bytes and a size of 16.
        const IOReturn result = provider()->SetObjectReferences(kMTPActionDataOut, 0, container.data(),
                                                                std::uint32_t(carried + 4), &code);
        args->setScalarOut(0, code);
        latchResponse(code);
        return result;
    }
    default:
        return unknownPhase();
    }
}

IOReturn com_nortavo_driver_QXMTPUC::setObjectPropList(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSetObjectPropListPrepare: {
        Dealloc_MemberArray();
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->SetObjectPropList(kMTPActionRequest, nullptr, 0, 0, nullptr, &code);
        args->setScalarOut(0, code);
        return result;
    }
    case kMTPSetObjectPropListSize:
        arm(kMTPSetObjectPropListData, true, std::uint32_t(args->scalarIn(1)));
        return kIOReturnSuccess;
    case kMTPSetObjectPropListData:
        return writePropList(args, false);
    default:
        return unknownPhase();
    }
}

IOReturn com_nortavo_driver_QXMTPUC::sendObjectPropList(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPSendObjectPropListPrepare: {
        Dealloc_MemberArray();
        // Packs scalars 1 to 5 without padding, as 4 + 4 + 2 + 4 + 4 = 18 bytes. The last two
        // numbers sit at offsets 10 and 14, which aren't multiples of four, so a plain struct
        // would not give this layout.
        std::uint8_t block[18];
        MTP_PutU32(block, std::uint32_t(args->scalarIn(1)));
        MTP_PutU32(block + 4, std::uint32_t(args->scalarIn(2)));
        MTP_PutU16(block + 8, std::uint16_t(args->scalarIn(3)));
        MTP_PutU32(block + 10, std::uint32_t(args->scalarIn(4)));
        MTP_PutU32(block + 14, std::uint32_t(args->scalarIn(5)));
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->SendObjectPropList(kMTPActionRequest, block, sizeof block, 0, nullptr, &code);
        args->setScalarOut(0, code);
        return result;
    }
    case kMTPSendObjectPropListSize:
        arm(kMTPSendObjectPropListData, true, std::uint32_t(args->scalarIn(1)));
        return kIOReturnSuccess;
    case kMTPSendObjectPropListData:
        return writePropList(args, true);
    default:
        return unknownPhase();
    }
}

// Sends a property list the caller has already encoded; nothing in it is parsed here. Both paths
// must fill the same results, because the caller can't tell from the scalars which one was taken.
IOReturn com_nortavo_driver_QXMTPUC::writePropList(ExternalMethodArguments* args, bool sendList)
{
    const std::uint32_t elementCount = std::uint32_t(args->scalarIn(1));
    const std::span<const std::uint8_t> list = inputBytes(*args);
    QXMTPDriver& driver = *provider();
    std::uint32_t results[4] = {0, 0, 0, 0};
    std::uint16_t code = kMTPResponseUndefined;
    IOReturn result = kIOReturnSuccess;
    if (inputIsDescriptor(*args)) {
        // This path bypasses the driver's list operations, so the response parameters have to be
        // fetched from the driver afterwards.
        result = sendPropListInPieces(driver, list, elementCount, &code);
        // Copies only after a success, as the parameters would otherwise not belong to this
        // response. Entries the response didn't supply stay 0.
        for (std::uint32_t i = 0; result == kIOReturnSuccess && i < std::min<std::uint32_t>(4, driver.paramCount); ++i)
            results[i] = driver.params[i];
        // For SendObjectPropList, fewer than three parameters count as none: a response with two
        // returns four zeros, not two values.
        if (sendList && driver.paramCount < 3)
            results[0] = results[1] = results[2] = results[3] = 0;
    } else if (sendList) {
        result = driver.SendObjectPropList(kMTPActionResponse, list.data(), std::uint32_t(list.size()), elementCount,
                                           results, &code);
    } else {
        result = driver.SetObjectPropList(kMTPActionResponse, list.data(), std::uint32_t(list.size()), elementCount,
                                          results, &code);
    }
    args->setScalarOut(0, code);
    // SendObjectPropList returns four results in scalars 1 to 4, SetObjectPropList only the first
    // in scalar 1.
    if (sendList) {
        for (std::uint32_t i = 0; i < 4; ++i)
            args->setScalarOut(1 + i, results[i]);
    } else {
        args->setScalarOut(1, results[0]);
    }
    latchResponse(code);
    return result;
}

// Builds one container of header, element count and list, sends it and reads the response. `code`
// is passed on only to the response read, so after an earlier failure it keeps the caller's
// initial value.
IOReturn com_nortavo_driver_QXMTPUC::sendPropListInPieces(QXMTPDriver& driver, std::span<const std::uint8_t> list,
                                                          std::uint32_t elementCount, std::uint16_t* code)
{
    // Summed in 64 bits so that the limit test sees the true size; in 32 bits a huge list could
    // wrap to a small total and pass. The header takes a 32-bit size, which sets the limit.
    const std::uint64_t total = std::uint64_t(list.size()) + kMTPHeaderSize + 4;
    if (total > 0xFFFFFFFFu)
        return kIOReturnBadArgument;
    std::vector<std::uint8_t> container;
    try {
        container.resize(total);
    } catch (const std::bad_alloc&) {
        QXLOG_ERRO("Proplist alloc failed");
        return kIOReturnNoMemory;
    }
    // The total includes the header itself and the four bytes of the count.
    driver.MTP_SetDataHeader(container.data(), std::uint32_t(total));
    MTP_PutU32(container.data() + kMTPHeaderSize, elementCount);
    std::copy(list.begin(), list.end(), container.begin() + kMTPHeaderSize + 4);
    IOReturn result = driver.MTP_ExecuteSendDataPhase(container.data(), std::uint32_t(total));
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("SND DT F %x", unsigned(result));
        // The response is read only after the data phase succeeded.
        return result;
    }
    result = driver.MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
    return result;
}

} // namespace qxmtp
