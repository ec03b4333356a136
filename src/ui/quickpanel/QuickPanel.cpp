#include "ui/quickpanel/QuickPanel.h"

#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

QuickPanel::QuickPanel(std::function<void()> clicked, QWidget* parent)
    : platform::View(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    m_button = new ZRButton(this, std::make_unique<ZRDashBoardButtonCell>());
    m_button->cellAs<ZRDashBoardButtonCell>()->setDashBoardType(kHorizontalButtonType);
    m_button->hide();
    connect(m_button, &ZRButton::clicked, this, [clicked = std::move(clicked)] {
        if (clicked)
            clicked();
    });
    placeButton();
}

void QuickPanel::setQuickButton(bool vertical)
{
    m_isVertical = vertical;
    m_button->cellAs<ZRDashBoardButtonCell>()->setDashBoardType(vertical ? kVerticalButtonType : kHorizontalButtonType);
    m_button->update();
}

void QuickPanel::enterEvent(QEnterEvent* event)
{
    m_button->show();
    update();
    platform::View::enterEvent(event);
}

void QuickPanel::leaveEvent(QEvent* event)
{
    m_button->hide();
    update();
    platform::View::leaveEvent(event);
}

void QuickPanel::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    placeButton();
}

void QuickPanel::placeButton()
{
    const int side = 24;
    m_button->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}
