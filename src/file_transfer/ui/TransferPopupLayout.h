// The sizes the transfer popups compute from their texts: the information
// line's growth, the stop popup's lines and the duplicate popup's font size.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace TransferPopupLayout {

// Points the information field and its window grow by: one line height per
// whole field width the one-line text needs beyond the first; 0 when it fits.
double informationGrowth(double textWidth, double lineHeight, double fieldWidth);

// The stop popup for a message `messageWidth` points wide on one line: lines
// of 320 points, 18 points each.
struct StopPopup {
    int lines = 1;
    QSizeF window;
    QRectF messageFrame; // y-up, in the window
    QPointF iconOrigin;  // y-up
};
StopPopup stopPopup(double messageWidth);

// The duplicate popup's font: from 14 points down while the overwrite text is
// wider than the question field, never under 9; `elide` when even 9 is too wide.
struct FontFit {
    int pointSize = 14;
    bool lowered = false;
    bool elide = false;
};
FontFit fitOverwriteText(const std::function<double(int pointSize)>& textWidthAt, double fieldWidth);

} // namespace TransferPopupLayout
