// The small borderless window in the top-right corner of the first screen
// that follows a phone call: ringing with the caller, reject with a canned
// message, the running call with its stopwatch and audio switch, and short
// notices that close themselves.
#pragma once

#include "CallForwarding/BubbleNeighbours.h"
#include "CallForwarding/CallTimer.h"
#include "CallForwarding/RemoteCallController.h"

#include <QObject>
#include <QPointer>

class BPNotificationsWindowController;
class CallIncomingBackground;
#include <QLabel>
class QWidget;
class SettingTitleView;
class VQBubblePopupView;
class VQImageView;
class ZRButton;

namespace platform {
class View;
}

class BPIncomingCallWindowController : public QObject, public RemoteCallWindow {
    Q_OBJECT
public:
    enum View {
        IncomingCall = 1,
        RejectWithMessage = 2,
        CallOnDesktop = 4,
        CallOnPhone = 5,
        CallEnded = 6,
        IncomingCallNotSupported = 7,
        MessageSent = 8,
    };
    static constexpr int kWidth = 310;
    static constexpr int kHeight = 290;
    static constexpr int kMargin = 6;

    struct Environment {
        BubbleNeighbours neighbours = BubbleNeighbours::defaults();
        std::function<bool()> isTabletMode = [] { return false; };
        CallTimerFactory timers = mainLoopCallTimers();
    };

    // The process's one window, serving the shared call controller.
    static BPIncomingCallWindowController& sharedInstance();
    // Environment of the shared window; set before its first use.
    static void setSharedEnvironment(Environment environment);

    BPIncomingCallWindowController(RemoteCallController& calls, Environment environment);
    ~BPIncomingCallWindowController() override;

    // The connection's notification bubble, held weakly.
    void setNotificationBubble(BPNotificationsWindowController* bubble);

    // RemoteCallWindow
    bool isAcceptCallInPC() const override { return m_isAcceptCallInPC; }
    void setIsAcceptCallInPC(bool accept) override { m_isAcceptCallInPC = accept; }
    bool isCallConnected() const override { return m_isCallConnected; }
    bool isRejectWithMessage() const override { return m_isRejectWithMessage; }
    void updatePopupViewWithCallInfoCallState(const CallInfo& info, const QString& state) override;
    void updateCallerPhoto(const QImage& picture) override;

    // byUser: a button asked (a failed call-audio start is then tried again).
    void showBubblePopupView(int view, bool byUser = false);
    void terminateBubblePopup();
    bool isShowingWindow() const { return m_isShowingWindow; }
    int shownView() const { return m_shownView; }
    int timerCount() const { return m_timerCount; }
    QWidget* window() const { return m_window; }

    // Button actions.
    void didClickAcceptCall();
    void didClickRejectCall();
    void showRejectWithMessageView();
    void closeRejectWithMessagePopupClick();
    void rejectMessageButtonClick(ZRButton* button);
    void didClickSwitchCallToPC();
    void didClickSwitchCallToPhone();
    void didClickEndVoiCall();
    void didClickClose();

    // Views tests and the screens program look at.
    QWidget* pane(int view) const;
    QLabel* incomingCallerNameText() const { return m_incomingCallerName; }
    QLabel* incomingCallerNumberText() const { return m_incomingCallerNumber; }
    QLabel* voicallTimerText() const { return m_voicallTimer; }
    QLabel* notSupportCFContentText() const { return m_notSupportCFContent; }
    // Why the call stays on the phone; hidden when nothing keeps it there.
    QLabel* callStaysOnPhoneText() const { return m_callStaysOnPhoneText; }
    // The ringing pane's offer to reject with a message (a title bar).
    QWidget* rejectWithMessageTitle() const;
    ZRButton* acceptButton() const { return m_acceptButton; }
    ZRButton* rejectButton() const { return m_rejectButton; }
    QList<ZRButton*> cannedMessageButtons() const { return m_cannedButtons; }
    QImage callerPicture() const { return m_callerPicture; }

    static QString stopwatchText(int seconds);

protected:
    // A press on the ringing pane's reject-with-message title opens the messages.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A reject-with-message title bar of the given frame on a pane.
    SettingTitleView* titleBar(QWidget* pane, const QRectF& frame);
    void buildWindow();
    void placeWindowIfNeeded();
    void hideAllPanes();
    void showPane(QWidget* pane);
    void updateMask();
    void fillCallerTexts();
    void placeIncomingBackground();
    void stopWatch();
    void reStartStopWatch();
    void setCallerPictures(const QImage& image);
    void showWhyTheCallStaysOnThePhone();

    RemoteCallController& m_calls;
    Environment m_environment;
    QPointer<BPNotificationsWindowController> m_bubble;

    CallInfo m_callInfo;
    QString m_callState;
    bool m_isShowingWindow = false;
    bool m_isCallConnected = false;
    bool m_isAcceptCallInPC = false;
    bool m_isRejectWithMessage = false;
    int m_timerCount = 0;
    int m_shownView = 0;
    std::unique_ptr<CallTimer> m_appTimer;
    std::unique_ptr<CallTimer> m_closeTimer;
    QImage m_callerPicture;

    QPointer<QWidget> m_window;
    platform::View* m_root = nullptr;
    VQBubblePopupView* m_incomingcallView = nullptr;
    VQBubblePopupView* m_rejectWithMessageView = nullptr;
    VQBubblePopupView* m_voiceCallView = nullptr;
    VQBubblePopupView* m_switchCallToPCView = nullptr;
    VQBubblePopupView* m_endCallView = nullptr;
    VQBubblePopupView* m_incomingCallNotSupportCFView = nullptr;
    VQBubblePopupView* m_sentMessageSuccessView = nullptr;
    ZRButton* m_acceptButton = nullptr;
    ZRButton* m_rejectButton = nullptr;
    ZRButton* m_switchToPhoneButton = nullptr;
    ZRButton* m_switchCallToPCButton = nullptr;
    ZRButton* m_endVoiceCallButton = nullptr;
    QList<ZRButton*> m_cannedButtons;
    QLabel* m_incomingCallerName = nullptr;
    QLabel* m_incomingCallerNumber = nullptr;
    QLabel* m_voicallTimer = nullptr;
    QLabel* m_endCallCallerName = nullptr;
    QLabel* m_voiceCallCallerName = nullptr;
    QLabel* m_notSupportCFContent = nullptr;
    QLabel* m_notSupportCFCallerNumber = nullptr;
    QLabel* m_notSupportCFCallerName = nullptr;
    QLabel* m_callInPhoneText = nullptr;
    QLabel* m_callStaysOnPhoneText = nullptr;
    SettingTitleView* m_rejectWithMessageTextView = nullptr;  // on the ringing pane
    SettingTitleView* m_rejectWithMessageTitleView = nullptr; // on the messages' pane
    QList<VQImageView*> m_callerImages;
    QLabel* m_iIncomingCallTitle = nullptr;
    CallIncomingBackground* m_incomingBackground = nullptr;
    VQImageView* m_incomingPicture = nullptr;
};
