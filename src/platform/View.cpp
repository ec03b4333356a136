// Y-up frames for child widgets and the quarter-turn content transform.
#include "platform/View.h"

#include "platform/QtLog.h"
#include "platform/ViewGeometry.h"

#include <QMoveEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVariant>

#include <cmath>

namespace platform {
namespace {
constexpr const char* kFrameProperty = "vqYUpFrame";

double parentHeightOf(const QWidget* w)
{
    return w->parentWidget() ? w->parentWidget()->height() : geometry::primaryScreenHeight();
}

// Quarter turns anticlockwise, 0..3.
int quarterTurns(double degrees)
{
    const int q = static_cast<int>(std::lround(degrees / 90.0)) % 4;
    return q < 0 ? q + 4 : q;
}

// The box a y-up frame covers once turned about its origin.
QRectF turnedBox(const QRectF& f, double degrees)
{
    switch (quarterTurns(degrees)) {
    case 1: return {f.x() - f.height(), f.y(), f.height(), f.width()};
    case 2: return {f.x() - f.width(), f.y() - f.height(), f.width(), f.height()};
    case 3: return {f.x(), f.y() - f.width(), f.height(), f.width()};
    default: return f;
    }
}

// The inverse of turnedBox: the unturned frame whose turn covers the box.
QRectF frameOfTurnedBox(const QRectF& b, double degrees)
{
    switch (quarterTurns(degrees)) {
    case 1: return {b.right(), b.y(), b.height(), b.width()};
    case 2: return {b.right(), b.bottom(), b.width(), b.height()};  // y-up: bottom() is the top edge
    case 3: return {b.x(), b.bottom(), b.height(), b.width()};
    default: return b;
    }
}
}  // namespace

View::View(QWidget* parent) : QWidget(parent) {}

View::View(const QRectF& frame, QWidget* parent) : QWidget(parent) { setFrame(frame); }

void View::setFrameOf(QWidget* child, const QRectF& yUpFrame)
{
    if (auto* view = qobject_cast<View*>(child)) {
        view->setFrame(yUpFrame);
        return;
    }
    child->setProperty(kFrameProperty, yUpFrame);
    child->setGeometry(geometry::localToQt(yUpFrame, parentHeightOf(child)).toRect());
}

QRectF View::frameOf(const QWidget* child)
{
    if (auto* view = qobject_cast<const View*>(child))
        return view->frame();
    const QVariant stored = child->property(kFrameProperty);
    if (stored.isValid())
        return stored.toRectF();
    return geometry::qtToLocal(QRectF(child->geometry()), parentHeightOf(child));
}

void View::setFrame(const QRectF& yUpFrame)
{
    m_frame = yUpFrame;
    m_hasFrame = true;
    applyGeometry();
    emit frameChanged();
}

QRectF View::frame() const
{
    if (m_hasFrame) {
        adoptGeometryIfPlacedElsewhere();
        return m_frame;
    }
    const QRectF box = geometry::qtToLocal(QRectF(geometry()), parentHeightOf(this));
    return frameOfTurnedBox(box, m_rotation);
}

void View::setFrameSize(const QSizeF& size) { setFrame(QRectF(frame().topLeft(), size)); }

QRectF View::bounds() const { return {QPointF(0, 0), frame().size()}; }

void View::setFrameRotation(double degrees)
{
    if (std::fmod(std::fabs(degrees), 90.0) != 0.0) {
        VQ_LOG_WARN("View") << "frame rotation " << degrees << " is not a quarter turn; ignored";
        return;
    }
    const QRectF unturned = frame();
    m_rotation = degrees;
    if (m_hasFrame) {
        applyGeometry();
    } else {
        // Keep the origin where it was: turn the frame the widget showed.
        m_frame = unturned;
        m_hasFrame = true;
        applyGeometry();
    }
    update();
}

QTransform View::contentTransform() const
{
    // The turned box is exactly the turned frame, so the content's centre
    // sits on the widget's centre whatever the turn.
    const QSizeF size = bounds().size();
    QTransform t;
    t.translate(width() / 2.0, height() / 2.0);
    // y-up frames turn anticlockwise for positive angles; Qt's rotate() turns
    // clockwise on a y-down screen.
    t.rotate(-m_rotation);
    t.translate(-size.width() / 2.0, -size.height() / 2.0);
    return t;
}

bool View::hitTest(const QPointF& widgetPoint) const
{
    return bounds().contains(contentPointFromWidget(widgetPoint));
}

QPointF View::contentPointFromWidget(const QPointF& widgetPoint) const
{
    return contentTransform().inverted().map(widgetPoint);
}

QPointF View::yUpPointFromWidget(const QPointF& widgetPoint) const
{
    return geometry::qtPointToLocal(contentPointFromWidget(widgetPoint), bounds().height());
}

QRectF View::toQt(const QRectF& yUpRect) const { return geometry::localToQt(yUpRect, bounds().height()); }

void View::drawContent(QPainter&) {}

void View::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setTransform(contentTransform());
    drawContent(painter);
}

void View::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (adoptGeometryIfPlacedElsewhere())
        emit frameChanged();
    // Hidden widgets get their resize events late (at show or render) and
    // without the old size, so children are placed again from their stored
    // frames on every resize rather than shifted by a difference.
    relayoutChildren();
}

void View::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (adoptGeometryIfPlacedElsewhere())
        emit frameChanged();
}

QRect View::expectedGeometry() const
{
    return geometry::localToQt(turnedBox(m_frame, m_rotation), parentHeightOf(this)).toRect();
}

// A frame set here stays the truth until someone places the widget by other
// means (resize(), move(), a layout); then the frame follows the widget.
bool View::adoptGeometryIfPlacedElsewhere() const
{
    if (!m_hasFrame || geometry() == m_appliedGeometry)
        return false;
    m_appliedGeometry = geometry();
    m_frame = frameOfTurnedBox(geometry::qtToLocal(QRectF(geometry()), parentHeightOf(this)), m_rotation);
    return true;
}

void View::applyGeometry()
{
    // Recorded first: setGeometry() may deliver the resize event at once.
    m_appliedGeometry = expectedGeometry();
    setGeometry(m_appliedGeometry);
    relayoutChildren();
}

void View::relayoutChildren()
{
    // Children keep their y-up frames, so they stay anchored to the bottom edge.
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow())
            continue;
        if (auto* view = qobject_cast<View*>(child)) {
            if (view->m_hasFrame) {
                view->adoptGeometryIfPlacedElsewhere();
                view->applyGeometry();
            }
        } else if (const QVariant stored = child->property(kFrameProperty); stored.isValid()) {
            child->setGeometry(geometry::localToQt(stored.toRectF(), height()).toRect());
        }
    }
}

}  // namespace platform
