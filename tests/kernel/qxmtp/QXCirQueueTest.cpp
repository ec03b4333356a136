// The receive ring over a small storage: order across the wrap, full and empty.
#include "DriverFixture.h"

namespace qxmtp::test {
namespace {

class RingTest : public ::testing::Test {
protected:
    void SetUp() override { InitQueue(&ring, storage, sizeof storage); }
    // Leaves the read position `at` bytes into the storage with the ring empty.
    void moveTo(std::size_t at)
    {
        std::vector<std::uint8_t> filler(at);
        ASSERT_EQ(AddToQueue(&ring, filler.data(), at), at);
        ASSERT_EQ(RemoveFromQueue(&ring, filler.data(), at), at);
    }

    std::uint8_t storage[16] = {};
    CirQueue ring;
};

TEST_F(RingTest, BytesComeOutInOrderAcrossTheWrapInBothForms)
{
    for (const bool intoDescriptor : {false, true}) {
        InitQueue(&ring, storage, sizeof storage);
        moveTo(11);
        const std::vector<std::uint8_t> in = pattern(12);
        ASSERT_EQ(AddToQueue(&ring, in.data(), in.size()), 12u);
        std::vector<std::uint8_t> out(12);
        if (intoDescriptor) {
            QXMemoryDescriptor descriptor(out.data(), out.size());
            EXPECT_EQ(RemoveFromQueue(&ring, &descriptor, 12), 12u);
        } else {
            EXPECT_EQ(RemoveFromQueue(&ring, out.data(), 12), 12u);
        }
        EXPECT_EQ(out, in) << intoDescriptor;
        EXPECT_EQ(GetQueueStatus(&ring), kQXQueueEmpty);
    }
}

TEST_F(RingTest, PeekLeavesTheBytesAndAPartialTakeKeepsTheRest)
{
    moveTo(14);
    const std::vector<std::uint8_t> in = pattern(6, 9);
    AddToQueue(&ring, in.data(), in.size());
    std::vector<std::uint8_t> peeked(6);
    EXPECT_EQ(PeekFromQueue(&ring, peeked.data(), 6), 6u);
    EXPECT_EQ(peeked, in);
    std::vector<std::uint8_t> first(4);
    EXPECT_EQ(RemoveFromQueue(&ring, first.data(), 4), 4u);
    EXPECT_EQ(UsedSpaceInQueue(&ring), 2u);
    unsigned char byte = 0;
    EXPECT_EQ(GetByteToQueue(&ring, &byte), 0);
    EXPECT_EQ(byte, in[4]);
}

TEST_F(RingTest, AFullRingRefusesMoreAndAnEmptyOneGivesNothing)
{
    const std::vector<std::uint8_t> in = pattern(20);
    EXPECT_EQ(AddToQueue(&ring, in.data(), in.size()), 16u);
    EXPECT_EQ(GetQueueStatus(&ring), kQXQueueFull);
    EXPECT_EQ(AddByteToQueue(&ring, 1), 1);
    EXPECT_EQ(FreeSpaceInQueueWithLock(&ring), 0u);
    EXPECT_EQ(ClearQueue(&ring), 16u);

    LogCapture log;
    std::uint8_t out[4];
    QXMemoryDescriptor descriptor(out, sizeof out);
    EXPECT_EQ(RemoveFromQueue(&ring, out, 4), 0u);
    EXPECT_EQ(RemoveFromQueue(&ring, &descriptor, 4), 0u);
    EXPECT_TRUE(log.has("[ERRO] Buffer is Empty"));
    unsigned char byte = 0;
    EXPECT_EQ(GetByteToQueue(&ring, &byte), 2);
}

} // namespace
} // namespace qxmtp::test
