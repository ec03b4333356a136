// The side tool box beside the phone skin: pin on top, rotate, transparency,
// capture and (where the phone supports it) presentation mode, drawn on its
// panel background and scaled with the skin.
#pragma once

#include "PSSWindow/ItemToolBoxView.h"
#include "platform/View.h"

#include <QPointer>

class NewToolBoxView : public platform::View {
    Q_OBJECT
public:
    explicit NewToolBoxView(QWidget* parent = nullptr);

    void setOwner(ToolBoxOwner* owner);

    // Scale of the panel (at most 1) and the items' inset and width for it.
    void updateRatioWhenResize(double r);
    // Layouts with and without the presentation item.
    void updateWhenResize();
    void updateWhenResizeNotSupportSideBySide();
    // Recomputes every item's state (a call started or ended, the window turned).
    void refreshItems();

    double ratio() const { return m_ratio; }
    double itemX() const { return m_itemX; }
    double itemW() const { return m_itemW; }
    // The upper background band's height at scale 1 (208 or 167).
    double upperBandHeight() const { return m_upperBandHeight; }

    ItemToolBoxView* alwaysOnTopView() const { return m_alwaysOnTopView; }
    ItemToolBoxView* rotateScreenView() const { return m_rotateScreenView; }
    ItemToolBoxView* captureScreenView() const { return m_captureScreenView; }
    ItemToolBoxView* sideBySideView() const { return m_sideBySideView; }
    ItemToolBoxView* windowTransparency() const { return m_windowTransparency; }

protected:
    void drawContent(QPainter& painter) override;

private:
    void layoutItems(bool sideBySide);

    QPointer<ItemToolBoxView> m_alwaysOnTopView;
    QPointer<ItemToolBoxView> m_rotateScreenView;
    QPointer<ItemToolBoxView> m_captureScreenView;
    QPointer<ItemToolBoxView> m_sideBySideView;
    QPointer<ItemToolBoxView> m_windowTransparency;
    double m_ratio = 1;
    double m_itemX = 3.5;
    double m_itemW = 255;
    double m_upperBandHeight = 208;
};
