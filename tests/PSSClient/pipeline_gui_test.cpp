// The whole framed-stream pipeline on a real display (Xvfb, llvmpipe): the
// simulated phone's H.264 through the client, the decode thread, the render
// queue and the OpenGL view, checked by the pixels on screen.
#include "MainLoopWatch.h"
#include "PSSClient/PSSViewController.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "PhoneStreamFraming.h"
#include "PhoneVideoSource.h"
#include "StreamFixture.h"
#include "WfdSessionFixture.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using phonesim::PhoneVideoSource;
using psstest::StreamConnection;

constexpr int kTolerance = 12;

::testing::AssertionResult colourNear(QColor got, QColor want, int tolerance = kTolerance)
{
    if (std::abs(got.red() - want.red()) <= tolerance && std::abs(got.green() - want.green()) <= tolerance
        && std::abs(got.blue() - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.name().toStdString() << ", want " << want.name().toStdString();
}

// Pre-encoded streams, one per size and key interval.
QByteArray encoded(int width, int height, int units, int keyint = 10)
{
    static std::map<std::tuple<int, int, int, int>, QByteArray> cache;
    auto& bytes = cache[{width, height, units, keyint}];
    if (bytes.isEmpty()) {
        PhoneVideoSource source({width, height, 30, keyint, 0});
        EXPECT_TRUE(source.isValid());
        bytes = source.accessUnits(units);
    }
    return bytes;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, PSSNotification::Status_Notification, [this](const platform::Notification& n) {
                const auto status = PSSNotification::object<Rtsp_Status>(n);
                if (status && status->status == 2) {
                    ++firstFrameStatuses;
                    const auto shown = view->frameStore()->picture();
                    sequenceAtStatus = shown ? qint64(shown->sequence) : -1;
                }
            });
    }
    void TearDown() override
    {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        connection.close();
        controller.reset();
        view.reset();
    }

    void showView(int width, int height)
    {
        view = std::make_unique<PSSGLView>();
        view->setFixedSize(width, height);
        {
            // The software rasteriser's first context, and the window's first
            // composition of the view, compile their shaders in about the
            // loop's limit each: the test's set-up, not the view's drawing.
            vqtest::MainLoopWatch::StartUp firstContext;
            auto swapped = std::make_shared<bool>(false);
            QObject::connect(view.get(), &QOpenGLWidget::frameSwapped, view.get(), [swapped] { *swapped = true; });
            view->show();
            ASSERT_TRUE(vqtest::spinUntil([&] { return view->isValid() && *swapped; }, 10000));
        }
        controller = std::make_unique<PSSViewController>();
        controller->setM_gv_screen(view.get());
    }

    // Sends the units cut anywhere, audio in between, and waits for the last picture.
    void stream(const QByteArray& h264, int pictures, qint64 lastSequence)
    {
        connection.phone.send(phonesim::streamPacket(phonesim::StreamTypeAudio, phonesim::pcmSine(1000, 0, 480)));
        connection.phone.send(phonesim::videoPackets(h264, {1500, 7, 333, 4096, 1}));
        ASSERT_TRUE(vqtest::spinUntil([&] { return view->drawnSequence() >= lastSequence; }, 30000))
            << "drawn " << view->drawnSequence() << " of " << pictures;
    }

    QImage screen()
    {
        view->update();
        vqtest::spinFor(30);
        return view->grabFramebuffer();
    }

    void expectBarsAlongRow(const QImage& image, int y, int x0, int x1, const char* what)
    {
        const auto bars = PhoneVideoSource::barColours();
        for (int i = 0; i < 8; ++i) {
            const int x = x0 + (2 * i + 1) * (x1 - x0) / 16;
            EXPECT_TRUE(colourNear(image.pixelColor(x, y), bars[i])) << what << ": bar " << i;
        }
    }

    StreamConnection connection;
    std::unique_ptr<PSSGLView> view;
    std::unique_ptr<PSSViewController> controller;
    int firstFrameStatuses = 0;
    qint64 sequenceAtStatus = -1;
};

TEST_F(Pipeline, GreyBeforeThePictureThenBarsAndOneFirstFrameStatus)
{
    showView(640, 360);
    const QImage before = screen();
    EXPECT_TRUE(colourNear(before.pixelColor(320, 180), QColor(128, 128, 128), 2)) << "reshape before any picture";

    ASSERT_TRUE(connection.open());
    stream(encoded(640, 360, 30), 30, 29);
    const QImage image = screen();
    expectBarsAlongRow(image, int(360 * 0.375), 0, 640, "upright");
    // A busy machine may draw only the latest of the pictures decoded
    // meanwhile, as the render queue keeps a few: the phone goes on sending,
    // as a phone does, until a fourth picture was drawn.
    qint64 last = 29;
    for (int round = 0; round < 10 && !vqtest::spinUntil([&] { return firstFrameStatuses > 0; }, 1000); ++round) {
        last += 10;
        stream(encoded(640, 360, 10), 10, last);
    }
    EXPECT_GT(firstFrameStatuses, 0);
    vqtest::spinFor(50);
    EXPECT_EQ(firstFrameStatuses, 1);
    EXPECT_GE(sequenceAtStatus, 3) << "after the fourth picture";
}

TEST_F(Pipeline, NoPaddingStripeOnA1080WidePicture)
{
    showView(270, 480);
    ASSERT_TRUE(connection.open());
    stream(encoded(1080, 1920, 12), 12, 11);
    const auto shown = view->frameStore()->picture();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 1080);
    const QImage image = screen();
    for (int y : {10, 100, 300})
        EXPECT_TRUE(colourNear(image.pixelColor(269, y), QColor(0, 0, 0))) << "right column, row " << y;
    expectBarsAlongRow(image, 100, 0, 270, "1080 wide");
}

// The phone's picture lies along the view: a wide picture in a wide view
// stays upright whatever the window's turn; a tall one that comes into it
// (a window the user turned, the phone not) turns clockwise with the window.
TEST_F(Pipeline, PicturesLieAlongTheView)
{
    showView(640, 360);
    ASSERT_TRUE(connection.open());
    stream(encoded(640, 360, 15), 15, 14);
    PSSNotification::post(PSSNotification::WindowRotation_Notification, nullptr, 1);
    expectBarsAlongRow(screen(), int(360 * 0.375), 0, 640, "turned window, turned phone");
    EXPECT_EQ(view->pictureQuarterTurns(), 0);

    stream(encoded(360, 640, 15), 15, 29);
    // The picture's top row runs down the right side, its left end at the top.
    const QImage image = screen();
    const auto bars = PhoneVideoSource::barColours();
    for (int i = 0; i < 8; ++i) {
        const int y = (2 * i + 1) * 360 / 16;
        EXPECT_TRUE(colourNear(image.pixelColor(int(640 * (1 - 0.375)), y), bars[i])) << "turned: row " << y;
    }
    EXPECT_EQ(view->pictureQuarterTurns(), 1);

    PSSNotification::post(PSSNotification::WindowRotation_Notification, nullptr, 0);
    stream(encoded(640, 360, 15), 15, 44);
    expectBarsAlongRow(screen(), int(360 * 0.375), 0, 640, "upright again");
}

TEST_F(Pipeline, SizeChangeMidStream)
{
    showView(640, 360);
    ASSERT_TRUE(connection.open());
    stream(encoded(640, 360, 10), 10, 9);
    stream(encoded(320, 240, 10), 10, 19);
    const auto shown = view->frameStore()->picture();
    ASSERT_TRUE(shown);
    EXPECT_EQ(QSize(shown->width, shown->height), QSize(320, 240));
    expectBarsAlongRow(screen(), int(360 * 0.375), 0, 640, "after the change");
}

TEST_F(Pipeline, CapturesAreWholeWhileDecoding)
{
    showView(640, 360);
    int marker = 0;
    std::vector<QImage> captures;
    platform::NotificationCenter::defaultCenter().addObserver(
        &marker, PSSNotification::CaptureSCR_Rsp, [&](const platform::Notification& n) {
            if (auto rsp = PSSNotification::object<CaptureSCR_Rsp>(n))
                captures.push_back(rsp->image);
        });
    ASSERT_TRUE(connection.open());
    connection.phone.send(phonesim::videoPackets(encoded(640, 360, 60), {2000, 11}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return view->drawnSequence() >= 0; }, 30000));
    while (view->drawnSequence() < 59 && captures.size() < 200) {
        PSSNotification::post(PSSNotification::CaptureSCR_Req, nullptr);
        vqtest::spinFor(2);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(&marker);
    ASSERT_FALSE(captures.empty());
    const auto bars = PhoneVideoSource::barColours();
    for (const QImage& c : captures) {
        ASSERT_EQ(c.size(), QSize(640, 360));
        EXPECT_TRUE(colourNear(c.pixelColor(40, 300 * 0.375), bars[0]));
        EXPECT_TRUE(colourNear(c.pixelColor(600, 359 * 0.375), bars[7]));
        EXPECT_TRUE(colourNear(c.pixelColor(639, 359), QColor(16, 16, 16), 16)) << "the last row is there";
    }
}

TEST_F(Pipeline, ClosingWhileDecodingAndRepeatedSessionsLeaveNoThread)
{
    showView(320, 240);
    const QByteArray h264 = encoded(320, 240, 40);
    vqtest::spinFor(100);
    const int baseline = threadCount();
    for (int cycle = 0; cycle < 100; ++cycle) {
        StreamConnection c;
        ASSERT_TRUE(c.open()) << cycle;
        c.phone.send(phonesim::videoPackets(h264, {4096}));
        // Close at different points: before, during and after the set-up.
        if (cycle % 3 == 1)
            vqtest::spinUntil([&] { return controller->isDecodeThreadRunning(); }, 5000);
        if (cycle % 3 == 2)
            vqtest::spinUntil([&] { return view->drawnSequence() >= 0; }, 10000);
        c.close();
        controller->CloseAllThreads();
        EXPECT_FALSE(controller->isDecodeThreadRunning());
    }
    EXPECT_TRUE(vqtest::spinUntil([&] { return threadCount() <= baseline; }, 10000))
        << threadCount() << " threads, " << baseline << " before";
}

TEST_F(Pipeline, GarbageFromThePhoneIsDroppedAndTheStreamGoesOn)
{
    showView(640, 360);
    ASSERT_TRUE(connection.open());
    PhoneVideoSource source({640, 360, 30, 10, 0});
    ASSERT_TRUE(source.isValid());
    const QByteArray first = source.accessUnits(10);
    stream(first, 10, 9);
    QByteArray garbage(5000, char(0x5a));
    for (int i = 0; i < garbage.size(); i += 7)
        garbage[i] = char(0x80 | (i & 0x7f));
    connection.phone.send(phonesim::streamPacket(phonesim::StreamTypeVideo, garbage));
    // The garbage hides pictures up to the next I picture, which comes first.
    stream(source.accessUnits(20), 20, 29);
    expectBarsAlongRow(screen(), int(360 * 0.375), 0, 640, "after the garbage");
    EXPECT_TRUE(controller->isDecodeThreadRunning());
}

TEST_F(Pipeline, ClientStopEndsTheDecodeThreadByItself)
{
    showView(320, 240);
    ASSERT_TRUE(connection.open());
    stream(encoded(320, 240, 20), 20, 19);
    ASSERT_TRUE(controller->isDecodeThreadRunning());
    connection.close();
    EXPECT_TRUE(vqtest::spinUntil([&] { return !controller->isDecodeThreadRunning(); }, 5000));
}

// The Wi-Fi Display sink draws what its MPEG-TS decode thread hands over. At
// rotation 0 the phone's landscape frame holds its upright screen turned, so
// the portrait view shows the frame turned a quarter clockwise: the bars run
// top to bottom.
TEST(WfdSinkPipelineOnScreen, FFmpegMadeStreamIsDrawn)
{
    const auto packets = phonesim::wfdRtpMpegtsPackets({320, 180, 600, true});
    if (packets.empty())
        GTEST_SKIP() << "no H.264 or AAC encoder";
    psstest::StreamingSession s;
    s.view.setFixedSize(180, 320);
    s.view.show();
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.view.isValid(); }, 10000));
    psstest::StatusLog log;
    ASSERT_TRUE(s.negotiate("127.0.0.1"));
    // Sent at the pace a phone plays it (600 pictures at 30 a second), 150 ms
    // ahead, until ten pictures after the first one are drawn: the sink drops
    // what its decoder is late for, and a sanitized decoder is soon late for a
    // sender that only waits for the loop.
    QElapsedTimer clock;
    clock.start();
    const double perMs = double(packets.size()) / 20000.0;
    std::size_t next = 0;
    qint64 firstDrawn = -1;
    ASSERT_TRUE(vqtest::spinUntil(
        [&] {
            const auto due = std::size_t((double(clock.elapsed()) + 150.0) * perMs);
            while (next < packets.size() && next < due)
                s.media.sendTo(s.rtpPort, packets[next++]);
            if (firstDrawn < 0 && log.has(PSSNotification::Status_Notification, 2))
                firstDrawn = s.view.drawnSequence();
            return firstDrawn >= 0 && s.view.drawnSequence() >= firstDrawn + 10;
        },
        30000))
        << "pictures are drawn";
    s.view.update();
    vqtest::spinFor(30);
    const QImage image = s.view.grabFramebuffer();
    const auto bars = PhoneVideoSource::barColours();
    for (int i = 0; i < 8; ++i) {
        const int y = (2 * i + 1) * 320 / 16;
        EXPECT_TRUE(colourNear(image.pixelColor(180 - int(180 * 0.375), y), bars[i])) << "bar " << i;
    }
    PSSNotification::post(PSSNotification::StopRTSP_Req, nullptr);
    EXPECT_TRUE(vqtest::spinUntil([&] { return log.has(PSSNotification::StopRTSP_Rsp, 0); }, 10000));
}

// The view moves to another window and back, as full-screen mirroring borrows
// it: each window's context draws the picture again.
TEST(PSSGLViewOnScreen, DrawsInEveryWindowItIsMovedTo)
{
    auto picture = std::make_shared<PSSPicture>();
    picture->width = picture->height = 64;
    // Limited-range red.
    picture->planes = {QByteArray(64 * 64, char(81)), QByteArray(32 * 32, char(90)), QByteArray(32 * 32, char(240))};
    picture->strides = {64, 32, 32};
    picture->sequence = 1;
    QWidget skin;
    QWidget fullScreen;
    // The full-screen window is clear where its bars do not paint.
    fullScreen.setAttribute(Qt::WA_TranslucentBackground);
    for (QWidget* window : {&skin, &fullScreen})
        window->resize(160, 240);
    auto* view = new PSSGLView(&skin);
    view->setGeometry(0, 0, 160, 240);
    view->frameStore()->renderYuvImage(0, picture);
    skin.show();
    ASSERT_TRUE(vqtest::spinUntil([&] { return view->isValid(); }, 10000));

    for (QWidget* window : {&fullScreen, &skin, &fullScreen}) {
        view->setParent(window);
        view->setGeometry(0, 0, 160, 240);
        view->show();
        window->show();
        ASSERT_TRUE(vqtest::spinUntil([&] { return view->isValid(); }, 10000));
        const QImage image = view->grabFramebuffer();
        EXPECT_TRUE(colourNear(image.pixelColor(80, 120), Qt::red))
            << (window == &skin ? "back in the skin's window" : "in the full-screen window");
    }
}

} // namespace
