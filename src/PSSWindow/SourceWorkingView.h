// The phone-in-use overlay (window state 3): a white panel with a logo and a
// text chosen by the source-working state; a click may resume mirroring.
#pragma once

#include "platform/View.h"

class SourceWorkingOwner {
public:
    virtual ~SourceWorkingOwner() = default;
    virtual void HandleMouseDownEvent() = 0;
};

class SourceWorkingView : public platform::View {
    Q_OBJECT
public:
    explicit SourceWorkingView(QWidget* parent = nullptr);

    // 0..8; other values keep the text shown before.
    void setSourceWorkingState(int state);
    int sourceWorkingState() const { return m_state; }
    // Not owned; a press does nothing without one.
    void setOwnerDelegate(SourceWorkingOwner* owner) { m_owner = owner; }
    SourceWorkingOwner* ownerDelegate() const { return m_owner; }
    // The mirroring window's turn: 1 draws the panel turned by -90 degrees.
    void setRotateDegree(int degree);

    QString label() const { return m_label; }
    void setLabel(const QString& text) { m_label = text; }

    // The text key of a state; empty for a state outside 0..8.
    static QString textKeyForState(int state);
    // Where the text block and the logo go in bounds B (y-down, as drawn upright).
    static QRectF textRect(const QRectF& bounds, double textHeight);
    static QRectF logoRect(const QRectF& bounds);

protected:
    void drawContent(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int m_state = 0;
    int m_degree = 0;
    QString m_label;
    SourceWorkingOwner* m_owner = nullptr;
};
