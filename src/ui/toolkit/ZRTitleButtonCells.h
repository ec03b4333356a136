// The title cells of the skinned buttons: dialog buttons from three image
// slices, text buttons painted in the skin's blues, "clear" buttons, the
// notification bubble's coloured buttons and the reject-with-message rows.
#pragma once

#include "ui/toolkit/ZRButtonCell.h"

// 1 white-silver, any other kind blue.
class ZRRoundRectButtonCell : public ZRButtonCell {
public:
    ZRRoundRectButtonCell() { setup(); }
    std::int32_t roundRectType() const { return m_type; }
    void setRoundRectType(std::int32_t type);
    void setup() override;
    // "btn_<colour>_<state letter>_<position>", position 1..3; empty in state 3.
    QString imageFileNameWithPosition(int position) const;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    std::int32_t m_type = 0;
};

class ZRGradientRectButton : public ZRButtonCell {
public:
    struct Colors {
        QColor fill;  // invalid: nothing filled
        QColor border;
        QColor title;
    };
    static Colors colorsForState(ZRButtonState state);

    std::int32_t gradientRectType() const { return m_type; }
    void setGradientRectType(std::int32_t type) { m_type = type; }
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    std::int32_t m_type = 0;
};

class ZRClearButtonCell : public ZRButtonCell {
public:
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color) { m_titleColor = color; }
    // "sub_title_icon_clear_<word>"; also takes the title colour of states 0..2.
    QString imageFileNameWithState();
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    QColor m_titleColor = Qt::black;
};

// Kinds 0 red, 1 green, 2 orange, 3 grey.
class VQBubblePopupButtonCell : public ZRButtonCell {
public:
    std::int32_t bubblePopupButtonType() const { return m_type; }
    void setBubblePopupButtonType(std::int32_t type) { m_type = type; }
    // Invalid when the kind and state paint no background.
    static QColor backgroundColor(std::int32_t type, ZRButtonState state);
    // Invalid in state 3, where the title has no colour of its own.
    static QColor titleColorForState(ZRButtonState state);
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

private:
    std::int32_t m_type = 0;
};

class VQRejectMessageButtonCell : public ZRButtonCell {
public:
    VQRejectMessageButtonCell() { buttonStateChanged(); }
    QColor backgroundColor() const { return m_background; }
    QColor titleColor() const { return m_titleColor; }
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

protected:
    // States 3 and 4 keep the colours of the state before.
    void buttonStateChanged() override;

private:
    QColor m_background;
    QColor m_titleColor;
};
