// Border rectangles and drawing of the drop-down panel.
#include "file_transfer/ui/DropBoxView.h"

#include "ui/toolkit/SkinDrawing.h"

#include <QPainter>

// Paints a panel as a light fill framed by eight skin images. setBorderWithImageFileName loads the
// images and computes the four edge rectangles from their sizes and the view's bounds; drawContent
// only reads them, so a change of images or of size has to go through computeBorderFrames before
// the next paint. The fill rectangle is worked out anew at every draw.
const QColor DropBoxView::kFillColor(250, 250, 250);

DropBoxView::DropBoxView(QWidget* parent) : platform::View(parent) { setAttribute(Qt::WA_TranslucentBackground); }

DropBoxView::DropBoxView(const QRectF& frame, QWidget* parent) : platform::View(frame, parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void DropBoxView::setBorderWithImageFileName(const QString& name)
{
    // The order must match the numbers in the file names: the piece at index 0 loads the name
    // ending in _01, the one at index 7 that in _08.
    QImage* pieces[] = {&m_topLeftImg, &m_topImg, &m_topRightImg, &m_leftImg,
                        &m_rightImg,   &m_botLeftImg, &m_botImg, &m_botRightImg};
    for (int i = 0; i < 8; ++i)
        *pieces[i] = toolkit::skinImage(QStringLiteral("%1_%2").arg(name).arg(i + 1, 2, 10, QLatin1Char('0')));
    computeBorderFrames();
    update();
}

void DropBoxView::computeBorderFrames()
{
    const double W = bounds().width();
    const double H = bounds().height();
    const auto w = [](const QImage& i) { return toolkit::imageSize(i).width(); };
    const auto h = [](const QImage& i) { return toolkit::imageSize(i).height(); };
    m_topFrame = QRectF(0, H - h(m_topImg), W, h(m_topImg));
    m_leftFrame = QRectF(0, h(m_botLeftImg), w(m_leftImg), H - h(m_topLeftImg) - h(m_botLeftImg));
    m_rightFrame = QRectF(W - w(m_rightImg), h(m_botRightImg), w(m_rightImg), H - h(m_topRightImg) - h(m_botRightImg));
    m_botFrame = QRectF(0, 0, W, h(m_botImg));
}

QRectF DropBoxView::fillFrame() const
{
    const QSizeF bl = toolkit::imageSize(m_botLeftImg);
    const double W = bounds().width();
    const double H = bounds().height();
    // With corners 8 wide in a 100 wide view the fill starts at 8 and is 84 wide, ending 8 short
    // of the right edge.
    return QRectF(bl.width(), bl.height(), W - 2 * toolkit::imageSize(m_botRightImg).width(),
                  H - 2 * toolkit::imageSize(m_botImg).height());
}

void DropBoxView::drawContent(QPainter& painter)
{
    platform::View::drawContent(painter);
    painter.fillRect(toQt(fillFrame()), kFillColor);
    toolkit::drawThreePartImage(painter, toQt(m_topFrame), m_topLeftImg, m_topImg, m_topRightImg, false);
    // The side strips get no end images, since the top and bottom strips bring the corners.
    toolkit::drawThreePartImage(painter, toQt(m_leftFrame), QImage(), m_leftImg, QImage(), true);
    toolkit::drawThreePartImage(painter, toQt(m_rightFrame), QImage(), m_rightImg, QImage(), true);
    toolkit::drawThreePartImage(painter, toQt(m_botFrame), m_botLeftImg, m_botImg, m_botRightImg, false);
}

void DropBoxView::resizeEvent(QResizeEvent* event)
{
    platform::View::resizeEvent(event);
    computeBorderFrames();
}
