// The transparency panel beside the side tool box: placed from the tool box
// and its transparency item, scaled by the skin, built once and refreshed on
// every showing.
#include "PSSWindow/ToolBoxOwner.h"

#include "ui/quickpanel/TransparencyGeometry.h"
#include "ui/quickpanel/WinTransparencyView.h"

#include <QWidget>

// Places, builds and refreshes the transparency panel in the y-up coordinates of the skin view.
// Each showing asks the owner for a fresh site, turns it into a frame and a rotation, and applies
// both to a panel that is built on first need and then kept. Hover calls go straight to the show
// routine, while clicks go through the toggle, which alone here changes the stored flag.
TransparencyPanelPlace transparencyPanelPlace(const TransparencyPanelSite& site)
{
    const double c = TransparencyGeometry::scale(site.skinRatio);
    const QSizeF size = TransparencyGeometry::panelSize(c);
    const QRectF& box = site.toolBox;
    const QRectF& item = site.item;
    if (site.rotated) {
        const QPointF origin = site.supportsSideBySide
                                   ? QPointF(box.x() + item.width() - 218 * c, box.y() - box.height() - 44 * c)
                                   : QPointF(box.x() + item.width() - 260 * c, box.y() - box.height() - 89 * c);
        return {QRectF(origin, size), 270};
    }
    const double lift = site.supportsSideBySide ? 5 * c : 10 * c;
    // The panel's top edge ends up lift above the item's top. With c = 1, side by side, box at
    // (100, 50) and an item 30 wide, 40 high at y 200, the left edge is 133 and the top 295.
    const QPointF origin(box.x() + item.width() + 3 * c, box.y() + item.y() + item.height() - size.height() + lift);
    return {QRectF(origin, size), 0};
}

// A QPointer turns null if the skin view deletes the panel first, so the delete is then a no-op.
ToolBoxOwner::~ToolBoxOwner()
{
    // The panel lives in the skin view, which may outlive this owner.
    delete m_winTransparencyView.data();
}

WinTransparencyView* ToolBoxOwner::winTransparencyView() const { return m_winTransparencyView; }

void ToolBoxOwner::showWinTransparencyView(bool show)
{
    const std::optional<TransparencyPanelSite> site = transparencyPanelSite();
    if (!site || !site->skin)
        return;
    if (!m_winTransparencyView) {
        m_winTransparencyView = new WinTransparencyView(site->skinRatio, site->window, site->skin);
        m_winTransparencyView->hide();
    }
    WinTransparencyView* panel = m_winTransparencyView;
    const bool shown = show && site->toolBoxOpen;
    if (shown) {
        panel->setSkinRatio(site->skinRatio);
        const TransparencyPanelPlace place = transparencyPanelPlace(*site);
        // The frame is set unturned, so a 270 degree turn left from the last showing is not in
        // force while it is placed.
        panel->setFrameRotation(0);
        panel->setFrame(place.frame);
        panel->setFrameRotation(place.rotation);
        panel->show();
        panel->raise();
    }
    else {
        panel->hide();
        site->skin->update();
    }
    // Runs on the first call even when the panel stays hidden, and before updateSliderView, which
    // works on the sliders.
    if (!panel->isInitedSliderView())
        panel->initSliderView();
    if (shown)
        panel->updateSliderView();
}

void ToolBoxOwner::setWinTransparencyViewFrame()
{
    // The flag flips after the virtual call, so an override reading it meanwhile sees the old
    // value.
    showWinTransparencyView(!m_isShowWinTransparencyView);
    m_isShowWinTransparencyView = !m_isShowWinTransparencyView;
}
