// The accessories in place on the mirroring window: the transparency panel
// beside the open tool box (placement by value, built once, refreshed on each
// showing, hidden with the box closed) and the input view's two quick panel
// zones following the display flag without taking the screen's edges.
#include "PSSSession/PSSInputNotifications.h"
#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/ToolBoxOwner.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/quickpanel/QuickPanel.h"
#include "ui/quickpanel/WinTransparencyView.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

namespace {

// A tool box of the side-by-side size at 0.8, its transparency item the third row.
TransparencyPanelSite siteAt(double ratio, bool rotated, bool sideBySide)
{
    TransparencyPanelSite site;
    site.skinRatio = ratio;
    site.toolBox = QRectF(10, 100, 209.6, 171.2);
    site.item = QRectF(2.8, 71.2, 204, 32);
    site.toolBoxOpen = true;
    site.rotated = rotated;
    site.supportsSideBySide = sideBySide;
    return site;
}

void expectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

TEST(TransparencyPanelPlace, BesideTheItemUprightAndBelowTheBoxTurned)
{
    struct Case {
        double ratio;
        bool rotated;
        bool sideBySide;
        QRectF frame;
        double rotation;
    };
    const Case cases[] = {
        {0.8, false, true, {216.4, 124.0, 25.6, 83.2}, 0},
        {0.8, false, false, {216.4, 128.0, 25.6, 83.2}, 0},
        {0.8, true, true, {39.6, -106.4, 25.6, 83.2}, 270},
        {0.8, true, false, {6.0, -142.4, 25.6, 83.2}, 270},
        // Above ratio 1 the panel stays at its full size.
        {1.25, false, true, {217, 104.2, 32, 104}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " rotated " << c.rotated << " side-by-side " << c.sideBySide);
        const TransparencyPanelPlace place = transparencyPanelPlace(siteAt(c.ratio, c.rotated, c.sideBySide));
        expectNear(place.frame, c.frame);
        EXPECT_EQ(place.rotation, c.rotation);
    }
}

class Owner : public ToolBoxOwner {
public:
    std::optional<TransparencyPanelSite> transparencyPanelSite() const override { return site; }
    TransparencyPanelSite site;
};

TEST(ToolBoxOwnerTransparency, ShowsBuiltAndRefreshedOnlyWhileTheBoxIsOpen)
{
    platform::UserDefaults::standardUserDefaults().setObject(WinTransparencyView::kTransparencyValueKey,
                                                             QStringLiteral("40"));
    QWidget window;
    platform::View skin(QRectF(0, 0, 400, 600), &window);
    Owner owner;
    owner.site = siteAt(0.8, false, true);
    owner.site.skin = &skin;
    owner.site.window = &window;

    // Closed box: the panel is built from the stored value but stays hidden.
    owner.site.toolBoxOpen = false;
    owner.showWinTransparencyView(true);
    WinTransparencyView* panel = owner.winTransparencyView();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isInitedSliderView());
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->sliderView()->value(), 40);
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);

    owner.site.toolBoxOpen = true;
    owner.showWinTransparencyView(true);
    EXPECT_EQ(owner.winTransparencyView(), panel);
    EXPECT_FALSE(panel->isHidden());
    expectNear(panel->frame(), QRectF(216.4, 124.0, 25.6, 83.2));
    EXPECT_EQ(panel->parentWidget(), &skin);
    // The refresh applies the value to the window.
    EXPECT_NEAR(window.windowOpacity(), 0.4, 0.01);
    EXPECT_EQ(panel->percentTransparency()->text(), "40%");

    // Another item entered: hidden again.
    owner.showWinTransparencyView(false);
    EXPECT_TRUE(panel->isHidden());

    // The item's click toggles.
    owner.setWinTransparencyViewFrame();
    EXPECT_FALSE(panel->isHidden());
    owner.setWinTransparencyViewFrame();
    EXPECT_TRUE(panel->isHidden());
}

TEST(ToolBoxOwnerTransparency, AWindowWithoutASiteHasNoPanel)
{
    ToolBoxOwner owner;
    owner.showWinTransparencyView(true);
    owner.setWinTransparencyViewFrame();
    EXPECT_FALSE(owner.winTransparencyView());
}

struct ZonesFixture {
    QWidget parent;
    MouseCapturingView* view = new MouseCapturingView(nullptr, nullptr, &parent);
    int clicks = 0;
    ZonesFixture()
    {
        parent.resize(300, 500);
        view->setFrame(QRectF(0, 0, 300, 500));
        view->setQuickPanelAction([this] { ++clicks; });
    }
};

TEST(MouseCapturingViewQuickPanels, TheFlagPicksTheZoneAndBothButtonImages)
{
    ZonesFixture f;
    for (bool vertical : {true, false, true}) {
        SCOPED_TRACE(vertical);
        f.view->updateQuickPanel(vertical);
        EXPECT_EQ(f.view->quickPanelH()->isVisibleTo(f.view), vertical);
        EXPECT_EQ(f.view->quickPanelV()->isVisibleTo(f.view), !vertical);
        for (QuickPanel* zone : {f.view->quickPanelH(), f.view->quickPanelV()})
            EXPECT_EQ(zone->isVertical(), vertical);
    }
    // Along the top edge and the left edge of the mirrored screen.
    EXPECT_EQ(f.view->quickPanelH()->geometry(), QRect(0, 0, 300, 32));
    EXPECT_EQ(f.view->quickPanelV()->geometry(), QRect(0, 0, 32, 500));
    f.view->setFrame(QRectF(0, 0, 200, 400));
    EXPECT_EQ(f.view->quickPanelH()->geometry(), QRect(0, 0, 200, 32));

    ZRButton* button = f.view->quickPanelH()->quickPanelButton();
    emit button->clicked(button);
    EXPECT_EQ(f.clicks, 1);
}

TEST(MouseCapturingViewQuickPanels, APressOnAZoneStillReachesThePhone)
{
    ZonesFixture f;
    f.view->updateQuickPanel(true);
    int downs = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &downs, PSSInputNotification::MouseDown, [&](const platform::Notification&) { ++downs; });
    QuickPanel* zone = f.view->quickPanelH();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 5), zone->mapToGlobal(QPointF(10, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &press);
    platform::NotificationCenter::defaultCenter().removeObserver(&downs);
    EXPECT_EQ(downs, 1);
}

}  // namespace
