// The small borderless popup in the top-right corner of the first screen that
// shows the newest phone notification for a few seconds, with call-back,
// quick reply, alarm snooze and dismiss, and a button that blocks the app.
#pragma once

#include "CallForwarding/BubbleNeighbours.h"
#include "CallForwarding/CallTimer.h"
#include "Veloquin/Controller/VeloquinMainControllerServices.h"
#include "phone_features/VQFlexibleControls.h"
#include "phone_features/VQTypingMessageTextfield.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/ZRImageButtonCells.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>

class BPIncomingCallWindowController;
class QLabel;
class RemoteCallController;
class VQBubblePopupView;
class VQImageView;
class VQNotification;
class ZRButton;

namespace platform {
class View;
}

class BPNotificationsWindowController : public QObject,
                                        public VQNotificationBubbleServices,
                                        public VQTypingMessageOwnerDelegate,
                                        public VQTextViewDelegate,
                                        public VQBlockIconButtonDelegate {
    Q_OBJECT
public:
    enum View { Alarm = 0, QuickReply = 1, MessageSent = 2 };
    static constexpr int kWidth = 338;
    static constexpr int kHeight = 491;
    static constexpr int kMargin = 12;
    // How much lower the popup sits while the incoming-call window shows.
    static constexpr int kBelowCallWindow = 140;

    // What the popup reaches of the call controller, the connection
    // controller and the main window.
    struct Environment {
        BubbleNeighbours neighbours = BubbleNeighbours::defaults();
        CallTimerFactory timers = mainLoopCallTimers();
        RemoteCallController* calls = nullptr;
        BPIncomingCallWindowController* incomingCall = nullptr;
        std::function<void(const std::shared_ptr<VQNotificationRecord>&)> launchAppWithNotify;
        std::function<void(const QVariantMap&)> addBlockApp;
        std::function<bool()> isDownloadedFavApps = [] { return false; };
        // The phone's app list: maps with "PACKAGENAME", "name" and "icon".
        std::function<QVariantList()> listAppInfo = [] { return QVariantList(); };
        std::function<void(const QVariantMap&)> runSelectedAppWithPackage;
        std::function<void(const QString&)> launchAppRequestWithMessage;
        std::function<void()> changeTrayIconNormal;
        // A shared web address was opened from the bubble: the dashboard drops its record.
        std::function<void(const std::shared_ptr<VQNotificationRecord>&)> removeFromDashboard;
        // Shows a folder in the file manager; the default asks the desktop.
        std::function<void(const QString& folder)> openFolder;
        // Reads an app icon; done runs later on the main thread, null when unreadable.
        std::function<void(const QString& url, std::function<void(const QImage&)> done)> fetchIcon;
    };

    explicit BPNotificationsWindowController(Environment environment);
    ~BPNotificationsWindowController() override;

    // VQNotificationBubbleServices
    bool isShowingWindow() const override { return m_isShowingWindow; }
    void terminateBubblePopup() override;
    void updateBubblePopupViewWitInfo(const std::shared_ptr<VQNotificationRecord>& record) override;
    std::shared_ptr<VQNotificationRecord> notiInfo() const override;
    bool isSendOpenClockApp() const override { return m_isSendOpenClockApp; }
    void setIsSendOpenClockApp(bool pending) override { m_isSendOpenClockApp = pending; }
    void sendLaunchClockApp() override;

    // VQTypingMessageOwnerDelegate
    void textFieldBeginEdit() override;
    // VQTextViewDelegate
    void vqTextViewMouseUpOnLink(VQTextView* view) override;

    void showBubblePopupViewWithViewID(int view);
    // Moves the popup to its place for whether the incoming-call window shows.
    void showWindowWithAnimation();
    // The call window closed: a call-back it had disabled works again.
    void enableCallBackAfterCall();

    // Button actions and the click on the popup.
    void voicallMissedCallButtonClick();
    void quickReplyButtonClick();
    void quickReplySendMessageButtonClick();
    void snoozeButtonClick();
    void disabelButtonClick();
    void closeButtonClick();
    void blockNotiPopupButtonClick();
    void blockNotifiCationPopupButtonAction();
    void mouseUp();
    QString getAppName();

    int viewState() const { return m_viewState; }
    bool isTypingQuickReplyMessage() const { return m_isTypingQuickReplyMessage; }
    QWidget* window() const { return m_window; }
    QWidget* pane(int view) const;
    VQFlexibleTextField* alarmDescriptionText() const { return m_alarmDescriptionText; }
    QLabel* alarmTitle() const { return m_alarmTitle; }
    QLabel* quickReplySenderNameText() const { return m_quickReplySenderNameText; }
    VQTextView* messageContentTextView() const { return m_messageContentTextView; }
    VQTypingMessageTextfield* typingQuickReplyMessageText() const { return m_typingQuickReplyMessageText; }
    ZRButton* snoozeButton() const { return m_snoozeButton; }
    ZRButton* quickReplyButton() const { return m_quickReplyButton; }
    ZRButton* quickReplySendButton() const { return m_quickReplySendButton; }
    ZRButton* quickReplyVoiceCall() const { return m_quickReplyVoiceCall; }
    VQImageView* quickReplyIconAppImage() const { return m_quickReplyIconAppImage; }
    QStringList identifierParts() const { return m_identifierParts; }
    // The close timer's interval while it runs, 0 when stopped.
    double closeTimerSeconds() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void placeWindowIfNeeded();
    void hideAllPanes();
    void updateMask();
    int topOffset() const;
    void flexibaleQuickReplySizeViewWithActionButton(bool withButtons);
    // The alarm pane grows by the whole lines its description needs.
    void flexibleAlarmSizeView();
    void showSenderTimeAndIcon();
    void showMessageText(const QString& text);
    void showCallBackButton();
    void sendAlarmAction();
    void close();
    bool isAlarm() const;

    Environment m_environment;
    std::shared_ptr<VQNotification> m_notiInfo;
    QString m_identifier;
    QStringList m_identifierParts;
    int m_viewState = -1;
    bool m_isShowingWindow = false;
    bool m_isTypingQuickReplyMessage = false;
    bool m_isSendOpenClockApp = false;
    double m_closeSeconds = 0;
    std::unique_ptr<CallTimer> m_closeTimer;
    std::shared_ptr<int> m_iconGeneration = std::make_shared<int>(0);

    QPointer<QWidget> m_window;
    platform::View* m_root = nullptr;
    VQBubblePopupView* m_alarmView = nullptr;
    VQBubblePopupView* m_quickReplyMessageView = nullptr;
    VQBubblePopupView* m_sentMessageSuccessView = nullptr;
    ZRButton* m_snoozeButton = nullptr;
    ZRButton* m_disableButton = nullptr;
    ZRButton* m_alarmCloseButton = nullptr;
    ZRButton* m_quickReplyButton = nullptr;
    ZRButton* m_quickReplyCloseButton = nullptr;
    ZRButton* m_quickReplySendButton = nullptr;
    ZRButton* m_quickReplyVoiceCall = nullptr;
    ZRButton* m_blockAlarmNotiButton = nullptr;
    ZRButton* m_blockQuickReplyGeneralNotiButton = nullptr;
    QLabel* m_quickReplySenderNameText = nullptr;
    VQFlexibleTextField* m_alarmDescriptionText = nullptr;
    QLabel* m_alarmTimerText = nullptr;
    QLabel* m_quickReplyTimer = nullptr;
    QLabel* m_alarmTitle = nullptr;
    VQTypingMessageTextfield* m_typingQuickReplyMessageText = nullptr;
    VQTextView* m_messageContentTextView = nullptr;
    VQImageView* m_quickReplyIconAppImage = nullptr;
};
