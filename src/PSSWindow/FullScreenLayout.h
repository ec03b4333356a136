// Geometry of full-screen mirroring: where the picture goes on the display,
// the tool column, the black bars around the picture and the frames of the
// turn's snapshot. Plain functions of the display's size and the picture's
// ratio, all y-up with the display's origin at (0, 0).
#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace FullScreenLayout {

// Width reserved on the right for the tool column.
inline constexpr double kColumnWidth = 70;

// The picture's rectangle for a picture ratio (width / height), the
// full-screen degree (1 turned) and whether the column is hidden.
QRectF findPSSViewRect(const QSizeF& display, double ratio, int degree, bool columnHidden);

// The mirrored views' frame inside the picture rectangle and their turn.
struct InnerFrame {
    QRectF frame;
    double rotation = 0;
};
InnerFrame innerFrame(const QRectF& picture, int degree);

// The column's button origins (47-point buttons); without side-by-side
// support there is no presentation button.
struct ColumnPositions {
    double x = 0;
    double returnY = 0;
    double rotateY = 0;
    double captureY = 0;
    std::optional<double> presentationY;
    double sendUrlY = 0;
    double hotspotY = 0;
    double hideY = 15;
    double backY = 72;
    double homeY = 129;
    double menuY = 186;
};
inline constexpr double kButtonSize = 47;
ColumnPositions columnPositions(const QSizeF& display, bool sideBySide);

// The black bars around the picture in the background view (own frame F,
// display D), or the whole frame while turning.
QList<QRectF> backgroundBars(const QRectF& picture, const QSizeF& ownSize, const QSizeF& display, int degree,
                             double ratio, bool rotating);

// The snapshot of a turn: the rotation window's frame (display-relative) and
// the part of the full-screen window's image it shows.
struct Snapshot {
    QRectF window;
    QRectF area;
};
Snapshot snapshot(const QSizeF& display, int degree, double ratio, const QRectF& picture);

// Where the turned snapshot fades in (display-relative) for the new degree.
QRectF fadeInFrame(const QSizeF& display, int newDegree);
// The square turned image inside that frame.
QRectF fadeInImageRect(const QRectF& fadeInFrame);

}  // namespace FullScreenLayout
