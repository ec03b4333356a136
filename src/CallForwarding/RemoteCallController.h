// The desktop's end of call control: follows the phone's call states, rings,
// hands the mirrored screen between phone and desktop, moves call audio to the
// desktop through the call-audio manager and writes every call-control
// message the desktop sends to the phone.
#pragma once

#include "CallForwarding/CallInfo.h"
#include "Veloquin/ConnectionInfo.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class CallForwardingManager;
class MCCallForwardMessage;
class MCCallStateMessage;
class MCMidLaunchAppRequestMessage;

// What the call controller reaches of the rest of the application; every
// default answers "not there".
class RemoteCallEnvironment {
public:
    virtual ~RemoteCallEnvironment() = default;
    virtual int mainState() const { return 0; }
    // The mirroring session's screen-share state; empty while not mirroring.
    virtual QString pssState() const { return {}; }
    virtual ConnectionInfo::Ptr connectionInfo() const { return nullptr; }
    // Hand a message to the current connection's main channel; false without one.
    virtual bool sendCallForwardingAction(const std::shared_ptr<MCCallForwardMessage>&) { return false; }
    virtual bool sendMidLaunchAppMessage(const std::shared_ptr<MCMidLaunchAppRequestMessage>&) { return false; }
    // The full-screen mirroring window.
    virtual bool isFullScreenActive() const { return false; }
    virtual void leaveFullScreen() {}
    // Its presentation and capture buttons.
    virtual void setFullScreenCallButtonsEnabled(bool) {}
    // The main menu's presentation-mode and capture items.
    virtual void setPresentationMenuItemEnabled(bool) {}
    virtual void setCaptureMenuItemEnabled(bool) {}
    // The mirroring window's source-working overlay state, redrawn.
    virtual void setMirroringSourceWorkingState(int) {}
    // The mirroring window's call-forwarding view with the ringing caller, and its end.
    virtual void showMirroringCallForwarding(const QString& /*callerName*/, const QString& /*callerNumber*/) {}
    virtual void endMirroringCallForwarding() {}
    // A call went off hook (true) or that call ended (false): the connection
    // controller's off-hook flag and the mirroring controls it holds.
    virtual void setCallOffHook(bool /*offHook*/) {}
    // Reads the caller's picture; done runs later on the main thread with a
    // null image when it could not be read.
    virtual void fetchCallerPhoto(const QString& url, std::function<void(const QImage&)> done);
};

// What the call controller asks of the incoming-call window.
class RemoteCallWindow {
public:
    virtual ~RemoteCallWindow() = default;
    virtual bool isAcceptCallInPC() const = 0;
    virtual void setIsAcceptCallInPC(bool accept) = 0;
    virtual bool isCallConnected() const = 0;
    virtual bool isRejectWithMessage() const = 0;
    virtual void updatePopupViewWithCallInfoCallState(const CallInfo& info, const QString& state) = 0;
    virtual void updateCallerPhoto(const QImage& picture) = 0;
};

// The ringtone: plays once from the start, pauses.
class RingtonePlayer {
public:
    virtual ~RingtonePlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
};
using RingtoneFactory = std::function<std::unique_ptr<RingtonePlayer>()>;

class RemoteCallController {
public:
    static const QString kSupportedCallVersion; // "40"
    static const QString kSourceWorkingNotification; // "PSSChangeToSourceWorkingNotification"
    static const QString kSinkWantToUseNotification; // "PSSSinkWantToUseNotification"

    static RemoteCallController& sharedInstance();

    explicit RemoteCallController(CallForwardingManager& manager);
    ~RemoteCallController();

    // Held weakly; both must outlive their use or be cleared.
    void setEnvironment(RemoteCallEnvironment* environment);
    bool hasEnvironment() const { return m_environment != &m_noEnvironment; }
    void setWindow(RemoteCallWindow* window) { m_window = window; }
    void setRingtoneFactory(RingtoneFactory factory) { m_makeRingtone = std::move(factory); }

    void setCallVersion(const QString& version);
    void setSupportCallWithPresentationMode(bool presentationMode);
    void processCallStateMessage(const MCCallStateMessage& message);
    void processCallForwardMessage(const MCCallForwardMessage& message);
    // The connection ended: per-connection flags cleared, call audio stopped.
    void didStop();

    void sendAcceptCallMessage();
    void senRejectCallMessage();
    void sendDialCallMessageWithPhoneNumber(const QString& number);
    void sendMessageWithPhoneNumberTextContent(const QString& number, const QString& text);
    // "MESSAGE" to the number, then "REJECT": a reply from the mirroring window's call view.
    void rejectCallWithMessage(const QString& number, const QString& text);
    // Moves call audio to the desktop and tells the phone; false (and nothing
    // sent) when the engine gave no channel.
    bool sendCallForwardingStart();
    void sendCallForwardingStop();
    void sendAlarmAcctionMessage(int code);
    void playNortavoDefaultRinging(bool play);
    void setIsPSSSourceWorking(bool working) { m_isPSSSourceWorking = working; }

    const CallInfo& callInfo() const { return m_callInfo; }
    bool isStartAE() const { return m_isStartAE; }
    bool isIncomingCall() const { return m_isIncomingCall; }
    bool isNotOutGoingCall() const { return m_isNotOutGoingCall; }
    int32_t callChannel() const { return m_callChannel; }
    bool isSupportCall() const { return m_isSupportCall; }
    bool isPresentationMode() const { return m_isPresentationMode; }
    bool isPSSSourceWorking() const { return m_isPSSSourceWorking; }
    QString callVersion() const { return m_callVersion; }
    // The last start of this call gave no channel; only the user tries again.
    bool lastStartFailed() const { return m_lastStartFailed; }
    // The sound devices (CallForwardingManager::MissingDevice flags) whose
    // lack failed that start; 0 when it failed for another reason.
    int missingSoundDevices() const { return m_missingSoundDevices; }

private:
    void ringing();
    void offhook();
    void idle();
    void disableMirroringControls();
    void setOffHook(bool offHook);
    void postSourceState(int state);
    void postSinkWantToUse();
    void sendAction(const QString& action, const QVariantMap& object);
    void sendMessage(const QString& number, const QString& text);
    bool isVersion40() const { return m_callVersion == kSupportedCallVersion; }

    CallInfo m_callInfo;
    CallForwardingManager& m_manager;
    int32_t m_callChannel = 0;
    bool m_isStartAE = false;
    bool m_isIncomingCall = false;
    bool m_isNotOutGoingCall = false;
    QString m_callVersion;
    bool m_isSupportCall = false;
    bool m_isPresentationMode = false;
    std::unique_ptr<RingtonePlayer> m_ringtone;
    bool m_isPSSSourceWorking = false;
    // The current call went off hook and holds the mirroring controls.
    bool m_isOffHook = false;
    bool m_lastStartFailed = false;
    int m_missingSoundDevices = 0;

    RemoteCallEnvironment m_noEnvironment;
    RemoteCallEnvironment* m_environment = &m_noEnvironment;
    RemoteCallWindow* m_window = nullptr;
    RingtoneFactory m_makeRingtone;
    // Keeps a late picture from reaching the window after the connection ended.
    std::shared_ptr<int> m_photoGeneration = std::make_shared<int>(0);
};
