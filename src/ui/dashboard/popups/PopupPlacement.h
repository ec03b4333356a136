// Where a popup window goes when it loads. Centring over the window the user
// last worked in and taking its level are the connection controller's one
// rule (popups::services().setWindowStyleWithRecentlyShowedWindow); the
// popups' own rule is the screen under the pointer. Rectangles here are in
// Qt's global coordinates (y down).
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace popups {

// Bits of MLPopupShowedWindowStyle.
enum MLPopupShowedWindowStyle : int {
    MLPopupCenterOverRecentWindow = 0x1,
    MLPopupCenterOnPointerScreen = 0x2,
    MLPopupRecentWindowLevel = 0x10,
};

// The top-left corner that centres size on the first of screens (their
// frames, in the platform's order) that holds the pointer; none when none does.
std::optional<QPoint> originOnPointerScreen(const QSize& size, const QPoint& pointer, const QList<QRect>& screens);

}  // namespace popups
