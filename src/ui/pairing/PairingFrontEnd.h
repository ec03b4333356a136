// The pairing front ends as one object the application creates: the USB and
// Wi-Fi connect front ends, the QR call-back listener, the first-launch
// view's QR, PIN and list parts, the pass-key popup and the USB switch popup.
// It serves the main window controller as its connect front end, its
// first-launch pairing and its pairing services.
#pragma once

#include "ui/mainwindow/MainWindowServices.h"
#include "ui/pairing/AuthenticationWindowController.h"
#include "ui/pairing/QRcodeGenerator.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class FirstLauchPortConnection;
class FirstLaunchPairingPanel;
class FirstLaunchViewController;
class PermissionHintWindowController;
class USBConnectFrontEnd;
class VeloquinMainController;
class VeloquinMainWindowController;
class WLanDiscoverManager;
class WlanConnectFrontEnd;
class ZLVConnectivityOperator;

class PairingFrontEnd : public QObject,
                        public VQConnectFrontEnd,
                        public VQFirstLaunchPairing,
                        public VQPairingFrontEnd,
                        public AuthenticationWindowControllerDelegate {
    Q_OBJECT
public:
    struct Parts {
        std::shared_ptr<VeloquinMainController> controller;
        std::shared_ptr<ZLVConnectivityOperator> connectivity;
        WLanDiscoverManager* discovery = nullptr;
        // The desktop is going to sleep or asleep; any thread.
        std::function<bool()> isSleeping;
        // A call's audio on the desktop stops when its phone is unplugged (main thread).
        std::function<void()> stopCallAudio;
        // The platform's addresses and Wi-Fi name unless set.
        QRcodeGenerator::Sources qrSources;
        double autoConnectDelay = 5.0;
        int pinPollIntervalMs = 1000;
    };

    explicit PairingFrontEnd(Parts parts, QObject* parent = nullptr);
    ~PairingFrontEnd() override;

    // The main window controller is made with this object among its services.
    void setMainWindowController(VeloquinMainWindowController* controller);

    // VQConnectFrontEnd.
    void setWaitingForUSB() override;
    void startUSBService() override;
    void startWlanDiscovery() override;
    void stopWlanDiscovery() override;
    void forgetWlanDevices() override;
    void startQRCallbackListener() override;

    // VQFirstLaunchPairing.
    void attachToFirstLaunchView(FirstLaunchViewController* view) override;
    void startJobs() override;
    void stopJobs() override;
    void clearPinFields() override;

    // VQPairingFrontEnd.
    void deviceChanged(const QVariantMap& userInfo) override;
    void showScanForOtherDevicesPopup(const QString& friendlyName, const QString& serialNumber,
                                      const QString& modelName, std::uint32_t locationId) override;
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString& deviceName) override;
    void willClosePopAuthenticationPopupIfExist() override;
    void dismissAuthenticationPopUp() override;
    void scanMyDevices() override;
    void actionTheFirstOpenPSS(int deviceAndroidVersion, int selectedApp) override;
    void closeTheFirstOpenPSSHint() override;

    // AuthenticationWindowControllerDelegate.
    void popUpDidCloseWithTag(int tag) override;

    // Connections started from the first-launch view.
    void willConnectByQRImage(const QString& ip);
    void willConnectByPinCode(const QString& ip);

    USBConnectFrontEnd& usb() { return *m_usb; }
    WlanConnectFrontEnd& wlan() { return *m_wlan; }
    FirstLauchPortConnection& callbackListener() { return *m_listener; }
    FirstLaunchPairingPanel* panel() const { return m_panel.get(); }
    AuthenticationWindowController* authenticationPopup() const { return m_authenticationPopup.get(); }
    PermissionHintWindowController& permissionHint() { return *m_permissionHint; }

private:
    FirstLaunchViewController* firstLaunch() const;
    void startWifiConnection(const QString& ip, const char* how);

    Parts m_parts;
    QPointer<VeloquinMainWindowController> m_mainWindow;
    std::unique_ptr<USBConnectFrontEnd> m_usb;
    std::unique_ptr<WlanConnectFrontEnd> m_wlan;
    std::unique_ptr<FirstLauchPortConnection> m_listener;
    std::unique_ptr<FirstLaunchPairingPanel> m_panel;
    std::unique_ptr<AuthenticationWindowController> m_authenticationPopup;
    std::unique_ptr<PermissionHintWindowController> m_permissionHint;
    // View 0 shows; read on the USB-notifier thread.
    std::atomic<bool> m_firstLaunchShown{false};
};
