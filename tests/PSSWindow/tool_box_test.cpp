// The side tool box (scale, layouts, item looks, call and automatic-rotation
// guards) and the file-transfer tips' slides and layout.
#include "PSSWindowFixture.h"

#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/TipFileTransferParts.h"
#include "PSSWindow/TipSlideShow.h"

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

struct Owner : ToolBoxOwner {
    bool autoRotate = false;
    bool call = false;
    QStringList calls;
    bool isAutoRotate() const override { return autoRotate; }
    bool isCallConnected() const override { return call; }
    void toolBoxPin() override { calls << QStringLiteral("pin"); }
    void toolBoxRotate() override { calls << QStringLiteral("rotate"); }
    void toolBoxCapture() override { calls << QStringLiteral("capture"); }
    void toolBoxPresentation() override { calls << QStringLiteral("presentation"); }
    void toolBoxTransparency() override { calls << QStringLiteral("transparency"); }
    void showWinTransparencyView(bool show) override { calls << QStringLiteral("slider %1").arg(show); }
};

TEST(NewToolBoxView, ScaleSetsTheItemInsets)
{
    struct Case {
        double r, ratio, x, w;
    };
    const Case cases[] = {{1.2, 1, 3, 256}, {1.0, 1, 3.5, 255}, {0.8, 0.8, 3.5, 255}, {0.75, 0.75, 4, 254}};
    for (const Case& c : cases) {
        NewToolBoxView box;
        box.updateRatioWhenResize(c.r);
        EXPECT_EQ(box.ratio(), c.ratio) << c.r;
        EXPECT_EQ(box.itemX(), c.x) << c.r;
        EXPECT_EQ(box.itemW(), c.w) << c.r;
    }
}

TEST(NewToolBoxView, LayoutsWithAndWithoutPresentation)
{
    NewToolBoxView box;
    box.setFrame(QRectF(0, 0, 262, 214));
    box.updateRatioWhenResize(1);
    box.updateWhenResize();
    EXPECT_EQ(platform::View::frameOf(box.alwaysOnTopView()), QRectF(3.5, 172, 255, 40));
    EXPECT_EQ(platform::View::frameOf(box.sideBySideView()), QRectF(3.5, 6, 255, 40));
    EXPECT_EQ(box.upperBandHeight(), 208);
    box.updateWhenResizeNotSupportSideBySide();
    EXPECT_TRUE(box.sideBySideView()->isHidden());
    EXPECT_EQ(platform::View::frameOf(box.captureScreenView()), QRectF(3.5, 6, 255, 40));
    EXPECT_EQ(box.upperBandHeight(), 167);
}

TEST(ItemToolBoxView, LooksFollowPointerAndState)
{
    Owner owner;
    NewToolBoxView box;
    box.setOwner(&owner);
    ItemToolBoxView* pin = box.alwaysOnTopView();
    EXPECT_EQ(pin->iconName(), QStringLiteral("popup_icon_top_nor"));
    EXPECT_EQ(pin->fillColor(), QColor(250, 250, 250));
    pin->mouseEntered();
    EXPECT_EQ(pin->viewState(), ItemToolBoxView::Over);
    EXPECT_EQ(pin->fillColor(), QColor(213, 213, 213));
    pin->mouseDown();
    EXPECT_EQ(pin->viewState(), ItemToolBoxView::Pressed);
    EXPECT_EQ(pin->iconName(), QStringLiteral("popup_icon_top_press"));
    EXPECT_EQ(pin->captionColor(), QColor(Qt::white));
    pin->mouseUp();
    EXPECT_EQ(pin->viewState(), ItemToolBoxView::Normal); // back to the normal look after a click
    EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("slider 0"), QStringLiteral("pin")}));

    owner.calls.clear();
    ItemToolBoxView* transparency = box.windowTransparency();
    transparency->mouseEntered();
    transparency->mouseDown();
    transparency->mouseUp();
    EXPECT_EQ(transparency->viewState(), ItemToolBoxView::Over); // keeps its slider open
    EXPECT_EQ(owner.calls, (QStringList{QStringLiteral("slider 1"), QStringLiteral("transparency")}));
}

TEST(ItemToolBoxView, ACallBlocksCaptureButNotPresentation)
{
    Owner owner;
    owner.call = true;
    NewToolBoxView box;
    box.setOwner(&owner);
    for (ItemToolBoxView* item : {box.captureScreenView(), box.sideBySideView()}) {
        EXPECT_EQ(item->viewState(), ItemToolBoxView::Disabled);
        item->mouseEntered();
        item->mouseDown();
        item->mouseUp();
        EXPECT_EQ(item->viewState(), ItemToolBoxView::Disabled);
        EXPECT_TRUE(item->toolTip().isEmpty());
    }
    EXPECT_EQ(owner.calls.filter(QStringLiteral("capture")), QStringList());
    EXPECT_EQ(owner.calls.filter(QStringLiteral("presentation")), QStringList{QStringLiteral("presentation")});
}

TEST(ItemToolBoxView, AnAutomaticTurnDisablesTheRotateItem)
{
    Owner owner;
    owner.autoRotate = true;
    NewToolBoxView box;
    box.setOwner(&owner);
    ItemToolBoxView* rotate = box.rotateScreenView();
    rotate->mouseEntered();
    EXPECT_EQ(rotate->fillColor(), QColor(Qt::transparent)); // the disabled look, nothing filled
    rotate->mouseDown();
    rotate->mouseUp();
    EXPECT_FALSE(owner.calls.contains(QStringLiteral("rotate")));
    EXPECT_EQ(rotate->iconName(), QStringLiteral("popup_icon_rotate_01_disable_nor"));
}

TEST(ToolBoxInWindow, TheOpenerPlacesTheBoxBesideTheSkin)
{
    ControllerFixture f;
    f.controller->setState(2);
    f.controller->ShowToolbarBox(true);
    auto* box = qobject_cast<NewToolBoxView*>(f.controller->newToolBoxView());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisibleTo(f.controller->window()));
    const QRectF frame = platform::View::frameOf(box);
    const QRectF opener = platform::View::frameOf(f.controller->skinContentView()->toolBarButton());
    EXPECT_DOUBLE_EQ(frame.y() + frame.height() + 2 * box->ratio(), opener.y());
}

// ---- tips ---------------------------------------------------------------------------------------

struct TipsFixture {
    TipFileTransferStandIn overlay;
    ManualTicker* ticker = new ManualTicker;
    TipSlideShow show{std::unique_ptr<RepeatingTicker>(ticker)};
    TipsFixture()
    {
        overlay.setFrame(QRectF(0, 0, 400, 800));
        show.setParts(&overlay);
        show.setGeometry(QRectF(0, 0, 400, 800), 1.0, false);
    }
};

TEST(TipSlideShow, FirstSlideLaysThePartsOut)
{
    TipsFixture f;
    f.show.drawTipForEachStep();
    f.show.changeStageOfTip();
    EXPECT_EQ(f.overlay.partFrame(TipFileTransferParts::StepText), QRectF(32, 622, 336, 40));
    EXPECT_EQ(f.overlay.partFrame(TipFileTransferParts::CloseButton), QRectF(359, 17, 30, 30));
    EXPECT_EQ(f.overlay.tipImageName(), QStringLiteral("pss_tips_img_01"));
}

TEST(TipSlideShow, SlidesStepEveryTickAndRepeat)
{
    TipsFixture f;
    f.show.drawTipForEachStep();
    f.show.changeStageOfTip();
    QStringList images{f.overlay.tipImageName()};
    QList<bool> stepHidden{f.overlay.isStepTextHidden()};
    for (int i = 0; i < 5; ++i) {
        f.ticker->tick();
        images << f.overlay.tipImageName();
        stepHidden << f.overlay.isStepTextHidden();
    }
    EXPECT_EQ(images, (QStringList{QStringLiteral("pss_tips_img_01"), QStringLiteral("pss_tips_img_02"),
                                   QStringLiteral("pss_tips_img_03"), QStringLiteral("pss_tips_img_04"),
                                   QStringLiteral("pss_tips_img_05"), QStringLiteral("pss_tips_img_01")}));
    EXPECT_EQ(stepHidden, (QList<bool>{false, false, false, false, true, false}));
}

TEST(TipSlideShow, RestartContinuesWithTheNextSlide)
{
    TipsFixture f;
    f.show.drawTipForEachStep();
    f.show.changeStageOfTip();
    f.ticker->tick();
    f.ticker->tick(); // slide 3 shows
    f.show.stopTimer();
    EXPECT_FALSE(f.ticker->running);
    f.show.drawTipForEachStep();
    EXPECT_EQ(f.overlay.tipImageName(), QStringLiteral("pss_tips_img_04"));
}

TEST(TipSlideShow, TurningTurnsThePartsOnce)
{
    TipsFixture f;
    f.show.drawTipForEachStep();
    f.show.changeStageOfTip();
    f.show.setGeometry(QRectF(0, 0, 800, 400), 1.0, true);
    f.show.updateTipView();
    f.show.updateTipView();
    EXPECT_EQ(f.overlay.tipImageTurn(), -90);
    EXPECT_EQ(f.overlay.partRotation(TipFileTransferParts::StepText), -90);
    EXPECT_EQ(f.overlay.partFrame(TipFileTransferParts::CloseButton), QRectF(17, 17, 30, 30));
    f.show.setGeometry(QRectF(0, 0, 400, 800), 1.0, false);
    f.show.updateTipView();
    EXPECT_EQ(f.overlay.tipImageTurn(), 0);
    EXPECT_EQ(f.overlay.partRotation(TipFileTransferParts::StepText), 0);
}

} // namespace
