// The skin's controls and side tool box placed from the skin's scale, and the
// file-transfer tips' slide show over the mirrored screen.
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/SkinContentView.h"
#include "platform/ViewGeometry.h"

// Places the tool box, its buttons and the side strip from layoutScale() and the mirrored screen's
// frame, leaving the arithmetic to SkinToolPlacement and applying each result with setFrameOf. The
// toolbar button has to be placed first: the quick-input button, the hotspot button and the tool
// box read its frame back as their opener. They share m_lcdCorner, which is filled from the skin
// profile on first use and not read again once its left is non-zero. The tip methods hand m_tips
// the current geometry before asking it to draw or change stage.
void SkinContentView::fillLcdCorner()
{
    if (m_lcdCorner.left != 0 || !m_skinProfile)
        return;
    m_lcdCorner.left = m_skinProfile->lcd.left;
    m_lcdCorner.top = m_skinProfile->lcd.top;
}

void SkinContentView::updateSideMenuFrame()
{
    updateSideMenuContainterFrame(m_rotated);
    updateSideMenuButtonSize();
}

void SkinContentView::updateSideMenuContainterFrame(bool rotated)
{
    // A flat strip of (10, 500, 90, 20) becomes (10, 410, 20, 90) when turned: width and height
    // swap, and y drops by the old width so that the standing strip hangs down from the old
    // origin.
    const QRectF strip = SkinToolPlacement::sideMenuFrame(layoutScale(), m_mouseCapturingView->frame());
    if (!rotated) {
        platform::View::setFrameOf(m_sideMenuContainer, strip);
        return;
    }
    // Turned a quarter clockwise about its origin: the strip stands on the
    // phone's upper edge, now the right one.
    platform::View::setFrameOf(m_sideMenuContainer,
                               QRectF(strip.x(), strip.y() - strip.width(), strip.height(), strip.width()));
}

void SkinContentView::updateSideMenuButtonSize()
{
    const SkinLayout::Scale s = layoutScale();
    ZRButton* buttons[] = {m_minimizeButton, m_maximizeButton, m_closeButton};
    const double stripWidth = SkinToolPlacement::sideMenuSize(s).width();
    for (int i = 0; i < 3; ++i) {
        // With a strip 90 wide, a button at (5, 2, 20, 16) turns into (2, 65, 16, 20). Since y
        // points up, the button nearest the strip's left end comes out on top.
        const QRectF f = SkinToolPlacement::sideMenuButtonFrame(s, i);
        // Turned, the buttons run from top to bottom inside the standing strip.
        platform::View::setFrameOf(buttons[i], m_rotated ? QRectF(f.y(), stripWidth - f.x() - f.width(), f.height(),
                                                                  f.width())
                                                         : f);
    }
}

void SkinContentView::updateToolbarButtonFrame()
{
    fillLcdCorner();
    platform::View::setFrameOf(m_toolBarButton, SkinToolPlacement::toolbarButtonFrame(layoutScale(), m_lcdCorner));
}

void SkinContentView::updateQuickInputBtnFrame()
{
    fillLcdCorner();
    // Read back from the widget, not computed, so updateToolbarButtonFrame() must have run for the
    // current scale.
    const QRectF opener = platform::View::frameOf(m_toolBarButton);
    platform::View::setFrameOf(m_quickInputBtn,
                               SkinToolPlacement::quickInputButtonFrame(layoutScale(), m_lcdCorner, opener));
}

void SkinContentView::updateHotspotButtonFrame()
{
    fillLcdCorner();
    const QRectF opener = platform::View::frameOf(m_toolBarButton);
    platform::View::setFrameOf(m_hotspotButton,
                               SkinToolPlacement::hotspotButtonFrame(layoutScale(), m_lcdCorner, opener));
}

void SkinContentView::updateNewToolBarBoxViewFrame()
{
    fillLcdCorner();
    auto* box = qobject_cast<NewToolBoxView*>(m_newToolBarBoxView.data());
    // The box gets its new scale before its height is read back below, because that height goes
    // into the frame it is given.
    const double rho = SkinToolPlacement::toolScale(ratio());
    if (box)
        box->updateRatioWhenResize(rho);
    // The opener goes before the two buttons that depend on it, and all three are placed even when
    // there is no tool box.
    updateToolbarButtonFrame();
    updateHotspotButtonFrame();
    updateQuickInputBtnFrame();
    if (!m_newToolBarBoxView)
        return;
    const QRectF opener = platform::View::frameOf(m_toolBarButton);
    const double bh = platform::View::frameOf(m_newToolBarBoxView).height();
    platform::View::setFrameOf(m_newToolBarBoxView, SkinToolPlacement::toolBoxFrame(layoutScale(), ratio(),
                                                                                    m_isSupportSideBySide, opener, bh));
    if (!box)
        return;
    if (m_isSupportSideBySide)
        box->updateWhenResize();
    else
        box->updateWhenResizeNotSupportSideBySide();
    box->rotateScreenView()->setSelected(m_rotated);
}

QPointF SkinContentView::calculateQuickInputOriginInScreen(const QRectF& screenFrame, const QSizeF& windowSize) const
{
    QRectF r = frame();
    // As a child, the view's own frame is relative to its parent, so its origin is mapped to the
    // screen and flipped to y-up. A view that is itself the window already has a usable frame().
    if (const QWidget* w = window(); w && w != this)
        r = platform::geometry::qtToGlobal(QRectF(mapToGlobal(QPointF(0, 0)), size()));
    return SkinToolPlacement::quickInputOrigin(r, windowSize, screenFrame.width(), m_rotated);
}

// ---- tips ------------------------------------------------------------------------------------

void SkinContentView::setTipTicker(std::unique_ptr<RepeatingTicker> ticker) { m_tips.setTicker(std::move(ticker)); }

void SkinContentView::drawTipForEachStep()
{
    m_tips.setGeometry(QRectF(QPointF(0, 0), m_mouseCapturingView->frame().size()), ratio(), m_rotated);
    m_tips.drawTipForEachStep();
}

void SkinContentView::changeStageOfTip()
{
    m_tips.setGeometry(QRectF(QPointF(0, 0), m_mouseCapturingView->frame().size()), ratio(), m_rotated);
    m_tips.changeStageOfTip();
}

void SkinContentView::stopTimer() { m_tips.stopTimer(); }

void SkinContentView::updateTipView()
{
    const QRectF lcd = m_mouseCapturingView->frame();
    if (m_tipFileTranferView)
        platform::View::setFrameOf(m_tipFileTranferView, lcd);
    // The tip view sits at the screen's place in this view, while m_tips gets only the size from a
    // zero origin: a screen at (20, 60) of 300 × 500 is passed as (0, 0, 300, 500).
    m_tips.setGeometry(QRectF(QPointF(0, 0), lcd.size()), ratio(), m_rotated);
    m_tips.updateTipView();
}
