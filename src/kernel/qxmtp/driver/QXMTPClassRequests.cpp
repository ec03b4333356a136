// The two class requests of the still-image class (Get Device Status, Cancel
// Request) and the flushes that read away what the phone still has queued on
// its bulk-in endpoint after a cancel.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>

namespace qxmtp {
namespace {

constexpr std::uint8_t kGetDeviceStatusRequestType = 0xA1;
constexpr std::uint8_t kGetDeviceStatus = 0x67;
constexpr std::uint16_t kDeviceStatusLength = 36;
constexpr std::uint8_t kCancelRequestType = 0x21;
constexpr std::uint8_t kCancelRequest = 0x64;
constexpr std::uint32_t kCancelDataLength = 6;
constexpr std::uint16_t kResponseContainer = 3;

} // namespace

IOReturn com_nortavo_driver_QXMTP::sendDeviceStatusRequest(std::uint16_t* code, std::uint32_t timeoutMs,
                                                           std::uint32_t* replyLength)
{
    *replyLength = 0;
    if (!fDataInterface)
        return kIOReturnNoDevice;
    std::uint8_t reply[kDeviceStatusLength] = {};
    const QXUsbSetup setup{kGetDeviceStatusRequestType, kGetDeviceStatus, 0, 0, kDeviceStatusLength};
    std::uint32_t received = 0;
    const IOReturn result = QXDeviceRequest(*fDataInterface, setup, reply, timeoutMs, &received);
    if (result != kIOReturnSuccess)
        return result;
    // The reply's own length field counts, bounded by what actually arrived.
    std::uint16_t length = 0;
    std::memcpy(&length, reply, 2);
    *replyLength = received < 4 ? received : length;
    std::memcpy(code, reply + 2, 2);
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::GetDeviceSts(std::uint16_t* code)
{
    std::uint16_t status = 0;
    std::uint32_t length = 0;
    const IOReturn result = sendDeviceStatusRequest(&status, kQXSyncReadTimeoutMs, &length);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("error getting device status. err=0x%x", unsigned(result));
        return result;
    }
    if (length <= 3) {
        QXLOG_ERRO("Failed to get response code (from control)");
        return kIOReturnIOError;
    }
    *code = status;
    QXLOG_ERRO("RESP %x", unsigned(status));
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::ReadControl(std::uint16_t* code)
{
    QXLOG_ENTER();
    std::uint16_t status = 0;
    std::uint32_t length = 0;
    IOReturn result = sendDeviceStatusRequest(&status, kQXDefaultControlTimeoutMs, &length);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("Wrt CONTROL REQ F %x", unsigned(result));
    } else if (length <= 3) {
        QXLOG_ERRO("Invalid Size %x", length);
        result = kIOReturnIOError;
    } else {
        *code = status;
    }
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::WriteCancel(const std::uint8_t* data, std::uint32_t length)
{
    QXLOG_ENTER();
    if (length != kCancelDataLength || !data) {
        QXLOG_ERRO("Size must 6 but %x", length);
        return kIOReturnBadArgument;
    }
    if (!fDataInterface)
        return kIOReturnSuccess;
    std::uint8_t payload[kCancelDataLength];
    std::memcpy(payload, data, sizeof payload);
    const QXUsbSetup setup{kCancelRequestType, kCancelRequest, 0, 0, kCancelDataLength};
    std::uint32_t sent = 0;
    const IOReturn result = QXDeviceRequest(*fDataInterface, setup, payload, kQXDefaultControlTimeoutMs, &sent);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("Wrt CONTROL REQ F %x (Ign.)", unsigned(result));
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::FlushDeviceBuffer()
{
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = QXBufferMemoryDescriptor::withCapacity(kQXFlushBufferSize);
    if (!buffer) {
        QXLOG_ERRO("alloc MDP F");
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(kIOReturnNoResources));
        return kIOReturnNoResources;
    }
    IOReturn result = kIOReturnSuccess;
    const auto started = m_clock();
    std::uint64_t total = 0;
    for (;;) {
        std::uint32_t count = 0;
        result = fInPipe ? fInPipe->ReadSync(buffer->bytes(), kQXFlushBufferSize, kQXFlushReadTimeoutMs, &count)
                         : kIOReturnNoDevice;
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("Read F %x", unsigned(result));
            break;
        }
        if (stopping()) {
            result = kIOReturnNoDevice;
            break;
        }
        if (count == kQXFlushBufferSize) {
            total += count;
            if (total < kQXFlushAsyncLimit && m_clock() - started < kQXFlushSyncTimeLimit)
                continue;
            QXLOG_ERRO("Still sending after %llu bytes", (unsigned long long)total);
            result = kIOReturnOverrun;
            break;
        }
        if (fInPipe->ReadSync(buffer->bytes(), kQXFlushBufferSize, kQXFlushReadTimeoutMs, &count) != kIOReturnSuccess)
            QXLOG_ERRO("No More Dump while Cancel");
        result = kIOReturnSuccess;
        break;
    }
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

bool com_nortavo_driver_QXMTP::ringStartsWithResponse()
{
    std::uint8_t header[12] = {};
    if (PeekFromQueue(&fRxQueue, header, sizeof header) < sizeof header)
        return false;
    std::uint16_t type = 0;
    std::memcpy(&type, header + 4, 2);
    return type == kResponseContainer;
}

IOReturn com_nortavo_driver_QXMTP::FlushDeviceBufferAsync()
{
    QXLOG_ENTER();
    ClearQueue(&fRxQueue);
    std::uint64_t total = 0;
    for (;;) {
        if (stopping()) {
            QXLOG_WARN("TERM %d, STP %d", int(fTerminated.load()), int(fStopped.load()));
            return kIOReturnNoDevice;
        }
        std::uint32_t count = 0;
        IOReturn read = runInGate(&InPipeSyncReadAction, &count);
        if (read == kIOReturnNotAttached) {
            QXLOG_ERRO("%s() GATE is NULL\n", __func__);
            read = kIOReturnBadArgument;
        }
        if (read == kIOUSBTransactionTimeout) {
            QXLOG_ERRO("DRAIN DEV BUF END");
            if (fInPipe)
                fInPipe->Reset();
            return read;
        }
        if (read != kIOReturnSuccess) {
            CheckPipe(fInPipe.get(), false);
            QXLOG_ERRO("RD BKINP F 0x%08x", unsigned(read));
            return read;
        }
        if (runInGate(&CompareToPipeMDPLengthAction, nullptr, &count) == kIOReturnSuccess) {
            total += count;
            if (total < kQXFlushAsyncLimit)
                continue;
            return kIOReturnSuccess;
        }
        const IOReturn queued = runInGate(&AddBufferToQueueAction, &fInPool, &count);
        if (queued == kIOReturnNotAttached) {
            QXLOG_ERRO("%s() GATE is NULL\n", __func__);
        } else if (queued != kIOReturnSuccess) {
            QXLOG_ERRO("Qing F");
            ClearQueue(&fRxQueue);
        }
        const bool response = ringStartsWithResponse();
        ClearQueue(&fRxQueue);
        if (response) {
            QXLOG_INFO("GOT END PKT");
            return kIOReturnSuccess;
        }
        if (stopping()) {
            QXLOG_WARN("TERM %d, STP %d", int(fTerminated.load()), int(fStopped.load()));
            return kIOReturnNoDevice;
        }
        total += count;
        if (total >= kQXFlushAsyncLimit)
            return kIOReturnNotFound;
    }
}

IOReturn com_nortavo_driver_QXMTP::CompareToPipeMDPLength(void*, void* countArgument, void*, void*)
{
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = fInPool.PipeMDP;
    if (!buffer) {
        QXIOLog("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    const std::uint64_t count = *static_cast<std::uint32_t*>(countArgument);
    if (count == buffer->capacity())
        return kIOReturnSuccess;
    QXIOLog("%s() Not Matched Size %llx / %llx\n", __func__, (unsigned long long)count,
            (unsigned long long)buffer->capacity());
    return kIOReturnOverrun;
}

} // namespace qxmtp
