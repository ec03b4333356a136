// A line view: an outline when both sides exceed 3 points, one or two
// horizontal or vertical lines when only one does, a red fill otherwise;
// lines optionally dashed (2 on, 3 off, phase 1).
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QPen;

class LMLineDrawer : public QWidget {
    Q_OBJECT
public:
    enum class Shape { Outline, Horizontal, Vertical, Filled };

    explicit LMLineDrawer(QWidget* parent = nullptr);

    QColor firstColor() const { return m_firstColor; }
    void setFirstColor(const QColor& color);
    double firstSize() const { return m_firstSize; }
    void setFirstSize(double size);
    QColor secondColor() const { return m_secondColor; }
    void setSecondColor(const QColor& color);
    double secondSize() const { return m_secondSize; }
    void setSecondSize(double size);
    bool useDash() const { return m_useDash; }
    void setUseDash(bool dash);

    static Shape shapeForSize(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Dashes a stroked line when useDash is on: 2 on, 3 off, phase 1.
    void dashSetup(QPen& pen) const;
    QPen pen(const QColor& color, double width) const;
    void drawOutline(QPainter& painter, double w, double h) const;
    void drawHorz(QPainter& painter, double w) const;
    void drawVert(QPainter& painter, double h) const;

    QColor m_firstColor = QColor(0, 0, 0);
    double m_firstSize = 1.0;
    QColor m_secondColor;
    double m_secondSize = 0;
    bool m_useDash = false;
};
