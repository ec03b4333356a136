// A strip drawn from a left cap, a centre and a right cap, or from one
// repeated piece: list headers, popup footers, the music player's base.
#pragma once

#include "platform/View.h"

#include <QImage>

class VeloquinSubViewBase : public platform::View {
    Q_OBJECT
public:
    // Made in code without a frame, the strip draws its caps.
    explicit VeloquinSubViewBase(QWidget* parent = nullptr);
    // Made with a frame (as the layout functions do), it draws the centre alone.
    VeloquinSubViewBase(const QRectF& frame, QWidget* parent);

    // "<name>_01" left (or top) cap, "_02" centre, "_03" right (or bottom) cap.
    void setBackgroundWithImage(const QString& name, bool isVertical);
    // The image of exactly that name as the centre, no caps.
    void setBackgroundWithOneImage(const QString& name, bool isVertical);

    bool isBottom() const { return m_isBottom; }
    void setIsBottom(bool isBottom) { m_isBottom = isBottom; }
    bool isVertical() const { return m_isVertical; }
    // Where the strip is drawn (y-up): the bounds when the background was set.
    QRectF selfFrame() const { return m_selfFrame; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QImage m_leftImg, m_centerImg, m_rightImg;
    QRectF m_selfFrame;
    bool m_isBottom = true;
    bool m_isVertical = false;
};
