// Library globals and the read and write pools of 1024-byte blocks, each
// pool behind its own lock.
#include "modules/conn_lib_core/connlib_core_global.h"

#include "modules/conn_lib_core/connlib_core_service.h"
#include "modules/protocol/conn_protocol.h"
#include "modules/trace/qxtrace.h"

#include <cstdlib>
#include <new>

// Holds the library's one global object and recycles message blocks. The read and write allocators
// take a block from their own pool, or from the heap when it is empty, and wrap it in a unique
// pointer whose deleter puts it back in that pool. The global's destructor ends the completion
// threads, then closes the links, then joins the notifier.
struct ConnLibCore_BufferPool {
    std::mutex Lock;
    std::vector<uint8_t*> FreeBlocks;

    ~ConnLibCore_BufferPool() { release(); }

    // Gives null when the heap has none left, and does not clear a reused block.
    uint8_t* take()
    {
        {
            std::lock_guard<std::mutex> lock(Lock);
            if (!FreeBlocks.empty()) {
                uint8_t* block = FreeBlocks.back();
                FreeBlocks.pop_back();
                return block;
            }
        }
        return new (std::nothrow) uint8_t[CONNLIB_BLOCK_SIZE];
    }

    void give(uint8_t* block)
    {
        std::lock_guard<std::mutex> lock(Lock);
        // This runs from a unique pointer's deleter, where an escaping exception would end the
        // process, so a block that cannot be listed is freed instead.
        try {
            FreeBlocks.push_back(block);
        } catch (const std::bad_alloc&) {
            delete[] block;
        }
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(Lock);
        for (uint8_t* block : FreeBlocks)
            delete[] block;
        FreeBlocks.clear();
        FreeBlocks.shrink_to_fit();
    }
};

namespace {
// Defined before the globals so that blocks still held at exit find their pool.
ConnLibCore_BufferPool ReadBufferPoolTag;
ConnLibCore_BufferPool WriteBufferPoolTag;
} // namespace

_CONLIB_GLOBAL g_ConnLibCore;

void ConnLibCore_BlockReturn::operator()(uint8_t* block) const
{
    if (Pool)
        Pool->give(block);
    else
        delete[] block;
}

_CONLIB_GLOBAL::~_CONLIB_GLOBAL()
{
    {
        std::lock_guard<std::mutex> lock(CompletionLock);
        // Both steps come before the join: a thread still inside the context's run loop would keep
        // it waiting.
        IoServiceWork.reset();
        IoService.stop();
        for (std::thread& thread : CompletionThreads) {
            if (thread.joinable())
                thread.join();
        }
    }
    // Links still open at unload are closed, the device-scan link first.
    ConnLibCore_Service_Close(DeviceScan.ServiceSocket, DeviceScan.ServiceEndpoint);
    {
        std::lock_guard<std::mutex> lock(GlobalLock);
        for (const std::shared_ptr<_STACK_ITEM>& stack : StackList)
            ConnLibCore_Service_Close(stack->ServiceSocket, stack->ServiceEndpoint);
    }
    // A notifier still running at unload is stopped, not left to end the process.
    if (DeviceScan.pNotifierThread.joinable()) {
        // Cleared before the wake-up, so that a woken notifier can already see it.
        DeviceScan.bNotifierRunning = false;
        if (DeviceScan.pDeviceNotifierEvent)
            ConnSvc_WakeupAllSignal(DeviceScan.pDeviceNotifierEvent.get());
        DeviceScan.pNotifierThread.join();
    }
}

void ConnLibCore_Settings_ConfigRead()
{
    g_ConnLibCore.ServiceIpAddress = "127.0.0.1";
    g_ConnLibCore.ServicePort = 50911;
    g_ConnLibCore.ResponseTimeoutMS = 5000;
    if (const char* port = std::getenv(CONN_SERVICE_PORT_ENV)) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(port, &end, 10);
        // "50912" is taken; "50912x" stops at the x, and "0" and "65536" are out of range, so
        // 50911 stays.
        if (end != port && *end == '\0' && value > 0 && value <= 65535)
            g_ConnLibCore.ServicePort = static_cast<uint32_t>(value);
        else
            CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_WARNING, "Ignored service port override %s", port);
    }
}

ConnLibCore_Block ConnLibCore_ReadBlockAlloc()
{
    return ConnLibCore_Block(ReadBufferPoolTag.take(), ConnLibCore_BlockReturn{&ReadBufferPoolTag});
}

ConnLibCore_Block ConnLibCore_WriteBlockAlloc()
{
    return ConnLibCore_Block(WriteBufferPoolTag.take(), ConnLibCore_BlockReturn{&WriteBufferPoolTag});
}

// Blocks still in use are untouched and join the emptied pools when their holders drop them.
void ConnLibCore_GlobalsDeinit()
{
    ReadBufferPoolTag.release();
    WriteBufferPoolTag.release();
}
