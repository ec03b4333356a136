/*
 * Shows the pop-up for a phone call and follows the call from ringing to its end. The phone's
 * state arrives in updatePopupViewWithCallInfoCallState, which picks a view; showBubblePopupView
 * puts the window up, starts or stops the audio channel and shows the matching pane. Clicks on
 * accept, reject and end send requests, and the pane changes when the next state comes in.
 * terminateBubblePopup takes the window down again. The panes are built once in the constructor
 * and reused, so texts, frames and pictures left by one call must be reset for the next.
 */
#include "CallForwarding/BPIncomingCallWindowController.h"
#include "platform/Wiring.h"

#include "CallForwarding/BPNotificationsWindowController.h"
#include "CallForwarding/BubbleWidgets.h"
#include "CallForwarding/CallIncomingBackground.h"
#include "CallForwarding/CallForwardingManager.h"
#include "CallForwarding/CallForwardingSendRejectMessage.h"
#include "common/LocalExtensions.h"
#include "phone_features/VQImageView.h"
#include "platform/ImageStore.h"
#include "platform/View.h"
#include "settings/SettingViews.h"
#include "ui/toolkit/VQBubblePopupView.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRegion>

#include <algorithm>

namespace {

// States are compared by exact text; any other text is stored in m_callState and changes no pane.
const QString kRinging = QStringLiteral("Ringing");
const QString kOffhook = QStringLiteral("Offhook");
const QString kIdle = QStringLiteral("Idle");
constexpr double kPaneX = 38;
constexpr double kPaneWidth = 272;
constexpr double kPaneHeight = 137;
constexpr double kRejectPaneHeight = 146;
constexpr double kCloseTimeout = 3.0;
// The call-on-the-phone pane's text, alone or above the reason for it.
const QRectF kInPhoneFrame(14, 70, 244, 40);
const QRectF kInPhoneAboveReasonFrame(14, 100, 220, 22);

// A function-local static is built on first use, so it is ready even for callers that run while
// other static objects are still being set up.
BPIncomingCallWindowController::Environment& sharedEnvironment()
{
    static BPIncomingCallWindowController::Environment environment;
    return environment;
}

QString twoDigits(int value)
{
    return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

void resetButtonCell(ZRButton* button)
{
    if (button && button->cell())
        button->cell()->setButtonState(0);
}

} // namespace

// Builds the window on the first call and never deletes it. The window works on a copy of the
// shared environment taken at that moment, and it is registered with the call controller only once
// it is fully built.
BPIncomingCallWindowController& BPIncomingCallWindowController::sharedInstance()
{
    static BPIncomingCallWindowController* window = [] {
        auto* made = new BPIncomingCallWindowController(RemoteCallController::sharedInstance(), sharedEnvironment());
        RemoteCallController::sharedInstance().setWindow(made);
        return made;
    }();
    return *window;
}

// Reaches the shared window only when called before the first sharedInstance(), because that call
// copies the environment.
void BPIncomingCallWindowController::setSharedEnvironment(Environment environment)
{
    sharedEnvironment() = std::move(environment);
}

// The order matters: the timers come from the environment already moved into the member, and
// setCallerPictures fills the picture views that buildWindow collects, so before buildWindow there
// would be nothing to fill.
BPIncomingCallWindowController::BPIncomingCallWindowController(RemoteCallController& calls, Environment environment)
    : m_calls(calls), m_environment(std::move(environment))
{
    m_appTimer = m_environment.timers();
    m_closeTimer = m_environment.timers();
    buildWindow();
    m_isRejectWithMessage = false;
    setCallerPictures({});
}

BPIncomingCallWindowController::~BPIncomingCallWindowController()
{
    delete m_window.data();
}

// Keeps the pointer without owning it; null is allowed, as each use checks for it first.
void BPIncomingCallWindowController::setNotificationBubble(BPNotificationsWindowController* bubble)
{
    m_bubble = bubble;
}

// Builds the message title bar, used in two panes with the same text. In a bar 204 wide and 22
// high the label gets y 2 and width 192; in the one 26 high it gets y 4.
SettingTitleView* BPIncomingCallWindowController::titleBar(QWidget* pane, const QRectF& frame)
{
    auto* title = new SettingTitleView(pane);
    platform::View::setFrameOf(title, frame);
    // The bar's text, centred in a bar narrower and lower than the settings'.
    platform::View::setFrameOf(title->lableText(), {6, (frame.height() - 18) / 2, frame.width() - 12, 18});
    title->lableText()->setText(localizedString(QStringLiteral("NAS_REJECT_CALL_WITH_MSG")));
    return title;
}

QWidget* BPIncomingCallWindowController::rejectWithMessageTitle() const { return m_rejectWithMessageTextView; }

// Makes the title bar, which is no button, react to a left press and swallows that press;
// everything else goes on to QObject.
bool BPIncomingCallWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_rejectWithMessageTextView && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        showRejectWithMessageView();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void BPIncomingCallWindowController::buildWindow()
{
    m_window = BubbleWidgets::bubbleWindow(QStringLiteral("BPIncomingCallWindowController"), {kWidth, kHeight});
    m_root = new platform::View(QRectF(0, 0, kWidth, kHeight), m_window);

    // Frames count y upward from the bottom: y at kHeight - 137 plus a height of 137 puts the
    // pane's top at the window's top, and buttons at y 10 lie at the pane's foot.
    const QRectF paneFrame(kPaneX, kHeight - kPaneHeight, kPaneWidth, kPaneHeight);
    const auto makePane = [&](const QRectF& frame) {
        auto* pane = new VQBubblePopupView(frame, m_root);
        pane->hide();
        return pane;
    };
    const auto closeOf = [this](QWidget* pane) {
        ZRButton* close = BubbleWidgets::closeButton(pane, {kPaneWidth - 30, kPaneHeight - 30, 18, 18});
        connect(close, &ZRButton::clicked, this, [this] { didClickClose(); });
        return close;
    };
    const auto pictureIn = [this](QWidget* pane, const QRectF& frame) {
        VQImageView* view = BubbleWidgets::picture(pane, frame);
        // Collected so that setCallerPictures can change the picture in every pane that has one.
        m_callerImages << view;
        return view;
    };
    const QRectF pictureFrame(12, 70, 46, 46);

    // Ringing, with accept and reject.
    m_incomingcallView = makePane(paneFrame);
    m_incomingBackground = new CallIncomingBackground(m_incomingcallView);
    m_iIncomingCallTitle = BubbleWidgets::text(m_incomingcallView, {14, 114, 200, 16}, 10);
    QPalette onBand = m_iIncomingCallTitle->palette();
    onBand.setColor(QPalette::WindowText, Qt::white);
    m_iIncomingCallTitle->setPalette(onBand);
    m_iIncomingCallTitle->setText(localizedString(QStringLiteral("NAS_INCOMING_CALL_TITLE")) + QStringLiteral("..."));
    placeIncomingBackground();
    m_incomingPicture = pictureIn(m_incomingcallView, pictureFrame);
    m_incomingCallerName = BubbleWidgets::text(m_incomingcallView, {66, 87, 190, 20},
                                               13, true);
    m_incomingCallerNumber = BubbleWidgets::text(m_incomingcallView, {66, 69, 190, 16}, 11);
    // The offer to reject with a message: a title bar that opens the messages.
    m_rejectWithMessageTextView = titleBar(m_incomingcallView, {60, 43, 204, 22});
    m_rejectWithMessageTextView->setCursor(Qt::PointingHandCursor);
    m_rejectWithMessageTextView->installEventFilter(this);
    m_acceptButton = BubbleWidgets::button(m_incomingcallView, {14, 10, 118, 28}, 1,
                                           localizedString(QStringLiteral("NAS_NOTIFICATION_CALL_ACCEPT")));
    m_rejectButton = BubbleWidgets::button(m_incomingcallView, {140, 10, 118, 28}, 0,
                                           localizedString(QStringLiteral("NAS_NOTIFICATION_CALL_REJECT")));
    connect(m_acceptButton, &ZRButton::clicked, this, [this] { didClickAcceptCall(); });
    connect(m_rejectButton, &ZRButton::clicked, this, [this] { didClickRejectCall(); });

    // Canned reject messages, below the ringing pane.
    m_rejectWithMessageView = makePane({kPaneX, kHeight - kPaneHeight - kRejectPaneHeight, kPaneWidth, kRejectPaneHeight});
    m_rejectWithMessageTitleView = titleBar(m_rejectWithMessageView, {10, 112, 226, 26});
    // This button closes the messages alone and leaves the ringing pane up, unlike the close
    // buttons that take down the whole pop-up.
    ZRButton* closeReject = BubbleWidgets::closeButton(m_rejectWithMessageView, {kPaneWidth - 30, 116, 18, 18});
    connect(closeReject, &ZRButton::clicked, this, [this] { closeRejectWithMessagePopupClick(); });
    const QStringList& cannedKeys = CallForwardingSendRejectMessage::cannedReplyKeys();
    for (int i = 0; i < cannedKeys.size(); ++i) {
        auto* canned = new ZRButton(m_rejectWithMessageView, std::make_unique<VQRejectMessageButtonCell>());
        // The title is also the message: rejectMessageButtonClick sends the clicked button's
        // title, so changing this label changes the text that is sent.
        canned->setTitle(localizedString(cannedKeys.at(i)));
        // Rows go down 26 at a time: y is 88, 62, 36 and 10 for the first four. A fifth would land
        // at -16, outside the pane.
        platform::View::setFrameOf(canned, {14, 88.0 - 26 * i, kPaneWidth - 28, 24});
        connect(canned, &ZRButton::clicked, this, [this](ZRButton* sender) { rejectMessageButtonClick(sender); });
        m_cannedButtons << canned;
    }

    // The call with its audio on the desktop.
    m_voiceCallView = makePane(paneFrame);
    pictureIn(m_voiceCallView, pictureFrame);
    m_voiceCallCallerName = BubbleWidgets::text(m_voiceCallView, {66, 92, 190, 20}, 13, true);
    m_voicallTimer = BubbleWidgets::text(m_voiceCallView, {66, 72, 190, 16}, 11);
    m_voicallTimer->setText(stopwatchText(0));
    m_switchToPhoneButton = BubbleWidgets::button(m_voiceCallView, {14, 10, 118, 28}, 1,
                                                  localizedString(QStringLiteral("NAS_SWITCH_TO_PHONE")));
    m_switchToPhoneButton->setToolTip(m_switchToPhoneButton->title());
    m_endVoiceCallButton = BubbleWidgets::button(m_voiceCallView, {140, 10, 118, 28}, 0,
                                                 localizedString(QStringLiteral("NAS_NOTIFICATION_END")));
    connect(m_switchToPhoneButton, &ZRButton::clicked, this, [this] { didClickSwitchCallToPhone(); });
    connect(m_endVoiceCallButton, &ZRButton::clicked, this, [this] { didClickEndVoiCall(); });

    // The call with its audio on the phone.
    m_switchCallToPCView = makePane(paneFrame);
    m_callInPhoneText = BubbleWidgets::text(m_switchCallToPCView, kInPhoneFrame, 12);
    m_callInPhoneText->setWordWrap(true);
    m_callInPhoneText->setText(localizedString(QStringLiteral("NAS_CURRENTLY_IN_USE")));
    m_callStaysOnPhoneText = BubbleWidgets::text(m_switchCallToPCView, {14, 44, 244, 52}, 11);
    m_callStaysOnPhoneText->setWordWrap(true);
    m_callStaysOnPhoneText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_callStaysOnPhoneText->hide();
    m_switchCallToPCButton = BubbleWidgets::button(m_switchCallToPCView, {14, 10, 244, 28}, 1,
                                                   localizedString(QStringLiteral("NAS_TITLE_SWITCH_TO_PC")));
    m_switchCallToPCButton->setToolTip(m_switchCallToPCButton->title());
    connect(m_switchCallToPCButton, &ZRButton::clicked, this, [this] { didClickSwitchCallToPC(); });
    closeOf(m_switchCallToPCView);

    // Call ended.
    m_endCallView = makePane(paneFrame);
    pictureIn(m_endCallView, pictureFrame);
    m_endCallCallerName = BubbleWidgets::text(m_endCallView, {66, 92, 190, 20}, 13, true);
    QLabel* endedText = BubbleWidgets::text(m_endCallView, {66, 72, 190, 16}, 11);
    endedText->setText(localizedString(QStringLiteral("NAS_TITLE_ENDED")));

    // Ringing that cannot be taken on the desktop.
    m_incomingCallNotSupportCFView = makePane(paneFrame);
    pictureIn(m_incomingCallNotSupportCFView, pictureFrame);
    m_notSupportCFCallerName = BubbleWidgets::text(m_incomingCallNotSupportCFView, {66, 87, 190, 20}, 13, true);
    m_notSupportCFCallerNumber = BubbleWidgets::text(m_incomingCallNotSupportCFView, {66, 69, 190, 16}, 11);
    m_notSupportCFContent = BubbleWidgets::text(m_incomingCallNotSupportCFView, {14, 10, 244, 44}, 11);
    m_notSupportCFContent->setWordWrap(true);
    closeOf(m_incomingCallNotSupportCFView);

    // The reject message went out.
    m_sentMessageSuccessView = makePane({kPaneX, kHeight - 70, kPaneWidth, 70});
    QLabel* sentMessageSuccessText = BubbleWidgets::text(m_sentMessageSuccessView, {14, 24, 220, 20}, 12);
    sentMessageSuccessText->setText(localizedString(QStringLiteral("NAS_MSG_SENT_SUCCESSFULLY")));
    ZRButton* closeSent = BubbleWidgets::closeButton(m_sentMessageSuccessView, {kPaneWidth - 30, 40, 18, 18});
    connect(closeSent, &ZRButton::clicked, this, [this] { didClickClose(); });
}

// Maps a view number to its pane. A number without a pane gives null, as does 0, which m_shownView
// holds after the pop-up has been taken down.
QWidget* BPIncomingCallWindowController::pane(int view) const
{
    switch (view) {
    case IncomingCall:
        return m_incomingcallView;
    case RejectWithMessage:
        return m_rejectWithMessageView;
    case CallOnDesktop:
        return m_voiceCallView;
    case CallOnPhone:
        return m_switchCallToPCView;
    case CallEnded:
        return m_endCallView;
    case IncomingCallNotSupported:
        return m_incomingCallNotSupportCFView;
    case MessageSent:
        return m_sentMessageSuccessView;
    default:
        return nullptr;
    }
}

void BPIncomingCallWindowController::hideAllPanes()
{
    // Each listed number must have a pane, since the result is used without a null check. A new
    // view has to be added here, in updateMask and in pane().
    for (int view : {1, 2, 4, 5, 6, 7, 8})
        pane(view)->hide();
}

void BPIncomingCallWindowController::showPane(QWidget* pane)
{
    pane->show();
    updateMask();
}

void BPIncomingCallWindowController::updateMask()
{
    // Only the panes take clicks; the clear rest lets them through.
    QRegion region;
    for (int view : {1, 2, 4, 5, 6, 7, 8}) {
        QWidget* p = pane(view);
        if (p->isVisible() || p->isVisibleTo(m_window))
            region += p->geometry();
    }
    // An empty region would remove the mask and let the whole window catch clicks, so a single
    // pixel is used when no pane is shown.
    m_window->setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
}

// Places and shows the window once per pop-up, so changing panes during a call does not move it.
// The notification bubble, if up, is shown again after the flag is set, and the toast is closed
// until terminateBubblePopup restores it.
void BPIncomingCallWindowController::placeWindowIfNeeded()
{
    if (m_isShowingWindow)
        return;
    const QRect area = m_environment.neighbours.availableArea();
    m_window->move(BubblePlacement::topRight(area, m_window->size(), kMargin, kMargin));
    m_window->show();
    m_isShowingWindow = true;
    if (m_bubble && m_bubble->isShowingWindow())
        m_bubble->showWindowWithAnimation();
    BubblePlacement::closeToastForBubble(m_environment.neighbours.toast);
}

// The view asked for is not always the one shown: CallOnDesktop turns into CallOnPhone when the
// audio channel is not started. byUser matters for that start alone.
void BPIncomingCallWindowController::showBubblePopupView(int view, bool byUser)
{
    placeWindowIfNeeded();
    // The messages appear together with the ringing pane, not instead of it. The early return
    // skips the audio handling and the enabling of accept and reject further down.
    if (view == RejectWithMessage) {
        hideAllPanes();
        m_incomingcallView->show();
        showPane(m_rejectWithMessageView);
        m_closeTimer->cancel();
        m_shownView = view;
        return;
    }
    hideAllPanes();
    if (view == CallOnDesktop && !m_calls.isStartAE()) {
        // Without a channel the call stays on the phone; only the user tries again.
        const bool started = (byUser || !m_calls.lastStartFailed()) && m_calls.sendCallForwardingStart();
        if (!started)
            view = CallOnPhone;
    }
    if (view == CallOnPhone && m_calls.isStartAE())
        m_calls.sendCallForwardingStop();
    // Stored after the fallback above, so that it names the pane really shown.
    m_shownView = view;
    switch (view) {
    // Enabled again because showRejectWithMessageView may have left them disabled during an
    // earlier call.
    case IncomingCall:
        m_acceptButton->setEnabled(true);
        m_rejectButton->setEnabled(true);
        break;
    case IncomingCallNotSupported:
        m_notSupportCFContent->setText(localizedString(m_environment.isTabletMode()
                                                           ? QStringLiteral("NAS_INCOMING_CALL_TABLET")
                                                           : QStringLiteral("NAS_INCOMING_CALL")));
        break;
    case CallOnPhone:
        showWhyTheCallStaysOnThePhone();
        break;
    default:
        break;
    }
    if (QWidget* shown = pane(view))
        showPane(shown);
    else
        updateMask();
    // The ended and sent panes close by themselves after 3 seconds. The call panes cancel that
    // timer; otherwise one left from the previous call would take down the pop-up of a new one.
    if (view == CallEnded || view == MessageSent)
        m_closeTimer->start(kCloseTimeout, false, [this] { terminateBubblePopup(); });
    else if (view == IncomingCall || view == CallOnDesktop || view == CallOnPhone || view == IncomingCallNotSupported)
        m_closeTimer->cancel();
}

void BPIncomingCallWindowController::updatePopupViewWithCallInfoCallState(const CallInfo& info, const QString& state)
{
    m_callInfo = info;
    m_callState = state;
    if (state == kRinging) {
        showBubblePopupView(info.supportCallForward() ? IncomingCall : IncomingCallNotSupported);
        fillCallerTexts();
    } else if (state == kOffhook) {
        m_isCallConnected = true;
        if (info.supportCallForward()) {
            m_appTimer->start(1.0, true, [this] { stopWatch(); });
            // The call opens on the desktop if it was accepted here, or if it is an outgoing one,
            // calls are supported and the PSS source is not working.
            const bool onDesktop = m_isAcceptCallInPC || (!m_calls.isNotOutGoingCall() && m_calls.isSupportCall() &&
                                                          !m_calls.isPSSSourceWorking());
            showBubblePopupView(onDesktop ? CallOnDesktop : CallOnPhone);
        } else if (m_environment.isTabletMode()) {
            terminateBubblePopup();
        } else {
            showBubblePopupView(CallOnPhone);
        }
        // An outgoing call gets its texts here, since the other place that fills them is the
        // ringing branch.
        if (!m_calls.isNotOutGoingCall())
            fillCallerTexts();
    } else if (state == kIdle) {
        // A connected call ends with the ended pane. One that was never connected closes at once,
        // except after a canned reply: then the sent pane stays up until its own timer runs out.
        if (m_isCallConnected) {
            showBubblePopupView(CallEnded);
            m_isCallConnected = false;
        } else if (!m_isRejectWithMessage) {
            terminateBubblePopup();
        }
        // An acceptance counts for one call; left set, the next answered call would open on the
        // desktop without being accepted there.
        m_isAcceptCallInPC = false;
    }
}

void BPIncomingCallWindowController::placeIncomingBackground()
{
    // A tag just around the heading's text, clear of the picture below it,
    // wherever the caller's layout puts it.
    const QRectF title = platform::View::frameOf(m_iIncomingCallTitle);
    const double textWidth =
        std::min<double>(m_iIncomingCallTitle->fontMetrics().horizontalAdvance(m_iIncomingCallTitle->text()), title.width());
    // With the heading at {14, 114, 200, 16} and text 90 wide, the tag becomes {10, 115, 98, 14}.
    // Text wider than the heading counts as 200.
    platform::View::setFrameOf(m_incomingBackground,
                               {title.x() - 4, title.y() + 1, textWidth + 8, title.height() - 2});
}

// Fills the labels of several panes at once, so a later change of pane needs no new texts. Without
// a name, the number takes the name's place. Both branches set the same five frames again, because
// the previous caller may have left the other layout behind.
void BPIncomingCallWindowController::fillCallerTexts()
{
    const QString name = m_callInfo.incomingCallerName();
    const QString number = m_callInfo.incomingCallNumber();
    const QList<QLabel*> nameTexts{m_incomingCallerName, m_notSupportCFCallerName, m_voiceCallCallerName,
                                   m_endCallCallerName};
    if (!name.isEmpty()) {
        m_incomingCallerNumber->show();
        m_notSupportCFCallerName->show();
        m_rejectWithMessageTextView->show();
        platform::View::setFrameOf(m_incomingcallView, {kPaneX, kHeight - kPaneHeight, kPaneWidth, kPaneHeight});
        platform::View::setFrameOf(m_iIncomingCallTitle, {14, 114, 200, 16});
        platform::View::setFrameOf(m_incomingPicture, {12, 70, 46, 46});
        platform::View::setFrameOf(m_incomingCallerName, {66, 87, 190, 20});
        platform::View::setFrameOf(m_notSupportCFCallerNumber, {66, 69, 190, 16});
        for (QLabel* text : nameTexts)
            text->setText(name);
        m_incomingCallerNumber->setText(number);
        m_notSupportCFCallerNumber->setText(number);
        placeIncomingBackground();
        updateMask();
        return;
    }
    m_incomingCallerNumber->hide();
    m_notSupportCFCallerName->hide();
    platform::View::setFrameOf(m_iIncomingCallTitle, {14, 114, 200, 16});
    platform::View::setFrameOf(m_incomingPicture, {12, 70, 46, 46});
    platform::View::setFrameOf(m_notSupportCFCallerNumber, {66, 79, 190, 16});
    platform::View::setFrameOf(m_incomingcallView, {kPaneX, kHeight - kPaneHeight, kPaneWidth, kPaneHeight});
    platform::View::setFrameOf(m_incomingCallerName, {66, 75, 190, 20});
    m_rejectWithMessageTextView->show();
    QString shown = number;
    if (!CallForwardingSendRejectMessage::canReceiveMessage(number)) {
        // Withheld or unusable: no message can reach the caller. The pane
        // keeps its top and loses the message line at its foot.
        platform::View::setFrameOf(m_incomingcallView, {kPaneX, kHeight - kPaneHeight + 24, kPaneWidth, 113});
        // The heading and the picture get a y lower by 24, 114 to 90 and 70 to 46, because the
        // pane's bottom edge, from which y is counted, has risen by 24.
        platform::View::setFrameOf(m_iIncomingCallTitle, {14, 90, 200, 16});
        platform::View::setFrameOf(m_incomingPicture, {12, 46, 46, 46});
        platform::View::setFrameOf(m_incomingCallerName, {66, 78, 190, 20});
        m_rejectWithMessageTextView->hide();
        shown = localizedString(QStringLiteral("NAS_INCOMINGCALL_CLIR"));
    }
    m_incomingCallerName->setText(shown);
    m_notSupportCFCallerNumber->setText(shown);
    m_voiceCallCallerName->setText(shown);
    m_endCallCallerName->setText(shown);
    placeIncomingBackground();
    // The pane may have changed its frame while on screen; without this the mask would keep the
    // old shape.
    updateMask();
}

void BPIncomingCallWindowController::showWhyTheCallStaysOnThePhone()
{
    QString key;
    switch (m_calls.missingSoundDevices()) {
    case 0:
        break;
    case CallForwardingManager::MissingMicrophone:
        key = QStringLiteral("NAS_CALL_STAYS_ON_PHONE_NO_MICROPHONE");
        break;
    case CallForwardingManager::MissingSpeaker:
        key = QStringLiteral("NAS_CALL_STAYS_ON_PHONE_NO_SPEAKER");
        break;
    default:
        key = QStringLiteral("NAS_CALL_STAYS_ON_PHONE_NO_SOUND_DEVICES");
        break;
    }
    m_callStaysOnPhoneText->setText(key.isEmpty() ? QString() : localizedString(key));
    m_callStaysOnPhoneText->setVisible(!key.isEmpty());
    // The reason text takes y 44 to 96. The usual frame, 70 to 110, would overlap it, so with a
    // reason the line moves up to start at 100.
    platform::View::setFrameOf(m_callInPhoneText, key.isEmpty() ? kInPhoneFrame : kInPhoneAboveReasonFrame);
}

void BPIncomingCallWindowController::updateCallerPhoto(const QImage& picture)
{
    setCallerPictures(picture);
}

// A null image selects the default picture; terminateBubblePopup passes one so that the next
// caller does not appear with the previous caller's photo.
void BPIncomingCallWindowController::setCallerPictures(const QImage& image)
{
    m_callerPicture =
        image.isNull() ? platform::ImageStore::sharedInstance().image(QStringLiteral("bubble_popup_image_default"))
                       : image;
    for (VQImageView* view : std::as_const(m_callerImages))
        view->setImage(m_callerPicture);
}

// For 3725 seconds, 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5, giving "01:02:05". Hours do
// not wrap: 360000 seconds give "100:00:00".
QString BPIncomingCallWindowController::stopwatchText(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(twoDigits(seconds / 3600), twoDigits((seconds / 60) % 60), twoDigits(seconds % 60));
}

// Counts timer ticks rather than reading a clock, so late or lost ticks make the shown time lag
// behind.
void BPIncomingCallWindowController::stopWatch()
{
    ++m_timerCount;
    m_voicallTimer->setText(stopwatchText(m_timerCount));
}

// Stops and zeroes the stopwatch but does not start it again; the Offhook branch does that.
void BPIncomingCallWindowController::reStartStopWatch()
{
    m_appTimer->cancel();
    m_timerCount = 0;
    m_voicallTimer->setText(stopwatchText(0));
}

// Takes the pop-up down without ending the call: no reject or stop request is sent.
// m_isCallConnected is kept, so when the user closes the pane during a call, Idle still brings up
// the ended pane.
void BPIncomingCallWindowController::terminateBubblePopup()
{
    if (m_bubble && m_bubble->isShowingWindow())
        m_bubble->enableCallBackAfterCall();
    if (m_callState == kRinging)
        m_calls.playNortavoDefaultRinging(false);
    // The two steps above run even when no window is up. Either sign of a window, visible or
    // flagged, is enough to go on.
    if (!m_window->isVisible() && !m_isShowingWindow)
        return;
    reStartStopWatch();
    m_closeTimer->cancel();
    m_window->hide();
    m_isShowingWindow = false;
    m_isRejectWithMessage = false;
    m_isAcceptCallInPC = false;
    if (m_bubble && m_bubble->isShowingWindow())
        m_bubble->showWindowWithAnimation();
    BubblePlacement::restoreToastAfterBubble(m_environment.neighbours.toast, m_environment.neighbours.mainState());
    hideAllPanes();
    m_shownView = 0;
    setCallerPictures({});
}

// Sends the request and notes the choice, but leaves the pane alone. The change comes with the
// Offhook state, where m_isAcceptCallInPC selects the desktop view.
void BPIncomingCallWindowController::didClickAcceptCall()
{
    m_calls.sendAcceptCallMessage();
    m_isAcceptCallInPC = true;
    resetButtonCell(m_acceptButton);
}

void BPIncomingCallWindowController::didClickRejectCall()
{
    m_calls.senRejectCallMessage();
    resetButtonCell(m_rejectButton);
}

// Keeps accept and reject switched off while the messages are open; closing the messages or
// showing the ringing view switches them on again.
void BPIncomingCallWindowController::showRejectWithMessageView()
{
    showBubblePopupView(RejectWithMessage);
    m_acceptButton->setEnabled(false);
    m_rejectButton->setEnabled(false);
}

void BPIncomingCallWindowController::closeRejectWithMessagePopupClick()
{
    m_rejectWithMessageView->hide();
    updateMask();
    m_acceptButton->setEnabled(true);
    m_rejectButton->setEnabled(true);
}

void BPIncomingCallWindowController::rejectMessageButtonClick(ZRButton* button)
{
    // Set before sending, so that an Idle state arriving next leaves the sent pane up;
    // terminateBubblePopup clears it.
    m_isRejectWithMessage = true;
    m_calls.sendMessageWithPhoneNumberTextContent(m_callInfo.incomingCallNumber(), button->title());
    resetButtonCell(button);
    showBubblePopupView(MessageSent);
}

void BPIncomingCallWindowController::didClickSwitchCallToPC()
{
    // Passing true allows another try after a failed start; if that fails too, the phone pane is
    // shown again.
    showBubblePopupView(CallOnDesktop, true);
    resetButtonCell(m_switchCallToPCButton);
}

void BPIncomingCallWindowController::didClickSwitchCallToPhone()
{
    showBubblePopupView(CallOnPhone, true);
    resetButtonCell(m_switchToPhoneButton);
}

// Hanging up uses the same request as rejecting. The stop is sent without asking isStartAE()
// first, and the ended pane follows with the Idle state.
void BPIncomingCallWindowController::didClickEndVoiCall()
{
    m_calls.senRejectCallMessage();
    m_calls.sendCallForwardingStop();
    resetButtonCell(m_endVoiceCallButton);
}

void BPIncomingCallWindowController::didClickClose()
{
    terminateBubblePopup();
}

VQ_WIRED_SLOT("BPIncomingCallWindowController::sharedEnvironment.neighbours.toast", sharedEnvironment().neighbours.toast);
