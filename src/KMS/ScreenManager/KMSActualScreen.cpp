// A display's frame and its two virtual screens, rebuilt when either changes.
#include "KMS/ScreenManager/KMSActualScreen.h"

#include "KMS/ScreenManager/KMSGeometryText.h"
#include "KMS/ScreenManager/ZRCoordinateUtil.h"
#include "platform/ViewGeometry.h"

namespace {

// The display's frame in screen coordinates (y up from the first display's
// bottom edge), turned into the model's global top-left coordinates.
QRectF convertedFrame(const QScreen& screen)
{
    return ZRCoordinateUtil::screenRectFromGlobalRect(platform::geometry::qtToGlobal(QRectF(screen.geometry())));
}

}  // namespace

KMSActualScreen::KMSActualScreen(QScreen* screen) : m_screen(screen)
{
    recalculate();
}

KMSActualScreen::KMSActualScreen(const QRectF& fixedFrame) : m_fixedFrame(fixedFrame)
{
    recalculate();
}

void KMSActualScreen::setVirtualScreenSize(QSizeF size)
{
    m_virtualScreenSize = size;
    recalculate();
}

void KMSActualScreen::recalculate()
{
    if (m_fixedFrame)
        m_frame = *m_fixedFrame;
    else
        m_frame = m_screen ? convertedFrame(*m_screen) : QRectF();
    if (!(m_virtualScreenSize.width() > 0) || !(m_virtualScreenSize.height() > 0)) {
        m_left.reset();
        m_right.reset();
        return;
    }
    recalculateSide(m_left, KMSVirtualScreen::Left);
    recalculateSide(m_right, KMSVirtualScreen::Right);
}

void KMSActualScreen::recalculateSide(std::shared_ptr<KMSVirtualScreen>& side, int32_t position)
{
    if (side && side->virtualScreenSize() == m_virtualScreenSize) {
        side->recalculate();
        return;
    }
    side = std::make_shared<KMSVirtualScreen>(this, m_virtualScreenSize, position);
}

bool KMSActualScreen::containsLocation(QPointF p) const
{
    return m_frame.x() <= p.x() && p.x() < m_frame.x() + m_frame.width() && m_frame.y() < p.y()
        && p.y() <= m_frame.y() + m_frame.height();
}

KMSVirtualScreen* KMSActualScreen::virtualScreenForLocation(QPointF p, QPointF* virtualScreenLocation) const
{
    const double ratio = (p.y() - m_frame.y()) / m_frame.height();
    if (m_frame.x() > p.x() && m_left) {
        if (virtualScreenLocation)
            *virtualScreenLocation = QPointF(m_virtualScreenSize.width(), m_virtualScreenSize.height() * ratio);
        return m_left.get();
    }
    if (p.x() > m_frame.x() + m_frame.width() && m_right) {
        if (virtualScreenLocation)
            *virtualScreenLocation = QPointF(0, m_virtualScreenSize.height() * ratio);
        return m_right.get();
    }
    return nullptr;
}

QString KMSActualScreen::description() const
{
    return QStringLiteral("Actual Screen @ %1").arg(kmsgeometry::rectText(m_frame));
}
