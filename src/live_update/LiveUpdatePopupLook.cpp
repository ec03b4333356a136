// Building blocks of the update popups' windows.
#include "live_update/LiveUpdatePopupLook.h"

#include "platform/View.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace LiveUpdateLook {

// Makes and places the widgets that the update popups are assembled from. A popup first calls
// makeWindow, which returns a parentless window the caller has to dispose of and hands back the
// panel filling it; the other makers take a parent, usually that panel, which then owns the new
// widget. The centring helpers come last, since they work from the window's current size.
QWidget* makeWindow(const QString& className, QSize size, VeloquinViewBase** panel)
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(className);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->resize(size);
    auto* view = new VeloquinViewBase(QRectF(0, 0, size.width(), size.height()), window);
    view->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    view->setBackgroundColor(QColor(250, 250, 250));
    view->setGeometry(0, 0, size.width(), size.height());
    *panel = view;
    return window;
}

VeloquinSubViewBase* footer(QWidget* panel, QSize panelSize)
{
    auto* strip = new VeloquinSubViewBase(QRectF(0, 0, panelSize.width(), kFooterHeight), panel);
    strip->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);
    return strip;
}

ZRButton* closeButton(QWidget* parent, const QRect& frame)
{
    // The cell is set up before the button takes it over, because the move leaves this pointer
    // empty.
    auto cell = std::make_unique<ZRDashBoardButtonCell>();
    cell->setDashBoardType(3);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setGeometry(frame);
    return button;
}

ZRButton* actionButton(QWidget* parent, const QString& title, const QRect& frame)
{
    auto cell = std::make_unique<ZRGradientRectButton>();
    cell->setGradientRectType(1);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setTitle(title);
    button->setGeometry(frame);
    return button;
}

QLabel* label(QWidget* parent, const QString& text, double pointSize, const QRect& frame, bool wrap)
{
    auto* field = new QLabel(parent);
    // QLabel by default guesses whether a text is rich text; fixing the format before the text is
    // set keeps markup in a notice visible as typed characters.
    field->setTextFormat(Qt::PlainText);
    field->setText(text);
    field->setFont(toolkit::systemFont(pointSize));
    field->setWordWrap(wrap);
    field->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    field->setGeometry(frame);
    return field;
}

void centre(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the window stays where it is.
    if (!screen)
        return;
    // The available area leaves out system bars. In one of 1440 x 900 at 0,0, a 400 x 190 window
    // gets its top-left corner at 520,355.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

void moveToCenterOrigin(QWidget* window, const CenterOrigin& origin)
{
    // The origin is computed from the size the window has now, so a later resize needs another
    // call.
    if (origin)
        window->move(origin(window->frameGeometry().size()));
    else
        centre(window);
}

} // namespace LiveUpdateLook
