/*
 * Computes where a bubble sits and pairs the toast's closing with its return. Closing sets a flag
 * on the toast, and the later restore brings it back only if that flag is set.
 */
#include "CallForwarding/BubbleNeighbours.h"

#include <QGuiApplication>
#include <QScreen>

BubbleNeighbours BubbleNeighbours::defaults()
{
    BubbleNeighbours neighbours;
    neighbours.availableArea = [] {
        const QList<QScreen*> screens = QGuiApplication::screens();
        return screens.isEmpty() ? QRect(0, 0, 1280, 800) : screens.first()->availableGeometry();
    };
    neighbours.mainState = [] { return 0; };
    return neighbours;
}

namespace BubblePlacement {

QPoint topRight(const QRect& area, const QSize& window, int margin, int topOffset)
{
    // A 338-wide window with margin 12 in a 1280-wide area at x 0 starts at 1280 - 338 - 12 = 930.
    return {area.x() + area.width() - window.width() - margin, area.y() + topOffset};
}

void closeToastForBubble(SharingToastServices* toast)
{
    if (!toast || toast->isHiddenByUser())
        return;
    toast->closeToast();
    toast->setCanShowAffter(true);
}

void restoreToastAfterBubble(SharingToastServices* toast, int mainState)
{
    if (toast && toast->canShowAffter() && mainState == 2)
        toast->showToastAgain();
}

} // namespace BubblePlacement
