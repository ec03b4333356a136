// The pairing parts of one first-launch view: the connection guide with the
// QR and PIN panel under the scanning area, the discovered-phone table, the recent-phone control and the
// find-device popup, with the QR job and the 1 s PIN button poll.
#pragma once

#include "ui/pairing/QRcodeGenerator.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class ConnectionPanelView;
class DeviceListView;
class FirstLaunchGuide;
class FirstLaunchViewController;
class TextField;
class ZRButton;
namespace platform {
class AttachedWindow;
class View;
}

class FirstLaunchPairingPanel : public QObject {
    Q_OBJECT
public:
    struct Services {
        QRcodeGenerator::Sources qrSources;
        std::function<QList<QVariantMap>()> deviceLists;
        std::function<QVariantMap()> recentlyDeviceInfo;
        std::function<bool()> isDashBoardAppear;
        std::function<void(int row)> didSelectedDevice;
        std::function<void()> selectedRecentlyDevice;
        std::function<void(const QString& ip)> willConnectByPinCode;
        int pinPollIntervalMs = 1000;
    };

    FirstLaunchPairingPanel(FirstLaunchViewController* view, Services services, QObject* parent = nullptr);
    ~FirstLaunchPairingPanel() override;

    // The QR render and the PIN poll.
    void startJobs();
    void stopJobs();
    // A state change: the popup closes and the PIN fields empty.
    void firstLaunchStateChanged();
    void reloadDeviceList();

    // The PIN checker's steps: the poll (once a second until the dashboard
    // shows) and the connect buttons' state it refreshes.
    void checkPinCodePerTimer();
    void controlButtonWhenInputPin();
    void decodePin();
    bool isPinPollRunning() const { return m_pinPoll.isActive(); }

    void openFindDevicePopup();
    void closeFindDevicePopup();
    bool isFindDevicePopupOpen() const { return !m_findDevicePopup.isNull(); }

    ConnectionPanelView* panel() const { return m_panel; }
    FirstLaunchGuide* guide() const { return m_guide; }
    DeviceListView* deviceListTableView() const { return m_table; }
    QRcodeGenerator* generator() const { return m_generator.get(); }
    platform::View* findDevicesPopupView() const { return m_popupContent; }
    ZRButton* btnPinConnectInFindDevicePopUp = nullptr;
    ZRButton* btnPinConnectCancel = nullptr;
    ZRButton* cancelPopupButton = nullptr;
    TextField* scanSelectDeviceDescription = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFindDevicePopupView();
    void layoutTable();
    QList<ZRButton*> connectButtons() const;

    QPointer<FirstLaunchViewController> m_view;
    Services m_services;
    ConnectionPanelView* m_panel = nullptr;
    FirstLaunchGuide* m_guide = nullptr;
    DeviceListView* m_table = nullptr;
    std::unique_ptr<QRcodeGenerator> m_generator;
    QTimer m_pinPoll;
    platform::View* m_popupContent = nullptr;
    QPointer<platform::AttachedWindow> m_findDevicePopup;
    bool m_jobsStarted = false;
};
