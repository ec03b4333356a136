// Where the skin's own controls go: the window-button strip at the mirrored
// screen's upper right, the tool-box opener, quick-input and hot-spot buttons
// on the bezel above the screen, the side tool box and its transparency
// slider, and where the quick text input window opens. All frames are y-up in
// the skin view's coordinates unless named global.
#pragma once

#include "PSSWindow/SkinLayout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace SkinToolPlacement {

// The LCD corner in picture pixels, read from the first entry placed and kept.
struct LcdCorner {
    int left = 0;
    int top = 0;
};

QSizeF findSideButtonSize(const SkinLayout::Scale& s);
float findSpaceX(const SkinLayout::Scale& s);
float findSpaceY(const SkinLayout::Scale& s);
QSizeF sideMenuSize(const SkinLayout::Scale& s);
// The tool scale: the view's ratio, never above 1.
double toolScale(double ratio);

// The strip of minimize, maximize and close; turned, it is also rotated -90.
QRectF sideMenuFrame(const SkinLayout::Scale& s, const QRectF& screen);
// Inside the strip: 0 minimize, 1 maximize, 2 close.
QRectF sideMenuButtonFrame(const SkinLayout::Scale& s, int index);
QRectF toolbarButtonFrame(const SkinLayout::Scale& s, const LcdCorner& lcd);
QRectF quickInputButtonFrame(const SkinLayout::Scale& s, const LcdCorner& lcd, const QRectF& opener);
QRectF hotspotButtonFrame(const SkinLayout::Scale& s, const LcdCorner& lcd, const QRectF& opener);
// The tool box beside the opener; bh is the tool box's height before this placement.
QRectF toolBoxFrame(const SkinLayout::Scale& s, double ratio, bool sideBySide, const QRectF& opener, double bh);
// The transparency slider beside the tool box's transparency item (item frame inside the box).
QRectF sliderFrame(const SkinLayout::Scale& s, double ratio, bool sideBySide, const QRectF& toolBox,
                   const QRectF& item);
// The quick text input window's global y-up origin beside the skin's global frame.
QPointF quickInputOrigin(const QRectF& skinInScreen, const QSizeF& window, double screenWidth, bool rotated);

} // namespace SkinToolPlacement
