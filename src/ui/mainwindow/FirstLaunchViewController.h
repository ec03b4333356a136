// The main window's content while no phone is connected: the start screen on
// the very first run, then scanning, the discovered and recent phones, and the
// connecting animation. The main window controller picks the state; this view
// shows it and reports the user's choices back.
#pragma once

#include "file_transfer/ui/DropBoxView.h"
#include "platform/AttachedWindow.h"
#include "ui/mainwindow/FirstLaunchCrossFade.h"
#include "ui/toolkit/SignalWifiFirstLauchView.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>

class CyclingImageView;
class FadingImageView;
class NASSequenceImageView;
class QLabel;
class TextField;
class VQFirstLaunchPairing;
class VeloquinMainWindow;
class VeloquinSubViewBase;
class VeloquinViewBase;
class ZRButton;
namespace platform {
class View;
}

// FirstLaunchState: the screen shown.
enum FirstLaunchState : int {
    FirstLaunchScanning = 0,
    FirstLaunchConnecting = 1,
    FirstLaunchDeviceList = 2,
    FirstLaunchFirstStart = 3,
    FirstLaunchRecentDevice = 4,
    FirstLaunchConnectingByPin = 5,
};

// What the view asks of the main window controller.
class FirstLaunchViewControllerHost {
public:
    virtual ~FirstLaunchViewControllerHost() = default;
    virtual void willConnectDevice() = 0;
    virtual int recentlyState() const = 0;
    virtual QVariantMap recentlyDeviceInfo() const = 0;
    virtual VeloquinMainWindow* mainWindow() const = 0;
    virtual void openSettingsClick() = 0;
    virtual void openInformationClick() = 0;
    virtual void openHelpClick() = 0;
    virtual void openFAQsandTips() = 0;
    virtual void openIncomingFile() = 0;
};

class FirstLaunchViewController : public QObject, public SignalWifiFirstLauchViewDelegate {
    Q_OBJECT
public:
    static constexpr double kWidth = 344;
    static constexpr double kHeight = 451;

    FirstLaunchViewController(FirstLaunchViewControllerHost* host, VQFirstLaunchPairing* pairing,
                              std::unique_ptr<RepeatingTicker> crossFadeTicker = nullptr, QObject* parent = nullptr);
    ~FirstLaunchViewController() override;

    // The view (owned here until the window takes it).
    VeloquinViewBase* view() const { return contentView; }

    int firstLaunchState() const { return m_state; }
    void setFirstLaunchState(int state);
    void stopAnimationTimer();
    void hiddenSignalWifi() override;
    void drawSignalWifi() override;
    // The start screen's text grows to 1.5 times its height when its fitting
    // width is over twice the field's width.
    static double startContextHeight(double fittingWidth, double fieldWidth, double fieldHeight);

    const FirstLaunchCrossFade& crossFade() const { return *m_crossFade; }
    bool stillAlive() const { return m_stillAlive; }
    // The window-drag loop and the more menu's popup.
    bool isSignalPopupOpen() const { return m_signalPopup; }
    platform::AttachedWindow* signalPopup() const { return m_signalPopup; }

    // Where the more menu is attached, in the window's y-up coordinates.
    QPointF moreMenuAnchor() const;

    // Actions wired to the buttons.
    void didClickScanButton();
    void didClickMoreButton();
    void didClickMinimizeButton();
    void didClickCloseButton();
    // The connection guide's more-information link.
    void didClickMoreInformation();

    // Outlets.
    VeloquinViewBase* contentView = nullptr;
    QLabel* titleLabel = nullptr;
    ZRButton* moreButton = nullptr;
    ZRButton* minimizeButton = nullptr;
    ZRButton* closeButton = nullptr;
    // The more button's drop-down panel.
    DropBoxView* firstLaunchMenuView = nullptr;
    ZRButton* settingButton = nullptr;
    ZRButton* infoButton = nullptr;
    ZRButton* helpButton = nullptr;
    ZRButton* fagAndTipsButton = nullptr;
    ZRButton* incomingFileButton = nullptr;
    platform::View* mainFirstLaunchView = nullptr;
    platform::View* firstLaunchView = nullptr;
    platform::View* mainAnimationConnectingView = nullptr;
    platform::View* deviceScanView = nullptr;
    platform::View* availableDeviceView = nullptr;
    platform::View* recentlyDeviceView = nullptr;
    platform::View* connectingToDeviceView = nullptr;
    ZRButton* scanButton = nullptr;
    TextField* firstLaunchStartContext = nullptr;
    TextField* toStartVeloquin = nullptr;
    NASSequenceImageView* syncSequenceImage = nullptr;
    NASSequenceImageView* arrowSequenceImage = nullptr;
    FadingImageView* insideImage = nullptr;
    FadingImageView* outsideImage = nullptr;
    CyclingImageView* cyclingScanDevice = nullptr;
    CyclingImageView* cyclingConnectingToDevice = nullptr;
    TextField* availableDeviceLabel = nullptr;
    VeloquinSubViewBase* scanningDeviceView = nullptr;
    TextField* scanToConnect = nullptr;
    TextField* deviceNameViaConnectLabel = nullptr;
    TextField* recentlyConnectedDevice = nullptr;
    VeloquinSubViewBase* recentlyDeviceLabel = nullptr;
    FadingImageView* recentDeviceIcon = nullptr;
    TextField* recentDeviceName = nullptr;
    TextField* unableFindDevice = nullptr;
    SignalWifiFirstLauchView* wifiSignal = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutViews();
    void awakeFromNib();
    void firstLaunchViewWithState();
    void placeScreen(platform::View* screen, const QRectF& frame);
    void removeScreen(platform::View* screen);
    void seedFirstStartDefaults();

    FirstLaunchViewControllerHost* m_host;
    VQFirstLaunchPairing* m_pairing;
    std::unique_ptr<FirstLaunchCrossFade> m_crossFade;
    int m_state = FirstLaunchScanning;
    bool m_stillAlive = true;
    QPointer<platform::AttachedWindow> m_signalPopup;
    QList<QPointer<QWidget>> m_owned;
    // Window drag from the background.
    bool m_dragging = false;
    QPointF m_dragStart;
    QRectF m_dragStartFrame;
};
