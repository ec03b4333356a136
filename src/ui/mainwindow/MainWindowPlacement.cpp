// Frame records and screen rules of the main window.
#include "ui/mainwindow/MainWindowPlacement.h"

#include "platform/ViewGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>

#include <cmath>

namespace placement {

double topInset(const ScreenRecord& screen)
{
    const QRectF& f = screen.frame;
    const QRectF& v = screen.visibleFrame;
    return f.height() - v.height() - (v.y() - f.y());
}

QString frameRecord(const QRectF& window, const ScreenRecord& screen)
{
    const auto n = [](double v) { return QString::number(qint64(std::lround(v))); };
    const QRectF& s = screen.frame;
    return QStringList{n(window.x()), n(window.y()), n(window.width()), n(window.height()), n(s.x()), n(s.y()),
                       n(s.width()), n(s.height() - topInset(screen))}
        .join(u' ');
}

std::optional<SavedFrame> parseFrameRecord(const QString& record)
{
    const QStringList parts = record.split(u' ');
    if (parts.size() < 8)
        return std::nullopt;
    double v[8];
    for (int i = 0; i < 8; ++i) {
        bool ok = false;
        v[i] = double(parts[i].toLongLong(&ok));
        if (!ok)
            return std::nullopt;
    }
    return SavedFrame{QRectF(v[0], v[1], v[2], v[3]), QRectF(v[4], v[5], v[6], v[7])};
}

int matchingScreen(const SavedFrame& saved, const QList<ScreenRecord>& screens)
{
    for (int i = 0; i < screens.size(); ++i) {
        const QRectF& s = saved.screen;
        if (screens[i].frame == QRectF(s.x(), s.y(), s.width(), s.height() + topInset(screens[i])))
            return i;
    }
    return -1;
}

QString frameKey(const QString& name) { return QStringLiteral("NSWindow Frame %1").arg(name); }

QRectF keepInside(const QRectF& rect, const QRectF& v)
{
    QRectF r = rect;
    r.moveTop(std::max(r.y(), v.y()));
    r.moveLeft(std::max(r.x(), v.x()));
    if (r.y() + r.height() > v.y() + v.height())
        r.moveTop(v.y() + v.height() - r.height());
    if (r.x() + r.width() > v.x() + v.width())
        r.moveLeft(v.x() + v.width() - r.width());
    return r;
}

QRectF showAll(const QRectF& rect, const QRectF& v)
{
    if (rect.height() <= v.height())
        return rect;
    return QRectF(rect.x(), v.y(), rect.width(), v.height());
}

QRectF bottomRightOf(const QRectF& rect, const QRectF& m)
{
    return QRectF(m.x() + m.width() - rect.width(), m.y(), rect.width(), rect.height());
}

QRectF flipFrame(const QRectF& f, const QRectF& r)
{
    return QRectF(f.x(), f.y() + f.height() - r.height(), r.width(), r.height());
}

bool isAtBottomRight(const QRectF& w, const QRectF& v)
{
    return w.x() + w.width() == v.x() + v.width() && w.y() == v.y();
}

namespace {
ScreenRecord recordOf(const QScreen* screen)
{
    return {platform::geometry::qtToGlobal(screen->geometry()),
            platform::geometry::qtToGlobal(screen->availableGeometry())};
}
}  // namespace

QList<ScreenRecord> desktopScreens()
{
    QList<ScreenRecord> result;
    for (const QScreen* screen : QGuiApplication::screens())
        result << recordOf(screen);
    return result;
}

std::optional<ScreenRecord> mainScreen()
{
    const QScreen* screen = nullptr;
    if (const QWindow* focus = QGuiApplication::focusWindow())
        screen = focus->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return recordOf(screen);
}

}  // namespace placement
