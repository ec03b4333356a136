// The notification bubble with a hand-driven clock: what each kind of record
// shows, the message cut, the call-back button beside the call window, replies,
// alarm answers and blocking, clicks and placement.
#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/BPNotificationsWindowController.h"
#include "CallForwarding/BubbleTexts.h"
#include "CallForwarding/CallForwardingManager.h"
#include "CallControllerStack.h"
#include "PhoneNotificationDetail.h"
#include "phone_features/NotificationImageFetch.h"
#include "phone_features/VQNotification.h"
#include "QtTestUtil.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QLabel>

using phonesim::PhoneNotificationDetail;

namespace {

// Feeds phone records to a real bubble and checks its pane, texts, buttons and what it sends. Most
// records are written as the phone's separator-joined text and decoded again, so the decoding is
// exercised too. The fixture ties the bubble to a real call controller and call window, because
// calling back depends on both. Answers to the phone land in the shared log, while requests for
// the rest of the program land in the fixture's lists. Both windows run on one manual clock.
const QRect kArea(0, 0, 1280, 800);

struct BubbleFixture : CallControllerStack {
    std::unique_ptr<BPIncomingCallWindowController> callWindow;
    // Declared after the call window and so destroyed before it, since its environment keeps a
    // plain pointer to that window.
    std::unique_ptr<BPNotificationsWindowController> bubble;
    QList<QVariantMap> blocked;
    QList<QVariantMap> appReplies;
    QStringList launchRequests;
    QStringList launched;
    QStringList openedFolders;

    BubbleFixture()
    {
        controller.setEnvironment(&environment);
        controller.setCallVersion("40");
        BPIncomingCallWindowController::Environment callEnv;
        callEnv.neighbours.availableArea = [] { return kArea; };
        callEnv.timers = clock.factory();
        callWindow = std::make_unique<BPIncomingCallWindowController>(controller, callEnv);
        controller.setWindow(callWindow.get());

        BPNotificationsWindowController::Environment env;
        env.neighbours.availableArea = [] { return kArea; };
        env.neighbours.mainState = [] { return 3; };
        env.timers = clock.factory();
        env.calls = &controller;
        env.incomingCall = callWindow.get();
        env.addBlockApp = [this](const QVariantMap& entry) { blocked << entry; };
        env.runSelectedAppWithPackage = [this](const QVariantMap& m) { appReplies << m; };
        env.launchAppRequestWithMessage = [this](const QString& text) { launchRequests << text; };
        env.launchAppWithNotify = [this](const std::shared_ptr<VQNotificationRecord>& r) {
            launched << r->packageName();
        };
        env.openFolder = [this](const QString& folder) { openedFolders << folder; };
        // The callback is never called, so a record has an icon only if the test sets one itself.
        env.fetchIcon = [](const QString&, std::function<void(const QImage&)>) {};
        bubble = std::make_unique<BPNotificationsWindowController>(env);
    }
    ~BubbleFixture()
    {
        // The controller lets go of the call window and waiting image fetches are cancelled while
        // both windows still exist.
        controller.setWindow(nullptr);
        NotificationImageFetch::cancelWaiting();
    }

    void show(const PhoneNotificationDetail& d)
    {
        // Splitting at the separator gives the field list that the decoder takes by position.
        bubble->updateBubblePopupViewWitInfo(VQNotification::initWithArrayDetail(d.text().split("/&%")));
    }
    bool visible(QWidget* w) const { return w->isVisibleTo(bubble->window()); }
};

// The description may hold a number and a name joined by a comma; a call back uses the number
// alone.
PhoneNotificationDetail missedCall(const QString& identifier, int count = 1)
{
    PhoneNotificationDetail d;
    d.type = 0;
    d.package = "com.android.phone";
    d.count = count;
    d.title = "Ann";
    d.description = identifier; // a missed call's identifier is its description
    d.identifier = "call-1";
    return d;
}

// Replies are addressed to the title, and the message id returns in the launch request that
// follows a reply.
PhoneNotificationDetail textMessage(const QString& text = "See you")
{
    PhoneNotificationDetail d;
    d.type = 1;
    d.package = "com.android.mms";
    d.title = "0170555"; // a message's identifier is its title
    d.description = text;
    d.appNameOrMessageId = "msg-77";
    return d;
}

// One field serves two purposes: for alarms it carries the snooze flag, for other records the
// icon's address.
PhoneNotificationDetail alarm(int type, const QString& description, const QString& snooze = "true")
{
    PhoneNotificationDetail d;
    d.type = type;
    d.package = "com.nrv.android.app.clockpackage";
    d.title = "Alarm";
    d.description = description;
    d.iconUrlOrSnooze = snooze;
    return d;
}

} // namespace

TEST(NotificationBubble, TextRules)
{
    // Only the first two comma-separated parts are kept, so the weekday goes; a text without
    // commas stays whole.
    EXPECT_EQ(BubbleTexts::alarmDescription("Wake up,7:00,Mon"), "Wake up,7:00");
    EXPECT_EQ(BubbleTexts::alarmDescription("Wake up"), "Wake up");
    // 160 characters is the longest text left alone. One of 200 keeps its first 157 and gains
    // three dots, which makes 160 again.
    const QString exact(160, QChar('a'));
    EXPECT_EQ(BubbleTexts::cutMessage(exact), exact);
    const QString cut = BubbleTexts::cutMessage(QString(200, QChar('b')));
    EXPECT_EQ(cut, QString(157, QChar('b')) + "...");
}

TEST(NotificationBubble, Alarms)
{
    struct Case {
        int type;
        QString description, snooze, shown;
        bool snoozeShown;
    };
    // Type 2 shortens the description and obeys the snooze flag. Type 9 shows the description
    // whole and has no snooze button even when the flag is true.
    for (const Case& c : {Case{2, "Wake up,7:00,Mon", "true", "Wake up,7:00", true},
                          Case{2, "Wake up", "false", "Wake up", false},
                          Case{9, "Wake up,7:00,Mon", "true", "Wake up,7:00,Mon", false}}) {
        SCOPED_TRACE(c.type);
        BubbleFixture f;
        f.show(alarm(c.type, c.description, c.snooze));
        EXPECT_EQ(f.bubble->viewState(), BPNotificationsWindowController::Alarm);
        EXPECT_EQ(f.bubble->alarmDescriptionText()->text(), c.shown);
        EXPECT_EQ(f.bubble->alarmTitle()->text(), "Alarm");
        EXPECT_EQ(f.visible(f.bubble->snoozeButton()), c.snoozeShown);
        EXPECT_EQ(f.bubble->closeTimerSeconds(), 60);
        // Steps to either side of the 60-second limit: open at 59.9, closed at 60.1.
        f.clock.advance(59.9);
        EXPECT_TRUE(f.bubble->isShowingWindow());
        f.clock.advance(0.2);
        EXPECT_FALSE(f.bubble->isShowingWindow());
    }
}

// A long alarm label wraps: the pane, hanging from the bubble's top, grows
// by whole lines, keeps the buttons at its foot, and a later short label
// shrinks it back.
TEST(NotificationBubble, AlongAlarmLabelGrowsThePaneByWholeLines)
{
    BubbleFixture f;
    QWidget* pane = f.bubble->pane(BPNotificationsWindowController::Alarm);
    f.show(alarm(9, "Wake up"));
    // The geometry for one line is the baseline for the growth checks and for the return at the
    // end.
    const QRect oneLine = pane->geometry();
    QLabel* label = f.bubble->alarmDescriptionText();
    EXPECT_EQ(label->height(), 18);

    f.show(alarm(9, "Take the pills, water the plants on the balcony and feed the cat before leaving for work"));
    const QRect grown = pane->geometry();
    EXPECT_GT(label->height(), 18);
    EXPECT_EQ(label->height() % 18, 0) << "whole lines of the label's first height";
    // Whole lines alone could still be too few, so the label must also be as high as its wrapped
    // text needs.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the wrapped text is cut";
    // The pane grows by exactly what the label gains: a label of 36 would make it 18 higher.
    EXPECT_EQ(grown.height() - oneLine.height(), label->height() - 18);
    EXPECT_EQ(grown.top(), oneLine.top()) << "grows down from where it hangs";
    // A rectangle's bottom is its last row, top + height - 1. The pane's last row is height - 1,
    // so height - 11 leaves 10 rows free below the buttons.
    EXPECT_EQ(f.bubble->snoozeButton()->geometry().bottom(), grown.height() - 11) << "the buttons stay at the foot";
    // The window is clipped by a mask, which has to follow the pane when it grows.
    EXPECT_TRUE(f.bubble->window()->mask().contains(grown.topLeft())) << "the window shows the whole pane";

    f.show(alarm(9, QString(320, QChar('z'))));
    // 98 is no multiple of 18, so the whole-line rule does not hold for this fixed height.
    EXPECT_EQ(label->height(), 98) << "a very long label takes the fixed long height";

    f.show(alarm(9, "Wake up"));
    EXPECT_EQ(pane->geometry(), oneLine);
}

TEST(NotificationBubble, AlarmAnswersAndBlockingDismissTheAlarm)
{
    for (int type : {2, 9}) {
        SCOPED_TRACE(type);
        BubbleFixture f;
        f.show(alarm(type, "Wake up"));
        f.bubble->blockNotiPopupButtonClick();
        // The answer starts with the alarm's own type as its code, followed by the separator and
        // the package.
        const QString code = type == 9 ? "9" : "2";
        ASSERT_EQ(f.log.messages.size(), 1);
        EXPECT_TRUE(f.log.messages.first().contains(R"("NotiInfo":")" + code + "/&%com.nrv.android.app.clockpackage"));
        EXPECT_FALSE(f.bubble->isShowingWindow());
    }
    BubbleFixture f;
    f.show(alarm(2, "Wake up"));
    f.bubble->snoozeButtonClick();
    // Snoozing sends 101 in place of the type, which tells it apart from a dismissal.
    EXPECT_TRUE(f.log.messages.first().contains(R"("NotiInfo":"101/&%)"));
}

TEST(NotificationBubble, LongMessagesAreCutAndTheMessageIsShownOnce)
{
    BubbleFixture f;
    // The first 157 characters are m and the other 43 are Z, so a single Z in the view means the
    // cut came too late.
    f.show(textMessage(QString(157, QChar('m')) + QString(43, QChar('Z'))));
    EXPECT_FALSE(f.bubble->messageContentTextView()->toPlainText().contains('Z'));
    EXPECT_TRUE(f.bubble->messageContentTextView()->toPlainText().startsWith("mmm"));
    EXPECT_EQ(f.bubble->closeTimerSeconds(), 10);
}

TEST(NotificationBubble, MissedCalls)
{
    struct Case {
        QString identifier;
        int count;
        bool buttons;
    };
    // The buttons need exactly one missed call with a usable number. Two calls from a good number
    // get none, and neither does a withheld number.
    for (const Case& c : {Case{"0170555,Ann", 1, true}, Case{"0", 1, false}, Case{"private", 1, false},
                          Case{"0170555", 2, false}}) {
        SCOPED_TRACE(c.identifier.toStdString());
        BubbleFixture f;
        f.show(missedCall(c.identifier, c.count));
        EXPECT_EQ(f.visible(f.bubble->quickReplyVoiceCall()), c.buttons);
        EXPECT_EQ(f.visible(f.bubble->quickReplyButton()), c.buttons);
        // With buttons the pane has its button row: 80 points plus the lines.
        const int height = f.bubble->pane(BPNotificationsWindowController::QuickReply)->height();
        // Subtracting 17 for each text line leaves the fixed part, so the check holds however the
        // text wraps: two lines with buttons give 34 + 80 = 114.
        EXPECT_EQ((height - 17 * f.bubble->messageContentTextView()->lines()) == 80, c.buttons) << height;
        if (c.buttons) {
            f.bubble->voicallMissedCallButtonClick();
            // For 0170555,Ann the name is dropped from the recipient. Calling back also marks the
            // call to be taken on the desktop before it comes in.
            EXPECT_TRUE(f.log.messages.first().contains(R"("Recipient":"0170555")"));
            EXPECT_TRUE(f.callWindow->isAcceptCallInPC());
        }
    }
}

TEST(NotificationBubble, CallBackWaitsForTheCallWindowToClose)
{
    BubbleFixture f;
    f.controller.processCallStateMessage(*callState("Ringing", {{"Number", "0170"}, {"Type", "TYPE_NORMAL"}}));
    ASSERT_TRUE(f.callWindow->isShowingWindow());
    f.show(missedCall("0170555"));
    EXPECT_TRUE(f.visible(f.bubble->quickReplyVoiceCall()));
    // The button stays visible but is disabled, because the call window is busy with another call.
    EXPECT_FALSE(f.bubble->quickReplyVoiceCall()->isEnabled());
    // The left edge is 1280 - 338 - 12 = 930; the top is 12 + 140 = 152 while the call window
    // takes the corner.
    EXPECT_EQ(f.bubble->window()->pos(), QPoint(1280 - 338 - 12, 12 + 140)); // below the call window

    f.callWindow->terminateBubblePopup();
    EXPECT_TRUE(f.bubble->quickReplyVoiceCall()->isEnabled());
    // The button is enabled at once, but the bubble may still be on its way up, so its position is
    // polled while events run.
    EXPECT_TRUE(vqtest::spinUntil([&] { return f.bubble->window()->pos() == QPoint(1280 - 338 - 12, 12); }));
}

TEST(NotificationBubble, ReplyingToAMessage)
{
    BubbleFixture f;
    f.show(textMessage());
    f.bubble->quickReplyButtonClick();
    EXPECT_TRUE(f.bubble->isTypingQuickReplyMessage());
    // Zero means no closing timer: typing must not be cut short. The 30 seconds below are well
    // past the 10 a message normally gets.
    EXPECT_EQ(f.bubble->closeTimerSeconds(), 0);
    EXPECT_FALSE(f.bubble->quickReplySendButton()->isEnabled());
    f.bubble->typingQuickReplyMessageText()->setText("On my way");
    EXPECT_TRUE(f.bubble->quickReplySendButton()->isEnabled());
    f.clock.advance(30);
    EXPECT_TRUE(f.bubble->isShowingWindow());

    f.bubble->quickReplySendMessageButtonClick();
    // The reply goes to the phone as a message to the sender, and a separate launch request
    // carries the message id.
    EXPECT_TRUE(f.log.messages.first().contains(R"("Message":"On my way","Recipient":"0170555")"));
    ASSERT_EQ(f.launchRequests.size(), 1);
    EXPECT_TRUE(f.launchRequests.first().contains("msg-77"));
    EXPECT_EQ(f.bubble->viewState(), BPNotificationsWindowController::MessageSent);
    // The sent notice has its own delay of about three seconds, although typing had stopped the
    // earlier timer.
    f.clock.advance(3.1);
    EXPECT_FALSE(f.bubble->isShowingWindow());
}

TEST(NotificationBubble, ASecondNotificationEndsTheReplyBeingTyped)
{
    BubbleFixture f;
    f.show(textMessage());
    f.bubble->quickReplyButtonClick();
    f.bubble->typingQuickReplyMessageText()->setText("half");
    // The new record arrives in the middle of typing. The half-written text must be dropped, or it
    // could be sent to the wrong sender, and the closing timer must run again.
    f.show(textMessage("Another"));
    EXPECT_FALSE(f.bubble->isTypingQuickReplyMessage());
    EXPECT_FALSE(f.visible(f.bubble->typingQuickReplyMessageText()));
    EXPECT_FALSE(f.visible(f.bubble->quickReplySendButton()));
    EXPECT_TRUE(f.bubble->typingQuickReplyMessageText()->text().isEmpty());
    EXPECT_EQ(f.bubble->closeTimerSeconds(), 10);
}

TEST(NotificationBubble, AppRepliesGoAsLaunchRequests)
{
    BubbleFixture f;
    PhoneNotificationDetail d;
    d.iconUrlOrSnooze = "";
    d.reply = "true";
    f.show(d);
    EXPECT_TRUE(f.visible(f.bubble->quickReplyButton()));
    EXPECT_FALSE(f.visible(f.bubble->quickReplyVoiceCall()));
    f.bubble->quickReplyButtonClick();
    f.bubble->typingQuickReplyMessageText()->setText("ok");
    f.bubble->quickReplySendMessageButtonClick();
    // App replies leave through the app callback with type, package and text, not as a message to
    // a phone number.
    ASSERT_EQ(f.appReplies.size(), 1);
    EXPECT_EQ(f.appReplies.first().value("NOTITYPE"), "19");
    EXPECT_EQ(f.appReplies.first().value("PACKAGENAME"), "com.example.chat");
    EXPECT_EQ(f.appReplies.first().value("REPLYTEXT"), "ok");
    // The bubble closes at once here; the sent notice belongs to replies to text messages.
    EXPECT_FALSE(f.bubble->isShowingWindow());
}

TEST(NotificationBubble, Clicks)
{
    {
        SCOPED_TRACE("a received file shows its folder");
        BubbleFixture f;
        // Built with setters, since this record describes a file on the computer and does not
        // start as phone text.
        auto file = std::make_shared<VQNotification>();
        file->setNotiType(103);
        file->setTitle("photo.jpg");
        file->setDescription("/home/u/Downloads/photo.jpg");
        f.bubble->updateBubblePopupViewWitInfo(file);
        f.bubble->mouseUp();
        // The folder is the description's path without the file name.
        EXPECT_EQ(f.openedFolders, QStringList{"/home/u/Downloads"});
        EXPECT_FALSE(f.bubble->isShowingWindow());
    }
    {
        SCOPED_TRACE("the clipboard notice ignores clicks");
        BubbleFixture f;
        PhoneNotificationDetail d;
        d.iconUrlOrSnooze = "";
        // The package alone marks this notice: the click neither closes the bubble nor launches
        // anything.
        d.package = "com.veloquin.pc.notification.clipboard";
        f.show(d);
        f.bubble->mouseUp();
        EXPECT_TRUE(f.bubble->isShowingWindow());
        EXPECT_TRUE(f.launched.isEmpty());
    }
    {
        SCOPED_TRACE("an alarm opens the clock once it is removed");
        BubbleFixture f;
        f.show(alarm(2, "Wake up"));
        f.bubble->mouseUp();
        // The click only sets a flag. The launch itself is a separate step, called directly here,
        // so the test need not wait for the bubble to be removed.
        EXPECT_TRUE(f.bubble->isSendOpenClockApp());
        f.bubble->sendLaunchClockApp();
        EXPECT_EQ(f.launched.last(), "com.nrv.android.app.clockpackage");
    }
}

TEST(NotificationBubble, BlockingAnApp)
{
    BubbleFixture f;
    PhoneNotificationDetail d;
    d.iconUrlOrSnooze = "";
    d.appNameOrMessageId = "Chat";
    // Decoded here and not through the fixture's show, because the icon must be set before the
    // bubble gets the record.
    auto record = VQNotification::initWithArrayDetail(d.text().split("/&%"));
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    record->setIconImage(icon);
    f.bubble->updateBubblePopupViewWitInfo(record);
    f.bubble->blockNotifiCationPopupButtonAction();
    ASSERT_EQ(f.blocked.size(), 1);
    // The name comes from the field that holds the message id in text messages.
    EXPECT_EQ(f.blocked.first().value("APP_NAME"), "Chat");
    EXPECT_EQ(f.blocked.first().value("APP_PACKAGE"), "com.example.chat");
    EXPECT_TRUE(f.log.messages.isEmpty()); // no alarm answer for an app

    BubbleFixture noIcon;
    noIcon.show(d);
    noIcon.bubble->blockNotifiCationPopupButtonAction();
    // Without an icon no block entry is made, yet the bubble still closes.
    EXPECT_TRUE(noIcon.blocked.isEmpty());
    EXPECT_FALSE(noIcon.bubble->isShowingWindow());
}
