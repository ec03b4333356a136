// The progress bar of both transfer popups: a grey track with a blue fill
// that shows only from 2 % of the width on.
#pragma once

#include <QWidget>

class FileTransferProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferProgressIndicator(QWidget* parent = nullptr);

    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    void setMinValue(double v);
    void setMaxValue(double v);
    double doubleValue() const { return m_value; }
    // Clamped to the range; a value that is not a number shows as the minimum.
    void setDoubleValue(double v);

    // The fill's width for a bar of `width`; 0 when it would be under 2 %.
    static double fillWidth(double value, double maximum, double width);
    // Paints the bar into rect (Qt orientation), as paintEvent does.
    void drawBar(QPainter& painter, const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_min = 0;
    double m_max = 1;
    double m_value = 0;
};
