// The drop-down panels of the main window, the dashboard and the first-launch
// view: a light fill inside a border of eight skin pieces.
#pragma once

#include "platform/View.h"

#include <QImage>

class DropBoxView : public platform::View {
    Q_OBJECT
public:
    static const QColor kFillColor;

    explicit DropBoxView(QWidget* parent = nullptr);
    DropBoxView(const QRectF& frame, QWidget* parent);

    // Loads "<name>_01".."<name>_08": top-left, top, top-right, left, right,
    // bottom-left, bottom, bottom-right; border rectangles follow the size.
    void setBorderWithImageFileName(const QString& name);

    // y-up in the view.
    QRectF topFrame() const { return m_topFrame; }
    QRectF leftFrame() const { return m_leftFrame; }
    QRectF rightFrame() const { return m_rightFrame; }
    QRectF botFrame() const { return m_botFrame; }
    QRectF fillFrame() const;

protected:
    void drawContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void computeBorderFrames();

    QImage m_topLeftImg, m_topImg, m_topRightImg, m_leftImg, m_rightImg, m_botLeftImg, m_botImg, m_botRightImg;
    QRectF m_topFrame, m_leftFrame, m_rightFrame, m_botFrame;
};
