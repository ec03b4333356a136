// A dashboard image button placed in its frame: the window buttons of the
// first-launch view and the close icons of the pairing popups.
#pragma once

#include <QRectF>

class QWidget;
class ZRButton;

namespace mainwindowui {

// A dashboard image button of a kind (0 more, 1 minimise, 2 close, 3 the close icon).
ZRButton* dashboardButton(int kind, const QRectF& frame, QWidget* parent);

}  // namespace mainwindowui
