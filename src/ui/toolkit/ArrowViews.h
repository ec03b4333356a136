// The pointers of a bubble on its left, right or bottom side: one image drawn
// at its own width and stretched to the view's height.
#pragma once

#include "platform/View.h"

class ArrowImageView : public platform::View {
    Q_OBJECT
public:
    ArrowImageView(const QString& imageName, QWidget* parent);
    // Where the image was last drawn (y-up).
    QRectF lastFrame() const { return m_lastFrame; }

protected:
    void drawContent(QPainter& painter) override;

private:
    QString m_imageName;
    QRectF m_lastFrame;
};

class LeftArrowView : public ArrowImageView {
    Q_OBJECT
public:
    explicit LeftArrowView(QWidget* parent = nullptr);
    QRectF leftFrame() const { return lastFrame(); }
};

class RightArrowView : public ArrowImageView {
    Q_OBJECT
public:
    explicit RightArrowView(QWidget* parent = nullptr);
    QRectF rightFrame() const { return lastFrame(); }
};

class BottomArrowView : public ArrowImageView {
    Q_OBJECT
public:
    explicit BottomArrowView(QWidget* parent = nullptr);
    QRectF bottomFrame() const { return lastFrame(); }
};
