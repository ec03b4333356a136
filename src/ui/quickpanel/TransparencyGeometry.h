// The numbers of the window-transparency panel, all scaled by the skin's
// display ratio r = min(1, skin ratio): the slider's frame, the percentage
// label's font and frame, the bar's filled and empty parts and the knob.
// Frames are y-up in the panel; the bar and knob are top-down in the slider.
#pragma once

#include <QRectF>

namespace TransparencyGeometry {

constexpr int kMinimum = 15;
constexpr int kMaximum = 100;

double scale(double skinRatio);
// {6r, 20r, 18r, 72r}.
QRectF sliderFrame(double r);
// The panel's size, 32r x 104r.
QSizeF panelSize(double r);

struct Label {
    double pointSize = 0;
    QRectF frame;
};
// At 100: 9r on the first layout, 8r after, frame {0, 2r, W - 3r, 13r};
// other values: 10r, frame {2r, 2r, W - 5r, 13r}.
Label label(int value, bool firstLayout, double panelWidth, double r);

struct Bar {
    QRectF filled;
    QRectF empty;
};
// The bar inside the slider (R its bounds, sliderX its frame's x): the
// empty part on top, the filled part rising from the bottom as v grows.
Bar bar(double r, const QRectF& bounds, double sliderX, double value);
// The knob's picture: 17r square, centred across the slider at the filled part's top.
QRectF knob(double r, const QRectF& bounds, double value);

}  // namespace TransparencyGeometry
