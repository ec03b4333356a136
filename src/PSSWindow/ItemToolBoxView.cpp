// A tool-box row: state from pointer and call, look by state, click by kind.
#include "PSSWindow/ItemToolBoxView.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kDisabledText(172, 172, 172);

} // namespace

ItemToolBoxView::ItemToolBoxView(QWidget* parent) : platform::View(parent) { setMouseTracking(true); }

void ItemToolBoxView::setViewType(int type)
{
    m_viewType = type;
    updateState();
}

void ItemToolBoxView::setLayout(double ratio, double captionHeight)
{
    m_ratio = ratio;
    m_captionHeight = captionHeight;
    update();
}

bool ItemToolBoxView::callBlocksItem() const
{
    return (m_viewType == Capture || m_viewType == Presentation) && m_owner->isCallConnected();
}

bool ItemToolBoxView::disabledLook() const
{
    return m_viewType == Rotate && m_owner->isAutoRotate() && (m_viewState == Over || m_viewState == Pressed);
}

void ItemToolBoxView::updateState()
{
    if (callBlocksItem())
        m_viewState = Disabled;
    else if (m_isMouseEnter && m_isDown)
        m_viewState = Pressed;
    else if (m_isMouseEnter)
        m_viewState = Over;
    else
        m_viewState = Normal;
    setImageView();
    update();
}

void ItemToolBoxView::setImageView()
{
    if (m_viewType == Presentation)
        m_caption = localizedString(m_owner->isPresentationOn() ? QStringLiteral("NAS_OPT_DISABLE_PRESENTATION_MODE")
                                                                : QStringLiteral("NAS_OPT_ENABLE_PRESENTATION_MODE"));
    if (m_viewState == Disabled) {
        setToolTip(QString());
    } else if (!disabledLook()) {
        setToolTip(m_caption);
        m_icon = iconName();
    }
}

QString ItemToolBoxView::iconName() const
{
    QString base;
    switch (m_viewType) {
    case Pin:
        base = m_owner->isAlwaysOnTop() ? QStringLiteral("popup_icon_top_disable_") : QStringLiteral("popup_icon_top_");
        break;
    case Rotate:
        if (m_owner->isAutoRotate())
            base = m_owner->isSkinRotated() ? QStringLiteral("popup_icon_rotate_02_disable_")
                                            : QStringLiteral("popup_icon_rotate_01_disable_");
        else
            base = m_owner->isSkinRotated() ? QStringLiteral("popup_icon_rotate_land_")
                                            : QStringLiteral("popup_icon_rotate_");
        break;
    case Capture:
        base = QStringLiteral("popup_icon_capture_");
        break;
    case Presentation:
        base = QStringLiteral("popup_icon_symmetric_screen_");
        break;
    case Transparency:
        base = QStringLiteral("popup_icon_opacity_");
        break;
    default:
        return {};
    }
    switch (m_viewState) {
    case Normal:
    case Over:
        return base + QStringLiteral("nor");
    case Pressed:
        return base + QStringLiteral("press");
    default:
        return base;
    }
}

QColor ItemToolBoxView::fillColor() const
{
    if (m_viewState == Disabled || disabledLook())
        return Qt::transparent;
    switch (m_viewState) {
    case Over:
        return QColor(213, 213, 213);
    case Pressed:
        return QColor(22, 107, 151);
    default:
        return QColor(250, 250, 250);
    }
}

QColor ItemToolBoxView::captionColor() const
{
    if (m_viewState == Disabled || disabledLook())
        return kDisabledText;
    if (m_viewType == Rotate && m_owner->isAutoRotate())
        return kDisabledText;
    if ((m_viewType == Capture || m_viewType == Presentation) && m_owner->isOffHooked())
        return kDisabledText;
    return m_viewState == Pressed ? QColor(Qt::white) : QColor(Qt::black);
}

// ---- pointer ---------------------------------------------------------------------------

void ItemToolBoxView::mouseEntered()
{
    m_isMouseEnter = true;
    m_owner->showWinTransparencyView(m_viewType == Transparency);
    updateState();
}

void ItemToolBoxView::mouseExited()
{
    m_isMouseEnter = false;
    updateState();
}

void ItemToolBoxView::mouseDown()
{
    m_isDown = true;
    updateState();
}

void ItemToolBoxView::mouseUp()
{
    m_isDown = false;
    // The transparency item keeps its hover look: its slider stays open beside it.
    if (m_viewType != Transparency)
        m_isMouseEnter = false;
    updateState();
    click();
}

void ItemToolBoxView::click()
{
    switch (m_viewType) {
    case Pin:
        m_owner->toolBoxPin();
        break;
    case Rotate:
        if (!m_owner->isAutoRotate())
            m_owner->toolBoxRotate();
        break;
    case Capture:
        if (!m_owner->isCallConnected())
            m_owner->toolBoxCapture();
        break;
    case Presentation:
        m_owner->toolBoxPresentation();
        break;
    case Transparency:
        m_owner->toolBoxTransparency();
        break;
    default:
        break;
    }
}

void ItemToolBoxView::enterEvent(QEnterEvent*) { mouseEntered(); }

void ItemToolBoxView::leaveEvent(QEvent*) { mouseExited(); }

void ItemToolBoxView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown();
    event->accept();
}

void ItemToolBoxView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseUp();
    event->accept();
}

void ItemToolBoxView::showEvent(QShowEvent* event)
{
    platform::View::showEvent(event);
    updateState();
}

void ItemToolBoxView::drawContent(QPainter& painter)
{
    const QRectF b = bounds();
    const double r = m_ratio;
    painter.fillRect(b, fillColor());
    if (m_selected && m_viewState == Normal)
        painter.fillRect(b, QColor(212, 238, 255));
    // Frames inside the item are y-up: flip them to the painter's orientation.
    auto flip = [&](double x, double y, double w, double h) { return QRectF(x, b.height() - y - h, w, h); };
    toolkit::drawImage(painter, flip(10 * r, 5 * r, 30 * r, 30 * r), toolkit::skinImage(m_icon));
    painter.setFont(toolkit::systemFont(14 * r));
    painter.setPen(captionColor());
    painter.drawText(flip(48 * r, 13 * r, 177 * r, m_captionHeight * r).adjusted(0, -2 * r, 0, 2 * r),
                     Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    if (m_viewType == Transparency) {
        // The arrow toward the slider.
        const QRectF arrow = flip(215 * r, 5 * r, 30 * r, 30 * r);
        QPen pen(captionColor(), 2 * r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF c = arrow.center();
        painter.drawPolyline(QPolygonF({c + QPointF(-3 * r, -6 * r), c + QPointF(3 * r, 0), c + QPointF(-3 * r, 6 * r)}));
    }
}
