/*
 * Checks a FIFO queue of shared objects and the pair of operators that send a byte buffer in
 * segments and collect one again. The sender is pulled: after start it delivers one step by
 * itself, and each canSendMoreData call then yields the next segment or the finish report. The
 * receiver is pushed: it counts arriving segments against an announced length and stops once it
 * has reported completion, overflow or underflow. Both start asynchronously, so the tests run the
 * event loop until the effect shows.
 */
#include "common/ZRBufferOperators.h"
#include "common/ZRFifoQueue.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using Queue = ZRFifoQueue<std::string>;
std::shared_ptr<std::string> str(const char* s) { return std::make_shared<std::string>(s); }
} // namespace

TEST(FifoQueue, EmptyQueueAnswersNothing)
{
    Queue q;
    EXPECT_EQ(q.dequeue(), nullptr);
    EXPECT_EQ(q.firstObject(), nullptr);
    EXPECT_EQ(q.lastObject(), nullptr);
    // Removing from an empty queue must do nothing; the count stays 0.
    q.removeLastObject();
    EXPECT_EQ(q.count(), 0u);
}

TEST(FifoQueue, KeepsArrivalOrderAndReplacesTheNewest)
{
    Queue q;
    q.enqueue(str("A"));
    q.enqueue(str("B"));
    q.enqueue(str("C"));
    EXPECT_EQ(*q.firstObject(), "A");
    EXPECT_EQ(*q.lastObject(), "C");
    // Drops "C", the newest, so two dequeues are enough to empty the queue.
    q.removeLastObject();
    EXPECT_EQ(*q.dequeue(), "A");
    EXPECT_EQ(*q.dequeue(), "B");
    EXPECT_EQ(q.count(), 0u);
    // Enqueuing after the queue was drained must set both ends again; with one element, first and
    // last are the same object.
    q.enqueue(str("D"));
    EXPECT_EQ(*q.firstObject(), "D");
    EXPECT_EQ(q.firstObject(), q.lastObject());
}

TEST(FifoQueue, DestroyingReleasesTheQueuedObjects)
{
    auto object = str("held");
    {
        Queue q;
        q.enqueue(object);
        q.enqueue(object);
        // One reference is the local variable and two are in the queue, which keeps a separate
        // entry for the same object queued twice.
        EXPECT_EQ(object.use_count(), 3);
    }
    EXPECT_EQ(object.use_count(), 1);
}

namespace {
// Only records and never asks for more from inside a callback, so the test body alone sets the
// pace.
struct SenderLog : ZRBufferSenderDelegate {
    std::vector<qsizetype> segments;
    QByteArray joined;
    int finished = 0;
    void bufferSenderShouldSendData(ZRBufferSender*, const QByteArray& segment) override
    {
        segments.push_back(segment.size());
        joined += segment;
    }
    void bufferSenderDidFinish(ZRBufferSender*) override { ++finished; }
};
} // namespace

TEST(BufferSender, CutsIntoSegmentsOfAtMost512AndReportsTheEnd)
{
    struct Case {
        int length;
        std::vector<qsizetype> segments;
    };
    // An exact multiple gives no empty trailing segment, and an empty payload goes straight to the
    // finish report. 1300 bytes split into 512 + 512 + 276.
    const Case cases[] = {{0, {}}, {512, {512}}, {513, {512, 1}}, {1300, {512, 512, 276}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        QByteArray payload(c.length, '\0');
        // Neighbouring bytes differ, so the comparison of the joined data checks content as well
        // as length.
        for (int i = 0; i < c.length; ++i)
            payload[i] = char(i * 7);
        // Declared before the sender because the sender is given its address; locals are destroyed
        // in reverse order, so the log outlives it.
        SenderLog log;
        auto sender = std::make_shared<ZRInMemoryBufferSender>(payload);
        sender->setDelegate(&log);
        sender->canSendMoreData(); // not started: ignored
        sender->start();
        // The first segment (or the finish report) comes by itself on a later pass.
        ASSERT_TRUE(vqtest::spinUntil([&] { return !log.segments.empty() || log.finished; }));
        // No events are processed here, so each call has to answer before it returns. For 513
        // bytes the first 512 are already there, one call brings the last byte and the next the
        // finish.
        while (log.finished == 0)
            sender->canSendMoreData();
        EXPECT_EQ(log.segments, c.segments);
        EXPECT_EQ(log.joined, payload);
        sender->canSendMoreData();
        EXPECT_EQ(log.finished, 2) << "asking again repeats the finish report";
        EXPECT_EQ(sender->state(), ZROperatorStateStarted) << "the sender never stops itself";
    }
}

namespace {
// Records each report with the bytes the receiver held when it was made.
struct ReceiverLog : ZRBufferReceiverDelegate {
    // One letter per report, so comparing the string checks the kind, number and order of reports
    // together.
    std::string events;
    // Stays at -1 if no report is made, which is distinct from a report with 0 bytes stored.
    qsizetype storedAtReport = -1;
    void note(ZRBufferReceiver* r, char event)
    {
        events += event;
        // The size has to be taken during the callback, since the buffer is empty once the
        // receiver has stopped. The cast holds because this log is attached only to in-memory
        // receivers.
        storedAtReport = static_cast<ZRInMemoryBufferReceiver*>(r)->receivingData().size();
    }
    void bufferReceiverFinsihed(ZRBufferReceiver* r) override { note(r, 'F'); }
    void bufferReceiverOverflowed(ZRBufferReceiver* r) override { note(r, 'O'); }
    void bufferReceiverUnderflowed(ZRBufferReceiver* r) override { note(r, 'U'); }
};
} // namespace

TEST(BufferReceiver, ReportsCompleteOverflowAndUnderflowThenStops)
{
    struct Case {
        const char* name;
        quint64 expected;
        std::vector<int> segments;
        bool finishAfter;
        std::string events;
        int stored;
    };
    // A segment that would pass the limit is dropped whole: 600 + 500 exceeds 1000, so 600 bytes
    // remain, not 1000. With zero expected, completion still needs a segment to arrive, even an
    // empty one. In the last case 10 bytes complete the transfer, and the later 5 and the end
    // signal add no report.
    const Case cases[] = {
        {"complete", 1000, {600, 400}, false, "F", 1000},
        {"overflow drops the extra segment", 1000, {600, 500}, false, "O", 600},
        {"underflow", 1000, {600}, true, "U", 600},
        {"zero expected, empty segment completes", 0, {0}, false, "F", 0},
        {"zero expected, any byte overflows", 0, {1}, false, "O", 0},
        {"zero expected, end underflows", 0, {}, true, "U", 0},
        {"nothing after the end", 10, {10, 5}, true, "F", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverLog log;
        auto receiver = std::make_shared<ZRInMemoryBufferReceiver>(c.expected);
        receiver->setDelegate(&log);
        // If these 3 bytes were kept, the complete case would reach 1003 and overflow.
        receiver->receiveDataSegment(QByteArray(3, 'x')); // before start: ignored
        receiver->start();
        // Segments are ignored until the receiver has started, so the loop below must wait for
        // this state.
        ASSERT_TRUE(vqtest::spinUntil([&] { return receiver->state() == ZROperatorStateStarted; }));
        EXPECT_EQ(log.events, "") << "nothing is reported before data arrives";
        for (int length : c.segments)
            receiver->receiveDataSegment(QByteArray(length, 'd'));
        if (c.finishAfter)
            receiver->receiveFinished();
        EXPECT_EQ(log.events, c.events);
        EXPECT_EQ(log.storedAtReport, c.stored);
        EXPECT_EQ(receiver->state(), ZROperatorStateStopped);
        EXPECT_TRUE(receiver->receivingData().isEmpty()) << "the buffer goes with the stop";
    }
}

TEST(BufferReceiver, AHugeAnnouncedLengthReservesOnlyTheCap)
{
    // Announces 2 to the power of 40 bytes, one tebibyte, which must not be reserved up front on
    // the word of the announced length.
    auto receiver = std::make_shared<ZRInMemoryBufferReceiver>(quint64(1) << 40);
    receiver->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return receiver->state() == ZROperatorStateStarted; }));
    EXPECT_LE(quint64(receiver->receivingData().capacity()), ZRInMemoryBufferReceiver::kMaxCapacityHint);
    receiver->receiveDataSegment(QByteArray(100, 'a'));
    // The receiver is far from complete and so still running, which is why its buffer can be read
    // here.
    EXPECT_EQ(receiver->receivingData().size(), 100);
}
