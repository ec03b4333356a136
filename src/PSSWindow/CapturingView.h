// The capture flash: a white frame over the mirrored screen that widens by one
// point every 0.025 s and ends after twelve steps with "STOP_ANIMATE".
#pragma once

#include "platform/View.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"

#include <memory>

class CapturingView : public platform::View {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 25;
    static constexpr int kLastWidth = 10; // the tick after this width stops

    // The ticker drives the steps (a timer by default; tests step by hand).
    explicit CapturingView(QWidget* parent = nullptr, std::unique_ptr<RepeatingTicker> ticker = nullptr);
    ~CapturingView() override;

    // A flash over frame (in parent's y-up points), started at once; it goes
    // from parent once it has played, so captures leave nothing behind.
    static CapturingView* play(QWidget* parent, const QRectF& frame, std::unique_ptr<RepeatingTicker> ticker = nullptr);

    bool isClicked() const { return m_isClicked; }
    void setIsClicked(bool clicked) { m_isClicked = clicked; }
    int lineWidth() const { return m_lineWidth; }

    void animation();
    void updateTime();

signals:
    // The last step has drawn.
    void finished();

protected:
    void drawContent(QPainter& painter) override;

private:
    std::unique_ptr<RepeatingTicker> m_ticker;
    bool m_isClicked = false;
    int m_lineWidth = 0;
};
