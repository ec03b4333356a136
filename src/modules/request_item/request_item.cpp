// Request items over a list mutex and a per-item lock. The list mutex may be
// held while an item lock is taken, never the other way round.
#include "modules/request_item/request_item.h"

#include "modules/protocol/conn_status.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Compares pointers, not request ids, so another item with the same id does not count. The answer
// may be outdated once the lock is dropped; waitItem covers that by also checking bReleased.
bool inList(_REQUEST_ITEM_LIST* list, const std::shared_ptr<_REQUEST_ITEM>& item)
{
    std::lock_guard<std::mutex> lock(list->ListLock);
    return std::find(list->Items.begin(), list->Items.end(), item) != list->Items.end();
}

// Caller holds the list mutex.
void releaseItem(_REQUEST_ITEM& item)
{
    std::lock_guard<std::mutex> lock(item.ItemLock);
    // Set under the item lock so that a waiter cannot test its condition, miss this change and
    // then sleep through the notification.
    item.bReleased = true;
    std::free(item.ResponseBuffer);
    // Clearing the pointer keeps the destructor from freeing the buffer a second time, as callers
    // may hold the item long after it left the list.
    item.ResponseBuffer = nullptr;
    item.ResponseLength = 0;
    // Wakes every waiter, because a released item is no longer in the list and cannot be waited on
    // again.
    item.ItemSignal.notify_all();
}

// Call with ItemLock held, as bReleased is guarded by it.
bool woken(const _REQUEST_ITEM& item)
{
    return item.SignalState.load() == SIGNAL_STATE_WAKEUP || item.bReleased;
}

// A null milliseconds waits without limit. A pointer to 0 only polls: success if a signal is
// already pending, otherwise a timeout.
long waitItem(_REQUEST_ITEM_LIST* list, const std::shared_ptr<_REQUEST_ITEM>& item, const unsigned long* milliseconds)
{
    if (!list) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "pItemList is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!item) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "pItem is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // The list mutex is taken and dropped inside inList, before the item lock. Keeping it through
    // the wait would block ConnRequestItemFind, and with it the lookup of the reply being waited
    // for.
    if (!inList(list, item)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Find Matching Item Failed");
        return CONN_ERROR_FAILURE;
    }
    // Computed once, on the steady clock, before the wait begins.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds ? *milliseconds : 0);
    std::unique_lock<std::mutex> lock(item->ItemLock);
    // Consumes a signal that came before the wait, so a fast reply is not lost. A released item
    // also returns success, so callers must look at the item's contents before assuming a
    // response.
    if (item->SignalState.exchange(SIGNAL_STATE_WAIT) == SIGNAL_STATE_WAKEUP || item->bReleased) {
        item->SignalState.exchange(SIGNAL_STATE_IDLE);
        return CONN_STATUS_SUCCESS;
    }
    bool signalled = true;
    if (milliseconds)
        signalled = item->ItemSignal.wait_until(lock, deadline, [&] { return woken(*item); });
    else
        item->ItemSignal.wait(lock, [&] { return woken(*item); });
    // Resets the state after a timeout as well, so the next wait needs a fresh signal.
    item->SignalState.exchange(SIGNAL_STATE_IDLE);
    return signalled ? CONN_STATUS_SUCCESS : CONN_ERROR_TIMEOUT;
}

} // namespace

_REQUEST_ITEM::~_REQUEST_ITEM()
{
    // Runs when the last shared pointer goes, so no lock is needed. The buffer comes from malloc
    // in ConnRequestItemFillBuffer and must be released with free.
    std::free(ResponseBuffer);
}

long ConnRequestItemListInit(_REQUEST_ITEM_LIST* list, size_t count)
{
    if (!list)
        return CONN_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(list->ListLock);
    // Reserves capacity only; the list starts without new items and can grow past count.
    list->Items.reserve(count);
    return CONN_STATUS_SUCCESS;
}

std::shared_ptr<_REQUEST_ITEM> ConnRequestItemAlloc(_REQUEST_ITEM_LIST* list, uint32_t requestId)
{
    if (!list) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "pItemList is NULL");
        return {};
    }
    std::shared_ptr<_REQUEST_ITEM> item;
    try {
        item = std::make_shared<_REQUEST_ITEM>();
        // Set before the item enters the list, since ConnRequestItemFind may read it as soon as
        // the list mutex is free. Ids are not checked for duplicates.
        item->RequestId = requestId;
        std::lock_guard<std::mutex> lock(list->ListLock);
        list->Items.push_back(item);
    } catch (const std::bad_alloc&) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Alloc REQUEST_ITEM Failed");
        return {};
    }
    return item;
}

long ConnRequestItemSetCallback(const std::shared_ptr<_REQUEST_ITEM>& item,
                                std::function<long(const uint8_t*, uint32_t)> callback)
{
    if (!item)
        return CONN_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(item->ItemLock);
    item->Callback = std::move(callback);
    return CONN_STATUS_SUCCESS;
}

// Returns the first match in insertion order. The shared pointer keeps the item alive even if
// another thread frees it from the list meanwhile.
std::shared_ptr<_REQUEST_ITEM> ConnRequestItemFind(_REQUEST_ITEM_LIST* list, uint32_t requestId)
{
    if (!list)
        return {};
    std::lock_guard<std::mutex> lock(list->ListLock);
    for (const auto& item : list->Items) {
        if (item->RequestId == requestId)
            return item;
    }
    return {};
}

// Stores a private copy and replaces any earlier response, but wakes nobody. Call
// ConnRequestItemSignal afterwards, so that the waiter finds the data in place.
long ConnRequestItemFillBuffer(const std::shared_ptr<_REQUEST_ITEM>& item, const uint8_t* bytes, uint32_t length)
{
    if (!item || (!bytes && length))
        return CONN_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(item->ItemLock);
    std::free(item->ResponseBuffer);
    item->ResponseBuffer = nullptr;
    item->ResponseLength = length;
    // malloc(0) may return null, which would look like a lack of memory. One byte gives an empty
    // response a real buffer with length 0.
    auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    if (!copy) {
        CONN_TRACE_FAIL(CONNSVC_AREA_GENERAL, TRACE_LEVEL_ERROR, "Alloc ResponseBuffer Failed");
        return CONN_ERROR_NO_MEMORY;
    }
    if (length)
        std::memcpy(copy, bytes, length);
    item->ResponseBuffer = copy;
    return CONN_STATUS_SUCCESS;
}

long ConnRequestItemSignal(const std::shared_ptr<_REQUEST_ITEM>& item)
{
    if (!item)
        return CONN_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(item->ItemLock);
    // The state stays at wakeup when nobody is waiting, and the next wait picks it up. Two signals
    // before a wait count as one.
    item->SignalState.exchange(SIGNAL_STATE_WAKEUP);
    item->ItemSignal.notify_one();
    return CONN_STATUS_SUCCESS;
}

long ConnRequestItemWait(_REQUEST_ITEM_LIST* list, const std::shared_ptr<_REQUEST_ITEM>& item)
{
    return waitItem(list, item, nullptr);
}

long ConnRequestItemTimedWait(_REQUEST_ITEM_LIST* list, const std::shared_ptr<_REQUEST_ITEM>& item,
                              unsigned long milliseconds)
{
    return waitItem(list, item, &milliseconds);
}

// Clears the caller's pointer through the reference, so a repeated call with it returns
// CONN_ERROR_INVALID_PARAMETER. An item already removed from the list still gives success.
long ConnRequestItemFree(_REQUEST_ITEM_LIST* list, std::shared_ptr<_REQUEST_ITEM>& item)
{
    if (!list || !item)
        return CONN_ERROR_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> lock(list->ListLock);
        auto it = std::find(list->Items.begin(), list->Items.end(), item);
        if (it != list->Items.end()) {
            // Must come before the erase, which invalidates the iterator. It takes the item lock
            // inside the list mutex, the permitted order.
            releaseItem(**it);
            list->Items.erase(it);
        }
    }
    // Done outside the list mutex, so a final destruction does not hold up other list users.
    item.reset();
    return CONN_STATUS_SUCCESS;
}

long ConnRequestItemListCleanup(_REQUEST_ITEM_LIST* list)
{
    if (!list)
        return CONN_ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(list->ListLock);
    // Wakes all waiters before the list drops its references; items still held by callers stay
    // valid but are marked released.
    for (const auto& item : list->Items)
        releaseItem(*item);
    list->Items.clear();
    return CONN_STATUS_SUCCESS;
}
