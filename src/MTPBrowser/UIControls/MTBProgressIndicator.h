// The transfer sheet's bar: a 434-point background image and a bar image as
// long as value / maximum of the view's width, both 6 points high.
#pragma once

#include <QWidget>

class MTBProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit MTBProgressIndicator(QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    double maximum() const { return m_maximum; }
    void setMaximum(double maximum);
    double minimum() const { return m_minimum; }
    void setMinimum(double minimum) { m_minimum = minimum; }

    // The bar's length in points for the current value and width.
    double barWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 100;
};
