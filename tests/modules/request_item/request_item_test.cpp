// Request items: a response before the wait, time-outs, waits on freed items,
// duplicate ids, and waiters released by free and clean-up.
#include "modules/request_item/request_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono;

// Plays both sides of a request: the requester allocates an item and waits on it, while the
// receiver finds it by id, fills its buffer and signals it. ConnRequestItemFree takes the item out
// of the list and clears the handle passed in, so tests that look at an item afterwards keep a
// second handle. Results tell the endings apart: 0 for a response or a release, -7 for a time-out,
// -1 for an item out of the list, -4 for a missing argument.
TEST(RequestItem, ResponseBeforeTheWaitEndsItAtOnce)
{
    _REQUEST_ITEM_LIST list;
    ConnRequestItemListInit(&list, 1000);
    auto item = ConnRequestItemAlloc(&list, 7);
    ASSERT_TRUE(item);
    const uint8_t response[] = {1, 2, 3};
    auto found = ConnRequestItemFind(&list, 7);
    ASSERT_EQ(found, item);
    EXPECT_EQ(ConnRequestItemFillBuffer(found, response, sizeof response), 0);
    EXPECT_EQ(ConnRequestItemSignal(found), 0);

    // The signal came before the wait, so the wait must see it and return far below its 5000
    // limit.
    const auto start = steady_clock::now();
    EXPECT_EQ(ConnRequestItemTimedWait(&list, item, 5000), 0);
    EXPECT_LT(steady_clock::now() - start, milliseconds(500));
    ASSERT_NE(item->ResponseBuffer, nullptr);
    EXPECT_EQ(item->ResponseLength, 3u);
    EXPECT_EQ(item->ResponseBuffer[2], 3);

    EXPECT_EQ(ConnRequestItemFree(&list, item), 0);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(ConnRequestItemFind(&list, 7), nullptr);
}

TEST(RequestItem, TimedWaitWithoutResponseEndsInTimeOutAndIdle)
{
    _REQUEST_ITEM_LIST list;
    auto item = ConnRequestItemAlloc(&list, 8);
    EXPECT_EQ(ConnRequestItemTimedWait(&list, item, 40), -7);
    EXPECT_EQ(item->SignalState.load(), SIGNAL_STATE_IDLE);
    EXPECT_EQ(item->ResponseBuffer, nullptr);
}

TEST(RequestItem, WaitsOnItemsOutOfTheListOrMissingFail)
{
    _REQUEST_ITEM_LIST list;
    auto item = ConnRequestItemAlloc(&list, 9);
    // The free below nulls item, so waiting on the freed item needs this second handle.
    auto kept = item;
    ConnRequestItemFree(&list, item);
    EXPECT_EQ(ConnRequestItemTimedWait(&list, kept, 10), -1);
    EXPECT_EQ(ConnRequestItemWait(&list, kept), -1);
    EXPECT_EQ(ConnRequestItemTimedWait(nullptr, kept, 10), -4);
    EXPECT_EQ(ConnRequestItemTimedWait(&list, nullptr, 10), -4);
    EXPECT_EQ(ConnRequestItemFree(&list, item), -4); // already cleared
    EXPECT_EQ(ConnRequestItemAlloc(nullptr, 1), nullptr);
}

TEST(RequestItem, FindReturnsTheFirstOfEqualIds)
{
    _REQUEST_ITEM_LIST list;
    auto first = ConnRequestItemAlloc(&list, 5);
    auto second = ConnRequestItemAlloc(&list, 5);
    EXPECT_EQ(ConnRequestItemFind(&list, 5), first);
    ConnRequestItemFree(&list, first);
    EXPECT_EQ(ConnRequestItemFind(&list, 5), second);
}

TEST(RequestItem, FreeAndCleanupReleaseWaitersWithoutAResponse)
{
    _REQUEST_ITEM_LIST list;
    auto item = ConnRequestItemAlloc(&list, 11);
    long waited = 1;
    std::thread waiter([&] { waited = ConnRequestItemTimedWait(&list, item, 5000); });
    // Lets the waiter get inside its wait first. If the free ran earlier, the wait would find the
    // item out of the list and return -1, not 0.
    std::this_thread::sleep_for(milliseconds(20));
    // The waiter's lambda holds item by reference and the free nulls its argument, so a copy is
    // handed over.
    auto freer = item;
    ConnRequestItemFree(&list, freer);
    waiter.join();
    EXPECT_EQ(waited, 0);
    // A released wait also returns 0, so the null buffer is what shows that no response came.
    EXPECT_EQ(item->ResponseBuffer, nullptr);

    auto a = ConnRequestItemAlloc(&list, 12);
    auto b = ConnRequestItemAlloc(&list, 13);
    long waitedA = 1;
    std::thread waiterA([&] { waitedA = ConnRequestItemWait(&list, a); });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(ConnRequestItemListCleanup(&list), 0);
    waiterA.join();
    EXPECT_EQ(waitedA, 0);
    EXPECT_TRUE(list.Items.empty());
    EXPECT_EQ(ConnRequestItemFind(&list, 13), nullptr);
}

TEST(RequestItem, CallbackIsKeptForTheReceiver)
{
    _REQUEST_ITEM_LIST list;
    auto item = ConnRequestItemAlloc(&list, 14);
    uint32_t seen = 0;
    ConnRequestItemSetCallback(item, [&](const uint8_t*, uint32_t length) {
        seen = length;
        return -12L;
    });
    auto found = ConnRequestItemFind(&list, 14);
    ASSERT_TRUE(found->Callback);
    EXPECT_EQ(found->Callback(nullptr, 24), -12);
    EXPECT_EQ(seen, 24u);
}
