// Recording stand-ins for everything the main channel calls outside itself:
// the connection controller's delegate role and services, the main and
// mirroring windows, notifications and calls, and the app list. Every call
// lands in one ordered log as a short text.
#pragma once

#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCCommunicator.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCTerminalInfoMessages.h"
#include "common/ZROperator.h"
#include "platform/UserDefaults.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace mctest {

// Gives booleans one spelling in all log lines, so a test can compare whole entries as text:
// flag(true) turns a PSS change into "didSetPSS 1".
inline QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

// Keeps only a reference to the caller's log, so the list has to outlive this object. A log shared
// with RecordingServices shows the order of calls across both.
class RecordingDelegate : public MCCommunicatorDelegate {
public:
    explicit RecordingDelegate(QStringList& log) : m_log(log) {}

    // The full maps, kept beside the log because a log line reduces each value to text and loses
    // its type.
    std::vector<QVariantMap> notifications;
    // Null until connectingToDeviceVia() runs, then the info of its latest call. The log line
    // carries the type alone, so a test reads the rest from here.
    std::shared_ptr<MCTerminalInfoResponseMessage> terminalInfo;

    void mainChannelDidEnablePSS(MCCommunicator*) override { m_log << QStringLiteral("didEnablePSS"); }
    void mainChannelDidEnableKMS(MCCommunicator*) override { m_log << QStringLiteral("didEnableKMS"); }
    void mainChannelDidSetPSSIsOn(MCCommunicator*, bool isOn) override { m_log << QStringLiteral("didSetPSS ") + flag(isOn); }
    void mainChannelDidChangeScreenOrientation(bool vertical) override
    {
        m_log << QStringLiteral("orientation ") + flag(vertical);
    }
    void connectingToDeviceVia(const std::shared_ptr<MCTerminalInfoResponseMessage>& info, const QString& type) override
    {
        terminalInfo = info;
        m_log << QStringLiteral("connectingToDevice ") + type;
    }
    void setIsTabletMode(int deviceType) override { m_log << QStringLiteral("tabletMode %1").arg(deviceType); }
    void playMusicWithMusicDataAndMusicState(const QVariant& data, const QString& state) override
    {
        m_log << QStringLiteral("music %1 %2").arg(data.toString(), state);
    }
    // Logged with its keys in order: "notification DETAIL_MESSAGE=a NOTI_INITIAL=1".
    void addNotificationWithMessage(const QVariantMap& detail) override
    {
        notifications.push_back(detail);
        QString line = QStringLiteral("notification");
        // QVariantMap iterates in key order, not insertion order, which makes the line the same
        // however the sender built the map. A value with no text form still appears, as "KEY="
        // with nothing after it.
        for (auto it = detail.begin(); it != detail.end(); ++it)
            line += QStringLiteral(" %1=%2").arg(it.key(), it.value().toString());
        m_log << line;
    }

private:
    QStringList& m_log;
};

// One object plays all five service roles and writes to one log, so a test can check the order of
// calls that go to different roles.
class RecordingServices : public MCConnectionControllerServices,
                          public MCMainWindowServices,
                          public MCMirroringWindowServices,
                          public MCNotificationsAndCallsServices,
                          public MCAppListServices {
public:
    explicit RecordingServices(QStringList& log) : m_log(log) {}

    // Each "this" converts to the interface expected at its position. The result refers to this
    // object and does not own it, so the object must outlive whatever uses the services.
    MCCommunicatorServices all() { return {this, this, this, this, this}; }

    // The answer isHotspotWorking() gives. A test can preset it without leaving a log entry,
    // whereas setIsHotspotWorking() changes it and logs.
    bool hotspotWorking = false;
    bool receiveInternetNotification = true;
    // Kept here only: setNotificationConnectionHost() writes no log line, so a test that cares
    // about the host must read this field.
    QString notificationHost;
    QString passKeyShown;
    int popupAnswer = MCAuthenticationHandshake::PopupTagOK; // pressed at once; 0 presses none
    // Channel does not fill this in. While it is null the popup is recorded but gets no answer,
    // whatever popupAnswer says.
    MCCommunicator* communicator = nullptr; // where the popup's answer goes

    // Connection controller.
    void setIsAuthComplete(bool v) override { m_log << QStringLiteral("authComplete ") + flag(v); }
    void ignoreDeviceAddEvent() override { m_log << QStringLiteral("ignoreDeviceAddEvent"); }
    void setIsSwitchToUSB(bool v) override { m_log << QStringLiteral("switchToUSB ") + flag(v); }
    bool isHotspotWorking() const override { return hotspotWorking; }
    void setIsHotspotWorking(bool v) override
    {
        hotspotWorking = v;
        m_log << QStringLiteral("hotspotWorking ") + flag(v);
    }
    void setDeviceHotspotStatus(int status) override { m_log << QStringLiteral("hotspotStatus %1").arg(status); }
    bool isReceiveInternetNotification() const override { return receiveInternetNotification; }
    void setStartAtLogin(bool v) override { m_log << QStringLiteral("startAtLogin ") + flag(v); }

    // Main window.
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString&) override
    {
        // The key goes into the field and not into the log, where it would differ from run to run
        // and spoil a comparison of whole entries.
        passKeyShown = passKey;
        m_log << QStringLiteral("showPassKey");
        // The answer is given before this call returns, so the communicator is re-entered while it
        // is still showing the popup. "showPassKey" is logged first and therefore precedes
        // everything the answer causes.
        if (popupAnswer != 0 && communicator)
            communicator->popUpDidClosedWithSenderTag(popupAnswer);
    }
    void willClosePopAuthenticationPopupIfExist() override { m_log << QStringLiteral("closePassKey"); }
    void stopWlanDiscovery() override { m_log << QStringLiteral("stopWlanDiscovery"); }
    void setHasDeviceNode(bool v) override { m_log << QStringLiteral("hasDeviceNode ") + flag(v); }
    void setConnectComplete(bool v) override { m_log << QStringLiteral("connectComplete ") + flag(v); }
    void setIgnoresMouseEvents(bool v) override { m_log << QStringLiteral("ignoresMouseEvents ") + flag(v); }
    void checkPlatformVersion(const QString& v) override { m_log << QStringLiteral("mainWindowPlatformVersion ") + v; }

    // Mirroring window.
    void setIsVerticalDisplay(bool v) override { m_log << QStringLiteral("verticalDisplay ") + flag(v); }
    bool checkApkVersion(const QString& v) override
    {
        m_log << QStringLiteral("apkVersion ") + v;
        // The same answer for every version, so a test cannot reach the true branch of a caller
        // through this double.
        return false;
    }
    void setIsSrcSupportClipboard(bool v) override { m_log << QStringLiteral("srcSupportClipboard ") + flag(v); }

    // Notifications and calls.
    void setNotificationConnectionHost(const QString& host) override { notificationHost = host; }
    void setCallVersion(const QString& v) override { m_log << QStringLiteral("callVersion ") + v; }
    void processCallStateMessage(const std::shared_ptr<MCCallStateMessage>& m) override
    {
        m_log << QStringLiteral("callState ") + m->callState();
    }
    void processCallForwardMessage(const std::shared_ptr<MCCallForwardMessage>& m) override
    {
        m_log << QStringLiteral("callForward ") + m->action();
    }
    void parseInstanceHotspotInfoWithSSIDAndPWDAndMacDevice(const QString& ssid, const QString& pwd,
                                                            const QString& mac) override
    {
        // The arg() overload with several strings fills all places in one pass, so an SSID that
        // itself contains "%2" is logged as it is.
        m_log << QStringLiteral("hotspotInfo %1 %2 %3").arg(ssid, pwd, mac);
    }

    // App list.
    void handleListAppNotification(const std::shared_ptr<MCListAppNotificationMessage>& m) override
    {
        m_log << QStringLiteral("appList %1").arg(m->typeMsg());
    }
    void playDashboardVideoShare(const std::shared_ptr<MCVideoDashboardShareMessage>& m) override
    {
        m_log << QStringLiteral("videoShare ") + m->notificationText();
    }

private:
    QStringList& m_log;
};

// The connection controller as the channel's parent operator: started, and
// recording a graceful stop instead of ending.
class RecordingController : public ZROperator {
public:
    // Counts the graceful stops that reached exeGraceStop().
    int graceStops = 0;

protected:
    // Does nothing but count, so deliver() can still find the controller tearing down and read its
    // time-out.
    void exeGraceStop() override { ++graceStops; }
};

// A channel that is not connected, with its parent controller started and
// every outside call recorded; messages are handed to the dispatcher directly.
struct Channel {
    // Must stay the first member: delegate and services bind a reference to it in their
    // initialisers, and members are built in this order and destroyed in reverse.
    QStringList log;
    RecordingDelegate delegate{log};
    RecordingServices services{log};
    ConnectionInfo::Ptr info = std::make_shared<ConnectionInfo>();
    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
    std::shared_ptr<MCCommunicator> communicator;

    explicit Channel(const QString& connectionType = VeloquinConnectionTypeWifi)
    {
        info->setConnectionType(connectionType);
        info->setPeerIpAddress(QStringLiteral("192.0.2.7"));
        controller->start();
        // start() need not have taken effect when it returns, so wait for the started state before
        // the controller becomes a parent.
        vqtest::spinUntil([this] { return controller->state() == ZROperatorStateStarted; });
        communicator = std::make_shared<MCCommunicator>(info, services.all());
        communicator->setDelegate(&delegate);
        communicator->setParentOperator(controller.get());
    }
    ~Channel()
    {
        // The parent was passed as a raw pointer. Taking it back keeps a communicator that someone
        // else still holds from pointing at a destroyed controller.
        communicator->setParentOperator(nullptr);
        // The defaults are shared by the whole process, so a value left here would carry over into
        // the next test.
        platform::UserDefaults::standardUserDefaults().removeObject(QStringLiteral("CONTINUE_PLAY"));
    }

    // Delivers the envelope as the decoder would; the controller's graceful stop joins the log.
    void deliver(const QVariantMap& envelope)
    {
        std::shared_ptr<MCMessage> message = MCMessage::messageWithDictionary(envelope);
        // In a helper, ASSERT_TRUE leaves only deliver(). The calling test runs on, with the
        // failure recorded.
        ASSERT_TRUE(message) << "the envelope does not map";
        communicator->didReadMessage(message);
        // Tests the state and not a change of state: while the controller stays in it, each
        // further deliver() appends the line again.
        if (controller->state() == ZROperatorStateTearingDown)
            log << QStringLiteral("controller gracefulStop %1 s").arg(controller->graceTimeout());
    }
};

} // namespace mctest
