// Signal icon hover handling and the strength popup's content.
#include "ui/toolkit/SignalWifiFirstLauchView.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/ModalParentWindow.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QPainter>

SignalWifiFirstLauchView::SignalWifiFirstLauchView(QWidget* parent) : platform::View(parent) {}

void SignalWifiFirstLauchView::setImageName(const QString& name)
{
    m_imageName = name;
    m_image = name.isEmpty() ? QImage() : toolkit::skinImage(name);
    update();
}

QString SignalWifiFirstLauchView::signalStrengthTextKey(int dBm)
{
    if (dBm < -110)
        return QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_WEAK");
    if (dBm <= -101)
        return QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_FAIR");
    if (dBm <= -71)
        return QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_GOOD");
    if (dBm <= -56)
        return QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_STRONG");
    return QStringLiteral("NAS_WIFI_SIGNAL_STRENGTH_VERY_STRONG");
}

void SignalWifiFirstLauchView::drawContent(QPainter& painter)
{
    if (m_image.isNull())
        return;
    const QSizeF size = toolkit::imageSize(m_image).boundedTo(bounds().size());
    const QRectF target(bounds().center().x() - size.width() / 2, bounds().center().y() - size.height() / 2,
                        size.width(), size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    toolkit::drawImage(painter, target, m_image);
}

void SignalWifiFirstLauchView::enterEvent(QEnterEvent*)
{
    // Behind a modal child the main window takes no hover.
    if (toolkit::windowHasModalChild(this))
        return;
    if (m_networkName && !m_networkName().isEmpty() && m_delegate && !m_delegate->isReorder())
        m_delegate->drawSignalWifi();
}

void SignalWifiFirstLauchView::leaveEvent(QEvent*)
{
    if (m_delegate)
        m_delegate->hiddenSignalWifi();
}

void SignalWifiFirstLauchView::mousePressEvent(QMouseEvent*)
{
    if (m_delegate)
        m_delegate->hiddenSignalWifi();
}

SignalWifiPopupContent::SignalWifiPopupContent(QWidget* parent) : QWidget(parent), m_label(new QLabel(this))
{
    m_label->setFont(toolkit::systemFont(12));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, DefineRGBColor::getColorWithRGB_68_68_68());
    m_label->setPalette(palette);
    resize(18, 33);
}

void SignalWifiPopupContent::showStrength(int dBm)
{
    m_label->setText(localizedString(SignalWifiFirstLauchView::signalStrengthTextKey(dBm)));
    const QSize fitting = m_label->sizeHint();
    resize(fitting.width() + 18, 33);
    m_label->setGeometry(9, (33 - fitting.height()) / 2, fitting.width(), fitting.height());
}
