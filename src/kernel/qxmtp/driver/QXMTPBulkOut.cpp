// Everything sent to the phone's bulk-out endpoint: the pooled write that
// sleeps in the out gate until its transfer (and a zero-length packet that
// ends a data phase on a packet boundary) has completed, and the synchronous
// writes of the pass-through.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>

namespace qxmtp {

static constexpr const char* kOwner = "com_nortavo_driver_QXMTP";

IOReturn com_nortavo_driver_QXMTP::Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t*, bool)
{
    QXLOG_ENTER();
    IOReturn result = kIOReturnSuccess;
    if (stopping()) {
        result = kIOReturnNoDevice;
    } else if (!data || length == 0) {
        QXLOG_VERB("BUFF NULL");
        result = kIOReturnBadArgument;
    } else if (length > kQXPoolBufferSize) {
        result = kIOReturnBadArgument;
    } else if (!fOutPool.fPipeMDPGate) {
        QXIOLog("%s() GATE is NULL. OutPipeAsyncWrite F\n", __func__);
        result = kIOReturnBadArgument;
    } else {
        result = runOutGate(&OutPipeAsyncWriteAction, const_cast<std::uint8_t*>(data), &length);
    }
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::OutPipeAsyncWrite(void* data, void* lengthArgument, void*, void*)
{
    QXLOG_INFO("Enter");
    QXCommandGate* gate = fOutPool.fPipeMDPGate.get();
    // One pooled write at a time: a second writer waits until the pool is free.
    gate->commandSleep([this] { return !fOutPool.bUse || !fOutPool.PipeMDP || fOutPool.bDead; });
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = fOutPool.PipeMDP;
    if (!buffer || !fOutPool.PipeBuffer || !fOutPipe) {
        QXIOLog("%s() OutPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    if (fOutPool.bDead) {
        QXIOLog("%s() OutPool Dead\n", __func__);
        return kIOReturnNoDevice;
    }
    const std::uint32_t length = *static_cast<std::uint32_t*>(lengthArgument);
    fOutPool.bUse = 1;
    std::memcpy(fOutPool.PipeBuffer, data, length);
    fOutPool.Length = length;
    buffer->setLength(length);
    fOutPool.Status = kIOReturnSuccess;
    const std::uint64_t serial = ++fOutPool.writeSerial;
    QXHEXDUMP(kQXLogDump, kOwner, "BLK OUT", fOutPool.PipeBuffer, int(length));

    const IOReturn started = fOutPipe->Write(fOutPool.PipeBuffer, length, completionFor(fOutPool.Completion));
    if (started != kIOReturnSuccess) {
        fOutPool.bUse = 0;
        gate->commandWakeup();
        return started;
    }
    gate->commandSleep([this, serial] { return fOutPool.wokenSerial >= serial; });
    return fOutPool.Status;
}

IOReturn com_nortavo_driver_QXMTP::OutPipeAsyncWriteZLP(void*, void*, void*, void*)
{
    QXLOG_INFO("Enter");
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = fOutPool.PipeMDP;
    if (!buffer || !fOutPipe) {
        QXIOLog("%s() OutPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    if (fOutPool.bDead) {
        QXIOLog("%s() OutPool Dead\n", __func__);
        return kIOReturnNoDevice;
    }
    fOutPool.Length = 0;
    buffer->setLength(0);
    return fOutPipe->Write(buffer->bytes(), 0, completionFor(fOutPool.Completion));
}

void com_nortavo_driver_QXMTP::fnWriteComplete(void* parameter, IOReturn status, std::uint32_t transferred)
{
    auto* pool = static_cast<OutPipeBuffers*>(parameter);
    std::uint8_t dead = 0;
    IOReturn outcome = status;
    if (stopping()) {
        QXLOG_INFO("stped");
        dead = 1;
        outcome = kIOReturnNoDevice;
    } else if (status != kIOReturnSuccess) {
        QXLOG_INFO("WRC F %x", unsigned(status));
        if (status != kIOReturnAborted) {
            const IOReturn cleared = CheckPipe(fOutPipe.get(), status == kIOUSBPipeStalled);
            if (cleared != kIOReturnSuccess)
                QXLOG_INFO("CLS STALL F %x", unsigned(cleared));
        }
    } else {
        const std::uint32_t sent = transferred;
        const std::int64_t before = RemainedSizeToWrite.load();
        if (before > 0 && std::int64_t(sent) > before) {
            QXLOG_BUGS("RemainedSizeToWrite %llx sentLen %x, count %x, remain %x. Set 0", (unsigned long long)before,
                       unsigned(sent), unsigned(pool->Length), unsigned(pool->Length - sent));
            RemainedSizeToWrite = 0;
        } else {
            RemainedSizeToWrite -= sent;
        }
        if (sent != 0 && before > 0 && RemainedSizeToWrite.load() == 0 && fOutMaxPacketSize != 0
            && sent % fOutMaxPacketSize == 0) {
            QXLOG_INFO("GONA ZLP");
            const IOReturn zlp = runOutGate(&OutPipeAsyncWriteZLPAction);
            if (zlp == kIOReturnSuccess)
                return; // the packet's own completion wakes the writer
            if (zlp == kIOReturnNotAttached)
                QXIOLog("%s() GATE is NULL\n", __func__);
            QXIOLog("%s() OutPipeAsyncWriteZLP F %x", __func__, unsigned(zlp));
        }
    }
    // The writer learns its transfer's outcome.
    if (runOutGate(&WakeupOUTGateAction, pool, &dead, &outcome) == kIOReturnNotAttached)
        QXIOLog("%s() GATE is NULL\n", __func__);
}

IOReturn com_nortavo_driver_QXMTP::writeSync(const std::uint8_t* data, std::uint32_t length)
{
    if (!fOutPipe)
        return kIOReturnNoDevice;
    IOReturn result = fOutPipe->WriteSync(data, length, fBulkTimeout);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("Write F %x", unsigned(result));
        if (result != kIOReturnAborted && CheckPipe(fOutPipe.get(), true) == kIOReturnSuccess) {
            QXLOG_ERRO("WRT Again");
            result = fOutPipe->WriteSync(data, length, fBulkTimeout);
            if (result != kIOReturnSuccess)
                QXLOG_ERRO("Write F %x, Agained", unsigned(result));
        }
    }
    return result;
}

IOReturn com_nortavo_driver_QXMTP::Write(const std::uint8_t* data, std::uint32_t length)
{
    QXLOG_ENTER();
    IOReturn result = kIOReturnSuccess;
    if (stopping()) {
        result = kIOReturnNoDevice;
    } else if (!data) {
        QXLOG_ERRO("_pBuffer is NULL");
        result = kIOReturnBadArgument;
    } else if (length == 0) {
        QXLOG_ERRO("_Size is 0");
        result = kIOReturnBadArgument;
    } else {
        std::shared_ptr<QXBufferMemoryDescriptor> copy = QXBufferMemoryDescriptor::withCapacity(length);
        if (!copy) {
            QXLOG_ERRO("alloc MDP F");
            result = kIOReturnNoResources;
        } else {
            std::memcpy(copy->bytes(), data, length);
            QXHEXDUMP(kQXLogDump, kOwner, "BLK OUT", copy->bytes(), int(length));
            result = writeSync(copy->bytes(), length);
        }
    }
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::Write(QXMemoryDescriptor* buffer, std::uint32_t length)
{
    IOReturn result = kIOReturnSuccess;
    if (stopping()) {
        result = kIOReturnNoDevice;
    } else if (!buffer) {
        QXLOG_ERRO("_pMDP is NULL");
        result = kIOReturnBadArgument;
    } else if (length == 0) {
        QXLOG_ERRO("_Size is 0");
        result = kIOReturnBadArgument;
    } else if (length > buffer->getLength()) {
        result = kIOReturnBadArgument;
    } else {
        QXLOG_VERB("MDP Buff. Cant Show RAW Buff");
        result = writeSync(buffer->bytes(), length);
    }
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::WriteZLP()
{
    QXLOG_ENTER();
    if (!fOutPipe)
        return kIOReturnNoDevice;
    std::shared_ptr<QXBufferMemoryDescriptor> empty = QXBufferMemoryDescriptor::withCapacity(1);
    if (!empty) {
        QXLOG_ERRO("alloc (for ZLP) MDP F");
        return kIOReturnNoResources;
    }
    const IOReturn result = fOutPipe->WriteSync(empty->bytes(), 0, fBulkTimeout);
    if (result == kIOReturnSuccess)
        QXLOG_INFO("Wrt ZLP");
    else
        QXLOG_ERRO("Wrt ZLP F %x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::WriteZLP(OutPipeBuffers* pool)
{
    QXLOG_ENTER();
    if (!pool || !fOutPipe)
        return kIOReturnBadArgument;
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = pool->PipeMDP;
    if (!buffer)
        return kIOReturnBadArgument;
    buffer->setLength(0);
    pool->Length = 0;
    const IOReturn result = fOutPipe->WriteSync(buffer->bytes(), 0, kQXSyncReadTimeoutMs);
    if (result == kIOReturnSuccess)
        QXLOG_INFO("Wrt ZLP");
    else
        QXLOG_ERRO("Wrt ZLP F %x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::WriteZLP(QXMemoryDescriptor* buffer)
{
    QXLOG_ENTER();
    if (!buffer || !fOutPipe)
        return kIOReturnBadArgument;
    const IOReturn result = fOutPipe->WriteSync(buffer->bytes(), std::uint32_t(buffer->getLength()), fBulkTimeout);
    if (result == kIOReturnSuccess)
        QXLOG_INFO("Wrt ZLP");
    else
        QXLOG_ERRO("Wrt ZLP F %x", unsigned(result));
    return result;
}

} // namespace qxmtp
