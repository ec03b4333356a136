// Where a popup window goes when it loads: centred over the window the user
// last worked in, or on the screen under the pointer. Rectangles here are in
// Qt's global coordinates (y down).
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <optional>

namespace popups {

// Bits of MLPopupShowedWindowStyle.
enum MLPopupShowedWindowStyle : int {
    MLPopupCenterOverRecentWindow = 0x1,
    MLPopupCenterOnPointerScreen = 0x2,
    MLPopupRecentWindowLevel = 0x10,
};

// The top-left corner that centres size over the remembered window's frame,
// or, without one or while it is minimised, on the main screen with the
// centre 100 points above the screen's middle.
QPoint centerOrigin(const QSize& size, const std::optional<QRect>& rememberedFrame, bool rememberedMinimized,
                    const QRect& mainScreen);

// The top-left corner for a style, or none when the window keeps its own
// position. screens are the screens' frames in the platform's order.
std::optional<QPoint> originForStyle(int style, const QSize& size, const QPoint& pointer, const QList<QRect>& screens,
                                     const std::optional<QRect>& rememberedFrame, bool rememberedMinimized,
                                     const QRect& mainScreen);

// origin moved the least so that a window of size lies inside screen (its
// top-left corner wins when the window is larger than the screen).
QPoint keptOnScreen(const QPoint& origin, const QSize& size, const QRect& screen);

// The main screen: that of the active window, else the primary one.
QRect mainScreenFrame();

}  // namespace popups
