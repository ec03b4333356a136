// Border pieces "call_popup_bg_01".."08" around the (250, 250, 250) fill.
#include "ui/toolkit/VQBubblePopupView.h"

#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QPainter>

using toolkit::imageSize;

namespace {
// Corners, edges and their middles, numbered as the drawing below uses them.
QImage piece(int n)
{
    static const QString names[] = {
        QStringLiteral("call_popup_bg_01"), QStringLiteral("call_popup_bg_02"), QStringLiteral("call_popup_bg_03"),
        QStringLiteral("call_popup_bg_04"), QStringLiteral("call_popup_bg_05"), QStringLiteral("call_popup_bg_06"),
        QStringLiteral("call_popup_bg_07"), QStringLiteral("call_popup_bg_08")};
    return toolkit::skinImage(names[n - 1]);
}
}  // namespace

VQBubblePopupView::VQBubblePopupView(QWidget* parent) : platform::View(parent) {}

VQBubblePopupView::VQBubblePopupView(const QRectF& frame, QWidget* parent) : platform::View(frame, parent) {}

QRectF VQBubblePopupView::fillFrame() const
{
    const double w = bounds().width();
    const double h = bounds().height();
    const QSizeF s06 = imageSize(piece(6)), s07 = imageSize(piece(7)), s08 = imageSize(piece(8));
    return {s06.width(), s06.height(), w - 2 * s08.width(), h - 2 * s07.height() + 1};
}

void VQBubblePopupView::drawContent(QPainter& painter)
{
    const double w = bounds().width();
    const double h = bounds().height();
    QImage img[9];
    for (int n = 1; n <= 8; ++n)
        img[n] = piece(n);
    const auto size = [&](int n) { return imageSize(img[n]); };
    using toolkit::CentreFill;

    painter.fillRect(toQt(fillFrame()), DefineRGBColor::getColorWithRGB_250_250_250());
    toolkit::drawThreePartImage(painter, toQt({0, h - size(2).height(), w, size(2).height()}), img[1], img[2], img[3],
                                false, CentreFill::Stretch);
    toolkit::drawThreePartImage(painter,
                                toQt({0, size(6).height(), size(4).width(), h - size(1).height() - size(6).height() + 1}),
                                {}, img[4], {}, true, CentreFill::Stretch);
    toolkit::drawThreePartImage(
        painter,
        toQt({w - size(5).width(), size(8).height(), size(5).width(), h - size(3).height() - size(8).height() + 1}), {},
        img[5], {}, true, CentreFill::Stretch);
    toolkit::drawThreePartImage(painter, toQt({0, 0, w, size(7).height()}), img[6], img[7], img[8], false,
                                CentreFill::Stretch);
}

VQBubblePopupMainWindow::VQBubblePopupMainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setFocusPolicy(Qt::StrongFocus);
}
