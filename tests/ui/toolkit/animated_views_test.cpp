#include "ToolkitTestUtil.h"

#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/ModalParentWindow.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/SignalWifiFirstLauchView.h"

using toolkit::AnimationClock;

namespace {
// Holds the animation clock at a time the test sets.
class FixedClock {
public:
    FixedClock() { AnimationClock::setTimeSourceForTesting([this] { return now; }); }
    ~FixedClock() { AnimationClock::setTimeSourceForTesting(nullptr); }
    double now = 1000;
};
}  // namespace

TEST(NASSequenceImageView, NamesPadToTheDigitsOfTheCount)
{
    EXPECT_EQ(NASSequenceImageView::sequenceNames("arrow_00", 17).first(), "arrow_00");
    EXPECT_EQ(NASSequenceImageView::sequenceNames("arrow_00", 17).last(), "arrow_16");
    EXPECT_EQ(NASSequenceImageView::sequenceNames("launch_sync_00", 4),
              (QStringList{"launch_sync_00", "launch_sync_01", "launch_sync_02", "launch_sync_03"}));
    EXPECT_EQ(NASSequenceImageView::sequenceNames("launch_sync_00", 4).size(), 4);
    EXPECT_TRUE(NASSequenceImageView::sequenceNames("x", 17).isEmpty());
}

TEST(NASSequenceImageView, HideWhileStoppedAndFrameTiming)
{
    FixedClock clock;
    NASSequenceImageView view;
    view.loadingSequenceImagesWithFileName("arrow_00", 17, 1.7, true);
    EXPECT_TRUE(view.isHidden());
    view.startCycling();
    EXPECT_FALSE(view.isHidden());
    EXPECT_EQ(view.currentFrameIndex(), 0);
    clock.now += 350;  // 0.1 s per frame
    EXPECT_EQ(view.currentFrameIndex(), 3);
    view.stopCycling();
    EXPECT_TRUE(view.isHidden());

    NASSequenceImageView visible;
    visible.loadingSequenceImagesWithFileName("launch_sync_00", 4, 1.0, false);
    visible.startCycling();
    visible.stopCycling();
    EXPECT_FALSE(visible.isHidden());
}

TEST(CyclingImageView, PlaysTheNumberedFramesOverThreeSeconds)
{
    FixedClock clock;
    const QStringList names = CyclingImageView::frameNamesForPrefix("Loading_00");
    ASSERT_EQ(names.size(), 136);
    EXPECT_EQ(names.first(), "Loading_00257");
    EXPECT_EQ(names.last(), "Loading_00392");

    tktest::FixtureImages images;
    images.add("Loading_00257", Qt::red);
    images.add("Loading_00325", Qt::blue);
    CyclingImageView view;
    view.setFrame(QRectF(0, 0, 40, 40));
    view.startCycling("Loading_00");
    QImage image = tktest::render(view, Qt::white);
    EXPECT_EQ(QColor(tktest::pixelAtYUp(image, 8, 8)), QColor(Qt::red)) << "a 16 x 16 square at the bottom left";
    EXPECT_EQ(QColor(tktest::pixelAtYUp(image, 20, 20)), QColor(Qt::white));

    clock.now += 1500;  // half way: frame 68
    EXPECT_EQ(view.currentFrameIndex(), 68);
    image = tktest::render(view, Qt::white);
    EXPECT_EQ(QColor(tktest::pixelAtYUp(image, 8, 8)), QColor(Qt::blue));
    clock.now += 1500;
    EXPECT_EQ(view.currentFrameIndex(), 0);
}

TEST(CyclingImageView, TurnsAQuarterClockwiseEveryFifthOfASecondAndResumesFromTheAngleReached)
{
    FixedClock clock;
    CyclingImageView view;
    view.refreshAnimation();
    EXPECT_EQ(view.currentAngle(), -90);
    clock.now += 100;
    EXPECT_DOUBLE_EQ(view.currentDisplayAngle(), -45);
    clock.now += 150;  // into the second turn
    EXPECT_DOUBLE_EQ(view.currentDisplayAngle(), -112.5);
    view.stopCycling();
    EXPECT_EQ(view.currentAngle(), -180);
    view.refreshAnimation();
    EXPECT_EQ(view.currentAngle(), -270);
    EXPECT_DOUBLE_EQ(view.currentDisplayAngle(), -180);
}

TEST(SignalWifiFirstLauchView, StrengthTexts)
{
    struct Case {
        int dBm;
        const char* key;
    };
    const Case cases[] = {
        {-111, "NAS_WIFI_SIGNAL_STRENGTH_WEAK"},   {-110, "NAS_WIFI_SIGNAL_STRENGTH_FAIR"},
        {-101, "NAS_WIFI_SIGNAL_STRENGTH_FAIR"},   {-100, "NAS_WIFI_SIGNAL_STRENGTH_GOOD"},
        {-71, "NAS_WIFI_SIGNAL_STRENGTH_GOOD"},    {-70, "NAS_WIFI_SIGNAL_STRENGTH_STRONG"},
        {-56, "NAS_WIFI_SIGNAL_STRENGTH_STRONG"},  {-55, "NAS_WIFI_SIGNAL_STRENGTH_VERY_STRONG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SignalWifiFirstLauchView::signalStrengthTextKey(c.dBm), QString::fromLatin1(c.key)) << c.dBm;
}

namespace {
struct PopupLog : SignalWifiFirstLauchViewDelegate {
    int opened = 0;
    int closed = 0;
    bool reorder = false;
    bool isReorder() const override { return reorder; }
    void drawSignalWifi() override { ++opened; }
    void hiddenSignalWifi() override { ++closed; }
};
struct MainWindow : QWidget, ModalParentWindow {
    bool modal = false;
    bool isDisable() const override { return modal; }
};
}  // namespace

TEST(SignalWifiFirstLauchView, PopupOpensOnlyOnAWifiNetworkWithoutModalChildOrReorder)
{
    MainWindow window;
    auto* icon = new SignalWifiFirstLauchView(&window);
    PopupLog log;
    icon->setDelegate(&log);

    tktest::sendEnter(*icon);
    EXPECT_EQ(log.opened, 0) << "not on a Wi-Fi network";

    icon->setNetworkNameSource([] { return QStringLiteral("HomeNet"); });
    tktest::sendEnter(*icon);
    EXPECT_EQ(log.opened, 1);
    tktest::sendLeave(*icon);
    EXPECT_EQ(log.closed, 1);

    window.modal = true;
    tktest::sendEnter(*icon);
    window.modal = false;
    log.reorder = true;
    tktest::sendEnter(*icon);
    EXPECT_EQ(log.opened, 1);
}

TEST(SignalWifiPopupContent, SizesToTheTextPlusEighteenByThirtyThree)
{
    SignalWifiPopupContent content;
    content.showStrength(-60);
    EXPECT_EQ(content.height(), 33);
    EXPECT_EQ(content.width(), content.signalLabel()->sizeHint().width() + 18);
    EXPECT_FALSE(content.signalLabel()->text().isEmpty());
}
