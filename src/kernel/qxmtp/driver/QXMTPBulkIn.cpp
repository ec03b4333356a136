// Bulk-in reads: the synchronous reader and the read chain with its poller,
// which gather bytes into the receive ring, and the raw reads of the
// pass-through. No read asks for more than the ring can take, so no byte
// that arrives is ever dropped.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>

namespace qxmtp {

static constexpr const char* kOwner = "com_nortavo_driver_QXMTP";
static constexpr std::uint16_t kTransactionCancelled = 0x201F;

std::shared_ptr<QXBufferMemoryDescriptor> com_nortavo_driver_QXMTP::inPoolBuffer()
{
    std::shared_ptr<QXBufferMemoryDescriptor> buffer;
    runInGate(
        [](void* owner, void* out, void*, void*, void*) -> IOReturn {
            *static_cast<std::shared_ptr<QXBufferMemoryDescriptor>*>(out)
                = static_cast<com_nortavo_driver_QXMTP*>(owner)->fInPool.PipeMDP;
            return kIOReturnSuccess;
        },
        &buffer);
    return buffer;
}

std::uint32_t com_nortavo_driver_QXMTP::inReadLength(std::size_t capacity) const
{
    std::size_t length = FreeSpaceInQueueWithLock(const_cast<CirQueue*>(&fRxQueue));
    length = length < capacity ? length : capacity;
    if (fInMaxPacketSize != 0)
        length -= length % fInMaxPacketSize;
    return std::uint32_t(length);
}

IOReturn com_nortavo_driver_QXMTP::SyncRead(std::uint32_t need)
{
    QXLOG_ENTER();
    if (need > GetQueueSize(&fRxQueue))
        return kIOReturnNoSpace;
    // A cancel from another thread since the transaction's command ends the
    // read, even one that has already returned (and lowered its flag) by the
    // time this thread looks.
    const std::uint64_t cancels = cancelsSinceCommand();
    int tries = 0;
    IOReturn result = kIOReturnSuccess;
    auto lastByte = m_clock();
    while (UsedSpaceInQueue(&fRxQueue) < need) {
        std::shared_ptr<QXBufferMemoryDescriptor> buffer = inPoolBuffer();
        if (!buffer) {
            QXLOG_ERRO("MDP %p", static_cast<void*>(buffer.get()));
            result = kIOReturnNoResources;
            break;
        }
        if (tries > 3) {
            QXLOG_ERRO("Try %d", tries);
            result = kIOReturnIOError;
            break;
        }
        if (m_clock() - lastByte >= m_noDataLimit) {
            result = kIOReturnTimeout;
            break;
        }
        if (cancelledSince(cancels)) {
            QXLOG_ERRO("Cancelling!!");
            result = kIOReturnAborted;
            break;
        }
        std::uint32_t count = 0;
        IOReturn read = runInGate(&InPipeSyncReadAction, &count);
        if (read == kIOReturnNotAttached) {
            QXIOLog("%s() GATE is NULL\n", __func__);
            read = kIOReturnBadArgument;
        }
        if (count > 0)
            lastByte = m_clock();
        if (read == kIOReturnSuccess) {
            result = kIOReturnSuccess;
            if (count == 0) {
                ++tries;
                continue;
            }
            const std::uint8_t* bytes = buffer->bytes();
            if (readingContents && count == 12) {
                if (isResponseOfSentTransaction(bytes)) {
                    // The phone answered instead of sending data: the response is left for the engine.
                    QXLOG_ERRO("MAY DEV SND RESP. NOT DATA");
                    ClearQueue(&fRxQueue);
                    runInGate(&AddBufferToQueueAction, &fInPool, &count);
                    result = kIOReturnAborted;
                    break;
                }
                QXLOG_WARN("Doubt RESP but, %ld sized DATA", 12L);
            }
            QXLOG_INFO("RDB %llx", (unsigned long long)count);
            if (count > 6)
                QXLOG_INFO("Container %02x %02x %02x %02x %02x %02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                           bytes[5]);
            QXHEXDUMP(kQXLogDump, kOwner, "BLK IN", bytes, int(count));
            if (stopping()) {
                result = kIOReturnNoDevice;
                break;
            }
            const IOReturn queued = runInGate(&AddBufferToQueueAfterCheckShortPacketAction, &fInPool, &count);
            if (queued != kIOReturnSuccess) {
                QXLOG_ERRO("Qing F");
                result = queued;
                break;
            }
            continue;
        }

        QXLOG_ERRO("RD BKINP F 0x%08x", unsigned(read));
        if (count > 0) // a timed-out transfer's bytes belong to the stream all the same
            runInGate(&AddBufferToQueueAfterCheckShortPacketAction, &fInPool, &count);
        result = read;
        if (read == kIOReturnAborted || read == kIOUSBPipeStalled) {
            CheckPipe(fInPipe.get(), false);
            if (cancelledSince(cancels)) {
                QXLOG_ERRO("Cancelling!!");
                break;
            }
            ++tries;
        } else if (read == kIOUSBTransactionTimeout) {
            CheckPipe(fInPipe.get(), true);
            if (stopping())
                break;
            std::uint16_t code = 0;
            result = GetDeviceSts(&code);
            if (result == kIOReturnSuccess && code == kTransactionCancelled) {
                QXLOG_ERRO("Device State TransactionCancelled");
                break;
            }
        } else if (read == kIOReturnNoDevice) {
            break; // the phone is gone: no later read can bring the bytes
        } else {
            ++tries;
        }
        if (stopping()) {
            result = kIOReturnNoDevice;
            break;
        }
    }
    QXLOG_VERB("uQ %ld, Nd %d", long(UsedSpaceInQueue(&fRxQueue)), int(need));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::InPipeSyncRead(void* countArgument, void*, void*, void*)
{
    QXLOG_INFO("Enter");
    auto* count = static_cast<std::uint32_t*>(countArgument);
    *count = 0;
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = fInPool.PipeMDP;
    if (!buffer || !fInPipe) {
        QXIOLog("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    const std::uint32_t length = inReadLength(buffer->capacity());
    if (length == 0)
        return kIOReturnNoSpace;
    const IOReturn result = fInPipe->ReadSync(buffer->bytes(), length, kQXSyncReadTimeoutMs, count);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("Read(SYNC) F %x", unsigned(result));
    return result;
}

static IOReturn addBytes(CirQueue* ring, const std::uint8_t* bytes, std::uint32_t count)
{
    const std::size_t added = AddToQueue(ring, bytes, count);
    if (added < count) {
        QXLOG_ERRO("Qing F rd %llx wt %llx", (unsigned long long)count, (unsigned long long)added);
        return kIOReturnOverrun;
    }
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::AddBufferToQueue(void* poolArgument, void* countArgument, void*, void*)
{
    auto* pool = static_cast<InPipeBuffers*>(poolArgument);
    if (!pool || !pool->PipeMDP) {
        QXLOG_ERRO("InPool PipeMDP is NULL\n");
        return kIOReturnBadArgument;
    }
    if (!countArgument) {
        QXLOG_ERRO("readBytes is NULL\n");
        return kIOReturnBadArgument;
    }
    return addBytes(&fRxQueue, pool->PipeMDP->bytes(), *static_cast<std::uint32_t*>(countArgument));
}

IOReturn com_nortavo_driver_QXMTP::AddBufferToQueueAfterCheckShortPacket(void* poolArgument, void* countArgument,
                                                                        void*, void*)
{
    auto* pool = static_cast<InPipeBuffers*>(poolArgument);
    if (!pool || !pool->PipeMDP) {
        QXLOG_ERRO("InPool PipeMDP is NULL\n");
        return kIOReturnBadArgument;
    }
    if (!countArgument) {
        QXLOG_ERRO("readBytes is NULL\n");
        return kIOReturnBadArgument;
    }
    const std::uint8_t* bytes = pool->PipeMDP->bytes();
    std::uint32_t count = *static_cast<std::uint32_t*>(countArgument);
    // After a data phase that ended on a packet boundary the phone ends it with a
    // zero-length packet or a single null byte; neither belongs to the response.
    if (zlpExpected == 1 && readingResponseHeader == 1) {
        if (count == 0) {
            QXLOG_NOTI("GOT ZLP");
            return kIOReturnSuccess;
        }
        if (bytes[0] == 0) {
            QXLOG_NOTI("GOT NULL Pckt");
            ++bytes;
            --count;
        }
    }
    return addBytes(&fRxQueue, bytes, count);
}

bool com_nortavo_driver_QXMTP::isResponseOfSentTransaction(const std::uint8_t* bytes) const
{
    std::uint32_t length = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::uint32_t tid = 0;
    std::memcpy(&length, bytes, 4);
    std::memcpy(&type, bytes + 4, 2);
    std::memcpy(&code, bytes + 6, 2);
    std::memcpy(&tid, bytes + 8, 4);
    QXLOG_INFO("len %x, type %x, code %x, tid %x", length, unsigned(type), unsigned(code), tid);
    return length == 12 && type == 3 && tid == sentTransactionId;
}

IOReturn com_nortavo_driver_QXMTP::AsyncReadPolling(std::uint32_t need)
{
    if (need > GetQueueSize(&fRxQueue))
        return kIOReturnNoSpace;
    std::uint8_t clear = 0;
    runInGate(&SetInPoolFlagsAction, nullptr, nullptr, &clear);
    QXLOG_INFO("Got %lx, Need %x (F)\n", (unsigned long)UsedSpaceInQueue(&fRxQueue), need);
    m_responseInsteadOfData = false;
    m_awaitingContents = true;
    // A cancel from another thread since the transaction's command ends the
    // wait, even one that has already returned when the poller looks again.
    const std::uint64_t cancels = cancelsSinceCommand();
    IOReturn result = kIOReturnSuccess;
    std::size_t seen = UsedSpaceInQueue(&fRxQueue);
    auto lastByte = m_clock();
    while (UsedSpaceInQueue(&fRxQueue) < need) {
        if (m_responseInsteadOfData) {
            result = kIOReturnAborted;
            break;
        }
        if (cancelledSince(cancels)) {
            QXLOG_ERRO("Cancelling!!");
            result = kIOReturnAborted;
            break;
        }
        std::uint64_t noted = 0;
        {
            std::lock_guard<std::mutex> lock(m_dataReadyLock);
            noted = m_dataReadyCount;
        }
        IOReturn started = runInGate(&startURBAction, &need, const_cast<std::uint64_t*>(&cancels));
        if (started != kIOReturnSuccess && stopping()) {
            result = kIOReturnNoDevice; // termination took the pool away
            break;
        }
        if (started == kIOReturnNotAttached) {
            QXIOLog("%s() GATE is NULL\n", __func__);
            result = kIOReturnBadArgument;
            break;
        }
        if (started != kIOReturnSuccess) {
            QXIOLog("%s() startURB F %x\n", __func__, unsigned(started));
            result = started;
            break;
        }
        if (stopping()) {
            result = kIOReturnNoDevice;
            break;
        }
        std::uint8_t ready = 0;
        const IOReturn flags = runInGate(&GetInPoolFlagsAction, nullptr, nullptr, &ready);
        if (flags != kIOReturnSuccess) {
            result = flags == kIOReturnNotAttached ? kIOReturnBadArgument : flags;
            break;
        }
        if (ready) {
            runInGate(&SetInPoolFlagsAction, nullptr, nullptr, &clear);
        } else if (UsedSpaceInQueue(&fRxQueue) < need) {
            // A completion that came after the count was taken ends the wait at once; the
            // time limit only lets the loop look at the clock and the stop flags.
            std::unique_lock<std::mutex> lock(m_dataReadyLock);
            m_dataReady.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_dataReadyCount != noted; });
        }
        const std::size_t used = UsedSpaceInQueue(&fRxQueue);
        if (used != seen) {
            seen = used;
            lastByte = m_clock();
        } else if (m_clock() - lastByte >= m_noDataLimit) {
            result = kIOReturnTimeout;
            break;
        }
    }
    m_awaitingContents = false;
    if (result == kIOReturnSuccess && m_responseInsteadOfData)
        result = kIOReturnAborted;
    QXLOG_INFO("Got %lx, Need %x (B)\n", (unsigned long)UsedSpaceInQueue(&fRxQueue), need);
    return result;
}

IOReturn com_nortavo_driver_QXMTP::startChainRead()
{
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = fInPool.PipeMDP;
    const std::uint32_t length = inReadLength(buffer->capacity());
    if (length == 0)
        return kIOReturnNoSpace;
    fInPool.Requested = length;
    return fInPipe->Read(buffer->bytes(), length, completionFor(fInPool.Completion));
}

IOReturn com_nortavo_driver_QXMTP::startURB(void* needArgument, void* cancelsArgument, void*, void*)
{
    QXLOG_INFO("Enter");
    if (!fInPool.PipeMDP || !fInPipe) {
        QXIOLog("%s() fInPool.PipeMDP is NULL\n", __func__);
        return kIOReturnNoSpace;
    }
    if (fInPool.bUse)
        return kIOReturnSuccess;
    // A cancel counts itself before it stops the pool in this gate and aborts
    // the pipe: a read started here after that would outlive the cancel.
    const auto* cancels = static_cast<const std::uint64_t*>(cancelsArgument);
    if (cancels && cancelledSince(*cancels))
        return kIOReturnAborted;
    // A completion adds its bytes before it ends the chain, so here the ring already shows
    // them. When it holds what the caller waits for, no read is queued: one left behind the
    // data would take the response and leave the engine's own read waiting for its timeout.
    if (needArgument && UsedSpaceInQueueWithLock(&fRxQueue) >= *static_cast<const std::uint32_t*>(needArgument))
        return kIOReturnSuccess;
    setCompletionInfo(&fInPool.Completion, &com_nortavo_driver_QXMTP::ReadComplete, &fInPool);
    fInPool.bUse = 1;
    IOReturn result = startChainRead();
    if (result == kIOUSBPipeStalled) {
        QXIOLog("%s() fInPipe Read F(First chance) %x \n", __func__, unsigned(result));
        const IOReturn cleared = CheckPipe(fInPipe.get(), false);
        if (cleared != kIOReturnSuccess)
            QXIOLog("%s() CheckPipe F %x\n", __func__, unsigned(cleared));
        else
            result = startChainRead();
    }
    if (result != kIOReturnSuccess) {
        fInPool.bUse = 0;
        QXIOLog("%s() fInPipe Read F %x\n", __func__, unsigned(result));
    }
    return result;
}

IOReturn com_nortavo_driver_QXMTP::InPipeAsyncRead(void* poolArgument, void*, void*, void*)
{
    QXLOG_INFO("Enter");
    auto* pool = static_cast<InPipeBuffers*>(poolArgument);
    if (!pool || !pool->PipeMDP || !fInPipe) {
        QXIOLog("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    return startChainRead();
}

void com_nortavo_driver_QXMTP::endReadChain()
{
    std::uint8_t clear = 0;
    runInGate(&SetInPoolFlagsAction, &clear, nullptr, &clear);
}

void com_nortavo_driver_QXMTP::ReadComplete(void* parameter, IOReturn status, std::uint32_t transferred)
{
    auto* pool = static_cast<InPipeBuffers*>(parameter);
    if (fStopped) {
        QXLOG_INFO("stped");
        endReadChain();
        noteDataReady();
        return;
    }
    if (status == kIOReturnAborted) {
        // Only a cancel or the removal aborts the chain: it ends here and is
        // never re-armed, and the poller looks at once.
        QXLOG_INFO("RDC F %x", unsigned(status));
        endReadChain();
        noteDataReady();
        return;
    }
    if (status != kIOReturnSuccess) {
        QXLOG_INFO("RDC F %x", unsigned(status));
        const IOReturn cleared = CheckPipe(fInPipe.get(), status == kIOUSBPipeStalled);
        if (cleared != kIOReturnSuccess)
            QXLOG_INFO("CLS STALL F %x", unsigned(cleared));
    } else {
        std::uint32_t count = transferred;
        QXLOG_INFO("length %lx", (unsigned long)count);
        if (m_awaitingContents && count == kMTPHeaderSize && isResponseOfSentTransaction(pool->PipeMDP->bytes())) {
            // The phone answered in the middle of the data: the response is left
            // for the engine, and the poller ends the phase.
            QXLOG_ERRO("MAY DEV SND RESP. NOT DATA");
            ClearQueue(&fRxQueue);
            runInGate(&AddBufferToQueueAction, pool, &count);
            m_responseInsteadOfData = true;
            endReadChain();
            noteDataReady();
            return;
        }
        const IOReturn queued = runInGate(&AddBufferToQueueAction, pool, &count);
        if (queued != kIOReturnSuccess)
            QXLOG_BUGS("Add2Q F %x", unsigned(queued));
        pool->ReceivedSize += count;
        QXLOG_INFO("tot %llx, rcv %llx, QUsd %lx QFre %lx\n", (unsigned long long)pool->TotalSize,
                   (unsigned long long)pool->ReceivedSize, (unsigned long)UsedSpaceInQueueWithLock(&fRxQueue),
                   (unsigned long)FreeSpaceInQueueWithLock(&fRxQueue));
        std::uint8_t ready = 1;
        runInGate(&SetInPoolFlagsAction, nullptr, nullptr, &ready);
        noteDataReady();

        const std::size_t free = FreeSpaceInQueueWithLock(&fRxQueue);
        // A chain that ends here wakes the poller again, so that it restarts the chain
        // (or finds its bytes) at once rather than at the end of its wait.
        if (free <= kQXChainRoomLimit) {
            std::uint8_t clear = 0;
            runInGate(&SetInPoolFlagsAction, &clear);
            QXLOG_INFO("FreeSpace %lx, DATA_BUFF_SIZ %x", (unsigned long)free, kQXPoolBufferSize);
            noteDataReady();
            return;
        }
        if (count < pool->Requested) {
            std::uint8_t clear = 0;
            runInGate(&SetInPoolFlagsAction, &clear);
            QXLOG_INFO("Assume Last Buf");
            noteDataReady();
            return;
        }
    }

    std::uint8_t inUse = 0;
    const IOReturn flags = runInGate(&GetInPoolFlagsAction, &inUse);
    if (flags == kIOReturnAborted || flags == kIOReturnNotAttached) {
        QXLOG_INFO("Aborted");
    } else if (!inUse) {
        QXLOG_INFO("bUse F");
        return;
    } else if (pool->ReceivedSize < pool->TotalSize) {
        const IOReturn next = runInGate(&InPipeAsyncReadAction, pool);
        if (next == kIOReturnSuccess)
            return;
        QXLOG_INFO("DAT RD F %x", unsigned(next));
    } else {
        QXLOG_INFO("Got Final Buff");
    }
    endReadChain();
    noteDataReady();
}

IOReturn com_nortavo_driver_QXMTP::rawRead(std::uint8_t* target, std::uint32_t size, std::uint32_t* received)
{
    IOReturn result = kQXReturnRetryRead;
    for (int attempt = 0; attempt < 4 && result == kQXReturnRetryRead; ++attempt) {
        *received = 0;
        result = fInPipe ? fInPipe->ReadSync(target, size, fBulkTimeout, received) : kIOReturnNoDevice;
        if (result == kIOReturnAborted)
            break;
        if (result != kIOReturnSuccess) {
            CheckPipe(fInPipe.get(), true);
            if (result == kIOUSBTransactionTimeout) {
                std::uint16_t code = 0;
                if (GetDeviceSts(&code) != kIOReturnSuccess) {
                    result = kQXReturnRetryRead;
                } else {
                    QXLOG_ERRO("GetDeviceSts F %x", 0u);
                    result = kIOReturnSuccess;
                }
            } else {
                result = kQXReturnRetryRead;
            }
        } else if (*received == 0) {
            result = kQXReturnRetryRead;
        }
        if (stopping())
            result = kIOReturnNoDevice;
    }
    return result;
}

IOReturn com_nortavo_driver_QXMTP::Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* read)
{
    if (!buffer) {
        QXLOG_ERRO("_pBuffer is NULL");
        return kIOReturnBadArgument;
    }
    if (size == 0) {
        QXLOG_ERRO("_Size is 0");
        return kIOReturnBadArgument;
    }
    if (!read) {
        QXLOG_ERRO("_pRead is NULL");
        return kIOReturnBadArgument;
    }
    // The read goes through the in pool's buffer, which bounds it.
    std::shared_ptr<QXBufferMemoryDescriptor> pool = inPoolBuffer();
    if (size > kQXPoolBufferSize || !pool)
        return kIOReturnBadArgument;
    std::uint32_t received = 0;
    const IOReturn result = rawRead(pool->bytes(), size, &received);
    if (result != kIOReturnSuccess) {
        *read = 0;
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
        return result;
    }
    *read = received;
    if (received > size) {
        QXLOG_ERRO("Exp %x Out %x", size, received);
        return kIOReturnNoSpace;
    }
    std::memcpy(buffer, pool->bytes(), received);
    QXHEXDUMP(kQXLogDump, kOwner, "BLK IN", buffer, int(received));
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::Read(QXMemoryDescriptor* buffer, std::uint32_t size, std::uint32_t* read)
{
    if (!buffer) {
        QXLOG_ERRO("_pMDP is NULL");
        return kIOReturnBadArgument;
    }
    if (size == 0) {
        QXLOG_ERRO("_Size is 0");
        return kIOReturnBadArgument;
    }
    if (!read) {
        QXLOG_ERRO("_pRead is NULL");
        return kIOReturnBadArgument;
    }
    if (size > buffer->getLength())
        return kIOReturnBadArgument;
    std::uint32_t received = 0;
    const IOReturn result = rawRead(buffer->bytes(), size, &received);
    if (result != kIOReturnSuccess) {
        *read = 0;
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
        return result;
    }
    if (received > size) {
        QXLOG_ERRO("Exp %x Out %x. set to Exp", size, received);
        received = size;
    }
    *read = received;
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::AsyncRead(std::uint32_t)
{
    QXLOG_ENTER();
    return kIOReturnSuccess;
}

} // namespace qxmtp
