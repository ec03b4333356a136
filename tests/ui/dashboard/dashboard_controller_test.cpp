// The dashboard controller: its wiring, the sharing and mirroring switches by
// main state, the first dashboard's placement and its teardown.
#include "DashboardTestUtil.h"
#include "RenderedInk.h"

#include "platform/UserDefaults.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/TextField.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

using namespace dashtest;

namespace {

// The controllers are locals of the test bodies, so they are destroyed before the relay, log and
// window, which they reach by pointer and through the host.
class DashboardController : public ::testing::Test {
protected:
    // Each call builds one more controller on the same relay, log and window. Relay values meant
    // for the wiring have to be set before the call.
    std::unique_ptr<DashBoardViewController> make()
    {
        return std::make_unique<DashBoardViewController>(hostFor(&window, log), &relay);
    }
    RelayDouble relay;
    HostLog log;
    QWidget window;
};

// Works only for a button whose cell is a ZRDashBoardButtonCell.
int dashType(ZRButton* button) { return button->cellAs<ZRDashBoardButtonCell>()->dashBoardType(); }

}  // namespace

TEST_F(DashboardController, WakingWiresTheHeader)
{
    auto dashboard = make();
    EXPECT_TRUE(relay.cryptoReady);
    EXPECT_TRUE(dashboard->stillAlive());
    EXPECT_EQ(dashboard->deviceName(), "Ana's phone");
    EXPECT_EQ(dashType(dashboard->moreButton), 0);
    EXPECT_EQ(dashboard->moreButton->title(), "More");
    EXPECT_EQ(dashType(dashboard->minimizeButton), 1);
    EXPECT_EQ(dashType(dashboard->closeButton), 2);
    EXPECT_EQ(dashType(dashboard->phoneMirroringButton), 7);
    EXPECT_EQ(dashboard->titleText->text(), "Veloquin");
    // Drawn in its blue, as the user sees it.
    const QColor heading = vqtest::inkColour(dashboard->NotificationText);
    // In 8-bit terms the fractions are about 25, 121 and 171, for instance 0.4756 * 255 = 121.3.
    EXPECT_TRUE(vqtest::sameColour(heading, QColor::fromRgbF(0.0978, 0.4756, 0.6711))) << qPrintable(heading.name());

    // The clear button: its title's whole width plus 18, 20 points from the right edge.
    const QRectF clear = platform::View::frameOf(dashboard->clearButton);
    // The cast cuts the fraction before 18 is added: a title 29.6 wide gives 29 + 18 = 47, and the
    // button's left edge is then 344 - 47 - 20 = 277.
    const int expectedWidth = int(QFontMetricsF(dashboard->clearButton->font()).horizontalAdvance("Clear")) + 18;
    EXPECT_EQ(clear.width(), expectedWidth);
    EXPECT_EQ(clear.height(), 15);
    EXPECT_EQ(clear.x(), 344 - expectedWidth - 20);

    // The button's kind is settled while the controller is made, so the tablet case needs a new
    // one. The temporary lives to the end of the statement, long enough for its button to be read.
    relay.tablet = true;
    EXPECT_EQ(dashType(make()->phoneMirroringButton), 8);
}

TEST_F(DashboardController, SharingSwitchByMainState)
{
    struct Case {
        int state;
        bool changeModePopup;
        int after;
        QStringList posted;
        bool changeMode;
    };
    // States 0 and 3 turn sharing on, 2 goes back to 3, and 1 stays as it is while the host is
    // asked to change the mode.
    const Case cases[] = {
        {0, false, 2, {}, false},
        {3, false, 2, {}, false},
        {2, false, 3, {"FOCUS_OUT_VIRTUAL"}, false},
        {2, true, 3, {"FOCUS_OUT_VIRTUAL", "CLOSE_CHANGE_MODE_POPUP"}, false},
        {1, false, 1, {}, true},
        // A state the switch does not know still turns sharing on.
        {4, false, 2, {}, false},
        {-1, false, 2, {}, false},
    };
    auto dashboard = make();
    for (const Case& c : cases) {
        relay.state = c.state;
        relay.changeModePopUp = c.changeModePopup;
        // One dashboard serves all the cases, so what the last one logged has to go. The menu flag
        // is raised so that finding it lowered shows the handler did it.
        log.calls.clear();
        log.showMoreDrop = true;
        // Built before the post and gone at the end of the pass, so each case sees just its own
        // names, in the order they were posted.
        PostedNames posted({"FOCUS_OUT_VIRTUAL", "CLOSE_CHANGE_MODE_POPUP"});
        platform::NotificationCenter::defaultCenter().post("ENABLE_KMS");
        EXPECT_EQ(relay.state, c.after) << "from " << c.state;
        EXPECT_EQ(posted.posted, c.posted) << "from " << c.state;
        EXPECT_EQ(log.calls.contains("changeMode"), c.changeMode) << "from " << c.state;
        EXPECT_FALSE(log.showMoreDrop) << "the menu is closed first";
    }
}

TEST_F(DashboardController, MirroringLeavesFullScreenFirst)
{
    auto dashboard = make();
    relay.fullScreen = true;
    // Drops the calls made while the controller was wired, which would break the exact comparison
    // below.
    relay.calls.clear();
    platform::NotificationCenter::defaultCenter().post("ENABLE_PSS");
    EXPECT_EQ(relay.calls, (QStringList{"closeFullScreen", "initRotate"}));
    EXPECT_TRUE(log.calls.contains("openMirroring"));

    // The test doesn't lower fullScreen itself: the second run finds it off because the first one
    // left full screen.
    relay.calls.clear();
    dashboard->actionPhoneMirroring();
    EXPECT_EQ(relay.calls, QStringList{"initRotate"}) << "not in full screen: straight to the window";
}

TEST_F(DashboardController, MirroringButtonAndAnimationFollowTheWindowState)
{
    auto dashboard = make();
    auto* cell = dashboard->phoneMirroringButton->cellAs<ZRDashBoardButtonCell>();
    // State 3 comes right after 2, which shows that the loaded mark is taken away again and not
    // just set.
    const std::tuple<int, bool, bool> cases[] = {{1, true, false}, {2, false, true}, {3, false, false},
                                                 {0, false, false}};
    for (const auto& [state, animating, loaded] : cases) {
        dashboard->followMirroringWindowState(state);
        EXPECT_EQ(dashboard->loadingPSSScreenAnimate->isCycling(), animating) << state;
        EXPECT_EQ(cell->isLoaded(), loaded) << state;
    }
    // The last case left state 0, so the loaded state is entered again before the picture's name
    // is read.
    dashboard->followMirroringWindowState(2);
    EXPECT_EQ(cell->imageFileNameWithState(), "app_bar_icon_phone_mirroring_after_loaded");
}

TEST_F(DashboardController, TheFirstDashboardMovesToTheTopRightOnce)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // The flag lives in the defaults shared by the process, so it is set here and not taken as
    // found.
    defaults.setBool("TheFirstOpenDashboard", true);
    window.resize(344, 330);
    QList<QPointF> moves;
    DashboardHost host = hostFor(&window, log);
    host.mainScreenFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1920, 1080)); };
    host.moveWindowOrigin = [&moves](const QPointF& origin) { moves << origin; };

    auto first = std::make_unique<DashBoardViewController>(host, &relay);
    first->addDashboardView();
    first->addDashboardView();
    ASSERT_EQ(moves.size(), 1);
    // On this screen the origin is (1576, 1080): the window's 344 points end at the right edge.
    EXPECT_EQ(moves.first(), QPointF(1920 - 344, 1080));
    EXPECT_FALSE(defaults.boolForKey("TheFirstOpenDashboard"));
    // The second addDashboardView on the same controller adds nothing, so there is one subview and
    // one move.
    EXPECT_EQ(log.calls.count("addOwnSubView"), 1);

    auto later = std::make_unique<DashBoardViewController>(host, &relay);
    later->addDashboardView();
    EXPECT_EQ(moves.size(), 1) << "later dashboards keep the saved position";
}

TEST_F(DashboardController, TeardownEndsTheHotspotSwitchAndStopsObserving)
{
    auto dashboard = make();
    dashboard.reset();
    EXPECT_EQ(relay.calls.last(), "hotspot 0");
    // With an observer still registered, the post would turn state 0 into 2, as in the sharing
    // cases above.
    relay.state = 0;
    platform::NotificationCenter::defaultCenter().post("ENABLE_KMS");
    EXPECT_EQ(relay.state, 0) << "no observer is left";
}
