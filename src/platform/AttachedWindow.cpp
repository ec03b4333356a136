// Placement of an attached window in y-up global coordinates, its rounded
// body with the arrow, and following the parent window.
#include "platform/AttachedWindow.h"

#include "platform/ViewGeometry.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace platform {
namespace {

enum class Group { Below, Above, LeftOf, RightOf, Centre };

Group groupOf(AttachedWindow::Side side)
{
    switch (side) {
    case AttachedWindow::Bottom:
    case AttachedWindow::BottomLeft:
    case AttachedWindow::BottomRight:
        return Group::Below;
    case AttachedWindow::Top:
    case AttachedWindow::TopLeft:
    case AttachedWindow::TopRight:
        return Group::Above;
    case AttachedWindow::Left:
    case AttachedWindow::LeftTop:
    case AttachedWindow::LeftBottom:
        return Group::LeftOf;
    case AttachedWindow::Right:
    case AttachedWindow::RightTop:
    case AttachedWindow::RightBottom:
        return Group::RightOf;
    default:
        return Group::Centre;
    }
}

QSizeF bodySize(const QSizeF& view, const AttachedWindow::Options& o)
{
    const double pad = 2 * (o.viewMargin + o.borderWidth);
    return {view.width() + pad, view.height() + pad};
}

double arrowDepth(Group group, const AttachedWindow::Options& o)
{
    return o.hasArrow && group != Group::Centre ? o.arrowHeight : 0.0;
}

// Frame for a side that is not Automatic.
QRectF placedFrame(const QSizeF& view, const QPointF& p, const AttachedWindow::Options& o, AttachedWindow::Side side)
{
    const Group group = groupOf(side);
    const QSizeF body = bodySize(view, o);
    const double arrow = arrowDepth(group, o);
    const bool vertical = group == Group::Below || group == Group::Above;
    const double w = body.width() + (vertical ? 0 : arrow);
    const double h = body.height() + (vertical ? arrow : 0);
    // Corner sides put the arrow near the corner, clear of the rounding.
    const double inset = o.hasArrow ? o.cornerRadius + o.arrowBaseWidth / 2 : 0;
    const double d = o.distance;
    switch (side) {
    case AttachedWindow::Bottom: return {p.x() - w / 2, p.y() - d - h, w, h};
    case AttachedWindow::BottomRight: return {p.x() - inset, p.y() - d - h, w, h};
    case AttachedWindow::BottomLeft: return {p.x() - w + inset, p.y() - d - h, w, h};
    case AttachedWindow::Top: return {p.x() - w / 2, p.y() + d, w, h};
    case AttachedWindow::TopRight: return {p.x() - inset, p.y() + d, w, h};
    case AttachedWindow::TopLeft: return {p.x() - w + inset, p.y() + d, w, h};
    case AttachedWindow::Left: return {p.x() - d - w, p.y() - h / 2, w, h};
    case AttachedWindow::LeftTop: return {p.x() - d - w, p.y() - inset, w, h};
    case AttachedWindow::LeftBottom: return {p.x() - d - w, p.y() - h + inset, w, h};
    case AttachedWindow::Right: return {p.x() + d, p.y() - h / 2, w, h};
    case AttachedWindow::RightTop: return {p.x() + d, p.y() - inset, w, h};
    case AttachedWindow::RightBottom: return {p.x() + d, p.y() - h + inset, w, h};
    default: return {p.x() - w / 2, p.y() - h / 2, w, h};
    }
}

}  // namespace

AttachedWindow::Side AttachedWindow::resolveSide(const QSizeF& viewSize, const QPointF& globalAnchor,
                                                 const Options& options, const QRectF& screen)
{
    if (options.side != Automatic)
        return options.side;
    for (Side side : {Bottom, Top, Right, Left}) {
        if (screen.isEmpty() || screen.contains(placedFrame(viewSize, globalAnchor, options, side)))
            return side;
    }
    return Bottom;
}

QRectF AttachedWindow::frameFor(const QSizeF& viewSize, const QPointF& globalAnchor, const Options& options,
                                const QRectF& screen)
{
    return placedFrame(viewSize, globalAnchor, options, resolveSide(viewSize, globalAnchor, options, screen));
}

AttachedWindow::AttachedWindow(QWidget* view, const QPointF& anchor, QWidget* parentWindow, const Options& options)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint),
      m_view(view),
      m_parentWindow(parentWindow),
      m_anchor(anchor),
      m_options(options)
{
    setAttribute(Qt::WA_TranslucentBackground);
    if (m_view) {
        m_view->setParent(this);
        m_view->show();
    }
    reposition();
}

void AttachedWindow::setAnchor(const QPointF& anchor)
{
    m_anchor = anchor;
    reposition();
}

QRectF AttachedWindow::parentGlobalFrame() const
{
    if (!m_parentWindow)
        return {};
    return geometry::qtToGlobal(QRectF(m_parentWindow->geometry()));
}

QRectF AttachedWindow::screenFrame() const
{
    QScreen* screen = m_parentWindow ? m_parentWindow->screen() : QGuiApplication::primaryScreen();
    return screen ? geometry::qtToGlobal(QRectF(screen->availableGeometry())) : QRectF();
}

void AttachedWindow::reposition()
{
    const QSizeF viewSize = m_view ? QSizeF(m_view->size()) : QSizeF();
    m_globalAnchor = parentGlobalFrame().topLeft() + m_anchor;  // y-up: topLeft() is the bottom-left corner
    const QRectF screen = screenFrame();
    m_side = resolveSide(viewSize, m_globalAnchor, m_options, screen);
    const QRectF frame = frameFor(viewSize, m_globalAnchor, m_options, screen);
    setGeometry(geometry::globalToQt(frame).toRect());

    const Group group = groupOf(m_side);
    const double arrow = arrowDepth(group, m_options);
    const double inner = m_options.viewMargin + m_options.borderWidth;
    const QPointF bodyOrigin(group == Group::RightOf ? arrow : 0, group == Group::Below ? arrow : 0);
    if (m_view)
        m_view->move((bodyOrigin + QPointF(inner, inner)).toPoint());
    update();
}

void AttachedWindow::attachToParent()
{
    m_attached = true;
    if (m_parentWindow) {
        m_parentWindow->installEventFilter(this);
        // A child window shares its parent's level, so it stays above it.
        const WindowLevel parentLevel = WindowLevels::sharedInstance().level(m_parentWindow);
        if (parentLevel > WindowLevels::sharedInstance().level(this))
            setLevel(parentLevel);
    }
    reposition();
    show();
    WindowLevels::sharedInstance().raise(this);
}

void AttachedWindow::detachFromParent()
{
    m_attached = false;
    if (m_parentWindow)
        m_parentWindow->removeEventFilter(this);
}

void AttachedWindow::setLevel(WindowLevel level) { WindowLevels::sharedInstance().setLevel(this, level); }

bool AttachedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_attached && watched == m_parentWindow) {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            reposition();
        else if (event->type() == QEvent::Hide)
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

void AttachedWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        emit resignedKey();
}

void AttachedWindow::closeEvent(QCloseEvent* event)
{
    detachFromParent();
    QWidget::closeEvent(event);
}

void AttachedWindow::paintEvent(QPaintEvent*)
{
    const Group group = groupOf(m_side);
    const double arrow = arrowDepth(group, m_options);
    const double w = width(), h = height();
    const QRectF body(group == Group::RightOf ? arrow : 0, group == Group::Below ? arrow : 0,
                      w - (group == Group::LeftOf || group == Group::RightOf ? arrow : 0),
                      h - (group == Group::Below || group == Group::Above ? arrow : 0));
    const double half = m_options.borderWidth / 2;
    QPainterPath path;
    path.addRoundedRect(body.adjusted(half, half, -half, -half), m_options.cornerRadius, m_options.cornerRadius);

    if (arrow > 0) {
        // The arrow points at the anchor, its base kept on the straight part of the edge.
        const QRectF frame = geometry::qtToGlobal(QRectF(geometry()));
        const QPointF tip(m_globalAnchor.x() - frame.x(), frame.y() + frame.height() - m_globalAnchor.y());
        const double halfBase = m_options.arrowBaseWidth / 2;
        const auto along = [&](double value, double length) {
            const double low = m_options.cornerRadius + halfBase;
            return low > length - low ? length / 2 : std::clamp(value, low, length - low);
        };
        QPolygonF triangle;
        switch (group) {
        case Group::Below: {
            const double x = along(tip.x(), body.width());
            triangle << QPointF(x - halfBase, body.top() + half) << QPointF(x, half) << QPointF(x + halfBase, body.top() + half);
            break;
        }
        case Group::Above: {
            const double x = along(tip.x(), body.width());
            triangle << QPointF(x - halfBase, body.bottom() - half) << QPointF(x, h - half) << QPointF(x + halfBase, body.bottom() - half);
            break;
        }
        case Group::LeftOf: {
            const double y = along(tip.y(), body.height());
            triangle << QPointF(body.right() - half, y - halfBase) << QPointF(w - half, y) << QPointF(body.right() - half, y + halfBase);
            break;
        }
        default: {
            const double y = along(tip.y(), body.height());
            triangle << QPointF(body.left() + half, y - halfBase) << QPointF(half, y) << QPointF(body.left() + half, y + halfBase);
            break;
        }
        }
        QPainterPath arrowPath;
        arrowPath.addPolygon(triangle);
        arrowPath.closeSubpath();
        path = path.united(arrowPath);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, m_options.backgroundColor);
    if (m_options.borderWidth > 0)
        painter.strokePath(path, QPen(m_options.borderColor, m_options.borderWidth));
}

}  // namespace platform
