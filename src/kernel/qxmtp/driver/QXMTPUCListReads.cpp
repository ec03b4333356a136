// Lists read in phases through the client's one list buffer: storage ids,
// object handles, supported properties and references are copied out whole;
// an object property list is read element by element until released.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>

namespace qxmtp {
namespace {

// The handle list's output is this much longer than the list, so that it
// always arrives as the caller's own memory.
constexpr std::uint32_t kHandleListSlack = 4096;

} // namespace

// Serves the size and data phases of storage ids, supported properties and references. The size
// phase is recognised as dataSelector - 1, so the two selectors of a list must stay adjacent. For
// three storage ids the size call returns 12, and the data call copies 12 bytes and returns count
// 3, element size 4 and 0.
IOReturn com_nortavo_driver_QXMTPUC::readList(ExternalMethodArguments* args, std::uint32_t elementSize,
                                              std::uint32_t dataSelector)
{
    if (args->scalarIn(0) == dataSelector - 1) {
        args->setScalarOut(0, m_ElementsSize);
        arm(dataSelector, false, m_ElementsSize);
        return kIOReturnSuccess;
    }
    const std::span<std::uint8_t> out = outputBytes(*args);
    // Clears the whole output first, so room beyond the list, or a copy that is refused below,
    // reads as zeros and not as old bytes.
    std::fill(out.begin(), out.end(), std::uint8_t(0));
    IOReturn result = kIOReturnSuccess;
    // The size call arms the list's length; a data call made without it may bring less room.
    if (out.size() < m_ElementsSize) {
        QXLOG_BUGS("copied not completed. expect %d, outcome %lld", int(m_ElementsSize), (long long)out.size());
        result = kIOReturnVMError;
    } else {
        if (m_pElement)
            std::copy_n(m_pElement, m_ElementsSize, out.begin());
        args->setScalarOut(0, m_nElements);
        args->setScalarOut(1, elementSize);
        args->setScalarOut(2, 0);
    }
    // The list is freed whether or not it was copied, so it can be fetched only once per prepare.
    // After a failed copy the caller has to prepare again; another data call would succeed with a
    // count of 0.
    Dealloc_MemberArray();
    return result;
}

// Takes a list an operation handed out: `count` elements of `elementSize` bytes.
#define QX_KEEP_LIST(pointer, count, elementSize)                                                                      \
    do {                                                                                                               \
        m_pElement = reinterpret_cast<std::uint8_t*>(pointer);                                                         \
        m_nElements = m_pElement ? (count) : 0;                                                                        \
        m_ElementsSize = m_nElements * (elementSize);                                                                  \
    } while (0)

// The prepare phase asks the phone and keeps the list in m_pElement, and the size and data phases
// then work from that copy. The client has one such buffer, so preparing another kind of list
// discards this one.
IOReturn com_nortavo_driver_QXMTPUC::getStorageIDs(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetStorageIDsPrepare: {
        // Frees the previous list before its pointer is overwritten, otherwise an unread list
        // would leak.
        Dealloc_MemberArray();
        std::uint32_t* ids = nullptr;
        std::uint32_t count = 0;
        // Preset so that the caller gets a definite code even if the driver returns without
        // filling one in.
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->GetStorageIDs(&ids, &count, &code);
        // Takes over the driver's buffer whatever the result was. Five ids give m_ElementsSize 20,
        // and a null pointer gives a count and size of 0, so the later phases see an empty list.
        QX_KEEP_LIST(ids, count, 4);
        args->setScalarOut(0, code);
        latchResponse(code);
        return result;
    }
    case kMTPGetStorageIDsSize:
    case kMTPGetStorageIDsData:
        return readList(args, 4, kMTPGetStorageIDsData);
    default:
        return unknownPhase();
    }
}

// Works in the same phases as getStorageIDs(), but the elements are 16-bit codes. Scalar 1 is cut
// to 16 bits before it goes to the driver.
IOReturn com_nortavo_driver_QXMTPUC::getObjectPropsSupported(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetObjectPropsSupportedPrepare: {
        Dealloc_MemberArray();
        std::uint16_t* codes = nullptr;
        std::uint32_t count = 0;
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result
            = provider()->GetObjectPropsSupported(std::uint16_t(args->scalarIn(1)), &codes, &count, &code);
        QXLOG_VERB("kRet 0x%x, RespCode 0x%04x", unsigned(result), unsigned(code));
        QX_KEEP_LIST(codes, count, 2);
        args->setScalarOut(0, code);
        latchResponse(code);
        return result;
    }
    case kMTPGetObjectPropsSupportedSize:
    case kMTPGetObjectPropsSupportedData:
        // The width must match the one given to QX_KEEP_LIST above, because the caller uses it to
        // split the bytes: ten codes arrive as 20 bytes with element size 2.
        return readList(args, 2, kMTPGetObjectPropsSupportedData);
    default:
        return unknownPhase();
    }
}

// Scalar 1 names the object in the prepare phase only; the later phases ignore it and serve
// whatever list is being kept.
IOReturn com_nortavo_driver_QXMTPUC::getObjectReferences(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetObjectReferencesPrepare: {
        Dealloc_MemberArray();
        std::uint32_t* handles = nullptr;
        std::uint32_t count = 0;
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result
            = provider()->GetObjectReferences(std::uint32_t(args->scalarIn(1)), &handles, &count, &code);
        QX_KEEP_LIST(handles, count, 4);
        args->setScalarOut(0, code);
        latchResponse(code);
        return result;
    }
    case kMTPGetObjectReferencesSize:
    case kMTPGetObjectReferencesData:
        return readList(args, 4, kMTPGetObjectReferencesData);
    default:
        return unknownPhase();
    }
}

// Takes three arguments for the driver in scalars 1 to 3. The size and data phases do not go
// through readList(), because this list is returned only through a descriptor.
IOReturn com_nortavo_driver_QXMTPUC::getObjectHandles(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    switch (args->scalarIn(0)) {
    case kMTPGetObjectHandlesPrepare: {
        Dealloc_MemberArray();
        std::uint32_t* handles = nullptr;
        std::uint32_t count = 0;
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result
            = provider()->GetObjectHandles(std::uint32_t(args->scalarIn(1)), std::uint16_t(args->scalarIn(2)),
                                           std::uint32_t(args->scalarIn(3)), &handles, &count, &code);
        QX_KEEP_LIST(handles, count, 4);
        args->setScalarOut(0, code);
        latchResponse(code);
        return result;
    }
    case kMTPGetObjectHandlesSize:
        // Here the count comes first and the padded length second, unlike in readList(). For 1000
        // handles the list is 4000 bytes, and the caller is told 1000 and 8096.
        args->setScalarOut(0, m_nElements);
        args->setScalarOut(1, m_ElementsSize + kHandleListSlack);
        arm(kMTPGetObjectHandlesData, false, m_ElementsSize + kHandleListSlack);
        return kIOReturnSuccess;
    case kMTPGetObjectHandlesData:
        return copyHandlesOut(args);
    default:
        return unknownPhase();
    }
}

// The data phase of the handle list. Bytes past the list are not cleared, so the caller must go by
// the count in scalar 0 and not by the size of its output.
IOReturn com_nortavo_driver_QXMTPUC::copyHandlesOut(ExternalMethodArguments* args)
{
    // A length without a buffer cannot be copied. Both numbers are reset so that later phases see
    // an empty list.
    if (!m_pElement && m_ElementsSize != 0) {
        QXLOG_BUGS("m_pElement is NULL but, m_ElementsSize is %d", int(m_ElementsSize));
        m_ElementsSize = 0;
        m_nElements = 0;
        return kIOReturnInvalid;
    }
    IOReturn result = kIOReturnSuccess;
    // Ordinary output is refused, and the list is still freed below, so the caller must prepare
    // again.
    if (!outputIsDescriptor(*args)) {
        QXLOG_BUGS("structureOutputDescriptor is NULL");
        result = kIOReturnBadArgument;
    } else {
        const std::span<std::uint8_t> out = args->structureOutputDescriptor;
        // A short output receives the leading bytes but counts as a failure: with 4000 bytes of
        // handles and room for 3000, 3000 are copied, the scalars stay unset and kIOReturnVMError
        // is returned.
        const std::size_t copied = std::min<std::size_t>(m_ElementsSize, out.size());
        if (m_pElement)
            std::copy_n(m_pElement, copied, out.begin());
        if (copied < m_ElementsSize) {
            QXLOG_BUGS("copied not completed. expect %d, outcome %lld", int(m_ElementsSize), (long long)copied);
            result = kIOReturnVMError;
        } else {
            args->setScalarOut(0, m_nElements);
            args->setScalarOut(1, 4);
            args->setScalarOut(2, 0);
        }
    }
    Dealloc_MemberArray();
    return result;
}

// Unlike the other lists, this one stays in memory after a data call, so elements can be read in
// any order and more than once. It goes away on release, when another list is prepared, or when
// the caches are emptied.
IOReturn com_nortavo_driver_QXMTPUC::getObjectPropList(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    const std::uint64_t phase = args->scalarIn(0);
    const std::uint32_t index = std::uint32_t(args->scalarIn(1));
    // Scalar 1 is an element index only in these two phases. For prepare it is the driver's first
    // argument and for release a marker, so neither may be checked against the count. With three
    // elements, indexes 0 to 2 pass; with an empty list none does.
    const bool elementCall = phase == kMTPGetObjectPropListSize || phase == kMTPGetObjectPropListData;
    if (elementCall && index >= m_nElements) {
        QXLOG_ERRO("Bad arguement. request index[%d], but max element count %d", int(index), int(m_nElements));
        return kIOReturnBadArgument;
    }
    switch (phase) {
    case kMTPGetObjectPropListPrepare: {
        Dealloc_MemberArray();
        std::uint8_t* list = nullptr;
        std::uint32_t length = 0;
        std::uint32_t count = 0;
        std::uint16_t code = kMTPResponseUndefined;
        const IOReturn result = provider()->GetObjectPropList(
            std::uint32_t(args->scalarIn(1)), std::uint16_t(args->scalarIn(2)), std::uint16_t(args->scalarIn(3)),
            std::uint32_t(args->scalarIn(4)), std::uint32_t(args->scalarIn(5)), &list, &length, &count, &code);
        // The driver supplies the byte length separately because elements differ in size, so count
        // times width, as in QX_KEEP_LIST, would not work here.
        m_pElement = list;
        m_ElementsSize = list ? length : 0;
        m_nElements = list ? count : 0;
        args->setScalarOut(0, code);
        args->setScalarOut(1, m_nElements);
        latchResponse(code);
        return result;
    }
    case kMTPGetObjectPropListSize: {
        std::uint32_t handle = 0;
        std::uint16_t property = 0;
        std::uint32_t size = 0;
        // The walk is bounded by the list's bytes, whatever count the phone promised.
        const IOReturn result
            = provider()->GetObjectPropListElementSize(m_pElement, m_ElementsSize, &handle, &property, index, &size);
        args->setScalarOut(0, size);
        args->setScalarOut(1, property);
        args->setScalarOut(2, handle);
        // Arms the size of this one element. An element at another index may be longer, so the
        // caller should ask for its size before its data.
        arm(kMTPGetObjectPropListData, false, size);
        return result;
    }
    case kMTPGetObjectPropListData: {
        const std::span<std::uint8_t> out = outputBytes(*args);
        std::fill(out.begin(), out.end(), std::uint8_t(0));
        std::uint32_t handle = 0;
        std::uint16_t property = 0;
        // The output's own size is passed along as the room available, and the list's length
        // bounds the search for the element.
        const IOReturn result = provider()->GetObjectPropListElement(
            m_pElement, m_ElementsSize, index, &handle, &property, out.data(), std::uint32_t(out.size()));
        args->setScalarOut(0, handle);
        args->setScalarOut(1, property);
        args->setScalarOut(2, 0);
        return result;
    }
    case kMTPGetObjectPropListRelease:
        // Release must carry 0xFFFFFFFF in scalar 1. With another value the list is kept and the
        // call fails.
        if (index != 0xFFFFFFFFu)
            return kIOReturnError;
        Dealloc_MemberArray();
        return kIOReturnSuccess;
    default:
        return unknownPhase();
    }
}

// A single call without phases. It leaves the list buffer alone, so it may come between the phases
// of a list read. A failed mark is only logged and does not stop the request.
IOReturn com_nortavo_driver_QXMTPUC::getNumObjects(ExternalMethodArguments* args)
{
    if (m_bFailed.load())
        QXLOG_INFO("F ALD");
    QXLOG_VERB("REQ 0x%04x", unsigned(args->scalarIn(0)));
    if (args->scalarIn(0) != kMTPGetNumObjects)
        return unknownPhase(kQXLogBugs);
    std::uint32_t number = 0;
    std::uint16_t code = kMTPResponseUndefined;
    const IOReturn result = provider()->GetNumObjects(std::uint32_t(args->scalarIn(1)), std::uint32_t(args->scalarIn(2)),
                                                      std::uint32_t(args->scalarIn(3)), &number, &code);
    // Set whatever the result, so a failed request still returns a code and a number, which are
    // kMTPResponseUndefined and 0 if the driver wrote neither.
    args->setScalarOut(0, code);
    args->setScalarOut(1, number);
    return result;
}

} // namespace qxmtp
