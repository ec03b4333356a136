// The main window's view 1 until the dashboard lands: a panel with the
// connected phone's name, its Wi-Fi icon and the window buttons.
#pragma once

#include "ui/toolkit/VeloquinViewBase.h"

#include <QObject>
#include <QPointer>

class FadingImageView;
class VeloquinMainWindow;
class ZRButton;
class ZRTextField;

class DashboardStandIn : public QObject {
    Q_OBJECT
public:
    static constexpr double kWidth = 344;
    static constexpr double kHeight = 145;

    explicit DashboardStandIn(VeloquinMainWindow* window, QObject* parent = nullptr);
    ~DashboardStandIn() override;

    VeloquinViewBase* view() const { return m_view; }
    void setDeviceName(const QString& name);
    QString deviceName() const;
    void setWifiImage(const QString& name);
    QString wifiImage() const;
    void setCloseButtonToolTip(const QString& toolTip);

private:
    QPointer<VeloquinMainWindow> m_window;
    QPointer<VeloquinViewBase> m_view;
    ZRTextField* m_nameLabel = nullptr;
    FadingImageView* m_wifi = nullptr;
    ZRButton* m_closeButton = nullptr;
};
