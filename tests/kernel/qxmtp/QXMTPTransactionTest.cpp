// The transaction engine and the object transfers against the simulated
// phone: zero-length packets, saved headers, response-only answers, late
// responses of other transactions, large objects in pieces, cancels.
#include "SessionFixture.h"

#include <atomic>
#include <future>
#include <thread>

namespace qxmtp::test {
namespace {

using TransactionTest = SessionTest;

std::uint8_t generated(std::uint64_t offset) { return std::uint8_t((offset * 7 + 3) & 0xFF); }

TEST_F(TransactionTest, ZeroLengthPacketIsExpectedOnlyOnAPacketBoundary)
{
    MtpObject boundary;
    boundary.data = pattern(500); // container of 512 bytes
    MtpObject past;
    past.data = pattern(512); // container of 524 bytes
    const std::uint32_t first = responder->addObject(boundary);
    const std::uint32_t second = responder->addObject(past);
    std::uint16_t code = 0;
    std::uint32_t size = 0;
    driver->zlpExpected = 0;
    ASSERT_EQ(driver->GetObject(kMTPActionRequest, first, nullptr, &size, &code), kIOReturnSuccess);
    EXPECT_EQ(size, 500u);
    EXPECT_EQ(driver->zlpExpected.load(), 1u);
    std::vector<std::uint8_t> buffer(size);
    ASSERT_EQ(driver->GetObject(kMTPActionDataIn, 0, buffer.data(), &size, &code), kIOReturnSuccess);
    EXPECT_EQ(buffer, boundary.data);
    ASSERT_EQ(driver->GetObject(kMTPActionResponse, 0, nullptr, nullptr, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(driver->zlpExpected.load(), 0u);

    EXPECT_EQ(readFile(second, 4096), past.data);
    EXPECT_EQ(driver->zlpExpected.load(), 0u);
}

TEST_F(TransactionTest, ANullByteForTheZeroLengthPacketIsSkipped)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.nullByteForZlp = true;
    responder->setMisbehaviour(misbehaviour);
    MtpObject object;
    object.data = pattern(500);
    const std::uint32_t handle = responder->addObject(object);
    EXPECT_EQ(readFile(handle, 500), object.data);
    // The next transaction finds its own containers.
    std::uint32_t* ids = nullptr;
    std::uint32_t count = 0;
    std::uint16_t code = 0;
    ASSERT_EQ(driver->GetStorageIDs(&ids, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(count, 2u);
    IOFree(ids, count * 4);
}

TEST_F(TransactionTest, AResponseAskedForAsDataIsSavedAndHandedOut)
{
    ASSERT_EQ(driver->MTP_AddParam(0), kIOReturnSuccess);
    driver->MTP_Clear();
    driver->MTP_SetOpCode(0x1006, 1); // GetNumObjects: no data phase
    driver->MTP_AddParam(0xFFFFFFFF);
    ASSERT_EQ(driver->MTP_ExecuteSendRequest(), kIOReturnSuccess);
    ASSERT_EQ(driver->ReadMTPHeader("test"), kIOReturnSuccess);
    std::uint32_t payload = 0;
    EXPECT_EQ(driver->MTP_ReadDataHeader(&payload), kIOReturnBadMessageID);
    std::uint16_t code = 0;
    ASSERT_EQ(driver->MTP_ExecuteReadResponseCode(&code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(driver->paramCount, 1u);
    EXPECT_EQ(driver->savedHeaderPending, 0);
}

TEST_F(TransactionTest, ResponseOnlyAnswersSucceedWithTheCode)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.responseInsteadOfData = true;
    responder->setMisbehaviour(misbehaviour);
    MTP_STORAGE_INFO_EX info{};
    info.FreeSpaceInObjects = 77;
    std::uint16_t code = 0;
    ASSERT_EQ(driver->GetStorageInfo(0x00010001, &info, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(info.FreeSpaceInObjects, 77u); // untouched
    std::uint32_t* ids = reinterpret_cast<std::uint32_t*>(&info);
    std::uint32_t count = 5;
    ASSERT_EQ(driver->GetStorageIDs(&ids, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(count, 0u);

    responder->setMisbehaviour({});
    MTP_OBJECT_INFO_EX object{};
    ASSERT_EQ(driver->GetObjectInfo(0x999, &object, 4, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2009); // Invalid_ObjectHandle
    std::uint32_t size = 0;
    ASSERT_EQ(driver->GetObject(kMTPActionRequest, 0x999, nullptr, &size, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2009);
}

TEST_F(TransactionTest, AResponseOfAnotherTransactionIsDropped)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.staleResponseFirst = true;
    responder->setMisbehaviour(misbehaviour);
    std::uint32_t* ids = nullptr;
    std::uint32_t count = 0;
    std::uint16_t code = 0;
    ASSERT_EQ(driver->GetStorageIDs(&ids, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 0x00010001u);
    IOFree(ids, 8);
    std::uint32_t number = 0;
    ASSERT_EQ(driver->GetNumObjects(0xFFFFFFFF, 0, 0, &number, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_TRUE(log.has("DROP RESP 0x201f"));
}

TEST_F(TransactionTest, ObjectInfoWithTrailingBytesIsAnUnderrun)
{
    MtpObject object;
    object.name = "trail.bin";
    object.data = pattern(10);
    const std::uint32_t handle = responder->addObject(object);
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.objectInfoTrailingBytes = 6;
    responder->setMisbehaviour(misbehaviour);
    setLogLevel(kQXLogWarning);
    MTP_OBJECT_INFO_EX info{};
    std::uint16_t code = 0;
    EXPECT_EQ(driver->GetObjectInfo(handle, &info, 4, &code), kIOReturnUnderrun);
    EXPECT_EQ(code, 0x2001);
    EXPECT_TRUE(log.has("Flush 6 byte"));
    EXPECT_EQ(info.Filename, nullptr);

    responder->setMisbehaviour({});
    ASSERT_EQ(driver->GetObjectInfo(handle, &info, 4, &code), kIOReturnSuccess);
    EXPECT_EQ(info.ObjectCompressedSize, 10u);
    EXPECT_EQ(info.FilenameLength, 10);
    MTP_ObjectInfoDestructor(&info);
}

TEST_F(TransactionTest, AMillionBytesInPiecesOf64KiB)
{
    MtpObject object;
    object.generatedSize = 1000000;
    const std::uint32_t handle = responder->addObject(object);
    std::vector<std::uint32_t> pieces;
    const std::vector<std::uint8_t> bytes = readFile(handle, 65536, &pieces);
    ASSERT_EQ(bytes.size(), 1000000u);
    ASSERT_EQ(pieces.size(), 16u);
    EXPECT_EQ(pieces.back(), 16960u);
    for (std::size_t i = 0; i < bytes.size(); i += 9973)
        ASSERT_EQ(bytes[i], generated(i)) << i;
}

TEST_F(TransactionTest, APieceAboveTheRingIsRefused)
{
    std::vector<std::uint8_t> buffer(8);
    std::uint32_t length = std::uint32_t(kQXRingSize) + 1;
    std::uint16_t code = 0;
    EXPECT_EQ(driver->GetObject(kMTPActionDataIn, 0, buffer.data(), &length, &code), kIOReturnBadArgument);
}

TEST_F(TransactionTest, FilesSentAndReadBackAreIdentical)
{
    for (std::size_t size : {511u, 512u, 513u, 81908u, 81920u, 3u * 1024 * 1024}) {
        const std::vector<std::uint8_t> bytes = pattern(size, std::uint8_t(size));
        const std::uint32_t handle = sendFile("f" + std::to_string(size), bytes);
        ASSERT_NE(handle, 0u) << size;
        ASSERT_TRUE(responder->object(handle)) << size;
        EXPECT_EQ(responder->object(handle)->data, bytes) << size;
        EXPECT_EQ(readFile(handle, 65536), bytes) << size;
    }
}

TEST_F(TransactionTest, AnObjectOfFiveGigabytesStatesTheLargestLength)
{
    std::uint16_t code = 0;
    ASSERT_EQ(driver->SendObject(kMTPActionRequest, nullptr, 0, 0, 0, &code), kIOReturnSuccess);
    std::vector<std::uint8_t> piece(12 + 1024, 0x5A);
    ASSERT_EQ(driver->SendObject(kMTPActionDataOut, piece.data(), std::uint32_t(piece.size()), 5000000000ull, 1, &code),
              kIOReturnSuccess);
    const auto phases = responder->dataPhases();
    ASSERT_FALSE(phases.empty());
    const std::vector<std::uint8_t> header(phases.back().begin(), phases.back().begin() + 8);
    EXPECT_EQ(header, bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x0D, 0x10})); // length, data block, SendObject
    EXPECT_EQ(driver->RemainedSizeToWrite.load(), std::int64_t(5000000012ll - 1036));
    std::vector<std::uint8_t> tooLong(81921);
    EXPECT_EQ(driver->SendObject(kMTPActionDataOut, tooLong.data(), 81921, 0, 0, &code), kIOReturnBadArgument);
}

TEST_F(TransactionTest, AnEarlyResponseStopsSendObjectData)
{
    MtpResponder::Misbehaviour misbehaviour;
    misbehaviour.earlyResponseToSendObject = 0x200C; // Store_Full
    responder->setMisbehaviour(misbehaviour);
    std::uint16_t code = 0;
    ASSERT_EQ(driver->SendObject(kMTPActionRequest, nullptr, 0, 0, 0, &code), kIOReturnSuccess);
    ASSERT_TRUE(bus.waitUntil([&] { return bus.queuedIn(location, kSimBulkIn) > 0; }, 5s));
    ASSERT_EQ(driver->ReadMTPHeader("test"), kIOReturnSuccess);
    std::vector<std::uint8_t> piece(100);
    EXPECT_EQ(driver->SendObject(kMTPActionDataOut, piece.data(), 100, 88, 1, &code), kIOReturnInvalid);
    ASSERT_EQ(driver->SendObject(kMTPActionResponse, nullptr, 0, 0, 0, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x200C);
}

std::size_t statusReads(SimUsbBus& bus, std::uint32_t location)
{
    std::size_t count = 0;
    for (const auto& setup : bus.controlRequests(location))
        count += setup.bRequest == 0x67 ? 1 : 0;
    return count;
}

TEST_F(TransactionTest, CancelWaitsWhileTheDeviceIsBusy)
{
    responder->queueDeviceStatus(0x2019, 2);
    std::uint16_t status = 0;
    const std::size_t before = statusReads(bus, location);
    ASSERT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnSuccess);
    EXPECT_EQ(status, 0x2001);
    EXPECT_EQ(statusReads(bus, location) - before, 3u);
    EXPECT_EQ(slept(), (std::vector<long long>{1000, 20, 20}));
    const auto cancels = responder->cancelRequests();
    ASSERT_EQ(cancels.size(), 1u);
    // Cancel code, then the transaction id of the last command (OpenSession, 0).
    EXPECT_EQ(cancels[0], bytesOf({0x01, 0x40, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(TransactionTest, CancelGivesUpOnADeviceThatStaysBusy)
{
    responder->queueDeviceStatus(0x2019, 100);
    std::uint16_t status = 0;
    const std::size_t before = statusReads(bus, location);
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnTimeout);
    EXPECT_EQ(statusReads(bus, location) - before, 61u);
    responder->queueDeviceStatus(0x2002);
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnUnsupported); // 39 busy, then 0x2002
    EXPECT_EQ(status, 0x2002);
}

// A cancelled read whose phone will not stop sending leaves its bytes to the
// next transaction: the cancel says so rather than succeed.
TEST_F(TransactionTest, ACancelledReadWhosePhoneKeepsSendingFails)
{
    driver->transactionDirection = 2;
    // The phone starts sending again while the driver waits after its cancel request.
    driver->setSleeper([&](std::chrono::milliseconds) {
        bus.sendInStream(location, kSimBulkIn, (kQXFlushAsyncLimit / kQXFlushBufferSize + 1) * kQXFlushBufferSize,
                         [](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
                             for (std::size_t i = 0; i < count; ++i)
                                 out[i] = generated(offset + i);
                         },
                         SimInEnd::None);
    });
    std::uint16_t status = 0;
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnOverrun);
    EXPECT_EQ(status, 0x2001);
    EXPECT_GT(bus.queuedIn(location, kSimBulkIn), 0u);
    bus.cutIn(location, kSimBulkIn, 0);
}

TEST_F(TransactionTest, CancelClearsBothStallsWhenTheDeviceReportsTheCancel)
{
    responder->queueDeviceStatus(0x201F);
    const int inBefore = bus.clearHalts(location, kSimBulkIn);
    const int outBefore = bus.clearHalts(location, kSimBulkOut);
    std::uint16_t status = 0;
    ASSERT_EQ(driver->CancelV2(7, &status), kIOReturnSuccess);
    EXPECT_EQ(slept(), (std::vector<long long>{1000}));
    EXPECT_GT(bus.clearHalts(location, kSimBulkIn), inBefore);
    EXPECT_GT(bus.clearHalts(location, kSimBulkOut), outBefore);
    EXPECT_EQ(driver->sentTransactionId, 7u);
}

TEST_F(TransactionTest, CancelInThreeSteps)
{
    std::uint16_t status = 0x2000;
    EXPECT_EQ(driver->IOCancelAsync(kMTPActionDataOut, &status), kIOReturnInvalid);
    EXPECT_EQ(driver->IOCancelAsync(eMTPAction(4), &status), kIOReturnInvalid);
    EXPECT_TRUE(responder->cancelRequests().empty());
    responder->queueDeviceStatus(0x2019);
    ASSERT_EQ(driver->IOCancelAsync(kMTPActionRequest, &status), kIOReturnSuccess);
    EXPECT_EQ(status, 0x2019);
    EXPECT_EQ(responder->cancelRequests().size(), 1u);
    ASSERT_EQ(driver->IOCancelAsync(kMTPActionResponse, &status), kIOReturnSuccess);
    EXPECT_EQ(status, 0x2001);
    responder->queueDeviceStatus(0x2019);
    bus.scriptTimeouts(location, kSimBulkIn, 1); // the phone has nothing left to drain
    ASSERT_EQ(driver->IOCancelAsync(kMTPActionDataIn, &status), kIOReturnSuccess);
    EXPECT_EQ(status, 0x2001); // whatever the device says
    EXPECT_TRUE(slept().empty());

    std::uint32_t number = 0;
    std::uint16_t code = 0;
    ASSERT_EQ(driver->GetNumObjects(0xFFFFFFFF, 0, 0, &number, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
}

// GetObject of a 1000-byte object whose data is in the ring, after which the
// phone sends nothing: its response is dropped, since a piece that read it
// would end by itself.
void requestObjectThenSilence(SimUsbBus& bus, std::uint32_t location, MtpResponder& responder, QXMTPDriver& driver)
{
    MtpObject object;
    object.data = pattern(1000);
    const std::uint32_t handle = responder.addObject(object);
    std::uint16_t code = 0;
    std::uint32_t size = 0;
    ASSERT_EQ(driver.GetObject(kMTPActionRequest, handle, nullptr, &size, &code), kIOReturnSuccess);
    bus.cutIn(location, kSimBulkIn, 0);
}

// After a cancel the next transaction runs as usual.
void expectTheSessionGoesOn(QXMTPDriver& driver)
{
    std::uint32_t* ids = nullptr;
    std::uint32_t count = 0;
    std::uint16_t code = 0;
    ASSERT_EQ(driver.GetStorageIDs(&ids, &count, &code), kIOReturnSuccess);
    EXPECT_EQ(code, 0x2001);
    EXPECT_EQ(count, 2u);
    IOFree(ids, count * 4);
}

TEST_F(TransactionTest, ACancelFromAnotherThreadEndsABlockedPiece)
{
    ASSERT_NO_FATAL_FAILURE(requestObjectThenSilence(bus, location, *responder, *driver));
    driver->setNoDataLimit(std::chrono::milliseconds(5000));
    std::atomic<IOReturn> pieceResult{kIOReturnSuccess};
    std::jthread reader([&] {
        std::vector<std::uint8_t> buffer(100000);
        std::uint32_t length = 100000; // more than will ever come
        std::uint16_t pieceCode = 0;
        pieceResult = driver->GetObject(kMTPActionDataIn, 0, buffer.data(), &length, &pieceCode);
    });
    // The piece has gathered everything the phone sent and waits for more.
    ASSERT_TRUE(bus.waitUntil(
        [&] {
            return UsedSpaceInQueue(&driver->fRxQueue) >= 1000 && bus.pendingTransfers(location, kSimBulkIn) == 1;
        },
        10s));
    driver->cancelInProgress = 1;
    std::uint16_t status = 0;
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnSuccess);
    driver->cancelInProgress = 0;
    reader.join();
    EXPECT_NE(pieceResult.load(), kIOReturnSuccess);

    expectTheSessionGoesOn(*driver);
}

// The whole cancel, flag lowered again, runs after the piece has begun but
// before its first read: the piece still gives up instead of reading on.
TEST_F(TransactionTest, ACancelOverBeforeThePieceReadsStillEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(requestObjectThenSilence(bus, location, *responder, *driver));
    // The piece's first look at the clock waits until the cancel is over.
    std::promise<void> cancelOver;
    std::shared_future<void> over = cancelOver.get_future().share();
    std::promise<void> pieceBegun;
    std::atomic<bool> first{true};
    const std::thread::id testThread = std::this_thread::get_id();
    driver->setClock([&, over] {
        if (std::this_thread::get_id() != testThread && first.exchange(false)) {
            pieceBegun.set_value();
            over.wait();
        }
        return std::chrono::steady_clock::now();
    });
    auto piece = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> buffer(100000);
        std::uint32_t length = 100000;
        std::uint16_t pieceCode = 0;
        return driver->GetObject(kMTPActionDataIn, 0, buffer.data(), &length, &pieceCode);
    });
    pieceBegun.get_future().wait();
    driver->cancelInProgress = 1;
    std::uint16_t status = 0;
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnSuccess);
    driver->cancelInProgress = 0;
    cancelOver.set_value();
    const bool ended = piece.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the piece reads on after the cancel";
    if (!ended)
        removeDriver();
    EXPECT_EQ(piece.get(), kIOReturnAborted);
    EXPECT_EQ(bus.pendingTransfers(location, kSimBulkIn), 0);
}

// A dataset read that a cancel from another thread ends leaves the phone to
// that cancel: one Cancel request reaches the phone, and the engine's own
// clean-up of a failed data phase does not run beside it.
TEST_F(TransactionTest, ACancelFromAnotherThreadIsTheOnlyCancelOfAWaitingDatasetRead)
{
    MtpResponder::Misbehaviour silent;
    silent.silent = true;
    responder->setMisbehaviour(silent);
    std::vector<std::uint8_t> handles;
    for (std::uint32_t i = 0; i < 101; ++i) // the count, then 100 handles
        handles.insert(handles.end(), {std::uint8_t(i ? i : 100), 0, 0, 0});
    std::vector<std::uint8_t> container = encodeData(0x1007, 0, handles);
    container.resize(12 + 40); // the phone holds after ten handles

    auto reading = std::async(std::launch::async, [&] {
        std::uint32_t* ids = nullptr;
        std::uint32_t count = 0;
        std::uint16_t readCode = 0;
        const IOReturn result = driver->GetObjectHandles(0xFFFFFFFF, 0, 0, &ids, &count, &readCode);
        if (ids)
            IOFree(ids, count * 4);
        return result;
    });
    ASSERT_TRUE(bus.waitUntil([&] { return responder->commands().size() == 2; }, 10s)); // OpenSession, then this
    bus.sendIn(location, kSimBulkIn, container, SimInEnd::None);
    ASSERT_TRUE(bus.waitUntil(
        [&] { return bus.queuedIn(location, kSimBulkIn) == 0 && bus.pendingTransfers(location, kSimBulkIn) == 1; },
        10s));
    driver->cancelInProgress = 1;
    std::uint16_t status = 0;
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnSuccess);
    driver->cancelInProgress = 0;
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_NE(reading.get(), kIOReturnSuccess);
    EXPECT_EQ(responder->cancelRequests().size(), 1u);
    EXPECT_EQ(slept(), (std::vector<long long>{1000})); // one cancel's wait for the phone
}

// A cancel from another thread that begins and ends between the transaction's
// command and the read of its data (a quit that stops the exchange just as it
// was sent) ends that read as soon as it starts, rather than leaving it to wait
// for data the phone will not send.
TEST_F(TransactionTest, ACancelThatEndedBeforeTheReadOfItsTransactionEndsThatRead)
{
    ASSERT_NO_FATAL_FAILURE(requestObjectThenSilence(bus, location, *responder, *driver));
    driver->cancelInProgress = 1;
    std::uint16_t status = 0;
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnSuccess);
    driver->cancelInProgress = 0;

    auto piece = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> buffer(100000);
        std::uint32_t length = 100000;
        std::uint16_t pieceCode = 0;
        return driver->GetObject(kMTPActionDataIn, 0, buffer.data(), &length, &pieceCode);
    });
    const bool ended = piece.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the read of a cancelled transaction waits for data";
    if (!ended)
        removeDriver(); // the stop flags end the wait
    EXPECT_NE(piece.get(), kIOReturnSuccess);
    if (!ended)
        return;
    expectTheSessionGoesOn(*driver);
}

// The descriptor-sized piece waits in the read chain: the cancel's abort must
// end it, and leave no read behind to take the bytes of the next transaction.
TEST_F(TransactionTest, ACancelFromAnotherThreadEndsAWaitingMassPiece)
{
    MtpObject object;
    object.generatedSize = 5000000;
    const std::uint32_t handle = responder->addObject(object);
    std::uint16_t code = 0;
    std::uint32_t size = 0;
    ASSERT_EQ(driver->GetObject(kMTPActionRequest, handle, nullptr, &size, &code), kIOReturnSuccess);
    ASSERT_EQ(size, 5000000u);
    ASSERT_EQ(driver->SetObjectSizeToRead(size), kIOReturnSuccess);
    bus.cutIn(location, kSimBulkIn, 100000); // the phone stops part-way
    const std::size_t arrived = UsedSpaceInQueue(&driver->fRxQueue) + bus.queuedIn(location, kSimBulkIn);

    std::vector<std::uint8_t> buffer(1 << 20);
    auto piece = std::async(std::launch::async, [&] {
        QXMemoryDescriptor destination(buffer.data(), buffer.size());
        std::uint32_t length = std::uint32_t(buffer.size());
        std::uint16_t pieceCode = 0;
        return driver->GetMassObject(kMTPActionDataIn, 0, &destination, &length, &pieceCode);
    });
    ASSERT_TRUE(bus.waitUntil(
        [&] {
            return UsedSpaceInQueue(&driver->fRxQueue) == arrived && bus.pendingTransfers(location, kSimBulkIn) == 1;
        },
        10s));
    // As the user client does: the flag is down again as soon as the cancel returns.
    driver->cancelInProgress = 1;
    std::uint16_t status = 0;
    EXPECT_EQ(driver->CancelV2(driver->sentTransactionId, &status), kIOReturnSuccess);
    driver->cancelInProgress = 0;
    const bool ended = piece.wait_for(10s) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the piece waits on through the cancel";
    if (!ended)
        removeDriver(); // the stop flags end the wait
    EXPECT_NE(piece.get(), kIOReturnSuccess);
    if (!ended)
        return;
    EXPECT_EQ(bus.pendingTransfers(location, kSimBulkIn), 0);

    expectTheSessionGoesOn(*driver);
}

} // namespace
} // namespace qxmtp::test
