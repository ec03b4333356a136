/*
 * Shows one phone notification at a time as a small bubble with three exchangeable panes: an
 * alarm, a message with quick reply, and a short sent notice. updateBubblePopupViewWitInfo()
 * stores the record, picks and shows a pane, fills it, and then resizes it to its text. Button
 * handlers pass the answer to the phone through callbacks in the environment, and nearly all of
 * them end in terminateBubblePopup(). That method also drops the record, so handlers must read
 * what they need from it first. The call window shares the same screen corner, so its visibility
 * decides how far down the bubble sits and whether calling back is enabled.
 */
#include "CallForwarding/BPNotificationsWindowController.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/BubbleTexts.h"
#include "CallForwarding/BubbleWidgets.h"
#include "CallForwarding/RemoteCallController.h"
#include "common/LocalExtensions.h"
#include "phone_features/NotificationDetail.h"
#include "phone_features/NotificationImageFetch.h"
#include "phone_features/VQImageView.h"
#include "phone_features/VQNotification.h"
#include "platform/DesktopLauncher.h"
#include "platform/ImageStore.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/View.h"
#include "ui/toolkit/VQBubblePopupView.h"
#include "ui/toolkit/ZRButton.h"

#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QUrl>

namespace {

constexpr const char* kTag = "NotificationBubble";
const QString kBrowserPackage = QStringLiteral("com.nrv.android.app.nbrowser");
const QString kClipboardPackage = QStringLiteral("com.veloquin.pc.notification.clipboard");
const QString kReviewUs = QStringLiteral("ReviewUS");
// Every pane has the same left edge and width; only the height changes, with the content.
constexpr double kPaneX = 23;
constexpr double kPaneWidth = 292;
constexpr double kAlarmHeight = 112;
// One line of the alarm's description; a longer one grows the pane by whole lines.
constexpr int kAlarmLineHeight = 18;
constexpr double kSentHeight = 60;
constexpr double kLineHeight = 17;

// These are the codes that notiType() returns, compared as plain ints, so they cannot be
// renumbered. A type not listed here is ignored by updateBubblePopupViewWitInfo().
enum NotiType { MissedCall = 0, TextMessage = 1, AlarmType = 2, Application = 3, AlarmNoSnooze = 9, ReceivedFile = 103 };

QImage named(const char* name)
{
    return platform::ImageStore::sharedInstance().image(QLatin1String(name));
}

// Sets the cell back to state 0 after a click. The same button objects serve every later record,
// so a state left over from one click would show up again in the next bubble. A button without a
// cell is left alone.
void resetCell(ZRButton* button)
{
    if (button->cell())
        button->cell()->setButtonState(0);
}

} // namespace

// Only openFolder and fetchIcon get a default here. The other callbacks are either tested before
// use or, like isDownloadedFavApps and listAppInfo, called directly and so must hold a function:
// calling an empty std::function throws. The call window is told about this bubble last, when all
// widgets exist.
BPNotificationsWindowController::BPNotificationsWindowController(Environment environment)
    : m_environment(std::move(environment))
{
    if (!m_environment.openFolder)
        m_environment.openFolder = [](const QString& folder) {
            platform::DesktopLauncher::openUrl(QUrl::fromLocalFile(folder));
        };
    if (!m_environment.fetchIcon)
        m_environment.fetchIcon = [](const QString& url, std::function<void(const QImage&)> done) {
            NotificationImageFetch::queue(url, NotificationImageFetch::Kind::Icon,
                                          {VQNotification::connectionHost(), VQNotification::phoneHttpPort()},
                                          std::move(done));
        };
    m_closeTimer = m_environment.timers();
    buildWindow();
    if (m_environment.incomingCall)
        m_environment.incomingCall->setNotificationBubble(this);
}

// The timer's callback captures this, so it is cancelled before anything goes away. Deleting the
// window deletes the panes and buttons with it, while the controller they use as delegate and
// event filter still exists.
BPNotificationsWindowController::~BPNotificationsWindowController()
{
    m_closeTimer->cancel();
    delete m_window.data();
}

// Builds all panes once, hidden, and reuses them for every record. Frames count upwards from the
// bottom edge: a button at y 10 is in the bottom row, and h - 31 is near the top of a pane of
// height h.
void BPNotificationsWindowController::buildWindow()
{
    m_window = BubbleWidgets::bubbleWindow(QStringLiteral("BPNotificationsWindowController"), {kWidth, kHeight});
    // With this attribute off, show() may activate the window, which the reply field needs in
    // order to receive typing.
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    m_root = new platform::View(QRectF(0, 0, kWidth, kHeight), m_window);

    // The y of kHeight - height keeps a pane's upper edge at the top of the window, so a taller
    // pane grows downwards. The event filter lets a click on the pane itself reach mouseUp().
    const auto makePane = [&](double height) {
        auto* pane = new VQBubblePopupView(QRectF(kPaneX, kHeight - height, kPaneWidth, height), m_root);
        pane->installEventFilter(this);
        pane->hide();
        return pane;
    };
    // The cell holds this controller as its delegate, and the button takes ownership of the cell.
    const auto blockButton = [this](QWidget* pane, const QRectF& frame) {
        auto cell = std::make_unique<VQBlockIconButtonCell>();
        cell->setBlockIconButtonDelegate(this);
        auto* button = new ZRButton(pane, std::move(cell));
        platform::View::setFrameOf(button, frame);
        return button;
    };

    m_alarmView = makePane(kAlarmHeight);
    m_alarmTitle = BubbleWidgets::text(m_alarmView, {18, kAlarmHeight - 34, 200, 18}, 12, true);
    // The position given here is temporary: flexibleAlarmSizeView() places the description once
    // its text is known.
    m_alarmDescriptionText = new VQFlexibleTextField(QRect(0, 0, 230, kAlarmLineHeight), m_alarmView);
    BubbleWidgets::styleText(m_alarmDescriptionText, 11);
    m_alarmDescriptionText->setWordWrap(true);
    m_alarmTimerText = BubbleWidgets::text(m_alarmView, {18, kAlarmHeight - 74, 230, 16}, 10);
    m_alarmCloseButton = BubbleWidgets::closeButton(m_alarmView, {261, kAlarmHeight - 31, 18, 18});
    m_blockAlarmNotiButton = blockButton(m_alarmView, {238, kAlarmHeight - 27, 16, 16});
    m_snoozeButton = BubbleWidgets::button(m_alarmView, {18, 10, 124, 26}, 2,
                                           localizedString(QStringLiteral("NAS_NOTIFICATION_SNOOZE")));
    m_disableButton = BubbleWidgets::button(m_alarmView, {150, 10, 124, 26}, 0,
                                            localizedString(QStringLiteral("NAS_NOTIFICATION_DISABLE")));
    connect(m_snoozeButton, &ZRButton::clicked, this, [this] { snoozeButtonClick(); });
    connect(m_disableButton, &ZRButton::clicked, this, [this] { disabelButtonClick(); });
    connect(m_alarmCloseButton, &ZRButton::clicked, this, [this] { closeButtonClick(); });
    connect(m_blockAlarmNotiButton, &ZRButton::clicked, this, [this] { blockNotiPopupButtonClick(); });

    // The height of 97 is what flexibaleQuickReplySizeViewWithActionButton() works out for one
    // line with buttons. The icon at 97 - 55 = 42 and the close button at 97 - 31 = 66 follow the
    // same offsets, so a changed offset belongs in both places.
    m_quickReplyMessageView = makePane(80 + kLineHeight);
    m_quickReplyIconAppImage = BubbleWidgets::picture(m_quickReplyMessageView, {18, 42, 32, 32});
    m_quickReplySenderNameText = BubbleWidgets::text(m_quickReplyMessageView, {60, 51, 150, 18}, 12, true);
    m_quickReplyTimer = BubbleWidgets::text(m_quickReplyMessageView, {220, 37, 40, 14}, 9);
    m_quickReplyCloseButton = BubbleWidgets::closeButton(m_quickReplyMessageView, {261, 66, 18, 18});
    m_blockQuickReplyGeneralNotiButton = blockButton(m_quickReplyMessageView, {238, 70, 16, 16});
    // The view has neither scroll bars nor a frame because the pane grows with the text instead,
    // up to six lines.
    m_messageContentTextView = new VQTextView(m_quickReplyMessageView);
    m_messageContentTextView->setVQTextViewDelegate(this);
    m_messageContentTextView->setFrameStyle(0);
    m_messageContentTextView->setStyleSheet(QStringLiteral("background: transparent"));
    m_messageContentTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageContentTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_quickReplyVoiceCall = BubbleWidgets::button(m_quickReplyMessageView, {88, 10, 95, 26}, 1,
                                                  localizedString(QStringLiteral("NAS_NOTIFICATION_VOICE_CALL")));
    m_quickReplyButton = BubbleWidgets::button(m_quickReplyMessageView, {188, 10, 86, 26}, 2,
                                               localizedString(QStringLiteral("NAS_NOTIFICATION_REPLY")));
    // The send button and the reply field lie in the same row as the call and reply buttons, so
    // only one of the two pairs may be visible at a time. quickReplyButtonClick() swaps them.
    m_quickReplySendButton = BubbleWidgets::button(m_quickReplyMessageView, {218, 10, 56, 26}, 2,
                                                   localizedString(QStringLiteral("NAS_SEND")));
    m_typingQuickReplyMessageText = new VQTypingMessageTextfield(m_quickReplyMessageView);
    m_typingQuickReplyMessageText->setPlaceholderText(localizedString(QStringLiteral("NAS_ENTER_MESSAGE")));
    m_typingQuickReplyMessageText->setOwnerDelegate(this);
    platform::View::setFrameOf(m_typingQuickReplyMessageText, {18, 10, 195, 26});
    connect(m_typingQuickReplyMessageText, &QLineEdit::textChanged, this, [this] { textFieldBeginEdit(); });
    // Return follows the send button's state, so an empty reply cannot be sent from the keyboard
    // either.
    connect(m_typingQuickReplyMessageText, &QLineEdit::returnPressed, this, [this] {
        if (m_quickReplySendButton->isEnabled())
            quickReplySendMessageButtonClick();
    });
    connect(m_quickReplyVoiceCall, &ZRButton::clicked, this, [this] { voicallMissedCallButtonClick(); });
    connect(m_quickReplyButton, &ZRButton::clicked, this, [this] { quickReplyButtonClick(); });
    connect(m_quickReplySendButton, &ZRButton::clicked, this, [this] { quickReplySendMessageButtonClick(); });
    connect(m_quickReplyCloseButton, &ZRButton::clicked, this, [this] { closeButtonClick(); });
    // A message's block button blocks only; no alarm is dismissed from it.
    connect(m_blockQuickReplyGeneralNotiButton, &ZRButton::clicked, this, [this] {
        blockNotifiCationPopupButtonAction();
        if (m_environment.changeTrayIconNormal)
            m_environment.changeTrayIconNormal();
    });

    m_sentMessageSuccessView = makePane(kSentHeight);
    QLabel* sent = BubbleWidgets::text(m_sentMessageSuccessView, {18, 20, 230, 20}, 12);
    sent->setText(localizedString(QStringLiteral("NAS_MSG_SENT_SUCCESSFULLY")));
    ZRButton* closeSent = BubbleWidgets::closeButton(m_sentMessageSuccessView, {261, kSentHeight - 31, 18, 18});
    connect(closeSent, &ZRButton::clicked, this, [this] { closeButtonClick(); });
}

// Any value other than the three views gives null. showBubblePopupViewWithViewID() allows for
// that, while the loops over all panes pass known views and use the result directly.
QWidget* BPNotificationsWindowController::pane(int view) const
{
    switch (view) {
    case Alarm:
        return m_alarmView;
    case QuickReply:
        return m_quickReplyMessageView;
    case MessageSent:
        return m_sentMessageSuccessView;
    default:
        return nullptr;
    }
}

std::shared_ptr<VQNotificationRecord> BPNotificationsWindowController::notiInfo() const
{
    return m_notiInfo;
}

bool BPNotificationsWindowController::isAlarm() const
{
    return m_notiInfo && (m_notiInfo->notiType() == AlarmType || m_notiInfo->notiType() == AlarmNoSnooze);
}

// m_closeSeconds keeps its last value after the timer is cancelled, so the timer itself is asked
// whether a close is pending. While a reply is being typed the result is 0.
double BPNotificationsWindowController::closeTimerSeconds() const
{
    return m_closeTimer->isActive() ? m_closeSeconds : 0;
}

void BPNotificationsWindowController::hideAllPanes()
{
    for (int view : {Alarm, QuickReply, MessageSent})
        pane(view)->hide();
}

// Cuts the window down to the visible pane, so the unused area neither shows nor takes clicks.
// isVisibleTo() looks at the pane's own state even while the window is hidden. Qt treats an empty
// mask as no mask at all, which would expose the whole window, hence the single pixel when no pane
// is visible.
void BPNotificationsWindowController::updateMask()
{
    QRegion region;
    for (int view : {Alarm, QuickReply, MessageSent})
        if (pane(view)->isVisibleTo(m_window))
            region += pane(view)->geometry();
    m_window->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

// Leaves room for the call window while that one is showing. The value is read when the bubble is
// placed or moved, so a call window that opens or closes later has no effect until
// showWindowWithAnimation() runs.
int BPNotificationsWindowController::topOffset() const
{
    const bool below = m_environment.incomingCall && m_environment.incomingCall->isShowingWindow();
    return kMargin + (below ? kBelowCallWindow : 0);
}

// Places the window only when it goes from hidden to shown. A new record arriving while the bubble
// is up changes the content and not the position. The toast closed here is brought back by
// terminateBubblePopup().
void BPNotificationsWindowController::placeWindowIfNeeded()
{
    if (m_isShowingWindow)
        return;
    m_window->move(
        BubblePlacement::topRight(m_environment.neighbours.availableArea(), m_window->size(), kMargin, topOffset()));
    m_window->show();
    m_isShowingWindow = true;
    BubblePlacement::closeToastForBubble(m_environment.neighbours.toast);
}

// Slides the bubble to the position that topOffset() now gives, for instance after the call window
// has come or gone. No start value is set, so Qt starts from the current position, and the
// animation deletes itself when done.
void BPNotificationsWindowController::showWindowWithAnimation()
{
    const QPoint target =
        BubblePlacement::topRight(m_environment.neighbours.availableArea(), m_window->size(), kMargin, topOffset());
    auto* animation = new QPropertyAnimation(m_window, "pos", m_window);
    animation->setDuration(300);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Shows one pane and starts its closing time afresh: 3 seconds for the sent notice, 60 for an
// alarm, 10 for a message. For the first two panes of a record, m_notiInfo must already be set,
// because the tooltip takes its name from it.
void BPNotificationsWindowController::showBubblePopupViewWithViewID(int view)
{
    m_viewState = view;
    placeWindowIfNeeded();
    hideAllPanes();
    m_closeSeconds = view == MessageSent ? 3.0 : view == Alarm ? 60.0 : 10.0;
    m_closeTimer->start(m_closeSeconds, false, [this] { terminateBubblePopup(); });
    if (QWidget* shown = pane(view)) {
        shown->show();
        ZRButton* block = view == Alarm ? m_blockAlarmNotiButton
                          : view == QuickReply ? m_blockQuickReplyGeneralNotiButton
                                               : nullptr;
        // getAppName() does more than return a name: it may also store an icon from the app list
        // in the record. For that reason updateBubblePopupViewWitInfo() calls this method before
        // showSenderTimeAndIcon() reads the icon.
        if (block)
            block->setToolTip(localizedString(QStringLiteral("NAS_BLOCKED_NOTI_FROM"))
                                  .replace(QLatin1String("%@"), getAppName()));
    }
    updateMask();
}

// Replaces the bubble's content with a new record. A null record, one of another class or one of
// an unlisted type returns early and leaves the bubble already showing, with its timer, untouched.
void BPNotificationsWindowController::updateBubblePopupViewWitInfo(const std::shared_ptr<VQNotificationRecord>& record)
{
    const auto notification = std::dynamic_pointer_cast<VQNotification>(record);
    if (!notification)
        return;
    const int type = notification->notiType();
    if (type != MissedCall && type != TextMessage && type != AlarmType && type != AlarmNoSnooze &&
        type != Application && type != ReceivedFile)
        return;
    m_notiInfo = notification;
    // Replacing the pointer makes the weak pointers held by earlier icon requests expire, so a
    // late icon for the previous record cannot land on this one.
    m_iconGeneration = std::make_shared<int>(0);
    m_identifier.clear();
    m_identifierParts.clear();
    // A number is taken only from a record that stands for a single event. For a group both
    // members stay empty, so nothing remains of the previous record's number.
    if (notification->quantity() == 1 && !notification->subNotifies().isEmpty()) {
        m_identifier = notification->subNotifies().first().value(SubNotificationKey::kIdentifier).toString();
        m_identifierParts = m_identifier.split(QLatin1Char(','));
    }
    // A new record ends any reply being typed to the one before.
    m_isTypingQuickReplyMessage = false;
    m_typingQuickReplyMessageText->clear();
    // Undoes what quickReplyButtonClick() did to the pane. Each case below then decides about the
    // call and reply buttons itself.
    m_blockQuickReplyGeneralNotiButton->show();
    m_quickReplyVoiceCall->setEnabled(true);
    m_quickReplySendButton->hide();
    m_typingQuickReplyMessageText->hide();

    // Each case works in the same order: show the pane, fill in the texts, then resize. The resize
    // has to come last because it measures the text just set, and it renews the mask that was made
    // with the old height.
    switch (type) {
    case MissedCall: {
        showBubblePopupViewWithViewID(QuickReply);
        showSenderTimeAndIcon();
        showMessageText(notification->description());
        const bool withheld = m_identifierParts.size() == 1 && m_identifierParts.first().toInt() == 0;
        if (notification->quantity() >= 2 || withheld) {
            if (withheld)
                showMessageText(localizedString(QStringLiteral("NAS_INCOMINGCALL_CLIR")));
            m_quickReplyVoiceCall->hide();
            m_quickReplyButton->hide();
            flexibaleQuickReplySizeViewWithActionButton(false);
        } else {
            showCallBackButton();
            m_quickReplyButton->show();
            m_quickReplyButton->setTitle(localizedString(QStringLiteral("NAS_NOTIFICATION_TEXT_MESSAGE")));
            flexibaleQuickReplySizeViewWithActionButton(true);
        }
        break;
    }
    case TextMessage:
        showBubblePopupViewWithViewID(QuickReply);
        showSenderTimeAndIcon();
        showMessageText(notification->description());
        // A group of messages has no single number to answer, since no identifier was taken for it
        // above, so both actions are hidden and the pane is 20 shorter.
        if (notification->quantity() < 2) {
            showCallBackButton();
            m_quickReplyButton->show();
            m_quickReplyButton->setTitle(localizedString(QStringLiteral("NAS_NOTIFICATION_REPLY")));
            flexibaleQuickReplySizeViewWithActionButton(true);
        } else {
            m_quickReplyVoiceCall->hide();
            m_quickReplyButton->hide();
            flexibaleQuickReplySizeViewWithActionButton(false);
        }
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("TRAYICON_MESSAGE_CHANGE"));
        break;
    case AlarmType:
    case AlarmNoSnooze:
        showBubblePopupViewWithViewID(Alarm);
        m_alarmTitle->setText(notification->title());
        m_alarmTitle->setToolTip(notification->title());
        // Snooze is offered unless the record says exactly "false"; a missing or different value
        // leaves it available. An alarm of type 9 never offers it.
        m_snoozeButton->setVisible(type == AlarmType && notification->allowSnooze() != QLatin1String("false"));
        m_alarmDescriptionText->setText(type == AlarmType ? BubbleTexts::alarmDescription(notification->description())
                                                          : notification->description());
        m_alarmTimerText->setText(notification->timer());
        flexibleAlarmSizeView();
        break;
    case Application: {
        // The phone app's own notifications use a built-in icon, so nothing is fetched for them.
        if (notification->packageName() == NotificationDetail::kPhoneAppPackage) {
            notification->setIconImage(named("bubble_icon_received"));
        } else if (!notification->iconPath().isEmpty()) {
            // The icon arrives later; the record's icon or the default shows meanwhile.
            const std::weak_ptr<int> generation = m_iconGeneration;
            // The closure holds the record, which therefore lives until the request ends. The
            // generation test covers a newer record, a closed bubble and a destroyed controller
            // alike, and it must come before any use of this.
            m_environment.fetchIcon(notification->iconPath(), [this, generation, notification](const QImage& image) {
                if (image.isNull() || !generation.lock())
                    return;
                notification->setIconImage(image);
                m_quickReplyIconAppImage->setImage(image);
            });
        }
        showBubblePopupViewWithViewID(QuickReply);
        showSenderTimeAndIcon();
        showMessageText(notification->description());
        m_quickReplyVoiceCall->hide();
        // Only an app notification that can be answered gets the reply button and announces the
        // tray icon change.
        if (notification->isPossibleReply()) {
            m_quickReplyButton->show();
            m_quickReplyButton->setTitle(localizedString(QStringLiteral("NAS_NOTIFICATION_REPLY")));
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("TRAYICON_MESSAGE_CHANGE"));
            flexibaleQuickReplySizeViewWithActionButton(true);
        } else {
            m_quickReplyButton->hide();
            flexibaleQuickReplySizeViewWithActionButton(false);
        }
        break;
    }
    case ReceivedFile:
        showBubblePopupViewWithViewID(QuickReply);
        showSenderTimeAndIcon();
        // Clears the time that showSenderTimeAndIcon() has just filled in, so it must come after
        // that call.
        m_quickReplyTimer->clear();
        showMessageText(QStringLiteral("Saved in %1").arg(notification->description()));
        m_quickReplyVoiceCall->hide();
        m_quickReplyButton->hide();
        flexibaleQuickReplySizeViewWithActionButton(false);
        break;
    }
    // The bubble is brought to the front once it is complete, also when it was already showing and
    // placeWindowIfNeeded() did nothing.
    m_window->raise();
    m_window->activateWindow();
}

// Needs m_notiInfo to be set. A record without an icon gets the default picture, which stays until
// a fetched icon replaces it.
void BPNotificationsWindowController::showSenderTimeAndIcon()
{
    m_quickReplySenderNameText->setText(m_notiInfo->title());
    m_quickReplySenderNameText->setToolTip(m_notiInfo->title());
    m_quickReplyTimer->setText(m_notiInfo->timer());
    const QImage icon = m_notiInfo->iconImage();
    m_quickReplyIconAppImage->setImage(icon.isNull() ? named("noti_icon_default_image") : icon);
}

// The text is shortened first, so links are looked for in what is actually displayed.
void BPNotificationsWindowController::showMessageText(const QString& text)
{
    m_messageContentTextView->setPlainText(BubbleTexts::cutMessage(text));
    m_messageContentTextView->detectAndAddLinks();
}

// Two separate conditions: the button is visible only if the phone supports calls, and it can be
// pressed only while no call window is showing. Without a call controller it stays hidden.
void BPNotificationsWindowController::showCallBackButton()
{
    const bool supported = m_environment.calls && m_environment.calls->isSupportCall();
    m_quickReplyVoiceCall->setVisible(supported);
    const bool callShowing = m_environment.incomingCall && m_environment.incomingCall->isShowingWindow();
    m_quickReplyVoiceCall->setEnabled(!callShowing);
}

// Lifts the block set by showCallBackButton() when the call window was up. A hidden button is left
// alone, since the next record decides about it anew.
void BPNotificationsWindowController::enableCallBackAfterCall()
{
    if (m_quickReplyVoiceCall->isVisibleTo(m_window) && !m_quickReplyVoiceCall->isEnabled())
        m_quickReplyVoiceCall->setEnabled(true);
}

// Fits the pane to between one and six lines of text. Three lines with buttons give h = 80 + 17 *
// 3 = 131 and a text frame at y = 131 - 51 - 45 = 35, above the button row; without buttons h is
// 111 and y is 15. The offsets from h keep the icon, name and close button at a fixed distance
// from the top.
void BPNotificationsWindowController::flexibaleQuickReplySizeViewWithActionButton(bool withButtons)
{
    // Called before lines() is read; its own return value is not used.
    m_messageContentTextView->getNumOfLine();
    const int lines = std::clamp(m_messageContentTextView->lines(), 1, 6);
    const double h = (withButtons ? 80 : 60) + kLineHeight * lines;
    platform::View::setFrameOf(m_quickReplyMessageView, {kPaneX, kHeight - h, kPaneWidth, h});
    platform::View::setFrameOf(m_quickReplyIconAppImage, {18, h - 55, 32, 32});
    platform::View::setFrameOf(m_quickReplyCloseButton, {261, h - 31, 18, 18});
    platform::View::setFrameOf(m_blockQuickReplyGeneralNotiButton, {238, h - 27, 16, 16});
    platform::View::setFrameOf(m_quickReplySenderNameText, {60, h - 46, 150, 18});
    // On the sender's line: lower down it would run into the message.
    platform::View::setFrameOf(m_quickReplyTimer, {220, h - 44, 40, 14});
    platform::View::setFrameOf(m_messageContentTextView, {58, h - kLineHeight * lines - 45, 170, kLineHeight * lines});
    updateMask();
}

// Call it after the description is set. A text 36 high gives h = 112 - 18 + 36 = 130, with the
// description at y = 130 - 38 - 36 = 56 and the timer at 38, just above the buttons, which end at
// 36. The buttons keep their place because they are measured from the bottom.
void BPNotificationsWindowController::flexibleAlarmSizeView()
{
    const double text = m_alarmDescriptionText->naturalContentSize().height();
    const double h = kAlarmHeight - kAlarmLineHeight + text;
    platform::View::setFrameOf(m_alarmView, {kPaneX, kHeight - h, kPaneWidth, h});
    platform::View::setFrameOf(m_alarmTitle, {18, h - 34, 200, 18});
    platform::View::setFrameOf(m_alarmDescriptionText, {18, h - 38 - text, 230, text});
    platform::View::setFrameOf(m_alarmTimerText, {18, h - 56 - text, 230, 16});
    platform::View::setFrameOf(m_alarmCloseButton, {261, h - 31, 18, 18});
    platform::View::setFrameOf(m_blockAlarmNotiButton, {238, h - 27, 16, 16});
    updateMask();
}

// Runs on each text change, including when the code clears the field, so the send button is
// enabled exactly when there is text.
void BPNotificationsWindowController::textFieldBeginEdit()
{
    m_quickReplySendButton->setEnabled(!m_typingQuickReplyMessageText->text().isEmpty());
}

// For a shared link, following it settles the notification: it leaves the dashboard and the bubble
// closes. Links in other notifications leave the bubble open. The dashboard callback comes first
// because closing drops the record.
void BPNotificationsWindowController::vqTextViewMouseUpOnLink(VQTextView*)
{
    if (!m_notiInfo)
        return;
    const QString package = m_notiInfo->packageName();
    if (package != NotificationDetail::kSharedUrlPackage && package != NotificationDetail::kSharedChromeUrlPackage)
        return;
    if (m_environment.removeFromDashboard)
        m_environment.removeFromDashboard(m_notiInfo);
    terminateBubblePopup();
}

void BPNotificationsWindowController::voicallMissedCallButtonClick()
{
    if (m_environment.calls)
        m_environment.calls->sendDialCallMessageWithPhoneNumber(m_identifier);
    // The call was started from the desktop, so the call window is marked as accepting it there.
    if (m_environment.incomingCall)
        m_environment.incomingCall->setIsAcceptCallInPC(true);
    resetCell(m_quickReplyVoiceCall);
    terminateBubblePopup();
}

// Turns the message pane into a reply form without changing its size. The close timer is cancelled
// so that the bubble does not vanish while the user types, and the typing flag keeps a click on
// the pane from opening the app.
void BPNotificationsWindowController::quickReplyButtonClick()
{
    m_quickReplySendButton->show();
    m_typingQuickReplyMessageText->show();
    m_quickReplyButton->hide();
    m_quickReplyVoiceCall->hide();
    m_blockQuickReplyGeneralNotiButton->hide();
    m_typingQuickReplyMessageText->setTextFieldState(0);
    m_typingQuickReplyMessageText->setFocus();
    // The field is normally empty here and so has sent no change signal; this direct call disables
    // the send button.
    textFieldBeginEdit();
    m_isTypingQuickReplyMessage = true;
    m_closeTimer->cancel();
    resetCell(m_quickReplyButton);
}

void BPNotificationsWindowController::quickReplySendMessageButtonClick()
{
    if (!m_notiInfo)
        return;
    const QString text = m_typingQuickReplyMessageText->text();
    const int type = m_notiInfo->notiType();
    resetCell(m_quickReplySendButton);
    // A reply to an app is handed over with the package and notification id, and the bubble closes
    // at once. Missed calls and text messages go on to be sent to m_identifier and then show the
    // sent notice.
    if (type != MissedCall && type != TextMessage) {
        if (m_environment.runSelectedAppWithPackage)
            m_environment.runSelectedAppWithPackage({{QStringLiteral("NOTITYPE"), QStringLiteral("19")},
                                                     {QStringLiteral("PACKAGENAME"), m_notiInfo->packageName()},
                                                     {QStringLiteral("THREADKEY"), m_notiInfo->idNotify()},
                                                     {QStringLiteral("REPLYTEXT"), text}});
        terminateBubblePopup();
        return;
    }
    if (m_environment.calls)
        m_environment.calls->sendMessageWithPhoneNumberTextContent(m_identifier, text);
    const std::shared_ptr<VQNotification> record = m_notiInfo;
    m_isTypingQuickReplyMessage = false;
    // This starts the 3 second timer, which typing had switched off. The record stays set, so a
    // click on the notice still opens the app.
    showBubblePopupViewWithViewID(MessageSent);
    m_window->raise();
    m_typingQuickReplyMessageText->clear();
    // Only a text message with a sub-notification leads to this further request, made with an
    // empty text and the message's id. If the record returns no request, nothing is launched.
    if (type == TextMessage && !record->subNotifies().isEmpty()) {
        const QString messageId = record->subNotifies().first().value(SubNotificationKey::kMessageId).toString();
        const std::optional<QString> request = record->requestMessageWithTextAndIdentifier(QString(), messageId);
        if (request && m_environment.launchAppRequestWithMessage)
            m_environment.launchAppRequestWithMessage(*request);
    }
}

// Reports the alarm under its own type number, 9 or 2. It needs the record, so it must run before
// terminateBubblePopup().
void BPNotificationsWindowController::sendAlarmAction()
{
    if (m_environment.calls && m_notiInfo)
        m_environment.calls->sendAlarmAcctionMessage(m_notiInfo->notiType() == AlarmNoSnooze ? 9 : 2);
}

// Sends 101 in place of the type number and does not go through closeButtonClick(), which would
// report the alarm a second time.
void BPNotificationsWindowController::snoozeButtonClick()
{
    if (m_environment.calls)
        m_environment.calls->sendAlarmAcctionMessage(101);
    resetCell(m_snoozeButton);
    terminateBubblePopup();
}

void BPNotificationsWindowController::disabelButtonClick()
{
    sendAlarmAction();
    resetCell(m_disableButton);
    terminateBubblePopup();
}

// Closing an alarm by hand sends the same action as the disable button. When the timer runs out,
// terminateBubblePopup() is called directly, so no alarm action is sent and the tray icon is not
// reset.
void BPNotificationsWindowController::closeButtonClick()
{
    if (isAlarm())
        sendAlarmAction();
    terminateBubblePopup();
    if (m_environment.changeTrayIconNormal)
        m_environment.changeTrayIconNormal();
}

// The alarm's block button also answers the alarm, and does so first, because blocking closes the
// bubble and drops the record.
void BPNotificationsWindowController::blockNotiPopupButtonClick()
{
    sendAlarmAction();
    blockNotifiCationPopupButtonAction();
    if (m_environment.changeTrayIconNormal)
        m_environment.changeTrayIconNormal();
}

// Adds the notification's app to the block list with name, icon and package. If any of the three
// is missing, only a warning is logged; the bubble closes in either case.
void BPNotificationsWindowController::blockNotifiCationPopupButtonAction()
{
    if (!m_notiInfo) {
        terminateBubblePopup();
        return;
    }
    QString package = m_notiInfo->packageName();
    QImage icon = m_notiInfo->iconImage();
    const QString name = getAppName();
    icon = m_notiInfo->iconImage(); // the app list may have given a better one
    // The phone app's package covers two kinds of notification. The suffix gives the ReviewUS kind
    // its own entry, so that blocking it does not block file transfers, which are listed under the
    // plain package.
    if (package == NotificationDetail::kPhoneAppPackage) {
        if (m_notiInfo->oneSelf() == kReviewUs)
            package += QStringLiteral(".oneself");
        icon = named("bubble_icon_received");
    } else if (package == NotificationDetail::kSharedVideoPackage) {
        icon = named("list_icon_video");
    } else if (package == NotificationDetail::kClockPackage && !m_environment.isDownloadedFavApps()) {
        icon = named("app_favorite_icon_clock");
    }
    if (!name.isEmpty() && !icon.isNull() && !package.isEmpty()) {
        if (m_environment.addBlockApp)
            m_environment.addBlockApp({{QStringLiteral("APP_NAME"), name},
                                       {QStringLiteral("APP_ICON"), icon},
                                       {QStringLiteral("APP_PACKAGE"), package}});
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("BLOCK_LIST_TABLE_RELOAD"));
    } else {
        VQ_LOG_WARN(kTag) << "blockNotifiCationPopupButtonAction - can not block notification from this app!";
    }
    terminateBubblePopup();
}

// Gives the name shown in the tooltip and block list. Fixed names for missed calls and file
// transfers come first, then the app list, then the record's own app name, and last its title. A
// match in the list may also replace the record's icon, so callers that want the icon read it
// afterwards.
QString BPNotificationsWindowController::getAppName()
{
    if (!m_notiInfo)
        return {};
    const int type = m_notiInfo->notiType();
    const QString package = m_notiInfo->packageName();
    if (type == MissedCall)
        return localizedString(QStringLiteral("NAS_NOTIFICATION_MISSCALL"));
    if (type == ReceivedFile || (package == NotificationDetail::kPhoneAppPackage && m_notiInfo->oneSelf() != kReviewUs))
        return localizedString(QStringLiteral("NAS_FEATURE_FILE_TRANSFER"));
    if (m_environment.isDownloadedFavApps()) {
        // A shared link is looked up as the browser app, since its own package is only a marker
        // for the kind of notification.
        const QString lookup = package == NotificationDetail::kSharedUrlPackage ? kBrowserPackage : package;
        const QVariantList apps = m_environment.listAppInfo();
        for (const QVariant& app : apps) {
            const QVariantMap entry = app.toMap();
            if (entry.value(QStringLiteral("PACKAGENAME")).toString() != lookup)
                continue;
            const QImage icon = entry.value(QStringLiteral("icon")).value<QImage>();
            if (!icon.isNull())
                m_notiInfo->setIconImage(icon);
            return entry.value(QStringLiteral("name")).toString();
        }
    }
    return m_notiInfo->appName().isEmpty() ? m_notiInfo->title() : m_notiInfo->appName();
}

// Handles a click on a pane outside its buttons. The launch callback receives the record before
// the bubble closes and drops it.
void BPNotificationsWindowController::mouseUp()
{
    if (!m_notiInfo)
        return;
    // The description holds the file's full path, so /a/b/photo.jpg opens /a/b.
    if (m_notiInfo->notiType() == ReceivedFile) {
        // The folder is shown; a received file is never opened by a click.
        m_environment.openFolder(QFileInfo(m_notiInfo->description()).absolutePath());
        terminateBubblePopup();
        return;
    }
    // A click on a clipboard notification does nothing, and the bubble stays until it is closed or
    // times out.
    if (m_notiInfo->packageName() == kClipboardPackage)
        return;
    if (isAlarm())
        m_isSendOpenClockApp = true;
    // A click beside the reply field must not close the bubble, because closing clears the typed
    // text.
    if (m_isTypingQuickReplyMessage)
        return;
    if (m_environment.launchAppWithNotify)
        m_environment.launchAppWithNotify(m_notiInfo);
    terminateBubblePopup();
}

// Makes a bare application record with just the clock's package, so the clock opens through the
// same callback as a clicked notification.
void BPNotificationsWindowController::sendLaunchClockApp()
{
    auto clock = std::make_shared<VQNotification>();
    clock->setNotiType(Application);
    clock->setPackageName(NotificationDetail::kClockPackage);
    if (m_environment.launchAppWithNotify)
        m_environment.launchAppWithNotify(clock);
}

// The common end for buttons, clicks and the timer. It puts back the toast closed by
// placeWindowIfNeeded(), drops the record and makes pending icon requests expire. After a timeout
// it runs inside the timer's own callback, so cancel() is also called from there.
void BPNotificationsWindowController::terminateBubblePopup()
{
    m_window->hide();
    m_isShowingWindow = false;
    m_isTypingQuickReplyMessage = false;
    m_typingQuickReplyMessageText->clear();
    BubblePlacement::restoreToastAfterBubble(m_environment.neighbours.toast, m_environment.neighbours.mainState());
    hideAllPanes();
    m_notiInfo.reset();
    m_iconGeneration = std::make_shared<int>(0);
    m_closeTimer->cancel();
}

// The filter is installed on the panes alone, so buttons handle their own clicks. The event type
// is tested before the cast, which is valid only for mouse events. Returning true ends the
// handling of the release here.
bool BPNotificationsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        (watched == m_alarmView || watched == m_quickReplyMessageView || watched == m_sentMessageSuccessView)) {
        mouseUp();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
