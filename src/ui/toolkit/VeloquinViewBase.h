// A bordered panel drawn from eight border pieces around a flat background
// colour: the settings, first-launch, favourite-apps and dashboard panels.
#pragma once

#include "platform/View.h"

#include <QColor>
#include <QImage>
#include <QPointer>

class VeloquinViewBase : public platform::View {
    Q_OBJECT
public:
    explicit VeloquinViewBase(QWidget* parent = nullptr);
    VeloquinViewBase(const QRectF& frame, QWidget* parent);

    // Loads "<name>_01".."<name>_08" (top-left, top, top-right, left, right,
    // bottom-left, bottom, bottom-right) and computes the strip rectangles.
    void setBorderWithImageFileName(const QString& name);
    // Replaces only the three top pieces with "<name>_01".."_03"; the strips
    // keep their rectangles until the next frame change.
    void setHeaderImage(const QString& name);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }

    // Pointer entry, exit and movement over the view travel on to this
    // controller (not owned); nullptr detaches it.
    void setViewController(QObject* controller);
    QObject* viewController() const { return m_viewController; }

    static QPointF findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& next);

    // Strip rectangles in the view's y-up coordinates.
    QRectF topFrame() const { return m_topFrame; }
    QRectF leftFrame() const { return m_leftFrame; }
    QRectF rightFrame() const { return m_rightFrame; }
    QRectF botFrame() const { return m_botFrame; }
    // The inner rectangle the background colour fills (y-up).
    QRectF fillFrame() const;

protected:
    void drawContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void computeStripFrames();

    QImage m_topLeftImg, m_topImg, m_topRightImg, m_leftImg, m_rightImg, m_botLeftImg, m_botImg, m_botRightImg;
    QRectF m_topFrame, m_leftFrame, m_rightFrame, m_botFrame;
    QSizeF m_stripsSize;
    QColor m_backgroundColor;
    QPointer<QObject> m_viewController;
};
