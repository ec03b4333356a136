#include "ToolkitTestUtil.h"

#include "ui/toolkit/ClickCounter.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/ModalParentWindow.h"
#include "ui/toolkit/ToolkitServices.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QSignalSpy>
#include <QTest>

namespace {
struct HostWindow : QWidget, ModalParentWindow {
    bool modalChildOpen = false;
    bool isDisable() const override { return modalChildOpen; }
};

const QPoint kInside(20, 10);
const QPoint kOutside(200, 10);
}  // namespace

struct TrackingCase {
    const char* name;
    std::vector<QPoint> dragPath;
    QPoint releaseAt;
    int clicks;
    ZRButtonState finalState;
};

class ZRButtonTracking : public ::testing::TestWithParam<TrackingCase> {};

TEST_P(ZRButtonTracking, ClickIsSentOnlyWhenReleasedInside)
{
    const TrackingCase& c = GetParam();
    ZRButton button;
    button.resize(40, 20);
    QSignalSpy clicked(&button, &ZRButton::clicked);
    tktest::sendEnter(button);
    EXPECT_EQ(button.cell()->buttonState(), 1);
    QTest::mousePress(&button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(button.cell()->buttonState(), 2);
    for (const QPoint& p : c.dragPath)
        QTest::mouseMove(&button, p);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, c.releaseAt);
    EXPECT_EQ(clicked.count(), c.clicks);
    if (c.clicks == 1) {
        EXPECT_EQ(clicked.at(0).at(0).value<ZRButton*>(), &button);
    }
    EXPECT_EQ(button.cell()->buttonState(), c.finalState);
    EXPECT_FALSE(button.isDown());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ZRButtonTracking,
    ::testing::Values(TrackingCase{"stay", {}, kInside, 1, 1},
                      TrackingCase{"dragOutReleaseOutside", {kOutside}, kOutside, 0, 0},
                      TrackingCase{"dragOutAndBackIn", {kOutside, kInside}, kInside, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZRButton, ConsecutiveClicksFlagNoYesNoAndAnotherClickBreaksThePair)
{
    ZRButton button;
    ZRButton other;
    button.resize(40, 20);
    other.resize(40, 20);
    tktest::sendEnter(button);
    std::vector<bool> flags;
    QObject::connect(&button, &ZRButton::clicked, [&](ZRButton* b) { flags.push_back(b->shownMenu()); });
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(&button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));

    QTest::mouseClick(&other, Qt::LeftButton, {}, kInside);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kInside);
    EXPECT_FALSE(flags.back()) << "a click elsewhere came in between";
}

TEST(ZRButton, APressStandsForTheEnterTheWindowSystemNeverSent)
{
    // The window system can leave a button unentered under the pointer: a
    // window above it closed and the next move onto it was to the very point
    // of the last move it saw, which counts as no move. The press still says
    // the pointer is there.
    ZRButton button;
    button.resize(40, 20);
    QSignalSpy clicked(&button, &ZRButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(button.cell()->buttonState(), 2) << "the press shows pressed";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button.cell()->buttonState(), 1);
}

TEST(ZRButton, ToolTipShowsOnlyWhileHoveredAndNeverUnderAModalChild)
{
    HostWindow window;
    auto* button = new ZRButton(&window);
    button->resize(40, 20);
    button->setToolTip("Rotate");
    EXPECT_EQ(button->toolTip(), "") << "a new text is only held";

    tktest::sendEnter(*button);
    EXPECT_EQ(button->toolTip(), "Rotate");
    tktest::sendLeave(*button);
    EXPECT_EQ(button->toolTip(), "");

    window.modalChildOpen = true;
    tktest::sendEnter(*button);
    EXPECT_EQ(button->toolTip(), "");
    EXPECT_FALSE(button->entered());
    EXPECT_EQ(button->cell()->buttonState(), 0);
}

TEST(ZRButton, DisabledShowsStateFourIgnoresHoverAndEnablingShowsNormal)
{
    ZRButton button;
    button.resize(40, 20);
    button.setEnabled(false);
    EXPECT_EQ(button.cell()->buttonState(), 4);
    tktest::sendEnter(button);
    EXPECT_EQ(button.cell()->buttonState(), 4);
    button.setEnabled(true);
    EXPECT_EQ(button.cell()->buttonState(), 0);
}

TEST(ZRButton, SelectedKeepsItsLookButAClickAfterAnEarlierEnterStillActs)
{
    ZRButton button(nullptr, std::make_unique<ZRToolbarButtonCell>());
    button.resize(40, 20);
    QSignalSpy clicked(&button, &ZRButton::clicked);
    tktest::sendEnter(button);
    button.cell()->setButtonState(3);
    tktest::sendLeave(button);
    tktest::sendEnter(button);
    EXPECT_EQ(button.cell()->buttonState(), 3);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ZRButtonOnlyForTip, ClickNeedsNoEnterAndLeavingKeepsTheButtonDown)
{
    ZRButtonOnlyForTip button;
    button.resize(40, 20);
    QSignalSpy clicked(&button, &ZRButtonOnlyForTip::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(clicked.count(), 1);

    QTest::mousePress(&button, Qt::LeftButton, {}, kInside);
    tktest::sendLeave(button);
    EXPECT_TRUE(button.isDown());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, kInside);
}

TEST(TitleColor, CarriedByTheTitleElseThePalettesButtonText)
{
    ZRButton button;
    EXPECT_EQ(TitleColor::titleColor(button), button.palette().color(QPalette::ButtonText));
    button.setTitle("OK");
    TitleColor::setTitleColor(button, Qt::red);
    EXPECT_EQ(TitleColor::titleColor(button), QColor(Qt::red));
}

TEST(DownUpButton, DisabledKeySendsDownAndUpButNoClickAndClosesTheToolBox)
{
    int toolBoxCloses = 0;
    toolkit::services().closeSideToolBox = [&] { ++toolBoxCloses; };
    DownUpButton key(nullptr, std::make_unique<DownUpControlButtonCell>());
    key.resize(40, 20);
    QSignalSpy down(&key, &DownUpButton::downAction);
    QSignalSpy up(&key, &DownUpButton::upAction);
    QSignalSpy clicked(&key, &DownUpButton::clicked);

    key.setEnabled(false);
    QTest::mouseClick(&key, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(down.count(), 1);
    EXPECT_EQ(up.count(), 1);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(key.cell()->buttonState(), 4);
    EXPECT_EQ(toolBoxCloses, 1);

    key.setEnabled(true);
    tktest::sendEnter(key);
    QTest::mousePress(&key, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(key.downUpStateButton(), 2);
    QTest::mouseMove(&key, kOutside);
    QTest::mouseRelease(&key, Qt::LeftButton, {}, kOutside);
    EXPECT_EQ(up.count(), 2) << "the phone always gets its key up";
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_EQ(toolBoxCloses, 2);

    QTest::mouseClick(&key, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(clicked.count(), 1);
    toolkit::services().closeSideToolBox = nullptr;
}

TEST(ClickCounter, OnePerPressEvenWhenThePressPassesThroughItsWindowAndParents)
{
    QWidget window;
    window.resize(100, 60);
    auto* plain = new QWidget(&window);  // takes no press, so it travels to the window
    plain->setGeometry(10, 10, 40, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ClickCounter& counter = ClickCounter::sharedInstance();
    const int before = counter.currentClickNumber();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(counter.currentClickNumber(), before + 1);
    QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(counter.currentClickNumber(), before + 2);
}
