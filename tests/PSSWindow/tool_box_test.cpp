// The side tool box (scale, layouts, item looks, call and automatic-rotation
// guards) and the file-transfer tips' slides, layout and close button.
#include "PSSWindowFixture.h"

#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/TipFileTransferPartsView.h"
#include "PSSWindow/TipSlideShow.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

using namespace psswindowtest;

namespace {

// Stands in for the tool box's owner: the items ask it whether an automatic turn or a call is
// going on, and their clicks come back as entries in calls, which shows what got through and in
// which order. The box needs setOwner before the pointer handlers are run by hand. The tips tests
// use no such owner: a slide show gets its parts, then its geometry, and moves on by hand-driven
// ticks. Two further tests go through the controller to check the box's place and the end of the
// tips.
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
    // The ratio is capped at 1, but the inset is chosen from the value before the cap: 1.2 and 1.0
    // both end at ratio 1 yet get 3 and 3.5. The width is what is left of 262 after both insets,
    // so 262 - 2 * 3.5 = 255.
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
    // The band loses 41, which is one row of 40 and a gap of 1, because the capture item has moved
    // into the place of the hidden one at y 6.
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
    // Hiding the slider comes before the pin itself, and the order counts because the whole list
    // is compared. The bool is written as 0 or 1.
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
    // Both items look disabled during a call, yet a click on the presentation item still reaches
    // the owner, so the look alone doesn't tell whether a click is blocked.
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
    // The box ends 2 scaled points short of the opener: at ratio 1, a box 214 high and an opener
    // at y 400 would put the box at y 184.
    EXPECT_DOUBLE_EQ(frame.y() + frame.height() + 2 * box->ratio(), opener.y());
}

// ---- tips ---------------------------------------------------------------------------------------

struct TipsFixture {
    TipFileTransferPartsView overlay;
    // Handed to the slide show on the next line, which then owns it, so it must be declared before
    // show. The plain pointer is there to tick by hand and is good as long as show lives.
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
    EXPECT_EQ(f.overlay.tipImage->imageName(), QStringLiteral("pss_tips_img_01"));
}

TEST(TipSlideShow, SlidesStepEveryTickAndRepeat)
{
    TipsFixture f;
    f.show.drawTipForEachStep();
    f.show.changeStageOfTip();
    QStringList images{f.overlay.tipImage->imageName()};
    QList<bool> stepHidden{f.overlay.stepText->isHidden()};
    for (int i = 0; i < 5; ++i) {
        f.ticker->tick();
        images << f.overlay.tipImage->imageName();
        stepHidden << f.overlay.stepText->isHidden();
    }
    EXPECT_EQ(images, (QStringList{QStringLiteral("pss_tips_img_01"), QStringLiteral("pss_tips_img_02"),
                                   QStringLiteral("pss_tips_img_03"), QStringLiteral("pss_tips_img_04"),
                                   QStringLiteral("pss_tips_img_05"), QStringLiteral("pss_tips_img_01")}));
    // Six entries for five ticks, as the first slide is recorded before ticking. Slide 5, the
    // fifth entry, is the one without a step text, and the wrap to slide 1 must bring the text
    // back.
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
    // Drawing moves on to the next slide and doesn't repeat the current one: the first call gave
    // slide 1, two ticks gave 2 and 3, so this one gives 4.
    f.show.drawTipForEachStep();
    EXPECT_EQ(f.overlay.tipImage->imageName(), QStringLiteral("pss_tips_img_04"));
}

TEST(TipSlideShow, TurningTurnsThePartsOnce)
{
    TipsFixture f;
    f.show.drawTipForEachStep();
    f.show.changeStageOfTip();
    f.show.setGeometry(QRectF(0, 0, 800, 400), 1.0, true);
    f.show.updateTipView();
    // The second call must leave the turn at -90; a turn added to the current one would reach
    // -180. Turning back has to end at exactly 0 for the same reason.
    f.show.updateTipView();
    EXPECT_EQ(f.overlay.tipImage->contentsTurn(), -90);
    EXPECT_EQ(f.overlay.partRotation(TipFileTransferParts::StepText), -90);
    EXPECT_EQ(f.overlay.partFrame(TipFileTransferParts::CloseButton), QRectF(17, 17, 30, 30));
    f.show.setGeometry(QRectF(0, 0, 400, 800), 1.0, false);
    f.show.updateTipView();
    EXPECT_EQ(f.overlay.tipImage->contentsTurn(), 0);
    EXPECT_EQ(f.overlay.partRotation(TipFileTransferParts::StepText), 0);
}

// Where a text part's lines land in the overlay: from the part's top edge (its
// right edge when turned) down as far as the text needs, within the part.
QRectF inkOf(const TipTextView* text)
{
    const QRectF b = text->bounds();
    // The height is capped at the part's own, so a long text can't reach beyond its part here. A
    // text 20 high in a 336 by 40 part counts as 336 by 20, over the full width.
    const QRectF used(0, 0, b.width(), std::min(b.height(), text->textHeight()));
    // Turn first, then shift: the transform works in the part's own coordinates, and pos moves the
    // result into the overlay, where the rectangles can be compared.
    return text->contentTransform().mapRect(used).translated(text->pos());
}

TEST(TipSlideShow, TextsNeitherOverlapNorRunIntoThePictureInEitherTurn)
{
    for (const bool turned : {false, true}) {
        TipsFixture f;
        const QRectF screen = turned ? QRectF(0, 0, 800, 400) : QRectF(0, 0, 400, 800);
        f.overlay.setFrame(screen);
        f.show.setGeometry(screen, 1.0, turned);
        // Slides 1 to 4 carry a step text under the content.
        for (int slide = 1; slide <= 4; ++slide) {
            SCOPED_TRACE(QStringLiteral("%1 slide %2").arg(turned ? "turned" : "upright").arg(slide).toStdString());
            // Each call shows the next slide, so the loop needs no ticks.
            f.show.drawTipForEachStep();
            // Has to be checked separately, because inkOf caps the height and would hide a text
            // that is too long from the overlap checks below.
            for (const TipTextView* text : {f.overlay.tipText, f.overlay.contentText, f.overlay.stepText})
                EXPECT_LE(text->textHeight(), text->bounds().height()) << "cut off: " << text->text().toStdString();
            const QRectF title = inkOf(f.overlay.tipText);
            const QRectF content = inkOf(f.overlay.contentText);
            const QRectF step = inkOf(f.overlay.stepText);
            const QRectF picture = f.overlay.tipImage->geometry();
            EXPECT_FALSE(title.intersects(content));
            EXPECT_FALSE(content.intersects(step));
            EXPECT_FALSE(title.intersects(step));
            for (const QRectF& text : {title, content, step})
                EXPECT_FALSE(text.intersects(picture));
            EXPECT_TRUE(QRectF(QPointF(0, 0), screen.size()).contains(title.united(content).united(step)));
        }
    }
}

TEST(PSSWindowTips, TheCloseButtonEndsTheTips)
{
    ControllerFixture f;
    f.controller->didShowTipFileTranfer();
    auto* tips = qobject_cast<TipFileTranferView*>(f.controller->skinContentView()->tipFileTranferView());
    ASSERT_NE(tips, nullptr);
    EXPECT_TRUE(tips->isVisibleTo(f.controller->window()));
    EXPECT_EQ(tips->tipImage->imageName(), QStringLiteral("pss_tips_img_01"));
    // The name could be set even if the picture failed to load, so the image itself is looked at.
    EXPECT_FALSE(tips->tipImage->image().isNull());
    emit tips->closelButton->clicked();
    EXPECT_FALSE(f.controller->isShowTip());
    EXPECT_FALSE(tips->isVisibleTo(f.controller->window()));
}

} // namespace
