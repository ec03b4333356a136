#include "ui/mainwindow/DashboardButton.h"

#include "platform/View.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

namespace mainwindowui {

ZRButton* dashboardButton(int kind, const QRectF& frame, QWidget* parent)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(kind);
    auto* button = new ZRButton(parent, std::move(cell));
    platform::View::setFrameOf(button, frame);
    return button;
}

}  // namespace mainwindowui
