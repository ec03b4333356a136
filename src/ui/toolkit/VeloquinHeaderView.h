// The strip at the top of the main window by which the user drags it around.
#pragma once

#include "platform/View.h"

#include <QPointF>
#include <QRectF>

// What dragging needs of the main window and its controller; frames are
// global y-up rectangles.
class VeloquinHeaderViewDelegate {
public:
    virtual ~VeloquinHeaderViewDelegate() = default;
    virtual void setIsDashboardDragging(bool dragging) = 0;
    virtual QRectF windowFrame() const = 0;
    virtual void moveWindowByDragWithDeltaPoint(const QPointF& delta, const QRectF& originalWindowFrame) = 0;
    virtual QRectF flexibleFrame(const QRectF& frame) const = 0;
    virtual void setWindowFrame(const QRectF& frame) = 0;
};

class VeloquinHeaderView : public platform::View {
    Q_OBJECT
public:
    explicit VeloquinHeaderView(QWidget* parent = nullptr);
    void setDelegate(VeloquinHeaderViewDelegate* delegate) { m_delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    VeloquinHeaderViewDelegate* m_delegate = nullptr;
    bool m_dragging = false;
    QPointF m_startPoint;  // global y-up
    QRectF m_startFrame;
};
