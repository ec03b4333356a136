// What the skinned buttons share: a cell that paints them, the pointer-inside
// and button-down flags, and the state computed from them.
#pragma once

#include "ui/toolkit/ZRButtonCell.h"

#include <QWidget>

#include <memory>

class SkinnedButtonBase : public QWidget {
    Q_OBJECT
public:
    SkinnedButtonBase(std::unique_ptr<ZRButtonCell> cell, QWidget* parent);
    ~SkinnedButtonBase() override;

    ZRButtonCell* cell() const { return m_cell.get(); }
    template <class Cell>
    Cell* cellAs() const { return dynamic_cast<Cell*>(m_cell.get()); }
    void setCell(std::unique_ptr<ZRButtonCell> cell);

    QString title() const { return m_cell->title(); }
    void setTitle(const QString& title);

    bool entered() const { return m_entered; }
    void setEntered(bool entered);
    bool isDown() const { return m_isDown; }
    void setIsDown(bool down);
    // 2 inside and down, 1 inside, else 0; written to the cell and redrawn.
    void updateButtonState();
    // The state last computed by updateButtonState().
    ZRButtonState computedState() const { return m_computedState; }

protected:
    bool cellSelected() const { return m_cell->buttonState() == 3; }
    bool pointInside(const QPointF& point) const { return QRectF(rect()).contains(point); }
    // Clears isDown without recomputing the state.
    void clearIsDownQuietly() { m_isDown = false; }

    void paintEvent(QPaintEvent* event) override;
    // Enabling shows state 0, disabling state 4.
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<ZRButtonCell> m_cell;
    bool m_entered = false;
    bool m_isDown = false;
    ZRButtonState m_computedState = 0;
};
