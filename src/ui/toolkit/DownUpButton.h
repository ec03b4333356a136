// The phone's hardware keys on the mirroring window's skin: a button that
// reports the press and the release separately (the phone gets a key down and
// a key up) and still offers an ordinary click.
#pragma once

#include "ui/toolkit/SkinnedButtonBase.h"

class DownUpButtonCell : public ZRButtonCell {};

// Kinds 0 home, 1 menu, 2 back, 3 recent.
class DownUpControlButtonCell : public DownUpButtonCell {
public:
    std::int32_t downUpType() const { return m_type; }
    void setDownUpType(std::int32_t type) { m_type = type; }
    QString imageFormatWithType() const;
    // "<base>_nor|over|press"; empty in states 3 and 4.
    QString imageFileNameWithState() const;
    // The key of a phone turned a quarter clockwise: its picture is drawn
    // turned with the phone into the standing frame.
    void setQuarterTurned(bool turned) { m_quarterTurned = turned; }
    bool quarterTurned() const { return m_quarterTurned; }
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    std::int32_t m_type = -1;
    bool m_quarterTurned = false;
};

class DownUpButton : public SkinnedButtonBase {
    Q_OBJECT
public:
    explicit DownUpButton(QWidget* parent = nullptr, std::unique_ptr<DownUpButtonCell> cell = nullptr);
    ZRButtonState downUpStateButton() const { return computedState(); }

signals:
    // Sent on every press and release, enabled or not: the phone must see both.
    void downAction();
    void upAction();
    void clicked();

protected:
    bool event(QEvent* event) override;

private:
    void handlePress(QMouseEvent* event);
    void handleRelease(QMouseEvent* event);
};
