// Where the skin view puts the mirrored screen, the connecting panel and the
// phone-key hot spots, from the active skin entry and the view's size. All
// rectangles are y-up in the skin view's coordinates.
#pragma once

#include "PSSWindow/SkinProfile.h"

#include <QRectF>
#include <QSizeF>

namespace SkinLayout {

struct Scale {
    QSizeF view;          // the skin view's size
    double k = 0.9;       // base scale of the picture
    double wr = 1;        // view width / initSize width
    double hr = 1;        // view height / initSize height
    double viewRatio = 0; // picture width / height
    bool rotated = false;
};

// The mirrored screen: centred across the phone between equal margins, the
// outer margin from the LCD's right edge (bottom edge when turned).
QRectF lcdRect(const SkinLCD& lcd, const Scale& scale);
// The part of the skin's screen the phone's picture fills: the largest
// rectangle of the phone's width/height proportion (taken across the longer
// side of the screen, so a turned window turns it too), centred in the skin's
// screen, so that the picture is never stretched. A resolution that is not
// known (or not positive) leaves the skin's screen whole.
QRectF pictureRect(const QRectF& screen, int phoneWidth, int phoneHeight);
// The connecting panel's drawing rectangle inside the view.
QRectF connectingRect(const Scale& scale);
// A hot spot's frame over its key in the (possibly turned) picture; lcdLeft is
// the cached LCD left in picture pixels (0 until the controls were first placed).
QRectF hotSpotFrame(const SkinButton& button, const Scale& scale, double lcdLeft);

} // namespace SkinLayout
