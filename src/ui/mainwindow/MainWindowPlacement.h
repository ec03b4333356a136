// The geometry rules of the main window, as plain functions over y-up global
// rectangles: the saved frame record, keeping a frame on a screen, and
// resizing about the top-left corner.
#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace placement {

// A screen's full frame and the part the desktop's panels leave free (y-up).
struct ScreenRecord {
    QRectF frame;
    QRectF visibleFrame;
    bool operator==(const ScreenRecord&) const = default;
};

// The strip the panels reserve at the screen's top edge.
double topInset(const ScreenRecord& screen);

// The saved record "x y w h sx sy sw sh": the window's frame, then the frame
// of the screen it was on without its top strip, all integers.
struct SavedFrame {
    QRectF window;
    QRectF screen;
};
QString frameRecord(const QRectF& window, const ScreenRecord& screen);
// None without eight integers separated by single spaces.
std::optional<SavedFrame> parseFrameRecord(const QString& record);
// Index of the first screen the record was saved on, or -1.
int matchingScreen(const SavedFrame& saved, const QList<ScreenRecord>& screens);
// The user-default key of a frame name.
QString frameKey(const QString& name);

// Keeps the rectangle inside the visible frame, its size unchanged; a larger
// rectangle ends flush with the top or right edge.
QRectF keepInside(const QRectF& rect, const QRectF& visibleFrame);
// No taller than the visible frame (x and width unchanged).
QRectF showAll(const QRectF& rect, const QRectF& visibleFrame);
// Without a screen: the bottom-right corner of the main screen's visible frame.
QRectF bottomRightOf(const QRectF& rect, const QRectF& mainVisibleFrame);

// The current frame resized to the new one's size with its top-left corner kept.
QRectF flipFrame(const QRectF& current, const QRectF& requested);
// The window's bottom-right corner is exactly that of the visible frame.
bool isAtBottomRight(const QRectF& window, const QRectF& visibleFrame);

// The screens of the desktop now, in Qt's order, and the main one (that of
// the active window, else the primary).
QList<ScreenRecord> desktopScreens();
std::optional<ScreenRecord> mainScreen();

}  // namespace placement
