// The table of Wi-Fi phones found by discovery: one 51-point row per phone
// with its kind's icon and name. A click asks for that phone and leaves no
// row selected.
#pragma once

#include "platform/View.h"

#include <QList>
#include <QVariantMap>

class DeviceListView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 51;

    DeviceListView(const QRectF& frame, QWidget* parent);

    // reloadData: the rows shown are a copy of the list.
    void reloadData(const QList<QVariantMap>& devices);
    int numberOfRows() const { return int(m_devices.size()); }
    // The row at a point of the view (Qt orientation), -1 for none.
    int rowAtPoint(const QPointF& point) const;
    static QString iconNameForDevice(const QVariantMap& device);

signals:
    void rowClicked(int row);

protected:
    void drawContent(QPainter& painter) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<QVariantMap> m_devices;
    double m_scroll = 0;
};
