// What both call bubbles ask of the rest of the application: the area they
// sit in, the sharing indicator toast they close while showing, and a few
// flags of the connection controller.
#pragma once

#include <QRect>

#include <functional>

// The keyboard-and-mouse sharing indicator, which never shows over a bubble.
class SharingToastServices {
public:
    virtual ~SharingToastServices() = default;
    virtual bool isHiddenByUser() const = 0;
    virtual void closeToast() = 0;
    virtual bool canShowAffter() const = 0;
    virtual void setCanShowAffter(bool canShow) = 0;
    // Shows it again: entering or leaving the phone's screen when the pointer
    // has visited it, else the plain toast window.
    virtual void showToastAgain() = 0;
};

struct BubbleNeighbours {
    // The first screen's available area, in Qt's (y-down) coordinates.
    std::function<QRect()> availableArea;
    std::function<int()> mainState;
    SharingToastServices* toast = nullptr;

    // The first screen's area and no toast.
    static BubbleNeighbours defaults();
};

namespace BubblePlacement {
// Top-left corner, in Qt coordinates, of a window of the given size placed
// in the top-right corner of area with margin points to the right and
// topOffset points down from the top.
QPoint topRight(const QRect& area, const QSize& window, int margin, int topOffset);
// Closes the toast unless the user hid it, marking it to come back.
void closeToastForBubble(SharingToastServices* toast);
// Brings the toast back after a bubble closed, while sharing is on.
void restoreToastAfterBubble(SharingToastServices* toast, int mainState);
} // namespace BubblePlacement
