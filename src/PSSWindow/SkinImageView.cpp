// The skin picture, scaled to the view.
#include "PSSWindow/SkinImageView.h"

#include <QContextMenuEvent>
#include <QPainter>

// Stretches the skin picture over the view's whole bounds, repainting after each setter, and turns
// Qt's context menu event into a signal with the global position.
SkinImageView::SkinImageView(QWidget* parent) : platform::View(parent)
{
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void SkinImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void SkinImageView::setPSSViewRect(const QRectF& rect)
{
    m_pssViewRect = rect;
    update();
}

void SkinImageView::drawContent(QPainter& painter)
{
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(bounds(), m_image);
}

void SkinImageView::contextMenuEvent(QContextMenuEvent* event)
{
    emit contextMenuRequested(event->globalPos());
    // Accepting keeps the event from going on to the parent widget.
    event->accept();
}
