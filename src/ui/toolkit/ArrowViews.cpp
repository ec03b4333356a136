// Bubble pointers "bubble_popup_bg_06" (left), "_07" (right), "_10" (bottom).
#include "ui/toolkit/ArrowViews.h"

#include "ui/toolkit/SkinDrawing.h"

ArrowImageView::ArrowImageView(const QString& imageName, QWidget* parent)
    : platform::View(parent), m_imageName(imageName)
{
}

void ArrowImageView::drawContent(QPainter& painter)
{
    const QImage image = toolkit::skinImage(m_imageName);
    m_lastFrame = {0, 0, toolkit::imageSize(image).width(), bounds().height()};
    toolkit::drawThreePartImage(painter, toQt(m_lastFrame), {}, image, {}, false, toolkit::CentreFill::Stretch);
}

LeftArrowView::LeftArrowView(QWidget* parent) : ArrowImageView(QStringLiteral("bubble_popup_bg_06"), parent) {}
RightArrowView::RightArrowView(QWidget* parent) : ArrowImageView(QStringLiteral("bubble_popup_bg_07"), parent) {}
BottomArrowView::BottomArrowView(QWidget* parent) : ArrowImageView(QStringLiteral("bubble_popup_bg_10"), parent) {}
