// The client library's process-wide state: its settings, the pending request
// list shared by all links, the completion machinery and the two message pools.
#pragma once

#include "modules/conn_lib_core/connlib_core_items.h"
#include "modules/request_item/request_item.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Every message between the library and the daemon fits one block.
constexpr uint32_t CONNLIB_BLOCK_SIZE = 1024;

struct ConnLibCore_BufferPool;

// Gives a block back to the pool it came from.
struct ConnLibCore_BlockReturn {
    ConnLibCore_BufferPool* Pool = nullptr;
    void operator()(uint8_t* block) const;
};
using ConnLibCore_Block = std::unique_ptr<uint8_t[], ConnLibCore_BlockReturn>;

struct _CONLIB_GLOBAL {
    _CONLIB_GLOBAL() = default;
    // Stops the completion thread so that nothing runs while the rest goes.
    ~_CONLIB_GLOBAL();

    // First, so that it outlives every socket made on it.
    boost::asio::io_context IoService;
    std::atomic<int> State{0};
    std::string ServiceIpAddress;
    uint32_t ServicePort = 0;
    uint64_t ResponseTimeoutMS = 0;
    _REQUEST_ITEM_LIST RequestList;
    std::mutex CompletionLock; // starting and stopping the completion thread
    std::vector<std::thread> CompletionThreads;
    std::atomic<int> RunningCompletionThreadCount{0};
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> IoServiceWork;
    _CSLIB_DEVICESCAN DeviceScan;
    // Guards the stack list, the phone list and every item on them; taken before any other lock.
    std::mutex GlobalLock;
    std::vector<std::shared_ptr<_STACK_ITEM>> StackList;
    // The handle table, in order of creation, and the counter every handle comes from.
    std::vector<std::unique_ptr<_HANDLETABLE_ENTRY>> HandleTable;
    std::mutex HandleTableLock;
    std::atomic<long> HandleCounter{1};
};

extern _CONLIB_GLOBAL g_ConnLibCore;

// The library's three settings, built in; the port honours the developer override.
void ConnLibCore_Settings_ConfigRead();

// A block of CONNLIB_BLOCK_SIZE bytes (contents as last left), or none.
ConnLibCore_Block ConnLibCore_ReadBlockAlloc();
ConnLibCore_Block ConnLibCore_WriteBlockAlloc();

// Gives the memory of both pools back to the system.
void ConnLibCore_GlobalsDeinit();
