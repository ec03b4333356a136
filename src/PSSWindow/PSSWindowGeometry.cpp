// The mirroring window's frames, computed apart from any window so that each
// rule is tested by value.
#include "PSSWindow/PSSWindowGeometry.h"

namespace PSSWindowGeometry {

// Scales the base size, but caps the height at the limit and then takes the width from the skin
// picture's ratio. With base height 649.8, scale 1.5 and limit 900, the wanted 974.7 is too tall,
// so a view ratio of 0.5 gives 450 by 900.
QSizeF windowSize(float baseHeight, float storedRatio, double limit, double viewRatio)
{
    // No screen gives no height to keep within, not a zero or negative one.
    if (storedRatio > 0 && limit > 0 && double(baseHeight * storedRatio) > limit)
        return QSizeF(viewRatio * limit, limit);
    if (storedRatio > 0)
        return QSizeF(kBaseWidth * storedRatio, baseHeight * storedRatio);
    return QSizeF(kBaseWidth, baseHeight);
}

// Uses the saved origin, or one that centres the current window: a visible width of 1440 and a
// window width of 342 give x = 549. The limit is the main screen's height unless a listed screen
// holds the origin.
InitialFrame initialFrame(const InitialFrameInput& in)
{
    const float baseHeight = in.quill ? kQuillBaseHeight : kBaseHeight;
    const QSizeF visible = in.mainScreen ? in.mainScreen->visibleFrame.size() : QSizeF(0, 0);
    // Measured from (0, 0), not from the visible frame's own origin.
    const QPointF origin = in.savedOrigin.value_or(
        QPointF((visible.width() - in.currentWindowSize.width()) / 2,
                (visible.height() - in.currentWindowSize.height()) / 2));

    InitialFrame result;
    result.targetScreen = in.mainScreen;
    double limit = visible.height();
    // The first match wins, which decides an origin on an edge shared by two screens.
    for (const placement::ScreenRecord& screen : in.screens) {
        if (screen.visibleFrame.contains(origin)) {
            result.targetScreen = screen;
            limit = screen.visibleFrame.height();
            break;
        }
    }
    result.frame = QRectF(origin, windowSize(baseHeight, in.storedRatio, limit, in.viewRatio));
    return result;
}

// Moving the origin by half the growth keeps the centre. A 342 by 650 window at (100, 100) with
// side 650 moves to (-54, 100).
QRectF squareFrame(const QRectF& windowFrame, const QSizeF& skinFrameSize, bool onWidth)
{
    const double side = onWidth ? skinFrameSize.width() : skinFrameSize.height();
    const float dx = float((side - windowFrame.width()) / 2);
    const float dy = float((side - windowFrame.height()) / 2);
    return QRectF(windowFrame.x() - dx, windowFrame.y() - dy, side, side);
}

// Undoes the square about the same centre: at degree 1 a 342 by 650 skin in a 650 square at (0, 0)
// gives a 650 by 342 frame at (0, 154).
QRectF fitToContentFrame(const QRectF& windowFrame, const QSizeF& skinBoundsSize, int rotateDegree)
{
    const QSizeF size = rotateDegree == 1 ? skinBoundsSize.transposed() : skinBoundsSize;
    const float dx = float((size.width() - windowFrame.width()) / 2);
    const float dy = float((size.height() - windowFrame.height()) / 2);
    return QRectF(windowFrame.x() - dx, windowFrame.y() - dy, size.width(), size.height());
}

} // namespace PSSWindowGeometry
