// Centring rules of the popup windows.
#include "ui/dashboard/popups/PopupPlacement.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

namespace popups {

namespace {
// The main screen's centre is raised by this much (y up, so minus here).
constexpr int kRaiseAboveMiddle = 100;

QPoint centredAt(const QPointF& centre, const QSize& size)
{
    return QPoint(qRound(centre.x() - size.width() / 2.0), qRound(centre.y() - size.height() / 2.0));
}
}  // namespace

QPoint centerOrigin(const QSize& size, const std::optional<QRect>& rememberedFrame, bool rememberedMinimized,
                    const QRect& mainScreen)
{
    if (rememberedFrame && !rememberedMinimized)
        return centredAt(QRectF(*rememberedFrame).center(), size);
    const QPointF middle(mainScreen.x() + mainScreen.width() / 2.0,
                         mainScreen.y() + mainScreen.height() / 2.0 - kRaiseAboveMiddle);
    return centredAt(middle, size);
}

std::optional<QPoint> originForStyle(int style, const QSize& size, const QPoint& pointer, const QList<QRect>& screens,
                                     const std::optional<QRect>& rememberedFrame, bool rememberedMinimized,
                                     const QRect& mainScreen)
{
    if (style & MLPopupCenterOverRecentWindow)
        return centerOrigin(size, rememberedFrame, rememberedMinimized, mainScreen);
    if (style & MLPopupCenterOnPointerScreen) {
        for (const QRect& screen : screens) {
            if (screen.contains(pointer))
                return centredAt(QRectF(screen).center(), size);
        }
        return centerOrigin(size, rememberedFrame, rememberedMinimized, mainScreen);
    }
    return std::nullopt;
}

QPoint keptOnScreen(const QPoint& origin, const QSize& size, const QRect& screen)
{
    if (screen.isEmpty())
        return origin;
    const int x = std::max(screen.left(), std::min(origin.x(), screen.left() + screen.width() - size.width()));
    const int y = std::max(screen.top(), std::min(origin.y(), screen.top() + screen.height() - size.height()));
    return QPoint(x, y);
}

QRect mainScreenFrame()
{
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow())
        screen = active->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

}  // namespace popups
