// The base of the application's custom-painted views: children kept at y-up
// frames (anchored to the parent's bottom-left corner when it resizes) and a
// quarter-turn frame rotation applied to painting and hit-testing alike.
#pragma once

#include <QRectF>
#include <QTransform>
#include <QWidget>

namespace platform {

class View : public QWidget {
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);
    View(const QRectF& frame, QWidget* parent);

    // Places any child widget at a y-up frame in its parent's coordinates and
    // remembers it, so the child keeps its distance from the parent's bottom
    // edge when the parent (a View) resizes.
    static void setFrameOf(QWidget* child, const QRectF& yUpFrame);
    static QRectF frameOf(const QWidget* child);

    void setFrame(const QRectF& yUpFrame);
    QRectF frame() const;
    void setFrameSize(const QSizeF& size);
    // {0, 0, width, height} of the unrotated content. A view that was never
    // given a frame (sized by resize() or a layout) uses its widget size.
    QRectF bounds() const;

    // 0, 90, -90, 180 or 270 degrees, anticlockwise on the y-up screen. The
    // frame turns about its origin (its bottom-left corner), so frame() keeps
    // the unturned origin and size while the widget occupies the turned box;
    // the content is drawn and hit-tested through one transform. Other angles
    // are refused (logged, left unchanged).
    void setFrameRotation(double degrees);
    double frameRotation() const { return m_rotation; }

    // Whether a point in widget coordinates lies on the turned content.
    bool hitTest(const QPointF& widgetPoint) const;

    // Maps content coordinates (Qt orientation, origin top-left of bounds)
    // to widget coordinates; its inverse serves hit-testing.
    QTransform contentTransform() const;
    QPointF contentPointFromWidget(const QPointF& widgetPoint) const;
    // A point of a mouse event in the view's own y-up coordinates.
    QPointF yUpPointFromWidget(const QPointF& widgetPoint) const;
    // A y-up rectangle of the content in Qt's orientation, for painting.
    QRectF toQt(const QRectF& yUpRect) const;

signals:
    void frameChanged();

protected:
    // Paints the content with the painter already carrying contentTransform();
    // coordinates are Qt's over bounds(). The default draws nothing.
    virtual void drawContent(QPainter& painter);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    QRect expectedGeometry() const;
    bool adoptGeometryIfPlacedElsewhere() const;
    void applyGeometry();
    void relayoutChildren();

    mutable QRectF m_frame;
    mutable QRect m_appliedGeometry;  // what applyGeometry() last set
    double m_rotation = 0;
    bool m_hasFrame = false;
};

}  // namespace platform
