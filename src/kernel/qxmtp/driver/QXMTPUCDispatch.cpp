// The method table of 84 selectors with their argument counts, and the one
// entry that guards every call (selector, target, cancel in progress, counts)
// before it reaches the driver or this client.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>

namespace qxmtp {
namespace {

using UC = com_nortavo_driver_QXMTPUC;
// Stands for "do not check this size". The data selectors that read or write a variable buffer
// start with it and get an exact size once a size phase arms them.
constexpr std::uint32_t kAny = kIOUCVariableStructureSize;

// Makes a plain function with the table's signature that forwards to a member of the client. The
// cast is right only while targetsDriver says no for the selector, because externalMethod chooses
// the pointer by that answer.
#define QX_CLIENT_FUNCTION(name, member)                                                                               \
    IOReturn name(void* target, void*, ExternalMethodArguments* args)                                                  \
    {                                                                                                                  \
        return static_cast<UC*>(target)->member(args);                                                                 \
    }
// The counterpart for entries whose target is the driver: it calls a static driver function and
// passes the reference along. A selector using it must be covered by targetsDriver.
#define QX_DRIVER_FUNCTION(name)                                                                                       \
    IOReturn name(void* target, void* reference, ExternalMethodArguments* args)                                        \
    {                                                                                                                  \
        return QXMTPDriver::name(static_cast<QXMTPDriver*>(target), reference, args);                                  \
    }

// One wrapper serves all phases of an operation. The member is not handed the selector, only the
// arguments, so the caller repeats the phase in scalar input 0.
QX_CLIENT_FUNCTION(sOpenUserClient, openUserClient)
QX_CLIENT_FUNCTION(sGetPipeMaxPacketSize, GetPipeMaxPacketSize)
QX_CLIENT_FUNCTION(sGetObjectPropsSupported, getObjectPropsSupported)
QX_CLIENT_FUNCTION(sGetDevicePropDesc, getDevicePropDesc)
QX_CLIENT_FUNCTION(sGetStorageIDs, getStorageIDs)
QX_CLIENT_FUNCTION(sGetStorageInfo, getStorageInfo)
QX_CLIENT_FUNCTION(sGetObjectHandles, getObjectHandles)
QX_CLIENT_FUNCTION(sGetObjectInfo, getObjectInfo)
QX_CLIENT_FUNCTION(sSetDevicePropValue, setDevicePropValue)
QX_CLIENT_FUNCTION(sDeleteObject, deleteObject)
QX_CLIENT_FUNCTION(sSendObjectInfo, sendObjectInfo)
QX_CLIENT_FUNCTION(sGetObjectPropValue, getObjectPropValue)
QX_CLIENT_FUNCTION(sGetObjectPropDesc, getObjectPropDesc)
QX_CLIENT_FUNCTION(sSetObjectPropValue, setObjectPropValue)
QX_CLIENT_FUNCTION(sGetObject, getObject)
QX_CLIENT_FUNCTION(sSendObject, sendObject)
QX_CLIENT_FUNCTION(sSendObjectPropList, sendObjectPropList)
QX_CLIENT_FUNCTION(sGetDevicePropValue, getDevicePropValue)
QX_CLIENT_FUNCTION(sSetObjectReferences, setObjectReferences)
QX_CLIENT_FUNCTION(sGetObjectReferences, getObjectReferences)
QX_CLIENT_FUNCTION(sGetObjectPropList, getObjectPropList)
QX_CLIENT_FUNCTION(sSetObjectPropList, setObjectPropList)
QX_CLIENT_FUNCTION(sGetNumObjects, getNumObjects)
QX_CLIENT_FUNCTION(sIOCancel, IOCancel)
QX_CLIENT_FUNCTION(sBroadcastApplicationEvent, broadcastApplicationEvent)
QX_CLIENT_FUNCTION(sStopListenEventNotification, stopListenEventNotification)
QX_CLIENT_FUNCTION(sCancelV2, cancelV2)
QX_CLIENT_FUNCTION(sSetTransactionDirection, setTransactionDirection)
QX_DRIVER_FUNCTION(sOpenSession)
QX_DRIVER_FUNCTION(sCloseSession)
QX_DRIVER_FUNCTION(sGetDeviceInfo)

IOReturn sCloseUserClient(void* target, void*, ExternalMethodArguments*)
{
    return static_cast<UC*>(target)->closeUserClient();
}

// The position in the table is the selector, so rows cannot be reordered. After the function come
// scalar input count, input bytes, scalar output count and output bytes: row 27 takes 10 scalars
// and a buffer of any size, and returns 10 scalars and no bytes. This is the constant starting
// state; each client works on its own copy, because arm changes the sizes.
constexpr IOExternalMethodDispatch kMethods[kQXMTPUCSelectorCount] = {
    {sOpenUserClient, 10, 0, 10, 0},                   // 0
    {sCloseUserClient, 0, 0, 0, 0},                    // 1
    {sOpenSession, 10, 0, 10, 0},                      // 2
    {sCloseSession, 0, 0, 1, 0},                       // 3
    {sGetDeviceInfo, 10, 0, 10, 0},                    // 4
    {sGetDeviceInfo, 10, 0, 10, 0},                    // 5
    {sGetDeviceInfo, 10, 0, 10, kAny},                 // 6
    {sGetObjectPropsSupported, 10, 0, 10, 0},          // 7
    {sGetObjectPropsSupported, 10, 0, 10, 0},          // 8
    {sGetObjectPropsSupported, 10, 0, 10, kAny},       // 9
    {sGetDevicePropDesc, 10, 0, 10, 0},                // 10
    {sGetDevicePropDesc, 10, 0, 10, 0},                // 11
    {sGetDevicePropDesc, 10, 0, 10, kAny},             // 12
    {sGetStorageIDs, 10, 0, 10, 0},                    // 13
    {sGetStorageIDs, 10, 0, 10, 0},                    // 14
    {sGetStorageIDs, 10, 0, 10, kAny},                 // 15
    {sGetStorageInfo, 10, 0, 10, 0},                   // 16
    {sGetStorageInfo, 10, 0, 10, 0},                   // 17
    {sGetStorageInfo, 10, 0, 10, kAny},                // 18
    {sGetObjectHandles, 10, 0, 10, 0},                 // 19
    {sGetObjectHandles, 10, 0, 10, 0},                 // 20
    {sGetObjectHandles, 10, 0, 10, kAny},              // 21
    {sGetObjectInfo, 10, 0, 10, 0},                    // 22
    {sGetObjectInfo, 10, 0, 10, 0},                    // 23
    {sGetObjectInfo, 10, 0, 10, kAny},                 // 24
    {sSetDevicePropValue, 10, 0, 10, 0},               // 25
    {sSetDevicePropValue, 10, 0, 10, 0},               // 26
    {sSetDevicePropValue, 10, kAny, 10, 0},            // 27
    {sDeleteObject, 10, 0, 10, 0},                     // 28
    {sSendObjectInfo, 10, 0, 10, 0},                   // 29
    {sSendObjectInfo, 10, 0, 10, 0},                   // 30
    {sSendObjectInfo, 10, kAny, 10, 0},                // 31
    {sGetObjectPropValue, 10, 0, 10, 0},               // 32
    {sGetObjectPropValue, 10, 0, 10, 0},               // 33
    {sGetObjectPropValue, 10, 0, 10, kAny},            // 34
    {sGetObjectPropDesc, 10, 0, 10, 0},                // 35
    {sGetObjectPropDesc, 10, 0, 10, 0},                // 36
    {sGetObjectPropDesc, 10, 0, 10, kAny},             // 37
    {sSetObjectPropValue, 10, 0, 10, 0},               // 38
    {sSetObjectPropValue, 10, 0, 10, 0},               // 39
    {sSetObjectPropValue, 10, kAny, 10, 0},            // 40
    {sGetObject, 10, 0, 10, 0},                        // 41
    {sGetObject, 10, 0, 10, 0},                        // 42
    {sGetObject, 10, 0, 10, kAny},                     // 43
    {sGetObject, 10, 0, 10, 0},                        // 44
    {sSendObject, 10, 0, 10, 0},                       // 45
    {sSendObject, 10, 0, 10, 0},                       // 46
    {sSendObject, 10, kAny, 10, 0},                    // 47
    {sSendObject, 10, 0, 10, 0},                       // 48
    {sSendObjectPropList, 10, 0, 10, 0},               // 49
    {sSendObjectPropList, 10, 0, 10, 0},               // 50
    {sSendObjectPropList, 10, kAny, 10, 0},            // 51
    {sGetDevicePropValue, 10, 0, 10, 0},               // 52
    {sGetDevicePropValue, 10, 0, 10, 0},               // 53
    {sGetDevicePropValue, 10, 0, 10, kAny},            // 54
    {sSetObjectReferences, 10, 0, 10, 0},              // 55
    {sSetObjectReferences, 10, 0, 10, 0},              // 56
    {sSetObjectReferences, 10, kAny, 10, 0},           // 57
    {sGetObjectReferences, 10, 0, 10, 0},              // 58
    {sGetObjectReferences, 10, 0, 10, 0},              // 59
    {sGetObjectReferences, 10, 0, 10, kAny},           // 60
    {sGetObjectPropList, 10, 0, 10, 0},                // 61
    {sGetObjectPropList, 10, 0, 10, 0},                // 62
    {sGetObjectPropList, 10, 0, 10, kAny},             // 63
    {sGetObjectPropList, 10, 0, 10, 0},                // 64
    {sSetObjectPropList, 10, 0, 10, 0},                // 65
    {sSetObjectPropList, 10, 0, 10, 0},                // 66
    {sSetObjectPropList, 10, kAny, 10, 0},             // 67
    {sGetNumObjects, 10, 0, 10, 0},                    // 68
    {sIOCancel, 10, 0, 10, 0},                         // 69
    {sIOCancel, 10, 0, 10, 0},                         // 70
    {sIOCancel, 10, 0, 10, 0},                         // 71
    {sBroadcastApplicationEvent, 0, 24, 0, 0},         // 72
    {sStopListenEventNotification, 0, 0, 0, 0},        // 73
    {UC::sGetTransactionID, 10, 0, 10, 0},             // 74
    {UC::sSendRequest, 0, 32, 0, 0},                   // 75
    {UC::sSendData, 10, 4096, 10, 0},                  // 76
    {UC::sRecvData, 10, 0, 10, 4096},                  // 77
    {UC::sRecvResponse, 0, 0, 0, 32},                  // 78
    {UC::sGetLocationID, 10, 0, 10, 0},                // 79
    {sGetObject, 10, 0, 10, 0},                        // 80
    {sCancelV2, 10, 0, 10, 0},                         // 81
    {sSetTransactionDirection, 10, 0, 10, 0},          // 82
    {sGetPipeMaxPacketSize, 10, 0, 10, 0},             // 83
};

// Has to agree with the table: rows 2 to 6 and 74 to 79 hold functions that expect the driver, the
// others expect the client. A new driver entry outside these ranges would get a client pointer and
// cast it to the wrong type.
bool targetsDriver(std::uint32_t selector)
{
    return (selector >= kMTPOpenSession && selector <= kMTPGetDeviceInfoData)
        || (selector >= kMTPGetTransactionID && selector <= kMTPGetLocationID);
}

// The cancels run beside the call they end, so they do not wait for it.
bool runsBesideOtherCalls(std::uint32_t selector)
{
    // These calls run without m_operationLock, so their handlers cannot count on the caches or
    // m_Methods standing still. In the table they are rows 69 to 71 and 81.
    return (selector >= kMTPIOCancelRequest && selector <= kMTPIOCancelDataIn) || selector == kMTPCancelV2;
}

std::uint64_t inputLength(const ExternalMethodArguments& args) { return inputBytes(args).size(); }

// Measured through outputBytes, the same view that deliver fills, so the length checked is the
// length written.
std::uint64_t outputLength(const ExternalMethodArguments& args) { return outputBytes(args).size(); }

// Zero is a real expectation and not a wildcard: an entry with 0 refuses a call that brings
// anything. Only kAny lets every length through.
bool countMatches(std::uint32_t expected, std::uint64_t actual) { return expected == kAny || expected == actual; }

// The platform's own check of an entry's four counts before it calls the entry.
IOReturn checkAndCall(const IOExternalMethodDispatch& entry, void* target, void* reference,
                      ExternalMethodArguments* args)
{
    // Each count must match exactly, more is refused as well as less. If a size call armed the
    // data selector with 10, a 12-byte output gets kIOReturnBadArgument and the handler never
    // runs.
    if (!countMatches(entry.checkScalarInputCount, args->scalarInputCount)
        || !countMatches(entry.checkStructureInputSize, inputLength(*args))
        || !countMatches(entry.checkScalarOutputCount, args->scalarOutputCount)
        || !countMatches(entry.checkStructureOutputSize, outputLength(*args)))
        return kIOReturnBadArgument;
    return entry.function(target, reference, args);
}

} // namespace

void com_nortavo_driver_QXMTPUC::initializeExternalMethodDispath()
{
    // Must run before the first external call, since that is what fills the table. Copying also
    // puts back the starting sizes, so anything armed earlier is forgotten.
    std::copy(std::begin(kMethods), std::end(kMethods), m_Methods.begin());
}

// The guards run in order and the first one that fails decides the result. The caller's dispatch
// is only logged and a target of its own is refused, because the object to call is chosen here
// from the selector.
IOReturn com_nortavo_driver_QXMTPUC::externalMethod(std::uint32_t selector, ExternalMethodArguments* args,
                                                    IOExternalMethodDispatch* dispatch, void* target, void* reference)
{
    QXLOG_VERB(" Enter");
    QXLOG_VERB("sel %d, arg %p, disp %p, targ %p, ref %p", int(selector), static_cast<void*>(args),
               static_cast<void*>(dispatch), target, reference);
    IOReturn result = kIOReturnSuccess;
    // This shared pointer keeps the driver alive until the call returns, even if the client lets
    // go of it meanwhile; callee below is only a bare pointer to it.
    std::shared_ptr<QXMTPDriver> driver;
    // Held for the whole call: the caches and the bound driver stay put until it returns.
    std::unique_lock<std::mutex> operation(m_operationLock, std::defer_lock);
    // The lock is built unlocked and taken only when needed. A cancel that waited here would wait
    // for the very call it is meant to end, and an invalid selector is turned away without waiting
    // at all.
    if (selector < kQXMTPUCSelectorCount && !runsBesideOtherCalls(selector))
        operation.lock();
    if (selector >= kQXMTPUCSelectorCount) {
        QXLOG_ERRO("Wrong selector %d", int(selector));
        result = kIOReturnBadArgument;
    } else if (target) {
        QXLOG_ERRO("Invalid target");
        result = kIOReturnInvalid;
    } else if (!args) {
        result = kIOReturnBadArgument;
    } else if (!(driver = provider())) {
        result = kIOReturnNotAttached;
    } else {
        void* callee = targetsDriver(selector) ? static_cast<void*>(driver.get()) : static_cast<void*>(this);
        // These two selectors take a buffer whose size changes with each call and have no size
        // phase to arm them. Their entry is set to the length of this call before the check, so a
        // 512-byte send replaces the table's 4096 with 512.
        if (selector == kMTPSendData)
            m_Methods[kMTPSendData].checkStructureInputSize = std::uint32_t(inputLength(*args));
        else if (selector == kMTPRecvData)
            m_Methods[kMTPRecvData].checkStructureOutputSize = std::uint32_t(outputLength(*args));
        // Read after the lock is taken, so a call that waited behind another sees the state as it
        // is now. It applies to the cancel selectors too. The special code tells the client to try
        // again later, and the handler has not run.
        if (driver->cancelInProgress.load()) {
            QXLOG_ERRO("Cancelling is in Progress");
            result = kQXReturnRetryUserClient;
        } else {
            // A reference into the live table, so the check uses the sizes armed last and the
            // failure log below shows those same numbers.
            const IOExternalMethodDispatch& entry = m_Methods[selector];
            result = checkAndCall(entry, callee, reference, args);
            // Success leaves here and skips the error log. A failure, from the count check or from
            // the handler, goes on to log expected and given counts side by side, which shows a
            // size mismatch at once.
            if (result == kIOReturnSuccess)
                return result;
            QXLOG_ERRO("F %x sel %x (sIc %d, sIs %d, sOc %d, sOs %d). arg (sIc %d, sOc %d)", unsigned(result),
                       unsigned(selector), int(entry.checkScalarInputCount), int(entry.checkStructureInputSize),
                       int(entry.checkScalarOutputCount), int(entry.checkStructureOutputSize),
                       int(args->scalarInputCount), int(args->scalarOutputCount));
            QXLOG_ERRO("cond. arg (sIs %d sOs %d , sIs %lld sOs %lld. O %d)", int(args->structureInputSize),
                       int(args->structureOutputSize), (long long)args->structureInputDescriptor.size(),
                       (long long)args->structureOutputDescriptor.size(),
                       int(args->structureOutputDescriptor.size()));
        }
    }
    QXLOG_ERRO("  -- kRet : 0x%08x", unsigned(result));
    return result;
}

// Called first by each phased handler, and only for logging: it changes no state and stops
// nothing. It takes the handler's name so that the lines appear under that name and not under this
// helper's.
void com_nortavo_driver_QXMTPUC::beginPhase(const ExternalMethodArguments* args, const char* function)
{
    // The latch only records that the previous operation failed; this one runs all the same.
    if (m_bFailed.load() && logLevelEnabled(kQXLogInfo))
        logLine(kQXLogInfo, __FILE__, function, __LINE__, "[INFO] ", "F ALD");
    if (logLevelEnabled(kQXLogVerbose))
        logLine(kQXLogVerbose, __FILE__, function, __LINE__, "[VERB] ", "TYPE 0x%04x", unsigned(args->scalarIn(0)));
}

void com_nortavo_driver_QXMTPUC::latchResponse(std::uint16_t code)
{
    // An OK clears the failure left by an earlier operation, so the latch speaks only for the
    // latest one. Any other code sets it, including the undefined one that preparePhase starts
    // with.
    if (code == kMTPResponseOK) {
        m_bFailed = false;
        return;
    }
    QXLOG_ERRO("F NOW. %x", unsigned(code));
    m_bFailed = true;
}

// Reached when scalar input 0 names no phase of the handler. It logs and returns success without
// touching the outputs, so the caller sees no error from a wrong phase number. The level also
// picks the tag: kQXLogBugs gives BUGS, any other level ERRO.
IOReturn com_nortavo_driver_QXMTPUC::unknownPhase(int level)
{
    QXLOG(level, level == kQXLogBugs ? "[BUGS] " : "[ERRO] ",
          "YOU CAN'T SEE THIS MESSAGE, IF YOU SEE THIS, PLZ LET DEVELOPER KNOW.");
    return kIOReturnSuccess;
}

// Fixes the size that checkAndCall demands of a later call: input for data sent to the driver,
// output for data read from it. The size stays until it is set again, so each new value needs its
// own size phase before its data phase. The selector indexes m_Methods directly and must be below
// kQXMTPUCSelectorCount.
void com_nortavo_driver_QXMTPUC::arm(std::uint32_t selector, bool input, std::uint32_t size)
{
    if (input)
        m_Methods[selector].checkStructureInputSize = size;
    else
        m_Methods[selector].checkStructureOutputSize = size;
}

} // namespace qxmtp
