/*
 * Builds the widgets of the call bubbles with one shared look, so that callers pass only frames,
 * sizes and texts. Labels, buttons and pictures are handed a parent, while the window is made
 * without one.
 */
#include "CallForwarding/BubbleWidgets.h"

#include "phone_features/VQImageView.h"
#include "platform/View.h"
#include "platform/WindowLevels.h"
#include "ui/toolkit/VQBubblePopupView.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>

namespace BubbleWidgets {

void styleText(QLabel* label, double pointSize, bool bold)
{
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    label->setFont(font);
    // The palette, like the font above, is changed as a copy, so nothing shows on the label until
    // it is set back.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(40, 40, 40));
    label->setPalette(palette);
}

QLabel* text(QWidget* parent, const QRectF& frame, double pointSize, bool bold)
{
    auto* label = new QLabel(parent);
    styleText(label, pointSize, bold);
    platform::View::setFrameOf(label, frame);
    return label;
}

ZRButton* button(QWidget* parent, const QRectF& frame, int kind, const QString& title)
{
    auto cell = std::make_unique<VQBubblePopupButtonCell>();
    cell->setBubblePopupButtonType(kind);
    // The cell is moved into the button here, so its kind has to be set before this line.
    auto* result = new ZRButton(parent, std::move(cell));
    result->setTitle(title);
    platform::View::setFrameOf(result, frame);
    return result;
}

ZRButton* closeButton(QWidget* parent, const QRectF& frame)
{
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(3);
    auto* result = new ZRButton(parent, std::move(cell));
    platform::View::setFrameOf(result, frame);
    return result;
}

VQImageView* picture(QWidget* parent, const QRectF& frame)
{
    auto* view = new VQImageView(parent);
    platform::View::setFrameOf(view, frame);
    return view;
}

QWidget* bubbleWindow(const QString& name, const QSize& size)
{
    // It has no parent to delete it, so the caller takes ownership.
    auto* window = new VQBubblePopupMainWindow;
    window->setObjectName(name);
    window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Showing the bubble must not take the keyboard focus from the window the user is working in.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setFixedSize(size);
    platform::WindowLevels::sharedInstance().setLevel(window, platform::WindowLevel::PopUpMenu);
    return window;
}

} // namespace BubbleWidgets
