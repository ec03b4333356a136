// The skin content view with the shipped skins, its state views and hot spots,
// its right-click menu, the overlays and the capture flash.
#include "PSSWindowFixture.h"

#include "PSSClient/PSSPipelineRecords.h"
#include "PSSWindow/CapturingView.h"
#include "PSSWindow/KeyboardCapturingWindow.h"
#include "PSSWindow/SkinImageView.h"
#include "PSSWindow/SourceWorkingView.h"
#include "PSSWindow/VQConnectingView.h"
#include "common/LocalExtensions.h"
#include "ui/toolkit/DownUpButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>

using namespace psswindowtest;

namespace {

// Drives the skin content view through a complete controller fixture and the smaller views on
// their own, then reads back geometry, visibility, labels and recorded calls. Connections and view
// hooks are prepared first, since they go into the fixture's constructor. After that a test
// changes the state, calls a click handler or posts to the shared default notification center, and
// runs the event queue where the reaction may be deferred. The capture flash gets a hand-driven
// ticker, so its steps depend on ticks and not on time.
TEST(SkinContentView, ShippedPhoneSkinMeetsTheBaseWindow)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    ASSERT_TRUE(skin->skinProfile());
    EXPECT_EQ(skin->skinProfile()->name, QStringLiteral("Mobile(New)"));
    ASSERT_TRUE(skin->rotateSkinProfile());
    EXPECT_EQ(skin->rotateSkinProfile()->name, QStringLiteral("Mobile(New)_Land"));
    EXPECT_NEAR(skin->metrics().initSize().width(), 342, 1e-9);
    // The tolerance of 1e-9 demands the size in double precision: 649.8 held as a float is about
    // 1.2e-5 off and would fail.
    EXPECT_NEAR(skin->metrics().initSize().height(), 649.8, 1e-9);
    // The screen lies inside the picture, centred across it.
    const QRectF lcd = skin->mouseCapturingView()->frame();
    EXPECT_GT(lcd.x(), 0);
    EXPECT_NEAR(lcd.x() + lcd.width() / 2, skin->bounds().width() / 2, 0.5);
    EXPECT_EQ(skin->skinImageView()->pssViewRect(), lcd);
    EXPECT_EQ(skin->pssView()->geometry(), skin->mouseCapturingView()->geometry());
}

TEST(SkinContentView, QuillPhoneAndNoSkin)
{
    ControllerFixture quill(phoneConnection(1, false));
    EXPECT_TRUE(quill.controller->isQuillDevice());
    EXPECT_EQ(quill.controller->skinContentView()->skinProfile()->name, QStringLiteral("Mobile(Quill)"));

    // A tablet of another screen ratio has no skin: the screen fills the content.
    auto tablet = phoneConnection();
    tablet->setIsTabletMode(true);
    tablet->setScreenRatio(0.6f);
    ControllerFixture none(tablet);
    SkinContentView* skin = none.controller->skinContentView();
    EXPECT_FALSE(skin->skinProfile());
    EXPECT_EQ(skin->mouseCapturingView()->frame(), skin->bounds());
    EXPECT_NEAR(skin->bounds().width(), 342, 1e-9);
}

TEST(SkinContentView, HotSpotsFollowTheHardwareKeys)
{
    ControllerFixture keys(phoneConnection(1, true));
    SkinContentView* skin = keys.controller->skinContentView();
    skin->stopConnectingAnimation();
    // isHidden reads the button's own hide flag, so the answer doesn't depend on whether the
    // window is on a display.
    EXPECT_FALSE(skin->homeButton()->isHidden());
    // No hardware menu key: the menu hot spot shows the recent-apps images.
    EXPECT_EQ(skin->menuButton()->cellAs<DownUpControlButtonCell>()->downUpType(), 3);
    // Below the screen, on the picture's home key once the tools were placed.
    const QRectF home = platform::View::frameOf(skin->homeButton());
    // frameOf counts y upwards, so lying below the screen means a smaller y, and top(), the
    // smaller y of the rectangle, is the button's lower edge.
    EXPECT_LT(home.top(), skin->mouseCapturingView()->frame().y());
    EXPECT_NEAR(home.center().x(), skin->bounds().width() / 2, 1e-9);

    ControllerFixture noKeys(phoneConnection(1, false));
    noKeys.controller->skinContentView()->stopConnectingAnimation();
    EXPECT_TRUE(noKeys.controller->skinContentView()->homeButton()->isHidden());
}

TEST(SkinContentView, HotSpotsFollowTheCachedLcdLeft)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    // The first tool placement kept the LCD corner of the upright entry.
    ASSERT_TRUE(skin->skinProfile());
    EXPECT_EQ(skin->lcdCorner().left, skin->skinProfile()->lcd.left);
    EXPECT_EQ(skin->lcdCorner().top, skin->skinProfile()->lcd.top);
    const QRectF before = platform::View::frameOf(skin->homeButton());
    // Placing the tools again at an unchanged size must give the identical frame. An offset added
    // to the previous frame, and not worked out afresh, would show as a shift here.
    skin->updateComponentsFrame(false);
    EXPECT_EQ(platform::View::frameOf(skin->homeButton()), before);
    const double s = skin->layoutScale().k * skin->layoutScale().wr;
    for (const SkinButton& b : skin->skinProfile()->buttons) {
        if (b.name == u"Home") {
            // A button's x counts from the LCD's left edge, so the corner is added before scaling.
            // With a left of 20, an x of 100 and a scale of 0.5 the centre would lie at 60.
            EXPECT_NEAR(before.center().x(), (skin->lcdCorner().left + b.x) * s, 1e-9);
        }
    }
}

TEST(SkinContentView, ConnectingKeepsItsSizeOthersTakeTheScreens)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    const QSize screen = skin->mouseCapturingView()->size();
    skin->pssViewBringSubviewToFront(skin->connectingView());
    // The connecting view covers the picture as well as the screen, so raising it must not shrink
    // it to the screen's size, as happens to the other two.
    EXPECT_EQ(skin->connectingView()->size(), skin->size());
    skin->pssViewBringSubviewToFront(skin->disconnectedView());
    EXPECT_EQ(skin->disconnectedView()->size(), screen);
    skin->pssViewBringSubviewToFront(skin->sourceWorkingView());
    EXPECT_EQ(skin->sourceWorkingView()->size(), screen);
}

TEST(SkinContentView, CallForwardingFieldsResetEachTime)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    // The second round sets state 4 while it is already 4, so a shortcut that skips an unchanged
    // state would leave Bo and +100 in place and fail.
    for (int i = 0; i < 2; ++i) {
        skin->setCallerFields(QStringLiteral("Bo"), QStringLiteral("+100"));
        f.controller->setState(4);
        EXPECT_TRUE(skin->callerNameStr().isEmpty());
        EXPECT_TRUE(skin->callerNumberStr().isEmpty());
        EXPECT_FALSE(skin->isRejectShow());
    }
}

TEST(SkinContentView, FirstFrameEndsTheConnectingAnimation)
{
    ControllerFixture f;
    f.controller->setState(1);
    SkinContentView* skin = f.controller->skinContentView();
    NotificationLog log({QStringLiteral("AUDIO_PATH_CHANGE_TO_DEVICE")});
    // Without an object the notice is ignored.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Status_Notification"));
    // Runs whatever the notice queued before looking, otherwise the view could still be visible
    // merely because nothing had been handled yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(skin->connectingView()->isVisibleTo(f.controller->window()));
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("Status_Notification"), nullptr,
        {{QStringLiteral("object"), QVariant::fromValue(Rtsp_Status{2, 0})}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(skin->connectingView()->isVisibleTo(f.controller->window()));
    EXPECT_EQ(log.names.size(), 1);
    EXPECT_FALSE(skin->closeButton()->isHidden());
}

TEST(SkinContentView, SkinMenu)
{
    ControllerFixture f;
    SkinContentView* skin = f.controller->skinContentView();
    EXPECT_EQ(skin->skinMenu()->title(), QStringLiteral(" "));
    ASSERT_EQ(skin->skinMenu()->actions().size(), 3);
    EXPECT_TRUE(skin->skinMenu()->actions()[1]->isSeparator());

    struct Case {
        int mainState;
        QString call;
    };
    // States 2 and 3 swap with each other, 0 goes to 2 as 3 does, and 1 takes the separate
    // changeMode call. Comparing the whole list also catches a second call made by the same click.
    for (const Case& c : {Case{1, QStringLiteral("changeMode")}, Case{2, QStringLiteral("setMainState 3")},
                          Case{3, QStringLiteral("setMainState 2")}, Case{0, QStringLiteral("setMainState 2")}}) {
        f.services.calls.clear();
        f.services.mainStateValue = c.mainState;
        skin->didClickSkinMenuKMS();
        EXPECT_EQ(f.services.calls, QStringList{c.call}) << c.mainState;
    }
}

TEST(SkinContentView, SkinMenuCloseWaitsForOtherPopups)
{
    int shown = 0;
    PSSWindowViews views = plainViews();
    views.showDisconnectionPopup = [&](VeloquinMainWindow*) { ++shown; };
    ControllerFixture f(phoneConnection(), views);
    SkinContentView* skin = f.controller->skinContentView();
    // One flag is raised at a time, so each has to block the close by itself. The final count of 1
    // also shows that the two refused requests were dropped and not kept for later.
    f.services.changeModePopUp = true;
    skin->closePSSInRightMenu();
    f.services.changeModePopUp = false;
    f.services.disconnectPopup = true;
    skin->closePSSInRightMenu();
    EXPECT_EQ(shown, 0);
    f.services.disconnectPopup = false;
    skin->closePSSInRightMenu();
    EXPECT_EQ(shown, 1);
}

TEST(SourceWorkingView, TextFollowsTheStateAtEachRedraw)
{
    SourceWorkingView view;
    view.resize(300, 500);
    const std::pair<int, QString> cases[] = {
        {0, QStringLiteral("NAS_CLICK_TO_USE")},      {2, QStringLiteral("NAS_CLICK_TO_USE")},
        {5, QStringLiteral("NAS_CURRENTLY_IN_CALL")}, {8, QStringLiteral("NAS_RUNTIME_PERMISSION_DESCRIPTION")},
    };
    for (const auto& [state, key] : cases) {
        view.setSourceWorkingState(state);
        // A foreign text is put in first, so a match after grab proves that painting sets the
        // label. grab renders the widget at once, without a shown window.
        view.setLabel(QStringLiteral("set from outside"));
        view.grab();
        EXPECT_EQ(view.label(), localizedString(key)) << state;
    }
    view.setSourceWorkingState(9); // keeps the previous text
    view.grab();
    EXPECT_EQ(view.label(), localizedString(QStringLiteral("NAS_RUNTIME_PERMISSION_DESCRIPTION")));
}

TEST(SourceWorkingView, PressWithoutOwnerDoesNothing)
{
    struct Owner : SourceWorkingOwner {
        int presses = 0;
        void HandleMouseDownEvent() override { ++presses; }
    } owner;
    SourceWorkingView view;
    view.resize(100, 100);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&view, &press);
    view.setOwnerDelegate(&owner);
    QCoreApplication::sendEvent(&view, &press);
    // The count is 1 and not 2 because the press sent before the owner was set is lost, not
    // replayed.
    EXPECT_EQ(owner.presses, 1);
}

TEST(VQConnectingView, LogoAndTurnedContainer)
{
    EXPECT_EQ(VQConnectingView::logoNameForLocalization(QStringLiteral("zh-Hant")),
              QStringLiteral("first_launch_logo_C.png"));
    EXPECT_EQ(VQConnectingView::logoNameForLocalization(QStringLiteral("zh-Hant-TW")),
              QStringLiteral("first_launch_logo_C.png"));
    for (const char* other : {"zh-Hans", "zh", "en", ""})
        EXPECT_EQ(VQConnectingView::logoNameForLocalization(QString::fromLatin1(other)),
                  QStringLiteral("first_launch_logo.png"));
    // The container keeps its centre at (200, 300) while its sides change places: x is (400 - 150)
    // / 2 = 125 and y is (600 + 100) / 2 = 350, the corner from which the turned width runs
    // upwards.
    EXPECT_EQ(VQConnectingView::rotatedContainerOrigin({400, 600}, {100, 150}), QPointF(125, 350));

    VQConnectingView view;
    view.setPSSDrawRect(QRectF(10, 20, 100, 200));
    EXPECT_EQ(view.pssDrawRect(), QRectF(9, 19, 102, 202));
}

TEST(CapturingView, FlashWidensTwelveStepsThenStops)
{
    auto ticker = std::make_unique<ManualTicker>();
    ManualTicker* steps = ticker.get();
    CapturingView flash(nullptr, std::move(ticker));
    NotificationLog log({QStringLiteral("STOP_ANIMATE")});
    flash.setIsClicked(true);
    flash.animation();
    ASSERT_TRUE(steps->running);
    QList<int> drawn{flash.lineWidth()};
    for (int tick = 1; tick <= 11; ++tick) {
        steps->tick();
        drawn << flash.lineWidth();
        EXPECT_TRUE(log.names.isEmpty()) << tick;
        EXPECT_TRUE(flash.isClicked());
    }
    // Width 0 before the first tick and 11 after the eleventh make twelve drawn widths. The
    // notification, the stopped ticker and the cleared click flag come together on the tick after
    // that.
    EXPECT_EQ(drawn, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    steps->tick(); // the twelfth
    EXPECT_EQ(log.names.size(), 1);
    EXPECT_FALSE(steps->running);
    EXPECT_FALSE(flash.isClicked());
}

TEST(CapturingView, TwoCapturesPlayTwoFlashes)
{
    ControllerFixture f;
    std::vector<ManualTicker*> tickers;
    // Each capture asks the maker for its own ticker, so the order in the vector matches the order
    // of the flashes.
    f.controller->setFlashTickerMaker([&] {
        auto t = std::make_unique<ManualTicker>();
        tickers.push_back(t.get());
        return t;
    });
    f.controller->didClickCaptureButton();
    CapturingView* first = f.controller->boundView();
    tickers[0]->tick();
    f.controller->didClickCaptureButton();
    CapturingView* second = f.controller->boundView();
    ASSERT_NE(first, second);
    EXPECT_EQ(first->lineWidth(), 1);
    EXPECT_EQ(second->lineWidth(), 0);
    EXPECT_TRUE(tickers[0]->running && tickers[1]->running);

    // Each goes from the skin once it has played.
    const QPointer<CapturingView> firstLeft(first), secondLeft(second);
    // The first flash has 11 ticks left and the second 12. Reading running after the last tick
    // relies on the flash, which owns the ticker, being deleted later and not within the tick.
    for (ManualTicker* ticker : tickers) {
        while (ticker->running)
            ticker->tick();
    }
    // Carries out the pending deferred deletions now; until then both QPointers would still be
    // set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstLeft);
    EXPECT_FALSE(secondLeft);
    EXPECT_TRUE(f.controller->skinContentView()->findChildren<CapturingView*>().isEmpty());
}

} // namespace
