// Recording stand-ins for what the connection controller reaches outside
// itself: the windows, notifications and calls, the login item, the HID
// listener and the mirroring and sharing controllers. Every call lands in one
// ordered log as a short text.
#pragma once

#include "ControllerServiceDefaults.h"
#include "FastChannelTiming.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "platform/NotificationCenter.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace controllertest {

inline QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// A mode controller that reports started at once (or when told) and fails when told.
template <typename Base> class ModeControllerDouble : public Base {
public:
    ModeControllerDouble(QStringList& log, QString name, bool startsAtOnce)
        : m_log(log)
        , m_name(std::move(name))
        , m_startsAtOnce(startsAtOnce)
    {
    }
    ~ModeControllerDouble() override { this->stop(); }

    bool supportSelectionPopup = false;
    bool delegateSet = false;

    void finishSettingUp() { this->didStart(); }
    void fail(const platform::ErrorPtr& error) { this->stopWithError(error); }

protected:
    void exeStart() override
    {
        if (m_startsAtOnce)
            this->didStart();
    }
    void exeGraceStop() override
    {
        m_log << m_name + QStringLiteral(".gracefulStop");
        Base::exeGraceStop();
    }
    void log(const QString& line) { m_log << m_name + u'.' + line; }

private:
    QStringList& m_log;
    QString m_name;
    bool m_startsAtOnce;
};

class MirroringControllerDouble : public ModeControllerDouble<vqtest::QuietMirroringController<>> {
public:
    using ModeControllerDouble::ModeControllerDouble;
    void setDelegate(PSSControllerDelegate* d) override { delegateSet = d != nullptr; }
    void setPssSupportSelectionPopup(bool v) override { supportSelectionPopup = v; }
    void outPSSWindow() override { log(QStringLiteral("outPSSWindow")); }
    void openFileTransferSkinActionWithTag(int tag) override { log(QStringLiteral("fileTransfer %1").arg(tag)); }
};

class SharingControllerDouble : public ModeControllerDouble<vqtest::QuietSharingController<>> {
public:
    using ModeControllerDouble::ModeControllerDouble;
    void setDelegate(KMSControllerDelegate* d) override { delegateSet = d != nullptr; }
    void setKmsSupportSelectionPopup(bool v) override { supportSelectionPopup = v; }
    void enableScreenManager(bool enable) override { log(QStringLiteral("screenManager ") + flag(enable)); }
};

class ModeControllers : public VQModeControllerFactory {
public:
    explicit ModeControllers(QStringList& log) : m_log(log) {}

    bool startAtOnce = true;
    std::vector<std::shared_ptr<MirroringControllerDouble>> mirroring;
    std::vector<std::shared_ptr<SharingControllerDouble>> sharing;
    std::vector<ConnectionInfo::Ptr> infos;

    std::shared_ptr<VQMirroringController> makeMirroringController(const ConnectionInfo::Ptr& info) override
    {
        infos.push_back(info);
        mirroring.push_back(std::make_shared<MirroringControllerDouble>(m_log, QStringLiteral("pss"), startAtOnce));
        return mirroring.back();
    }
    std::shared_ptr<VQSharingController> makeSharingController(const ConnectionInfo::Ptr& info) override
    {
        infos.push_back(info);
        sharing.push_back(std::make_shared<SharingControllerDouble>(m_log, QStringLiteral("kms"), startAtOnce));
        return sharing.back();
    }

private:
    QStringList& m_log;
};

class NotificationManagerDouble : public vqtest::QuietNotificationManagerServices<> {
public:
    void handleReceivedMessage(const QVariantMap&) override {}
};

class BubbleDouble : public vqtest::QuietNotificationBubbleServices<> {
public:
    explicit BubbleDouble(QStringList& log) : m_log(log) {}
    bool showing = false;
    bool isShowingWindow() const override { return showing; }
    void terminateBubblePopup() override { m_log << QStringLiteral("bubble.terminate"); }

private:
    QStringList& m_log;
};

// Windows, notifications and calls, and the login item in one recorder.
class RecordingServices : public vqtest::QuietMainWindowServices<>,
                          public vqtest::QuietMirroringWindowServices<>,
                          public vqtest::QuietNotificationsAndCallsServices<>,
                          public VQLoginItemServices {
public:
    explicit RecordingServices(QStringList& log) : m_log(log) {}

    // Mirroring window.
    bool didLoad = false;
    int windowState = 0;
    bool sideBySide = false;
    bool maximized = false;
    bool fullScreen = false;
    // Calls.
    bool incomingCall = false;
    bool callForward = false;
    // The bubble of the run, as made.
    std::shared_ptr<BubbleDouble> bubble;
    bool bubbleShowing = false;

    // Main window.
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString&, const QString&) override
    {
        m_log << QStringLiteral("main.showPassKey");
    }
    void willClosePopAuthenticationPopupIfExist() override { m_log << QStringLiteral("main.closePassKey"); }
    void stopWlanDiscovery() override {}
    void setHasDeviceNode(bool) override {}
    void setConnectComplete(bool) override {}
    void setIgnoresMouseEvents(bool) override {}
    void checkPlatformVersion(const QString&) override {}
    void onConnectionWorking(bool v) override { m_log << QStringLiteral("main.connectionWorking ") + flag(v); }
    void closeAllPopups() override { m_log << QStringLiteral("main.closeAllPopups"); }
    void closeDashBoardByError() override { m_log << QStringLiteral("main.closeDashBoardByError"); }
    void setIsLoadedIcon(bool v) override { m_log << QStringLiteral("main.loadedIcon ") + flag(v); }
    void dashboardHiddenWifiSignal() override { m_log << QStringLiteral("main.hideWifiSignal"); }
    void dashboardEnableScreenSaver() override { m_log << QStringLiteral("main.enableScreenSaver"); }
    void actionTheFirstOpenPSS() override { m_log << QStringLiteral("main.firstOpenPSSHint"); }
    void closeTheFirstOpenPSSHint() override { m_log << QStringLiteral("main.closeFirstOpenPSSHint"); }
    void showChangeModePopup(bool above) override { m_log << QStringLiteral("main.changeModePopup ") + flag(above); }

    // Mirroring window.
    void setIsVerticalDisplay(bool) override {}
    bool checkApkVersion(const QString&) override { return false; }
    void setIsSrcSupportClipboard(bool) override {}
    bool isDidLoad() const override { return didLoad; }
    int state() const override { return windowState; }
    void setState(int s) override
    {
        windowState = s;
        m_log << QStringLiteral("window.state %1").arg(s);
    }
    void makeKeyAndOrderFront() override { m_log << QStringLiteral("window.front"); }
    void deminiaturize() override { m_log << QStringLiteral("window.deminiaturize"); }
    void setWindowVisible(bool v) override { m_log << QStringLiteral("window.visible ") + flag(v); }
    void closeWindow() override { m_log << QStringLiteral("window.close"); }
    void showWindowWithReposition() override { m_log << QStringLiteral("window.showWithReposition"); }
    void setSourceWorkingSate(int s) override { m_log << QStringLiteral("window.sourceWorking %1").arg(s); }
    void didClickSourceWorkingViewButton() override { m_log << QStringLiteral("window.sourceWorkingButton"); }
    void visiablePSSWindowNotification() override { m_log << QStringLiteral("window.wantBack"); }
    void invisiablePSSWindowNotification() override { m_log << QStringLiteral("window.hideMirror"); }
    bool sideBySideEnable() const override { return sideBySide; }
    void didClickSideBySideButton() override { m_log << QStringLiteral("window.sideBySideButton"); }
    void pssAutoRotation(bool v) override { m_log << QStringLiteral("window.autoRotation ") + flag(v); }
    bool maximizePSS() const override { return maximized; }
    void didCloseTip() override { m_log << QStringLiteral("window.closeTip"); }
    bool activateFullScreen() const override { return fullScreen; }
    void setActivateFullScreen(bool v) override
    {
        fullScreen = v;
        m_log << QStringLiteral("fullScreen.active ") + flag(v);
    }
    void closeFullScreenWindow() override { m_log << QStringLiteral("fullScreen.close"); }

    // Notifications and calls.
    void setNotificationConnectionHost(const QString&) override {}
    void setCallVersion(const QString&) override {}
    void processCallStateMessage(const std::shared_ptr<MCCallStateMessage>&) override {}
    void processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>&) override {}
    void parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString&, const QString&, const QString&) override {}
    std::shared_ptr<VQNotificationManagerServices> makeNotificationManager() override
    {
        return std::make_shared<NotificationManagerDouble>();
    }
    std::shared_ptr<VQNotificationBubbleServices> makeNotificationBubble() override
    {
        bubble = std::make_shared<BubbleDouble>(m_log);
        bubble->showing = bubbleShowing;
        return bubble;
    }
    bool isIncomingCall() const override { return incomingCall; }
    bool callSupportsForward() const override { return callForward; }
    void remoteCallDidStop() override { m_log << QStringLiteral("calls.didStop"); }
    void rejectCallWithMessage(const QString& number, const QString& text) override
    {
        m_log << QStringLiteral("calls.rejectWithMessage %1 %2").arg(number, text);
    }

    // Login item.
    void setStartAtLogin(bool v) override { m_log << QStringLiteral("loginItem ") + flag(v); }

private:
    QStringList& m_log;
};

// The shared HID listener: starts at once.
class HIDListenerDouble : public ZROperator {};

// Notifications by name, with their user info, in the order posted.
class PostedNotifications {
public:
    explicit PostedNotifications(QStringList names)
    {
        for (const QString& name : names) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& n) { posted.push_back(n); });
        }
    }
    ~PostedNotifications() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<platform::Notification> posted;

    std::vector<platform::Notification> named(const QString& name) const
    {
        std::vector<platform::Notification> list;
        for (const auto& n : posted) {
            if (n.name == name)
                list.push_back(n);
        }
        return list;
    }
};

// Short waits of the controller's own for whole connections against a
// simulated phone (the channel's: mctest::fastChannelTiming).
inline VeloquinMainController::Timing fastControllerTiming(double childSetUpTimeout)
{
    VeloquinMainController::Timing timing;
    timing.childSetUpTimeout = childSetUpTimeout;
    timing.firstOpenPSSHintDelay = 0.01;
    timing.sharingGracefulStop = 0.2;
    return timing;
}

// A controller of its own with every service recorded.
struct Harness {
    QStringList log;
    RecordingServices services{log};
    ModeControllers modes{log};
    std::shared_ptr<HIDListenerDouble> hidListener = std::make_shared<HIDListenerDouble>();
    std::shared_ptr<VeloquinMainController> controller = std::make_shared<VeloquinMainController>();

    Harness()
    {
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        all.notificationsAndCalls = &services;
        all.modeControllers = &modes;
        all.loginItem = &services;
        all.hidListener = hidListener;
        controller->setServices(all);
    }
    ~Harness()
    {
        controller->stop();
        controller.reset();
        // Released operators go on a later pass of the loop; they must go before the services.
        vqtest::spinFor(10);
    }
};

} // namespace controllertest
