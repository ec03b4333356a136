// Request items: match a response to the request that waits for it, by waking
// a waiting thread or by running the request's completion callback.
#pragma once

#include "modules/event/conn_event.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _REQUEST_ITEM {
    ~_REQUEST_ITEM();

    uint32_t RequestId = 0;
    // The MessageId a synchronous request waits for: a response of another
    // kind that names the same RequestId is not its answer. 0 takes any.
    uint32_t MessageId = 0;
    // A copy of the response (malloc), null until it arrives. Guarded by ItemLock.
    uint8_t* ResponseBuffer = nullptr;
    uint32_t ResponseLength = 0;
    // Completion of an asynchronous request; empty for a synchronous one.
    std::function<long(const uint8_t* response, uint32_t length)> Callback;
    std::mutex ItemLock;
    std::condition_variable ItemSignal;
    std::atomic<int32_t> SignalState{SIGNAL_STATE_IDLE};
    // Set when the item is freed or cleaned up, so a waiter leaves its wait.
    bool bReleased = false;
};

struct _REQUEST_ITEM_LIST {
    std::vector<std::shared_ptr<_REQUEST_ITEM>> Items;
    std::mutex ListLock;
};

long ConnRequestItemListInit(_REQUEST_ITEM_LIST* list, size_t count);
std::shared_ptr<_REQUEST_ITEM> ConnRequestItemAlloc(_REQUEST_ITEM_LIST* list, uint32_t requestId);
long ConnRequestItemSetCallback(const std::shared_ptr<_REQUEST_ITEM>& item,
                                std::function<long(const uint8_t*, uint32_t)> callback);
std::shared_ptr<_REQUEST_ITEM> ConnRequestItemFind(_REQUEST_ITEM_LIST* list, uint32_t requestId);
long ConnRequestItemFillBuffer(const std::shared_ptr<_REQUEST_ITEM>& item, const uint8_t* bytes, uint32_t length);
long ConnRequestItemSignal(const std::shared_ptr<_REQUEST_ITEM>& item);
long ConnRequestItemWait(_REQUEST_ITEM_LIST* list, const std::shared_ptr<_REQUEST_ITEM>& item);
long ConnRequestItemTimedWait(_REQUEST_ITEM_LIST* list, const std::shared_ptr<_REQUEST_ITEM>& item,
                              unsigned long milliseconds);
// Wakes the item's waiters, takes it off the list, frees its response and clears the caller's pointer.
long ConnRequestItemFree(_REQUEST_ITEM_LIST* list, std::shared_ptr<_REQUEST_ITEM>& item);
long ConnRequestItemListCleanup(_REQUEST_ITEM_LIST* list);
