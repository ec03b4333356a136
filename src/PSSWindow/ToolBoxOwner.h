// What the side tool box reads of the mirroring window and the calls its
// items make. Defaults: nothing on, nothing happens. The transparency item's
// panel is shown here, beside the open tool box, once the window says where.
#pragma once

#include <QPointer>
#include <QRectF>

#include <optional>

class QWidget;
class WinTransparencyView;

// Where the transparency panel goes: on top of the skin view, beside the
// tool box's transparency item. Frames are y-up: the tool box's in the skin,
// the item's in the tool box.
struct TransparencyPanelSite {
    QWidget* skin = nullptr;
    double skinRatio = 1;
    QRectF toolBox;
    QRectF item;
    bool toolBoxOpen = false;
    bool rotated = false;
    bool supportsSideBySide = false;
    // The window whose opacity follows the panel.
    QWidget* window = nullptr;
};

struct TransparencyPanelPlace {
    QRectF frame;
    double rotation = 0;
};

// The panel's y-up frame in the skin and its turn.
TransparencyPanelPlace transparencyPanelPlace(const TransparencyPanelSite& site);

class ToolBoxOwner {
public:
    virtual ~ToolBoxOwner();
    virtual bool isAutoRotate() const { return false; }
    virtual bool isCallConnected() const { return false; }
    virtual bool isOffHooked() const { return false; }
    virtual bool isAlwaysOnTop() const { return false; }
    virtual bool isSkinRotated() const { return false; }
    virtual bool isPresentationOn() const { return false; }

    virtual void toolBoxPin() {}
    virtual void toolBoxRotate() {}
    virtual void toolBoxCapture() {}
    virtual void toolBoxPresentation() {}
    virtual void toolBoxTransparency() {}
    // The pointer entered the transparency item (true) or another item
    // (false): the panel shows, refreshed, while the tool box is open, and
    // hides otherwise.
    virtual void showWinTransparencyView(bool show);
    // Where the panel goes; none: the window has no panel.
    virtual std::optional<TransparencyPanelSite> transparencyPanelSite() const { return std::nullopt; }

    // The transparency item's click and the tool box closing toggle the panel.
    void setWinTransparencyViewFrame();
    bool isShowWinTransparencyView() const { return m_isShowWinTransparencyView; }
    void setIsShowWinTransparencyView(bool show) { m_isShowWinTransparencyView = show; }
    WinTransparencyView* winTransparencyView() const;

private:
    QPointer<WinTransparencyView> m_winTransparencyView;
    bool m_isShowWinTransparencyView = false;
};
