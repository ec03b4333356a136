/*
 * Posts notifications and checks which callbacks run, and in what order. Observers and senders are
 * passed as addresses, so local ints serve for both. The results are read straight after post()
 * with no event loop run, so delivery has to happen inside that call.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndSenderSynchronously)
{
    NotificationCenter center;
    int observerA = 0, observerB = 0, senderX = 0, senderY = 0;
    QStringList seen;
    center.addObserver(&observerA, "DEVICE_CHANGED", [&](const Notification& n) {
        seen << "A:" + n.userInfo.value("event").toString();
    });
    center.addObserver(&observerB, "DEVICE_CHANGED", [&](const Notification&) { seen << "B"; }, &senderX);

    center.post("DEVICE_CHANGED", &senderY, {{"event", 1}});
    center.post("NETWORK_CHANGED", &senderX);
    center.post("DEVICE_CHANGED", &senderX, {{"event", 2}});
    // Event 1 comes from senderY, so B, bound to senderX, misses it.
    EXPECT_EQ(seen, (QStringList{"A:1", "A:2", "B"}));

    center.removeObserver(&observerA);
    seen.clear();
    center.post("DEVICE_CHANGED", &senderX);
    EXPECT_EQ(seen, QStringList{"B"});
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled)
{
    NotificationCenter center;
    int first = 0, second = 0;
    bool secondCalled = false;
    // Registered first, so it runs before the second observer and removes it mid-post.
    center.addObserver(&first, "N", [&](const Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, "N", [&](const Notification&) { secondCalled = true; });
    center.post("N");
    EXPECT_FALSE(secondCalled);
}
