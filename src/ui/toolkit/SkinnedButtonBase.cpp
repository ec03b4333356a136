// Shared state handling and painting of the skinned buttons.
#include "ui/toolkit/SkinnedButtonBase.h"

#include <QEvent>
#include <QPainter>

SkinnedButtonBase::SkinnedButtonBase(std::unique_ptr<ZRButtonCell> cell, QWidget* parent)
    : QWidget(parent), m_cell(cell ? std::move(cell) : std::make_unique<ZRButtonCell>())
{
}

SkinnedButtonBase::~SkinnedButtonBase() = default;

void SkinnedButtonBase::setCell(std::unique_ptr<ZRButtonCell> cell)
{
    if (!cell)
        return;
    cell->setTitle(m_cell->title());
    m_cell = std::move(cell);
    if (!isEnabled())
        m_cell->setButtonState(4);
    update();
}

void SkinnedButtonBase::setTitle(const QString& title)
{
    m_cell->setTitle(title);
    update();
}

void SkinnedButtonBase::setEntered(bool entered)
{
    m_entered = entered;
    updateButtonState();
}

void SkinnedButtonBase::setIsDown(bool down)
{
    m_isDown = down;
    updateButtonState();
}

void SkinnedButtonBase::updateButtonState()
{
    m_computedState = (m_entered && m_isDown) ? 2 : m_entered ? 1 : 0;
    m_cell->setButtonState(m_computedState);
    update();
}

void SkinnedButtonBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()), this);
}

void SkinnedButtonBase::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_cell->setButtonState(isEnabled() ? 0 : 4);
        update();
    }
    QWidget::changeEvent(event);
}
