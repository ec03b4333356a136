// Placement of a virtual screen beside its display, and the way out of it.
#include "KMS/ScreenManager/KMSVirtualScreen.h"

#include "KMS/ScreenManager/KMSActualScreen.h"
#include "KMS/ScreenManager/KMSGeometryText.h"

KMSVirtualScreen::KMSVirtualScreen(KMSActualScreen* actualScreen, QSizeF virtualScreenSize, int32_t relativePosition)
    : m_actualScreen(actualScreen), m_virtualScreenSize(virtualScreenSize), m_relativePosition(relativePosition)
{
    recalculate();
}

void KMSVirtualScreen::recalculate()
{
    const QRectF display = m_actualScreen->frame();
    const double height = display.height();
    const double width = height / (m_virtualScreenSize.height() / m_virtualScreenSize.width());
    if (m_relativePosition == Right)
        m_frame = QRectF(display.x() + display.width(), display.y(), width, height);
    else
        m_frame = QRectF(display.x() - width, display.y(), width, height);
}

QRectF KMSVirtualScreen::boundaryRect() const
{
    if (m_relativePosition == Right)
        return QRectF(m_frame.x(), m_frame.y(), 1.0, m_frame.height());
    return QRectF(m_frame.x() + m_frame.width() - 1, m_frame.y(), 1.0, m_frame.height());
}

QPointF KMSVirtualScreen::insidePoint(QPointF p) const
{
    const double w = m_virtualScreenSize.width();
    const double h = m_virtualScreenSize.height();
    double x = p.x();
    double y = p.y();
    if (x < 0)
        x = 0;
    else if (x >= w)
        x = w - 1;
    if (y < 0)
        y = 0;
    else if (y >= h)
        y = h - 1;
    return QPointF(x, y);
}

KMSActualScreen* KMSVirtualScreen::actualScreenForPoint(QPointF p, QPointF* location) const
{
    const double w = m_virtualScreenSize.width();
    const double h = m_virtualScreenSize.height();
    if (p.x() >= 0 && p.x() < w && p.y() >= 0 && p.y() < h)
        return nullptr;
    const QRectF display = m_actualScreen->frame();
    const double landingY = display.y() + (p.y() / h) * display.height();
    if (p.x() < 0 && m_relativePosition == Right) {
        if (location)
            *location = QPointF(display.x() + display.width() - 1, landingY);
        return m_actualScreen;
    }
    if (p.x() >= w && m_relativePosition == Left) {
        if (location)
            *location = QPointF(display.x(), landingY);
        return m_actualScreen;
    }
    return nullptr;
}

QString KMSVirtualScreen::relativePositionString() const
{
    return m_relativePosition == Right ? QStringLiteral("Right") : QStringLiteral("Left");
}

QString KMSVirtualScreen::description() const
{
    return QStringLiteral("%1 of %2, virtualScreenSize:%3, frame:%4")
        .arg(relativePositionString(), m_actualScreen->description(), kmsgeometry::sizeText(m_virtualScreenSize),
             kmsgeometry::rectText(m_frame));
}
