// The mirroring window's transparency panel: a vertical slider from 15 to
// 100 % over a drawn bar, with the percentage under it. Each move makes the
// window that much opaque and stores the value ("TRANSPARENCY_VALUE").
// Everything scales with the skin's ratio, never above 1.
#pragma once

#include "platform/View.h"

#include <QPointer>
#include <QSlider>

#include <functional>

class QLabel;

// The slider, painted from the bar pieces and the knob picture.
class TransparencySliderView : public QSlider {
    Q_OBJECT
public:
    explicit TransparencySliderView(QWidget* parent = nullptr);
    void setScale(double r) { m_r = r; }
    // The slider frame's x in the panel; the bar is placed from it.
    void setFrameX(double x) { m_frameX = x; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_r = 1;
    double m_frameX = 6;
};

class WinTransparencyView : public platform::View {
    Q_OBJECT
public:
    static inline const QString kTransparencyValueKey = QStringLiteral("TRANSPARENCY_VALUE");

    // skinRatio: the skin content view's ratio; window: the window whose opacity follows.
    WinTransparencyView(double skinRatio, QWidget* window, QWidget* parent = nullptr);

    void setSkinRatio(double skinRatio);
    double scale() const { return m_r; }
    // First layout from the stored value (absent: 100); marks the panel initialised.
    void initSliderView();
    bool isInitedSliderView() const { return m_isInitedSliderView; }
    // Layout, label and effect: opacity value / 100, the value stored.
    void updateSliderView();

    TransparencySliderView* sliderView() const { return m_slider; }
    QLabel* percentTransparency() const { return m_label; }

protected:
    void drawContent(QPainter& painter) override;

private:
    void layoutLabel(bool firstLayout);

    double m_r = 1;
    QPointer<QWidget> m_window;
    TransparencySliderView* m_slider = nullptr;
    QLabel* m_label = nullptr;
    bool m_isInitedSliderView = false;
};
