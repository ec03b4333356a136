// The framed stream's decode thread on its own: chunks into its queue,
// pictures out of its render queue into a frame store with no view.
#include "PSSClient/NewPSSDecodeThread.h"
#include "PhoneStreamFraming.h"
#include "PhoneVideoSource.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

using phonesim::PhoneVideoSource;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kKeyInterval = 30;
constexpr int kWaitMs = 20000;
const PhoneVideoSource::Options kOptions{kWidth, kHeight, 30, kKeyInterval, 0};

class DecodeThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        context = std::make_shared<NewPSSDecodeThreadContext>();
        context->videoQueue = std::make_shared<NewPSSVideoQueue>();
        context->renderTarget = std::make_shared<PSSRenderTarget>();
        context->renderTarget->frameStore = store;
        context->renderQueue = std::make_shared<PSSRenderQueue>();
        thread = std::thread([c = context] { DecodeNewPSSThread(c); });
    }

    void TearDown() override
    {
        context->running = false;
        context->videoQueue->close();
        thread.join();
    }

    // The decode order number of the picture shown last; -1 before any.
    qint64 shown() const
    {
        const auto picture = store->picture();
        return picture ? qint64(picture->sequence) : -1;
    }

    // Queues the next pictures one chunk each, as the phone sends them, and
    // waits for the queue to be read.
    void sendPictures(int count)
    {
        for (int i = 0; i < count; ++i) {
            context->videoQueue->push(source->nextAccessUnit());
            ++sentPictures;
            ASSERT_TRUE(vqtest::spinUntil([&] { return context->videoQueue->chunkCount() == 0; }, kWaitMs));
        }
    }

    std::shared_ptr<PSSFrameStore> store = std::make_shared<PSSFrameStore>();
    std::shared_ptr<NewPSSDecodeThreadContext> context;
    std::thread thread;
    std::unique_ptr<PhoneVideoSource> source = std::make_unique<PhoneVideoSource>(kOptions);
    int sentPictures = 0; // by sendPictures
};

// A phone sends nonsense in place of its picture for a while, then goes on
// with its stream where it left off: the pictures come back at its next I
// picture at the latest, whatever state the nonsense left the decoder in.
TEST_F(DecodeThread, PicturesReturnOnceTheStreamIsGoodAgainAfterNonsense)
{
    ASSERT_TRUE(source->isValid());
    sendPictures(10);
    ASSERT_TRUE(vqtest::spinUntil([&] { return shown() >= 9; }, kWaitMs)) << "shown " << shown();

    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "nonsense of seed " << seed);
        std::mt19937 random(seed);
        for (int i = 0; i < 40; ++i)
            context->videoQueue->push(phonesim::videoNonsense(random));
        ASSERT_TRUE(vqtest::spinUntil([&] { return context->videoQueue->chunkCount() == 0; }, kWaitMs));
        const qint64 before = shown();
        // Two key intervals: the rest of this one, then one whole.
        sendPictures(2 * kKeyInterval);
        EXPECT_TRUE(vqtest::spinUntil([&] { return shown() > before + kKeyInterval; }, kWaitMs))
            << "shown " << shown() << ", before the nonsense " << before;
        ASSERT_TRUE(context->finished.load() == false) << "the decode thread ended";
    }
}

// A key picture's first slice whose macroblocks are nonsense breaks off at the
// first of them, leaving the decoder a picture that can never end; the phone
// then goes on with its stream, or starts it over at a key picture.
TEST_F(DecodeThread, PicturesReturnAfterAPictureThatBrokeOff)
{
    const QByteArray brokenOff = QByteArray::fromHex("000000016588e90f") + QByteArray(64, '\x5a');
    ASSERT_TRUE(source->isValid());
    sendPictures(10);
    ASSERT_TRUE(vqtest::spinUntil([&] { return shown() >= 9; }, kWaitMs)) << "shown " << shown();

    context->videoQueue->push(brokenOff);
    qint64 before = shown();
    sendPictures(2 * kKeyInterval);
    EXPECT_TRUE(vqtest::spinUntil([&] { return shown() > before + kKeyInterval; }, kWaitMs))
        << "going on: shown " << shown() << ", before " << before;

    context->videoQueue->push(brokenOff);
    source = std::make_unique<PhoneVideoSource>(kOptions);
    before = shown();
    sendPictures(5);
    EXPECT_TRUE(vqtest::spinUntil([&] { return shown() == before + 5; }, kWaitMs))
        << "starting over: shown " << shown() << ", before " << before;
}

// Where each slice of an access unit begins, at its start code.
QList<qsizetype> sliceStarts(const QByteArray& unit)
{
    QList<qsizetype> starts;
    const QByteArray startCode = QByteArray::fromHex("000001");
    for (qsizetype at = unit.indexOf(startCode); at >= 0 && at + 3 < unit.size(); at = unit.indexOf(startCode, at + 3)) {
        const int type = unit[at + 3] & 0x1f;
        if (type == 1 || type == 5)
            starts << at;
    }
    return starts;
}

// A picture comes in two pieces and the first is decoded before the rest is
// in, as when the phone's packets end inside a picture: once the rest comes,
// that picture and the ones after it show, not only those after the next key
// picture. A rest that is spoilt still hides them.
TEST_F(DecodeThread, APictureThatCameInTwoPiecesShowsOnceWhole)
{
    enum Cut { InsideFirstSlice, BetweenSlices, InsideLastSlice };
    const struct {
        const char* what;
        bool key;
        Cut cut;
        bool spoilt;
    } cases[] = {
        {"a key picture cut inside its first slice", true, InsideFirstSlice, false},
        {"a key picture cut between its slices", true, BetweenSlices, false},
        {"a key picture cut inside its last slice", true, InsideLastSlice, false},
        {"a picture cut between its slices", false, BetweenSlices, false},
        {"a picture cut inside its last slice", false, InsideLastSlice, false},
        {"a picture whose middle slice is spoilt", false, BetweenSlices, true},
    };
    // Three slices a picture on any machine (the encoder's own choice is one
    // per processor), so that a spoilt middle slice leaves the last to end it.
    PhoneVideoSource::Options options = kOptions;
    options.slices = 3;
    source = std::make_unique<PhoneVideoSource>(options);
    ASSERT_TRUE(source->isValid());
    sendPictures(10);
    ASSERT_TRUE(vqtest::spinUntil([&] { return shown() >= 9; }, kWaitMs)) << "shown " << shown();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Up to the next key picture, or past it.
        const int intoInterval = sentPictures % kKeyInterval;
        sendPictures(c.key ? (kKeyInterval - intoInterval) % kKeyInterval : intoInterval == 0 ? 1 : 0);
        const QByteArray unit = source->nextAccessUnit();
        const QList<qsizetype> slices = sliceStarts(unit);
        ASSERT_GE(slices.size(), 2) << "the simulated phone's pictures have several slices";
        const qsizetype cut = c.cut == InsideFirstSlice ? slices[0] + 8
            : c.cut == BetweenSlices                    ? slices[1]
                                                        : (slices.back() + unit.size()) / 2;
        const qint64 before = shown();
        context->videoQueue->push(unit.left(cut));
        ASSERT_TRUE(vqtest::spinUntil([&] { return context->videoQueue->chunkCount() == 0; }, kWaitMs));
        // Time for the thread to find nothing more waiting and decode the piece.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QByteArray rest = unit.mid(cut);
        if (c.spoilt) {
            // The end of the second slice: the third still ends the picture.
            ASSERT_GE(slices.size(), 3);
            rest.replace(slices[2] - cut - 4, 4, QByteArray(4, '\x5a'));
        }
        context->videoQueue->push(rest);
        ++sentPictures;
        sendPictures(3);
        if (!c.spoilt) {
            EXPECT_TRUE(vqtest::spinUntil([&] { return shown() >= before + 4; }, kWaitMs))
                << "shown " << shown() << ", before the cut picture " << before;
        } else {
            // Nothing to wait for: at worst the check comes before the pictures.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(shown(), before);
        }
    }
}

} // namespace
