// The user client's method table, the guards of its one entry, and the life
// of a connection: open and close, a caller that goes away, the phone removed.
#include "UserClientFixture.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"

#include <future>

namespace qxmtp::test {
namespace {

using DispatchTest = UserClientTest;

// Walks selectors from 0 up to kQXMTPUCSelectorCount and compares the four counts of each entry
// with expectedCounts, so a change to an entry's shape needs the matching change there. The checks
// are EXPECTs, so one run reports every mismatch, with its selector from the trace.
TEST_F(DispatchTest, EveryEntryHasTheCountsCallersRelyOn)
{
    for (std::uint32_t selector = 0; selector < kQXMTPUCSelectorCount; ++selector) {
        const IOExternalMethodDispatch& entry = client->methodEntry(selector);
        const Counts expected = expectedCounts(selector);
        SCOPED_TRACE(selector);
        EXPECT_NE(entry.function, nullptr);
        EXPECT_EQ(entry.checkScalarInputCount, expected.scalarIn);
        EXPECT_EQ(entry.checkStructureInputSize, expected.structureIn);
        EXPECT_EQ(entry.checkScalarOutputCount, expected.scalarOut);
        EXPECT_EQ(entry.checkStructureOutputSize, expected.structureOut);
    }
}

TEST_F(DispatchTest, GuardsRefuseBeforeAnythingRuns)
{
    setLogLevel(kQXLogVerbose);
    EXPECT_EQ(call(*client, 84).ret, static_cast<IOReturn>(0xE00002C2));
    EXPECT_TRUE(log.has("Wrong selector 84"));

    // The arguments are built by hand because this call goes straight to externalMethod with a
    // target. someTarget only supplies a non-null address.
    std::uint64_t scalars[10] = {};
    ExternalMethodArguments args;
    args.scalarInput = scalars;
    args.scalarInputCount = 10;
    int someTarget = 0;
    EXPECT_EQ(client->externalMethod(kMTPGetLocationID, &args, nullptr, &someTarget), static_cast<IOReturn>(0xE0000001));
    EXPECT_TRUE(log.has("Invalid target"));

    // Nine scalars where the entry wants ten: the platform's count check refuses it.
    const std::size_t commandsBefore = responder->commands().size();
    // The list holds three values, but the last argument presents the input count as 9. The log
    // line shows both sides: sIc 10 wanted against sIc 9 given, while sOc agrees at 10.
    EXPECT_EQ(call(*client, kMTPGetObjectInfoPrepare, {22, 1, 4}, {}, 0, 9).ret, kIOReturnBadArgument);
    EXPECT_TRUE(log.has("F e00002c2 sel 16 (sIc 10, sIs 0, sOc 10, sOs 0). arg (sIc 9, sOc 10)"));
    // 31 bytes is one short of the 32-byte request image this selector takes.
    EXPECT_EQ(call(*client, kMTPSendRequest, {}, std::vector<std::uint8_t>(31, 0)).ret, kIOReturnBadArgument);
    EXPECT_EQ(responder->commands().size(), commandsBefore);

    // A phase value that names no phase runs nothing and succeeds.
    log.clear();
    // call passes its list unchanged, so the 5 arrives as the phase value itself. Success alone
    // would not show that nothing ran, hence the check of the log and of the command count after
    // it.
    EXPECT_EQ(call(*client, kMTPGetObjectInfoPrepare, {5}).ret, kIOReturnSuccess);
    EXPECT_TRUE(log.has("YOU CAN'T SEE THIS MESSAGE, IF YOU SEE THIS, PLZ LET DEVELOPER KNOW."));
    EXPECT_EQ(responder->commands().size(), commandsBefore);

    // Whoever set the driver's cancel flag, every call of every client waits it out.
    driver->cancelInProgress = 1;
    EXPECT_EQ(call(*client, kMTPGetLocationID).ret, static_cast<IOReturn>(0xE3FF82BD));
    EXPECT_TRUE(log.has("Cancelling is in Progress"));
    driver->cancelInProgress = 0;
    // The same call passes as soon as the flag is zero again, so the refusal leaves nothing behind
    // in the client.
    EXPECT_EQ(call(*client, kMTPGetLocationID).ret, kIOReturnSuccess);

    // Has to stay the last step: once the phone is gone the client answers kIOReturnNotAttached
    // (0xE00002D9), which would hide the other guards.
    unplug();
    EXPECT_EQ(call(*client, kMTPGetLocationID).ret, static_cast<IOReturn>(0xE00002D9));
}

// Opens are not counted. The second open succeeds and returns the location again, yet one close
// undoes both, and the next close gets kIOReturnNotOpen just as a close before any open does.
TEST_F(DispatchTest, OpenTwiceAndCloseTwice)
{
    EXPECT_EQ(call(*client, kMTPCloseUserClient).ret, kIOReturnNotOpen);
    for (int i = 0; i < 2; ++i) {
        const CallResult open = call(*client, kMTPOpenUserClient);
        EXPECT_EQ(open.ret, kIOReturnSuccess);
        EXPECT_EQ(open.out[0], location);
    }
    EXPECT_TRUE(driver->handleIsOpen(client.get()));
    EXPECT_EQ(call(*client, kMTPCloseUserClient).ret, kIOReturnSuccess);
    EXPECT_EQ(call(*client, kMTPCloseUserClient).ret, kIOReturnNotOpen);
    EXPECT_FALSE(driver->handleIsOpen(client.get()));
    // A location without a driver yields a null connection, not one that fails later.
    EXPECT_EQ(openConnection(location + 1000), nullptr);
}

// No open call comes first: asking for the packet size is itself what leaves the driver open for
// this client.
TEST_F(DispatchTest, PacketSizeOpensTheDriverForTheClient)
{
    const CallResult size = call(*client, kMTPGetPipeMaxPacketSize);
    EXPECT_EQ(size.ret, kIOReturnSuccess);
    EXPECT_EQ(size.out[0], 512u);
    EXPECT_TRUE(driver->handleIsOpen(client.get()));
}

TEST_F(DispatchTest, DroppingAnOpenConnectionClosesItAsADeadProcessWithoutACancel)
{
    ASSERT_EQ(call(*client, kMTPOpenUserClient).ret, kIOReturnSuccess);
    // Kept only as the key the driver knows the client by. The object is gone after the reset, so
    // this pointer must not be dereferenced.
    const void* address = client.get();
    client.reset();
    EXPECT_TRUE(log.has("user process terminated unexpectedly"));
    EXPECT_FALSE(driver->handleIsOpen(address));
    EXPECT_TRUE(responder->cancelRequests().empty());

    // Closed properly first, dropping it is a plain close.
    client = openConnection(location);
    ASSERT_EQ(call(*client, kMTPOpenUserClient).ret, kIOReturnSuccess);
    ASSERT_EQ(call(*client, kMTPCloseUserClient).ret, kIOReturnSuccess);
    // The first half has already logged the message, so without this clear the check below would
    // fail on the old line.
    log.clear();
    client.reset();
    EXPECT_FALSE(log.has("user process terminated unexpectedly"));
}

TEST_F(DispatchTest, UnplugClosesEmptiesAndUnbinds)
{
    setLogLevel(kQXLogVerbose);
    openAndStartSession(*client);
    ASSERT_EQ(client->registerNotificationPort(-1, 0, 0), kIOReturnSuccess);
    // Two prepared reads whose data is never fetched, so the client still has results pending when
    // the phone goes.
    ASSERT_EQ(phase(*client, kMTPGetStorageInfoPrepare, {0x00010001}).ret, kIOReturnSuccess);
    ASSERT_EQ(phase(*client, kMTPGetStorageIDsPrepare).ret, kIOReturnSuccess);
    unplug();
    EXPECT_TRUE(log.has("try to Call closeUserClient"));
    EXPECT_TRUE(log.has("Properly Closed"));
    std::shared_ptr<QXMTPEventQueue> queue;
    // Asked of the client directly, since a dispatched call now returns kIOReturnNotAttached and
    // would say nothing about whether a queue can still be obtained.
    EXPECT_EQ(client->clientMemoryForType(0, nullptr, &queue), kIOReturnNoMemory);
    EXPECT_TRUE(client->isInactive());
    EXPECT_EQ(phase(*client, kMTPGetStorageIDsSize).ret, kIOReturnNotAttached);
    EXPECT_EQ(call(*client, kMTPOpenUserClient).ret, kIOReturnNotAttached);
}

// A phone plugged in and matched by the program's matcher, and a connection to its driver.
struct MatchedPhone {
    // Returns void because the ASSERT macros need it. A failed one leaves only this function, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void matchAndConnect()
    {
        // Read before the start: a pass that finished before the count was taken would not be
        // noticed, and the wait would run out its 10 seconds.
        const std::uint64_t before = matcher.passes();
        ASSERT_EQ(matcher.start(), kIOReturnSuccess);
        ASSERT_TRUE(matcher.waitForPass(before, 10s));
        connection = openConnection(location);
        ASSERT_NE(connection, nullptr);
    }

    LogCapture log;
    // Member order matters. The bus must exist before location's initializer plugs the phone in
    // and before the matcher is built on it; destruction runs the other way, connection first,
    // then matcher, then bus.
    SimUsbBus bus;
    std::uint32_t location = bus.plug(makeMtpDevice(), 2, {4});
    QXMTPMatcher matcher{bus, testConfig(), {}};
    std::shared_ptr<QXMTPUserClient> connection;
};

TEST(UserClientMatcherTest, ConnectionsFindMatchedDriversAndLoseThemOnRemoval)
{
    MatchedPhone phone;
    ASSERT_NO_FATAL_FAILURE(phone.matchAndConnect());
    const CallResult open = call(*phone.connection, kMTPOpenUserClient);
    EXPECT_EQ(open.ret, kIOReturnSuccess);
    EXPECT_EQ(open.out[0], phone.location);

    // Taken before the unplug, so that the wait below cannot miss the pass that handles the
    // removal.
    const std::uint64_t passes = phone.matcher.passes();
    phone.bus.unplug(phone.location);
    ASSERT_TRUE(phone.matcher.waitForPass(passes, 10s));
    EXPECT_TRUE(phone.connection->isInactive());
    EXPECT_EQ(call(*phone.connection, kMTPGetLocationID).ret, kIOReturnNotAttached);
    EXPECT_EQ(openConnection(phone.location), nullptr);
    phone.matcher.stop();
}

// Quitting stops the matcher with the phone still plugged in. A call blocked on
// a phone that takes no more data must end through the removal, which
// otherwise waits for that call before it empties the client's caches.
TEST(UserClientMatcherTest, StoppingWithThePhonePluggedEndsACallTheStalledPhoneHolds)
{
    struct Case {
        const char* name;
        std::uint32_t selector;
        std::size_t outputSize;
        std::uint8_t endpoint; // where the call's transfer waits
    };
    for (const Case& c : {Case{"command write the phone never takes", kMTPGetStorageIDsPrepare, 0, kSimBulkOut},
                          Case{"raw response read the phone never answers", kMTPRecvResponse, 32, kSimBulkIn}}) {
        SCOPED_TRACE(c.name);
        MatchedPhone phone;
        ASSERT_NO_FATAL_FAILURE(phone.matchAndConnect());
        // Held only once the connection exists. The open that follows still succeeds; it is the
        // command write of the first case that gets stuck on this endpoint.
        phone.bus.holdOut(phone.location, kSimBulkOut, true);
        ASSERT_EQ(call(*phone.connection, kMTPOpenUserClient).ret, kIOReturnSuccess);

        auto calling = std::async(std::launch::async, [&] {
            return phase(*phone.connection, c.selector, {}, {}, c.outputSize).ret;
        });
        // The stop must not begin until the transfer is really pending. Otherwise the call could
        // be refused at the door, and the test would pass without a blocked call.
        ASSERT_TRUE(
            phone.bus.waitUntil([&] { return phone.bus.pendingTransfers(phone.location, c.endpoint) == 1; }, 10s));
        auto stopping = std::async(std::launch::async, [&] { phone.matcher.stop(); });
        // The result is checked with EXPECT, not ASSERT: an early return would block in the
        // destructors of the std::async futures, which wait for their threads, so a hang would
        // never be reported.
        const bool stopped = stopping.wait_for(10s) == std::future_status::ready;
        EXPECT_TRUE(stopped) << "the removal waits for the call it should end";
        if (!stopped)
            phone.bus.unplug(phone.location); // lets the old order finish so that the test can end
        stopping.wait();
        ASSERT_EQ(calling.wait_for(10s), std::future_status::ready);
        // Any failure code will do; what matters is that the interrupted call does not report
        // success.
        EXPECT_NE(calling.get(), kIOReturnSuccess);
        EXPECT_TRUE(phone.connection->isInactive());
        phone.connection.reset();
    }
}

} // namespace
} // namespace qxmtp::test
