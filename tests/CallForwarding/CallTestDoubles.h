// Doubles around the call controller: an environment, an incoming-call
// window and a ringtone that write what happens to them into one log, so
// tests see the order across all of them.
#pragma once

#include "CallForwarding/RemoteCallController.h"
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCDeviceMessages.h"
#include "platform/NotificationCenter.h"

#include <QStringList>

// The doubles stand in for the call controller's surroundings and append short lines to one shared
// CallLog, which makes the order of effects across environment, window and ringtone a single list
// to compare. Values that tests feed in are plain public fields, read back by the overridden
// getters. Calls whose arguments matter more than their order are kept in fields instead. The
// doubles hold the log by reference, so it has to outlive them.
struct CallLog {
    QStringList events;
    // The whole JSON of every message handed to the main channel.
    QStringList messages;
};

class FakeCallEnvironment : public RemoteCallEnvironment {
public:
    // Besides the direct calls, the environment listens to two notifications of the controller, so
    // that posts land in the log between the calls that surround them.
    explicit FakeCallEnvironment(CallLog& log) : m_log(log)
    {
        auto& center = platform::NotificationCenter::defaultCenter();
        center.addObserver(this, RemoteCallController::kSourceWorkingNotification, [this](const auto& n) {
            m_log.events << "post source " + n.userInfo.value("SOURCE_STATE").toString();
        });
        center.addObserver(this, RemoteCallController::kSinkWantToUseNotification,
                           [this](const auto&) { m_log.events << "post sink-want-to-use"; });
    }
    // The default center outlives this object and its lambdas capture this, so a post after
    // destruction would run on a dead object if the observers stayed.
    ~FakeCallEnvironment() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    int mainStateValue = 0;
    QString pss;
    ConnectionInfo::Ptr info;
    bool fullScreen = false;
    QString fetchedUrl;
    // Holds the callback of the last photo fetch until the test calls it, which lets a test
    // deliver the picture late, or not at all. A second fetch replaces the first callback.
    std::function<void(const QImage&)> pendingPhoto;

    int mainState() const override { return mainStateValue; }
    QString pssState() const override { return pss; }
    ConnectionInfo::Ptr connectionInfo() const override { return info; }
    // Logs the action for the order and the JSON for the content, then reports success, so the
    // controller goes on as if the phone had been reached.
    bool sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>& m) override
    {
        m_log.events << "send " + m->action();
        m_log.messages << QString::fromUtf8(m->jsonData());
        return true;
    }
    bool sendMidLaunchAppMessage(const std::shared_ptr<MCMidLaunchAppRequestMessage>& m) override
    {
        m_log.events << "send launch";
        m_log.messages << QString::fromUtf8(m->jsonData());
        return true;
    }
    bool isFullScreenActive() const override { return fullScreen; }
    void leaveFullScreen() override { m_log.events << "leave full screen"; }
    void setFullScreenCallButtonsEnabled(bool on) override { m_log.events << onOff("full-screen buttons", on); }
    void setPresentationMenuItemEnabled(bool on) override { m_log.events << onOff("presentation item", on); }
    void setCaptureMenuItemEnabled(bool on) override { m_log.events << onOff("capture item", on); }
    void setMirroringSourceWorkingState(int s) override { m_log.events << "window source state " + QString::number(s); }
    // The mirroring window's call view, apart from the events.
    QStringList callView;
    void showMirroringCallForwarding(const QString& name, const QString& number) override
    {
        callView << "show " + name + " " + number;
    }
    void endMirroringCallForwarding() override { callView << "end"; }
    void setCallOffHook(bool on) override { m_log.events << onOff("off hook", on); }
    void fetchCallerPhoto(const QString& url, std::function<void(const QImage&)> done) override
    {
        fetchedUrl = url;
        pendingPhoto = std::move(done);
    }

private:
    // Joins a name and a switch state: onOff("capture item", false) gives "capture item off".
    static QString onOff(const QString& what, bool on) { return what + (on ? " on" : " off"); }
    CallLog& m_log;
};

class FakeCallWindow : public RemoteCallWindow {
public:
    explicit FakeCallWindow(CallLog& log) : m_log(log) {}
    // The test sets these three to choose the window's answers; acceptInPC can also be changed by
    // the controller through its setter.
    bool acceptInPC = false;
    bool connected = false;
    bool rejectWithMessage = false;
    CallInfo lastInfo;
    QImage lastPhoto;
    int photoUpdates = 0;

    bool isAcceptCallInPC() const override { return acceptInPC; }
    void setIsAcceptCallInPC(bool a) override { acceptInPC = a; }
    bool isCallConnected() const override { return connected; }
    bool isRejectWithMessage() const override { return rejectWithMessage; }
    // Only the state goes into the log; the caller's details are kept whole in lastInfo, where the
    // latest update overwrites the one before.
    void updatePopupViewWithCallInfoCallState(const CallInfo& info, const QString& state) override
    {
        lastInfo = info;
        m_log.events << "window " + state;
    }
    void updateCallerPhoto(const QImage& picture) override
    {
        lastPhoto = picture;
        // Counting the updates tells a repeated delivery of the same picture from a single one,
        // which lastPhoto alone cannot show.
        ++photoUpdates;
    }

private:
    CallLog& m_log;
};

class FakeRingtone : public RingtonePlayer {
public:
    explicit FakeRingtone(CallLog& log) : m_log(log) {}
    // Logging the destruction shows when the owner let go of the ringtone, relative to the other
    // events.
    ~FakeRingtone() override { m_log.events << "ring released"; }
    void play() override { m_log.events << "ring play"; }
    void pause() override { m_log.events << "ring pause"; }

private:
    CallLog& m_log;
};

// Builds a state message directly, without parsing any text; the JSON object stays empty unless
// the test passes one.
inline std::shared_ptr<MCCallStateMessage> callState(const QString& state, const QVariantMap& object = {})
{
    auto message = std::make_shared<MCCallStateMessage>();
    message->setCallState(state);
    message->setJsonObject(object);
    return message;
}

// Key bytes 0, 1, 2, ...: the key is always "abcdefghijklmnopqrstuvwxyz0123".
inline void countingKeyBytes(uint8_t* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i);
}
