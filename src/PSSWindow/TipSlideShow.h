// The file-transfer tips' slide show over the mirrored screen: five slides a
// 3 s apart, the parts laid out for the window's turn, and the parts turned
// once per change of turn.
#pragma once

#include "PSSWindow/TipFileTransferParts.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"

#include <QRectF>

#include <memory>

class TipSlideShow {
public:
    static constexpr int kIntervalMs = 3000;

    explicit TipSlideShow(std::unique_ptr<RepeatingTicker> ticker = nullptr);
    ~TipSlideShow();

    // Replaces the 3 s timer (tests step by hand); a running show stops.
    void setTicker(std::unique_ptr<RepeatingTicker> ticker);
    // The overlay's parts; none: the slides change nothing.
    void setParts(TipFileTransferParts* parts) { m_parts = parts; }
    // What the layout reads: the mirrored screen's bounds, the view's ratio and its turn.
    void setGeometry(const QRectF& screenBounds, double ratio, bool rotated);

    // Shows slide typeTip and moves on; slide 1 lays the parts out.
    void drawTipForEachStep();
    // Starts the 3 s steps, the parts following the present turn.
    void changeStageOfTip();
    void stopTimer();
    // Lays the parts out for the present size and turn.
    void updateTipView();

    int typeTip() const { return m_typeTip; }
    bool isTurned() const { return m_turned; }
    bool isRunning() const { return m_running; }

private:
    void layout(const QRectF& overlayFrame);

    std::unique_ptr<RepeatingTicker> m_ticker;
    TipFileTransferParts* m_parts = nullptr;
    QRectF m_bounds;
    double m_ratio = 1;
    bool m_rotated = false;
    int m_typeTip = 1;
    bool m_turned = false;
    bool m_running = false;
};
