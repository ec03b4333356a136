// Ending a transaction user space gives up on: stop the pipes, send the
// Cancel class request, and poll the device status until it is ready again,
// either in three steps user space drives or in one call.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

namespace qxmtp {
namespace {

constexpr std::uint16_t kOpCancel = 0x4001;
constexpr int kMaxStatusReads = 61;
constexpr auto kFirstStatusWait = std::chrono::milliseconds(1000);
constexpr auto kBusyWait = std::chrono::milliseconds(20);

} // namespace

// The first part of both forms: the cancel is counted (a bulk-in wait of the
// transaction ends on it), the pools are stopped through their gates, the
// pipes aborted, and the Cancel request prepared.
#define STOP_PIPES(inGateMissing, outGateMissing)                                                                      \
    do {                                                                                                               \
        ++m_cancelCount;                                                                                               \
        std::uint8_t clear = 0;                                                                                        \
        if (runInGate(&SetInPoolFlagsAction, &clear, nullptr, &clear) == kIOReturnNotAttached)                         \
            QXIOLog(inGateMissing, __func__);                                                                          \
        if (fInPipe)                                                                                                   \
            fInPipe->Abort();                                                                                          \
        std::uint8_t alive = 0;                                                                                        \
        IOReturn aborted = kIOReturnAborted;                                                                           \
        if (runOutGate(&WakeupOUTGateAction, &fOutPool, &alive, &aborted) == kIOReturnNotAttached)                     \
            QXIOLog(outGateMissing, __func__);                                                                         \
        if (fOutPipe)                                                                                                  \
            fOutPipe->Abort();                                                                                         \
        MTP_Clear();                                                                                                   \
        MTP_SetOpCode(kOpCancel, 1);                                                                                   \
    } while (0)

IOReturn com_nortavo_driver_QXMTP::IOCancelAsync(eMTPAction action, std::uint16_t* status)
{
    QXLOG_ENTER();
    if (!status)
        return kIOReturnBadArgument;
    switch (action) {
    case kMTPActionRequest: {
        STOP_PIPES("%s() GATE is NULL\n", "%s() GATE is NULL\n");
        const IOReturn sent = MTP_ExecuteSendEvent();
        if (sent != kIOReturnSuccess) {
            QXLOG_ERRO("SendRequest Failed (kRet %x)", unsigned(sent));
            return sent;
        }
        [[fallthrough]];
    }
    case kMTPActionResponse: {
        ClearQueue(&fRxQueue);
        ReadControl(status);
        QXLOG_VERB("MTP Response = 0x%x", unsigned(*status));
        ClearQueue(&fRxQueue);
        std::uint8_t clear = 0;
        const IOReturn result = runOutGate(&SetOutPoolFlagsAction, &clear, &clear);
        if (result == kIOReturnNotAttached) {
            QXIOLog("%s() GATE is NULL\n", __func__);
            return kIOReturnBadArgument;
        }
        return result;
    }
    case kMTPActionDataIn:
        FlushDeviceBufferAsync();
        *status = kMTPResponseOK;
        CheckPipe(fInPipe.get(), true);
        ClearQueue(&fRxQueue);
        return kIOReturnSuccess;
    default:
        QXLOG_BUGS("WRONG METHOD_ACTION %x", unsigned(action));
        return kIOReturnInvalid;
    }
}

IOReturn com_nortavo_driver_QXMTP::CancelV2(std::uint32_t transactionId, std::uint16_t* status)
{
    QXLOG_ENTER();
    if (!status)
        return kIOReturnBadArgument;
    STOP_PIPES("%s() InGATE is NULL\n", "%s() OutGATE is NULL\n");
    IOReturn result = MTP_SendEvent(transactionId);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("SendEvent F %x", unsigned(result));
    } else {
        sleepFor(kFirstStatusWait);
        result = kIOReturnTimeout;
        for (int reads = 1; reads <= kMaxStatusReads; ++reads) {
            const IOReturn read = ReadControl(status);
            if (read != kIOReturnSuccess) {
                QXLOG_ERRO("ReadControl F %x", unsigned(read));
                result = read;
                break;
            }
            if (*status == kMTPResponseDeviceBusy) {
                sleepFor(kBusyWait);
            } else if (*status == kMTPResponseTransactionCancelled) {
                const IOReturn cleared = CheckPipe(fInPipe.get(), true);
                if (cleared != kIOReturnSuccess)
                    QXLOG_ERRO("InPipe Clear F %x", unsigned(cleared));
                CheckPipe(fOutPipe.get(), true);
            } else if (*status == kMTPResponseOK) {
                result = kIOReturnSuccess;
                // A phone that would not stop sending leaves its bytes to the next transaction.
                if (transactionDirection == 2 && FlushDeviceBuffer() == kIOReturnOverrun)
                    result = kIOReturnOverrun;
                ClearQueue(&fRxQueue);
                break;
            } else {
                result = kIOReturnUnsupported;
                break;
            }
        }
    }
    std::uint8_t clear = 0;
    const IOReturn flags = runOutGate(&SetOutPoolFlagsAction, &clear, &clear);
    if (result == kIOReturnSuccess)
        result = flags == kIOReturnNotAttached ? kIOReturnBadArgument : flags;
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

} // namespace qxmtp
