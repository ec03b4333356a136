// Drawing and hit-testing of the discovered-phone rows.
#include "ui/pairing/DeviceListView.h"

#include "platform/ImageStore.h"
#include "ui/pairing/PairingWidgets.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace {
// Paints a scrollable column of fixed-height rows and turns clicks into row numbers. reloadData
// replaces the rows and returns to the top. Drawing, hit-testing and the wheel handler share
// m_scroll, the distance scrolled down in points, so the row reported for a click is the row
// painted there.
const QColor kSeparator(0xe2, 0xe2, 0xe2);
}

DeviceListView::DeviceListView(const QRectF& frame, QWidget* parent)
    : platform::View(frame, parent)
{
}

void DeviceListView::reloadData(const QList<QVariantMap>& devices)
{
    m_devices = devices;
    m_scroll = 0;
    update();
}

// A device without the type key, or with another value, gets the mobile icon.
QString DeviceListView::iconNameForDevice(const QVariantMap& device)
{
    return device.value(QStringLiteral("NodeDeviceType")).toString() == QLatin1String("TABLET")
               ? QStringLiteral("device_list_ic_tablet")
               : QStringLiteral("device_list_ic_mobile");
}

int DeviceListView::rowAtPoint(const QPointF& point) const
{
    // int() truncates toward zero, so without this check a point just above the view would count
    // as row 0.
    if (point.y() < 0)
        return -1;
    // Scrolled by 30, a point at y 80 gives 110 / 51, which is row 2.
    const int row = int((point.y() + m_scroll) / kRowHeight);
    return row < m_devices.size() ? row : -1;
}

void DeviceListView::drawContent(QPainter& painter)
{
    const QRectF area = bounds();
    painter.setClipRect(area);
    painter.setFont(toolkit::systemFont(13));
    for (int row = 0; row < m_devices.size(); ++row) {
        const QRectF rowRect(0, row * kRowHeight - m_scroll, area.width(), kRowHeight);
        if (rowRect.bottom() < 0 || rowRect.top() > area.height())
            continue;
        const QVariantMap& device = m_devices.at(row);
        platform::ImageStore::sharedInstance().paint(
            painter, iconNameForDevice(device), QRectF(rowRect.x() + 12, rowRect.center().y() - 14, 28, 28));
        painter.setPen(pairingui::kText);
        painter.drawText(rowRect.adjusted(52, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         device.value(QStringLiteral("NodeFriendlyName")).toString());
        painter.setPen(kSeparator);
        painter.drawLine(QPointF(rowRect.left() + 8, rowRect.bottom() - 0.5),
                         QPointF(rowRect.right() - 8, rowRect.bottom() - 0.5));
    }
}

void DeviceListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const int row = rowAtPoint(contentPointFromWidget(event->position()));
    if (row >= 0)
        emit rowClicked(row);
}

void DeviceListView::wheelEvent(QWheelEvent* event)
{
    // Ten rows in a 240-point view give 510 - 240 = 270 points of travel; a list that fits gives 0
    // and stays put.
    const double overflow = std::max(0.0, m_devices.size() * kRowHeight - bounds().height());
    m_scroll = std::clamp(m_scroll - event->angleDelta().y() / 4.0, 0.0, overflow);
    update();
}
