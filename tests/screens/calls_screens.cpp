// Screens of calls: the incoming-call window in each of its views, the
// notification bubble's kinds and the call view over the mirrored screen.
#include "ScreenRegistry.h"

#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/BPNotificationsWindowController.h"
#include "CallForwarding/CallForwardingManager.h"
#include "CallForwarding/CallForwardingSendRejectMessage.h"
#include "CallForwarding/PSSCallForwardView.h"
#include "MainChannel/MCDeviceMessages.h"
#include "phone_features/VQNotification.h"
#include "phone_features/VQTypingMessageTextfield.h"

#include <QColor>
#include <QPalette>

namespace {

// An engine that always gives channel 0, so the call-on-the-computer view shows.
class ScreenEngine : public UnavailableVoiceEngine {
public:
    // Starting the sound devices succeeds here. SoundlessScreenEngine overrides that one step, so
    // the two engines part after a channel has been given, not before.
    int32_t NAE_Init() override { return 0; }
    int32_t NAE_CreateChannel() override { return 0; }
    int32_t NAE_StartFDSR(int32_t, int32_t, int32_t, int32_t) override { return 0; }
};

// An engine on a computer with neither a microphone nor a speaker.
class SoundlessScreenEngine : public ScreenEngine {
public:
    // Initialising and creating a channel still succeed through ScreenEngine. The call gets as far
    // as starting its devices, fails there with -1, and 19 is then the error reported.
    int32_t NAE_StartFDSR(int32_t, int32_t, int32_t, int32_t) override { return -1; }
    int32_t NAE_GetLastError() override { return 19; }
};

// Holds a bubble's window, with its controller, on a plain desktop-grey backdrop.
std::unique_ptr<QWidget> backdrop(QObject* controller, QWidget* window, const QRect& visible)
{
    // The holder becomes the parent of both the window and its controller, so deleting the picture
    // deletes them too. Callers must not delete either one themselves.
    auto holder = std::make_unique<QWidget>();
    QPalette palette = holder->palette();
    palette.setColor(QPalette::Window, QColor(214, 220, 226));
    holder->setPalette(palette);
    holder->setAutoFillBackground(true);
    // Leaves 12 pixels on each side of the visible part: a visible size of 272 by 137 gives a
    // holder of 296 by 161.
    holder->setFixedSize(visible.width() + 24, visible.height() + 24);
    window->clearMask();
    // Qt::Widget turns the top-level window into a plain child, so it is painted as part of the
    // holder. Reparenting hides a widget, hence the show() further down.
    window->setParent(holder.get(), Qt::Widget);
    // Shifts the window so that the visible part's corner lands on (12, 12). For a visible part at
    // (38, 0) the window goes to (-26, 12), and the holder's edge cuts off most of the 38 columns
    // on the left.
    window->move(12 - visible.x(), 12 - visible.y());
    window->show();
    controller->setParent(holder.get());
    return holder;
}

// Builds the call pieces for one screen. They live on the heap because the picture outlives this
// struct, which ends with the screen's function. The struct has no destructor of its own: shot()
// arranges the clean-up, so each CallScreen should end in one call to it.
struct CallScreen {
    CallForwardingManager* manager;
    RemoteCallController* calls;
    BPIncomingCallWindowController* window = nullptr;

    explicit CallScreen(std::shared_ptr<VoiceEngineApi> engine = std::make_shared<ScreenEngine>())
        : manager(new CallForwardingManager(std::move(engine))), calls(new RemoteCallController(*manager))
    {
        calls->setCallVersion("40");
        BPIncomingCallWindowController::Environment env;
        // A fixed area keeps the window's placement independent of the screen the program runs on.
        env.neighbours.availableArea = [] { return QRect(0, 0, 1280, 800); };
        // The link runs both ways: the window is built on calls, and calls is then told of the
        // window. That is why the clean-up in shot() has to undo the second half.
        window = new BPIncomingCallWindowController(*calls, env);
        calls->setWindow(window);
    }
    // Feeds one call state through the same entry point as a message from the phone. Screens call
    // it in the order a real call goes through, such as Ringing, Offhook, Idle, because the view
    // shown depends on what came before.
    void state(const QString& s, const QString& name, const QString& number, const QString& type = "TYPE_NORMAL")
    {
        auto message = std::make_shared<MCCallStateMessage>();
        message->setCallState(s);
        message->setJsonObject({{"Name", name}, {"Number", number}, {"Type", type}});
        calls->processCallStateMessage(*message);
    }
    std::unique_ptr<QWidget> shot(bool withRejectPane = false)
    {
        // The part of the window to show starts 38 pixels in. It is 137 high for the plain views
        // and 283 with the reject messages open, giving pictures 161 and 307 high.
        const QRect visible(38, 0, 272, withRejectPane ? 283 : 137);
        auto holder = backdrop(window, window->window(), visible);
        // The controllers go with the picture; the call pieces are never used again.
        QObject::connect(holder.get(), &QObject::destroyed, [m = manager, c = calls] {
            // QWidget's destructor deletes its children before destroyed is emitted, so the
            // window's controller is already gone here. Its pointer is dropped first, then calls
            // goes before the manager it was built on.
            c->setWindow(nullptr);
            delete c;
            delete m;
        });
        return holder;
    }
};

// The fields are told apart by position, so an empty one must stay in the list as "" to keep those
// after it in place.
VQNotification::Ptr record(const QStringList& fields)
{
    return VQNotification::initWithArrayDetail(fields);
}

// Builds a bubble for one notification, brings it to the wanted state and frames the pane it then
// shows. The steps follow a user's order: the bubble is filled, the reply field opened, the reply
// marked as sent.
std::unique_ptr<QWidget> bubbleShot(const VQNotification::Ptr& notification, bool openReply = false,
                                    bool sent = false)
{
    BPNotificationsWindowController::Environment env;
    env.neighbours.availableArea = [] { return QRect(0, 0, 1280, 800); };
    auto* manager = new CallForwardingManager(std::make_shared<ScreenEngine>());
    auto* calls = new RemoteCallController(*manager);
    calls->setCallVersion("40");
    env.calls = calls;
    // The callback is dropped without being called, so no icon arrives and the picture does not
    // depend on one.
    env.fetchIcon = [](const QString&, std::function<void(const QImage&)>) {};
    auto* bubble = new BPNotificationsWindowController(env);
    bubble->updateBubblePopupViewWitInfo(notification);
    if (openReply) {
        bubble->quickReplyButtonClick();
        bubble->typingQuickReplyMessageText()->setText("On my way");
    }
    // Switches straight to the sent pane; no reply goes through the call pieces.
    if (sent)
        bubble->showBubblePopupViewWithViewID(BPNotificationsWindowController::MessageSent);
    // Looked up after the steps above, since they may change the view state, and with it the pane
    // whose geometry sizes the backdrop.
    const QWidget* pane = bubble->pane(bubble->viewState());
    auto holder = backdrop(bubble, bubble->window(), pane->geometry());
    // As in CallScreen::shot(), the bubble is deleted with the holder's children before this runs.
    // Here calls was not given a window, so there is no pointer to clear.
    QObject::connect(holder.get(), &QObject::destroyed, [manager, calls] {
        delete calls;
        delete manager;
    });
    return holder;
}

const QStringList kMissedCall{"0", "com.android.phone", "1", "Ann", "+15551234", "12:40", "", "", "id-1"};
const QStringList kMessage{"1", "com.android.mms", "1", "+15551234", "Are we still on for lunch at noon?",
                           "12:41", "", "msg-7", "id-2"};
const QStringList kAppNoReply{"3", "com.example.news", "1", "News", "Storm warning for the coast tonight.",
                              "12:42", "", "News", "id-3", "false", "0", "false", "none"};

} // namespace

VQ_SCREEN(callsIncomingNamed, "calls_incoming_named", "incoming-call window, ringing with a named caller")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234");
    return s.shot();
}

VQ_SCREEN(callsIncomingNumber, "calls_incoming_number", "incoming-call window, ringing with a number only")
{
    CallScreen s;
    s.state("Ringing", "", "+15551234");
    return s.shot();
}

// An empty name with the number "0" stands for a withheld caller; callsIncomingNumber differs from
// it in the number alone.
VQ_SCREEN(callsIncomingWithheld, "calls_incoming_withheld", "incoming-call window, ringing with a withheld number")
{
    CallScreen s;
    s.state("Ringing", "", "0");
    return s.shot();
}

VQ_SCREEN(callsRejectMessages, "calls_reject_with_message", "incoming-call window, the reject messages open")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234");
    s.window->showRejectWithMessageView();
    return s.shot(true);
}

// The accept click has to fall between Ringing and Offhook. Without it the same two states give
// the view of callsOnPhone.
VQ_SCREEN(callsOnDesktop, "calls_on_computer", "incoming-call window, the call's audio on the computer")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234");
    s.window->didClickAcceptCall();
    s.state("Offhook", "Ann Carter", "+15551234");
    return s.shot();
}

VQ_SCREEN(callsOnPhone, "calls_on_phone", "incoming-call window, the call's audio on the phone")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234");
    s.state("Offhook", "Ann Carter", "+15551234");
    return s.shot();
}

VQ_SCREEN(callsOnPhoneWithoutSound, "calls_on_phone_no_sound_devices",
          "incoming-call window, accepted on a computer without a microphone or speaker")
{
    // The same steps as callsOnDesktop. The engine alone makes the difference: its failed device
    // start leaves the audio on the phone.
    CallScreen s(std::make_shared<SoundlessScreenEngine>());
    s.state("Ringing", "Ann Carter", "+15551234");
    s.window->didClickAcceptCall();
    s.state("Offhook", "Ann Carter", "+15551234");
    return s.shot();
}

VQ_SCREEN(callsEnded, "calls_ended", "incoming-call window, the call ended")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234");
    s.state("Offhook", "Ann Carter", "+15551234");
    s.state("Idle", "Ann Carter", "+15551234");
    return s.shot();
}

VQ_SCREEN(callsNotSupported, "calls_not_supported", "incoming-call window, a call the computer cannot take")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234", "TYPE_VIDEO");
    return s.shot();
}

VQ_SCREEN(callsMessageSent, "calls_message_sent", "incoming-call window, the reject message sent")
{
    CallScreen s;
    s.state("Ringing", "Ann Carter", "+15551234");
    s.window->showRejectWithMessageView();
    // The canned message buttons belong to the reject view, so that is opened first. The sent view
    // is framed at the plain height again, so shot() gets no argument.
    s.window->rejectMessageButtonClick(s.window->cannedMessageButtons().first());
    return s.shot();
}

VQ_SCREEN(bubbleButtons, "calls_bubble_buttons", "notification bubble, a missed call with call back and reply")
{
    return bubbleShot(record(kMissedCall));
}

VQ_SCREEN(bubbleCompact, "calls_bubble_compact", "notification bubble, an app notice without buttons")
{
    return bubbleShot(record(kAppNoReply));
}

VQ_SCREEN(bubbleReply, "calls_bubble_reply_open", "notification bubble, a message with the reply field open")
{
    return bubbleShot(record(kMessage), true);
}

VQ_SCREEN(bubbleAlarm, "calls_bubble_alarm", "notification bubble, an alarm with snooze and dismiss")
{
    return bubbleShot(record({"2", "com.nrv.android.app.clockpackage", "1", "Alarm", "Wake up,7:00,Mon", "07:00",
                              "true", "", "id-4"}));
}

VQ_SCREEN(bubbleAlarmLong, "calls_bubble_alarm_long", "notification bubble, an alarm whose label takes three lines")
{
    return bubbleShot(record({"9", "com.nrv.android.app.clockpackage", "1", "Alarm",
                              "Take the pills, water the plants on the balcony and feed the cat before leaving", "07:00",
                              "false", "", "id-5"}));
}

VQ_SCREEN(bubbleSent, "calls_bubble_sent", "notification bubble, a reply sent")
{
    return bubbleShot(record(kMessage), true, true);
}

// The call view as the mirroring window lays it over a dark picture: the
// view is see-through, so it is drawn over a parent of the picture's colour
// (grabbed on its own, what it leaves unpainted is whatever the pixmap held).
static std::unique_ptr<QWidget> callViewOverPicture(PSSCallForwardView** callView = nullptr)
{
    // The returned picture owns the view. A caller that passes callView gets a borrowed pointer,
    // good for as long as the picture lives.
    auto picture = std::make_unique<QWidget>();
    picture->resize(320, 560);
    picture->setAutoFillBackground(true);
    QPalette palette = picture->palette();
    palette.setColor(QPalette::Window, QColor(32, 32, 36));
    picture->setPalette(palette);
    auto* view = new PSSCallForwardView(picture.get());
    view->setFrame(QRectF(0, 0, 320, 560));
    view->resize(320, 560);
    if (callView)
        *callView = view;
    return picture;
}

VQ_SCREEN(callView, "calls_call_view", "call view over the mirrored screen, 320 by 560, a withheld number")
{
    return callViewOverPicture();
}

VQ_SCREEN(callViewReplies, "calls_call_view_replies", "call view over the mirrored screen, the replies to turn the call down by")
{
    PSSCallForwardView* view = nullptr;
    auto picture = callViewOverPicture(&view);
    // The number source is set before refresh(), so that the refreshed pane can already ask for
    // the number.
    view->rejectMessageView()->setPhoneNumberSource([] { return QStringLiteral("+15551234567"); });
    view->rejectMessageView()->refresh();
    return picture;
}
