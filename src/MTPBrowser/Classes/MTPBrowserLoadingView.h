// The overlay over the list while a listing or deletion runs: a veil and a
// circle turning 15 degrees every 25 ms, from 0 again each time it shows.
// It takes the clicks and moves meant for the list under it.
#pragma once

#include <QTimer>
#include <QWidget>

class MTPBrowserLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit MTPBrowserLoadingView(QWidget* parent = nullptr);
    ~MTPBrowserLoadingView() override;

    double degree() const { return m_degree; }
    bool isTimerRunning() const { return m_timer.isActive(); }
    void startLoadingTimer();
    void stopLoadingTimer();
    // One timer tick: 15 more degrees, 360 and above back to 0.
    void setLoadingAnimate();
    void setVisible(bool visible) override;

    // The image turned clockwise by `degree` about its centre.
    static QImage rotateIndividualImage(const QImage& image, double degree);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // Where the circle is drawn, centred, with a pixel's margin.
    QRect circleRect() const;

    QTimer m_timer;
    double m_degree = 0;
};
