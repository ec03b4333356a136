// The cell behind every skinned button: it holds the button's state and title
// and paints them; its subclasses turn a kind number and the state into images
// or colours.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cstdint>

class QWidget;

// 0 normal, 1 hover, 2 pressed, 3 selected (owners only), 4 disabled.
using ZRButtonState = std::int32_t;

class ZRButtonCell {
public:
    virtual ~ZRButtonCell() = default;

    ZRButtonState buttonState() const { return m_buttonState; }
    // Does not redraw; the caller asks its button for that.
    void setButtonState(ZRButtonState state);

    // Runs once the owner's layout function has configured the cell.
    virtual void setup() {}

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    // The colour carried by the title itself; invalid when it carries none.
    QColor titleAttributeColor() const { return m_titleAttributeColor; }
    void setTitleAttributeColor(const QColor& color) { m_titleAttributeColor = color; }

    // Paints the cell into frame, the control's bounds in the control's own
    // top-down coordinates; controlView may be null (painting off screen).
    virtual void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView);

protected:
    virtual void buttonStateChanged() {}

private:
    ZRButtonState m_buttonState = 0;
    QString m_title;
    QColor m_titleAttributeColor;
};

// A cell that paints one named image, chosen by kind and state, over the
// control at (0, 0) with the frame's size.
class ZRImageButtonCell : public ZRButtonCell {
public:
    // Empty when the kind and state have no image.
    virtual QString imageFileNameWithState() const = 0;
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* controlView) override;

protected:
    virtual QPainter::CompositionMode compositionMode() const { return QPainter::CompositionMode_SourceOver; }
    void drawStateImage(QPainter& painter, const QRectF& frame) const;
};

namespace toolkit {
// Draws text at its own size centred on rect (positions rounded down).
void drawCentredTitle(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                      const QColor& color, int flags = Qt::AlignCenter | Qt::TextWordWrap);
}  // namespace toolkit
