// The tool box's items, their layout by scale and the panel background.
#include "PSSWindow/NewToolBoxView.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QPainter>

// Builds a panel of five item buttons, stacks them in one of two layouts and paints a two-band
// background behind them. Scale and layout are separate steps: updateRatioWhenResize only stores
// numbers, and one of the updateWhenResize calls must follow to move the items. The layout also
// records the upper band's height, which drawContent multiplies by the stored ratio. Owner and
// state changes are passed on to all five items, shown or hidden.
NewToolBoxView::NewToolBoxView(QWidget* parent) : platform::View(parent)
{
    setObjectName(QStringLiteral("NewToolBoxView"));
    // Each row ties a member to its kind and caption key. A new item also needs a place in
    // setOwner, refreshItems and layoutItems, which name the members one by one.
    const std::pair<QPointer<ItemToolBoxView>*, std::pair<int, const char*>> items[] = {
        {&m_alwaysOnTopView, {ItemToolBoxView::Pin, "NAS_SIDEMENU_PIN"}},
        {&m_rotateScreenView, {ItemToolBoxView::Rotate, "NAS_SIDEMENU_ROTATION"}},
        {&m_captureScreenView, {ItemToolBoxView::Capture, "NAS_SIDEMENU_CAPTURE"}},
        {&m_sideBySideView, {ItemToolBoxView::Presentation, "NAS_OPT_ENABLE_PRESENTATION_MODE"}},
        {&m_windowTransparency, {ItemToolBoxView::Transparency, "NAS_SIDEMENU_WINDOW_TRANSPARENCY"}},
    };
    for (const auto& [slot, kind] : items) {
        auto* item = new ItemToolBoxView(this);
        item->setCaption(localizedString(QString::fromLatin1(kind.second)));
        item->setViewType(kind.first);
        *slot = item;
    }
    updateRatioWhenResize(1);
    updateWhenResize();
}

void NewToolBoxView::setOwner(ToolBoxOwner* owner)
{
    for (ItemToolBoxView* item : {m_alwaysOnTopView.data(), m_rotateScreenView.data(), m_captureScreenView.data(),
                                  m_sideBySideView.data(), m_windowTransparency.data()})
        item->setOwner(owner);
    // States are recomputed only after all five items have the new owner.
    refreshItems();
}

void NewToolBoxView::refreshItems()
{
    for (ItemToolBoxView* item : {m_alwaysOnTopView.data(), m_rotateScreenView.data(), m_captureScreenView.data(),
                                  m_sideBySideView.data(), m_windowTransparency.data()})
        item->updateState();
}

void NewToolBoxView::updateRatioWhenResize(double r)
{
    m_ratio = r > 1 ? 1 : r;
    // The tests use the unclamped r, so exactly 1 takes the middle case and exactly 0.75 the last.
    // Twice the inset plus the width is 262 in each case, which keeps the items centred in the
    // same unscaled width.
    if (r > 1) {
        m_itemX = 3;
        m_itemW = 256;
    } else if (r > 0.75) {
        m_itemX = 3.5;
        m_itemW = 255;
    } else {
        m_itemX = 4;
        m_itemW = 254;
    }
}

void NewToolBoxView::updateWhenResize() { layoutItems(true); }

void NewToolBoxView::updateWhenResizeNotSupportSideBySide() { layoutItems(false); }

void NewToolBoxView::layoutItems(bool sideBySide)
{
    const double r = m_ratio;
    m_upperBandHeight = sideBySide ? 208 : 167;
    auto place = [&](ItemToolBoxView* item, double y, double captionHeight) {
        // Frames are y-up and scaled here: at ratio 0.5 the pin item's 172 becomes 86, its inset 4
        // becomes 2 and its width 254 becomes 127.
        platform::View::setFrameOf(item, QRectF(m_itemX * r, y * r, m_itemW * r, 40 * r));
        item->setLayout(r, captionHeight);
        // Brings the presentation item back after a layout that hid it.
        item->show();
    };
    if (sideBySide) {
        place(m_alwaysOnTopView, 172, 19);
        place(m_rotateScreenView, 131, 19);
        place(m_windowTransparency, 89, 19);
        place(m_captureScreenView, 47, 19);
        place(m_sideBySideView, 6, 19);
    } else {
        place(m_alwaysOnTopView, 132, 17);
        place(m_rotateScreenView, 90, 17);
        place(m_windowTransparency, 48, 17);
        place(m_captureScreenView, 6, 17);
        m_sideBySideView->hide();
    }
    // The background depends on the ratio and band height too, so the panel itself must repaint.
    update();
}

void NewToolBoxView::drawContent(QPainter& painter)
{
    const QRectF b = bounds();
    const double r = m_ratio;
    // The upper band from the top edge, the lower band on the bottom edge (y-up bands flipped).
    const double upper = m_upperBandHeight * r;
    const QRectF upperBand(0, -1, b.width(), upper);
    toolkit::drawThreePartImage(painter, upperBand, toolkit::skinImage(QStringLiteral("pss_drop_bg_nor_01")),
                                toolkit::skinImage(QStringLiteral("pss_drop_bg_nor_02")),
                                toolkit::skinImage(QStringLiteral("pss_drop_bg_nor_03")), false,
                                toolkit::CentreFill::Stretch);
    const QImage bottomCentre = toolkit::skinImage(QStringLiteral("pss_drop_bg_nor_05"));
    // The centre image's own height sets the band's height, so other artwork changes it without a
    // change here.
    const double lower = toolkit::imageSize(bottomCentre).height() * r;
    const QRectF lowerBand(0, b.height() - lower, b.width(), lower);
    toolkit::drawThreePartImage(painter, lowerBand, toolkit::skinImage(QStringLiteral("pss_drop_bg_nor_04")),
                                bottomCentre, toolkit::skinImage(QStringLiteral("pss_drop_bg_nor_06")), false,
                                toolkit::CentreFill::Stretch);
}
