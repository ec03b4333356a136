// The incoming-call window driven by the call controller, with a hand-driven
// clock: views per call state, stopwatch, self-closing notices, withheld
// numbers, call-audio switching and placement.
#include "CallForwarding/BPIncomingCallWindowController.h"
#include "CallForwarding/CallForwardingManager.h"
#include "CallControllerStack.h"
#include "common/LocalExtensions.h"
#include "settings/SettingViews.h"
#include "ui/toolkit/ZRButton.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

namespace {

// Plays call states into a real call controller and checks the window it drives. Each test builds
// a fixture that joins controller, window, toast and a shared manual clock, feeds states through
// the controller or calls the window's click methods, then reads back three things: the visible
// panes, the engine's recorded calls and the log of sent actions. Time moves only through the
// clock, so closing delays are tested by stepping to just before and just after the limit. The
// area is fixed so that positions can be computed.
const QRect kArea(0, 0, 1280, 800);

// Counts closes and repeat shows instead of acting on a toast; tests set the hidden flag to play a
// user who has put the toast away.
class FakeToast : public SharingToastServices {
public:
    bool hiddenByUser = false;
    bool canShow = false;
    int closes = 0;
    int shows = 0;
    bool isHiddenByUser() const override { return hiddenByUser; }
    void closeToast() override { ++closes; }
    bool canShowAffter() const override { return canShow; }
    void setCanShowAffter(bool c) override { canShow = c; }
    void showToastAgain() override { ++shows; }
};

struct CallWindowFixture : CallControllerStack {
    FakeToast toast;
    int mainState = 2;
    bool tablet = false;
    // Declared last and therefore destroyed first: its environment points at the toast and reads
    // the main state and tablet flag through this fixture.
    std::unique_ptr<BPIncomingCallWindowController> window;

    CallWindowFixture()
    {
        environment.info = std::make_shared<ConnectionInfo>();
        environment.info->setConnectionType(VeloquinConnectionTypeUSB);
        controller.setEnvironment(&environment);
        controller.setCallVersion("40");
        // The ringtone writes to the same log as the sent actions, so ringing can be checked there
        // too.
        controller.setRingtoneFactory([this] { return std::make_unique<FakeRingtone>(log); });
        BPIncomingCallWindowController::Environment env;
        env.neighbours.availableArea = [] { return kArea; };
        env.neighbours.mainState = [this] { return mainState; };
        env.neighbours.toast = &toast;
        // Read through the fixture at each call, so a test can still change the flag after the
        // window is built.
        env.isTabletMode = [this] { return tablet; };
        env.timers = clock.factory();
        window = std::make_unique<BPIncomingCallWindowController>(controller, env);
        controller.setWindow(window.get());
    }
    // The controller belongs to the base and outlives the window, so its pointer is cleared before
    // the members are destroyed.
    ~CallWindowFixture() { controller.setWindow(nullptr); }

    void state(const QString& s, const QVariantMap& object = {{"Name", "Ada"}, {"Number", "0170"},
                                                             {"Type", "TYPE_NORMAL"}})
    {
        controller.processCallStateMessage(*callState(s, object));
    }
    // Asks whether the pane is hidden relative to its window, not whether it is on the screen. A
    // pane can therefore count as shown after the window has closed; tests of closing use
    // isShowingWindow instead.
    bool shows(int view) const { return window->pane(view)->isVisibleTo(window->window()); }
};

} // namespace

TEST(IncomingCallWindow, StopwatchText)
{
    // 3725 seconds is 3600 + 120 + 5, hence 01:02:05; the other values check padding and the carry
    // into minutes and hours.
    for (auto [seconds, text] : std::vector<std::pair<int, QString>>{
             {0, "00:00:00"}, {59, "00:00:59"}, {600, "00:10:00"}, {3725, "01:02:05"}, {36000, "10:00:00"}})
        EXPECT_EQ(BPIncomingCallWindowController::stopwatchText(seconds), text) << seconds;
}

TEST(IncomingCallWindow, AcceptedCallRunsOnTheDesktopThenEnds)
{
    CallWindowFixture f;
    f.state("Ringing");
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::IncomingCall));
    EXPECT_TRUE(f.window->acceptButton()->isEnabled());
    EXPECT_EQ(f.window->incomingCallerNameText()->text(), "Ada");
    EXPECT_EQ(f.window->incomingCallerNumberText()->text(), "0170");

    f.window->didClickAcceptCall();
    f.state("Offhook");
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnDesktop));
    // Accepting already starts the call audio, so switching to the desktop view on Offhook must
    // not start it again.
    EXPECT_EQ(f.engine->calls.filter("NAE_StartFDSR").size(), 1); // the view asked no second time
    EXPECT_EQ(f.log.events.filter("send ").join(','), "send ACCEPT,send START");

    f.clock.advance(3725);
    EXPECT_EQ(f.window->voicallTimerText()->text(), "01:02:05");

    f.state("Idle");
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallEnded));
    EXPECT_FALSE(f.window->isCallConnected());
    // The ended notice stays for three seconds: still open at 2.9, closed at 3.1. Closing also
    // resets the stopwatch, so the next call does not begin at 01:02:05.
    f.clock.advance(2.9);
    EXPECT_TRUE(f.window->isShowingWindow());
    f.clock.advance(0.2);
    EXPECT_FALSE(f.window->isShowingWindow());
    EXPECT_EQ(f.window->voicallTimerText()->text(), "00:00:00");
}

TEST(IncomingCallWindow, MessageSentNoticeKeepsItsFullThreeSeconds)
{
    CallWindowFixture f;
    f.state("Ringing");
    f.window->showRejectWithMessageView();
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::RejectWithMessage));
    // The canned messages open beside the ringing pane, which stays visible; its two buttons are
    // disabled so the call cannot be answered twice over.
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::IncomingCall));
    EXPECT_FALSE(f.window->acceptButton()->isEnabled());
    EXPECT_FALSE(f.window->rejectButton()->isEnabled());

    ZRButton* busy = f.window->cannedMessageButtons().at(3);
    f.window->rejectMessageButtonClick(busy);
    // The text goes out before the rejection, and both come from the one button press.
    EXPECT_EQ(f.log.events.filter("send ").join(','), "send MESSAGE,send REJECT");
    // The button's title is the message itself, and the recipient is the number from the ringing
    // state.
    EXPECT_TRUE(f.log.messages.first().contains(R"("Message":")" + busy->title() + R"(","Recipient":"0170")"));
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::MessageSent));

    // Idle arrives one second into the notice. It must neither close it nor restart its time: at
    // 2.9 seconds after the press the window is open, at 3.1 it is closed. A restart at Idle would
    // have kept it open until 4.
    f.clock.advance(1);
    f.state("Idle");
    f.clock.advance(1.9);
    EXPECT_TRUE(f.window->isShowingWindow());
    f.clock.advance(0.2);
    EXPECT_FALSE(f.window->isShowingWindow());
    EXPECT_FALSE(f.window->isRejectWithMessage());
}

// Both reject-with-message titles are the settings' grey title bars; a press
// on the ringing pane's one opens the canned messages.
TEST(IncomingCallWindow, RejectWithMessageTitlesAreTitleBarsAndTheRingingOneOpensTheMessages)
{
    CallWindowFixture f;
    f.state("Ringing");
    const QString text = localizedString("NAS_REJECT_CALL_WITH_MSG");
    // The cast gives null for another widget type, and the assertion below ends the test before
    // the pointer is used.
    auto* offer = qobject_cast<SettingTitleView*>(f.window->rejectWithMessageTitle());
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->lableText()->text(), text);
    EXPECT_EQ(offer->parentWidget(), f.window->pane(BPIncomingCallWindowController::IncomingCall));
    // The search goes through the whole pane, so exactly one title also rules out a duplicate; the
    // size must be asserted before the first element is read.
    const QList<SettingTitleView*> titles =
        f.window->pane(BPIncomingCallWindowController::RejectWithMessage)->findChildren<SettingTitleView*>();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0]->lableText()->text(), text);

    // The click lands on the text label inside the title bar, so a press on the words has to work
    // like one on the bar.
    QTest::mouseClick(offer->lableText(), Qt::LeftButton);
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::RejectWithMessage));
    EXPECT_FALSE(f.window->acceptButton()->isEnabled());
}

TEST(IncomingCallWindow, CallerTextsForNamesNumbersAndWithheldCalls)
{
    struct Case {
        QString name, number, shownName;
        bool numberShown, rejectWithMessageOffered;
        double paneHeight;
    };
    const QString clir = localizedString("NAS_INCOMINGCALL_CLIR");
    // With a name, the number gets its own line. Without one, the number moves up to the name line
    // and its own line hides. A withheld number shows the localized text, offers no message reply
    // and makes the pane 24 shorter, 137 to 113. Among the formatted numbers, those starting with
    // 010 and +1 are shown, while -1 and 00 count as withheld.
    for (const Case& c : {Case{"Ada", "0170", "Ada", true, true, 137}, Case{"", "0170", "0170", false, true, 137},
                          Case{"", "0", clir, false, false, 113}, Case{"", "private", clir, false, false, 113},
                          Case{"", "", clir, false, false, 113},
                          // Numbers the phone formats count by their leading digits.
                          Case{"", "010-1234-5678", "010-1234-5678", false, true, 137},
                          Case{"", "+1 555 0100", "+1 555 0100", false, true, 137},
                          Case{"", "-1 555", clir, false, false, 113}, Case{"", "00-00", clir, false, false, 113}}) {
        SCOPED_TRACE((c.name + "/" + c.number).toStdString());
        CallWindowFixture f;
        f.state("Ringing", {{"Name", c.name}, {"Number", c.number}, {"Type", "TYPE_NORMAL"}});
        const QString shown = f.window->incomingCallerNameText()->text();
        EXPECT_EQ(shown, c.shownName);
        EXPECT_EQ(f.window->incomingCallerNumberText()->isVisibleTo(f.window->window()), c.numberShown);
        EXPECT_EQ(f.window->rejectWithMessageTitle()->isVisibleTo(f.window->window()), c.rejectWithMessageOffered);
        EXPECT_EQ(f.window->pane(BPIncomingCallWindowController::IncomingCall)->height(), c.paneHeight);
    }
}

// The ringing pane's heading sits on the green incoming-call band, also when
// a withheld number shortens the pane.
TEST(IncomingCallWindow, RingingHeadingSitsOnTheIncomingCallBand)
{
    for (const QString number : {"0170", ""}) {
        SCOPED_TRACE(number.toStdString());
        CallWindowFixture f;
        f.state("Ringing", {{"Name", ""}, {"Number", number}, {"Type", "TYPE_NORMAL"}});
        QWidget* pane = f.window->pane(BPIncomingCallWindowController::IncomingCall);
        // Grabbing renders the pane and its children without needing it on the screen. The points
        // below are image pixels, which match widget coordinates at a device pixel ratio of 1.
        const QImage shot = pane->grab().toImage();
        // Just left of the heading's first letter, halfway down its line.
        EXPECT_EQ(shot.pixelColor(QPoint(12, 15)).name(), QColor(99, 156, 9).name());
        // A pane painted green all over would pass the check above, so a second point further
        // right on the same line must differ.
        EXPECT_NE(shot.pixelColor(QPoint(240, 15)).name(), QColor(99, 156, 9).name()) << "only around the text";
    }
}

TEST(IncomingCallWindow, SwitchingCallAudioStartsAndStopsOnlyWhenNeeded)
{
    CallWindowFixture f;
    f.state("Ringing");
    f.state("Offhook"); // answered on the phone
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnPhone));
    f.window->didClickSwitchCallToPhone();
    EXPECT_TRUE(f.log.events.filter("send ").isEmpty()); // nothing runs, nothing to stop

    f.window->didClickSwitchCallToPC();
    // The repeated switch must change nothing: one engine start and one START are expected for
    // both clicks.
    f.window->didClickSwitchCallToPC();
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnDesktop));
    EXPECT_EQ(f.engine->calls.filter("NAE_StartFDSR").size(), 1);
    EXPECT_EQ(f.log.events.filter("send ").join(','), "send START");

    // Now audio is running, so the same click that sent nothing before has to send STOP.
    f.window->didClickSwitchCallToPhone();
    EXPECT_EQ(f.log.events.filter("send ").join(','), "send START,send STOP");
    EXPECT_FALSE(f.controller.isStartAE());
}

// The call-on-the-phone view says why the call stays there when sound
// devices are missing, and only then; each retry of the user tells anew.
TEST(IncomingCallWindow, AFailedStartKeepsTheCallOnThePhoneUntilTheUserRetries)
{
    CallWindowFixture f;
    // Returns nothing while the label is hidden, so comparing with an empty text checks that no
    // reason is on view, whatever the label still holds.
    const auto why = [&]() -> QString {
        QLabel* text = f.window->callStaysOnPhoneText();
        return text->isVisibleTo(f.window->window()) ? text->text() : QString();
    };
    f.engine->channelResult = -1;
    f.state("Ringing");
    f.window->didClickAcceptCall();
    f.state("Offhook");
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnPhone));
    // Accepting and Offhook together make a single attempt; Offhook does not try again after the
    // failure.
    EXPECT_EQ(f.engine->calls.filter("NAE_CreateChannel").size(), 1);
    EXPECT_EQ(why(), ""); // no channel is no missing device

    // From here the channel is created but the start fails, which makes the engine's last error
    // choose the text: 16 for the microphone, 17 for the speaker, 19 for both. Each retry must
    // replace the reason left by the one before.
    f.engine->channelResult = 0;
    f.engine->startResult = -1;
    for (auto [error, key] : std::vector<std::pair<int, QString>>{{16, "NAS_CALL_STAYS_ON_PHONE_NO_MICROPHONE"},
                                                                   {19, "NAS_CALL_STAYS_ON_PHONE_NO_SOUND_DEVICES"},
                                                                   {17, "NAS_CALL_STAYS_ON_PHONE_NO_SPEAKER"}}) {
        f.engine->lastError = error;
        f.window->didClickSwitchCallToPC();
        EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnPhone)) << error;
        EXPECT_EQ(why(), localizedString(key)) << error;
    }
    // A failed start may leave a stop running, so it is awaited before the engine's calls are
    // read.
    f.manager.waitForStop();
    // Three starts for three retries: the first attempt had no channel and never got as far as
    // starting.
    EXPECT_EQ(f.engine->calls.filter("NAE_StartFDSR").size(), 3);
    // The phone hears of the acceptance only; START is not sent for a start that failed.
    EXPECT_EQ(f.log.events.filter("send ").join(','), "send ACCEPT");

    f.engine->startResult = 0;
    f.window->didClickSwitchCallToPC();
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnDesktop));
    EXPECT_TRUE(f.controller.isStartAE());
    f.window->didClickSwitchCallToPhone();
    EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnPhone));
    // The user moved this call to the phone, so the reason from the earlier failures must not
    // reappear.
    EXPECT_EQ(why(), "");
}

TEST(IncomingCallWindow, CallsThatCannotBeTakenOnTheDesktop)
{
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        CallWindowFixture f;
        f.tablet = tablet;
        // The fixture's 40 allows calls on the desktop; with 41 the ringing call gets the
        // not-supported view.
        f.controller.setCallVersion("41");
        f.state("Ringing");
        EXPECT_TRUE(f.shows(BPIncomingCallWindowController::IncomingCallNotSupported));
        EXPECT_EQ(f.window->notSupportCFContentText()->text(),
                  localizedString(tablet ? "NAS_INCOMING_CALL_TABLET" : "NAS_INCOMING_CALL"));
        f.state("Offhook");
        // Once the call is answered, a phone still gets the on-the-phone view, while for a tablet
        // the window closes.
        EXPECT_EQ(f.window->isShowingWindow(), !tablet);
        if (!tablet) {
            EXPECT_TRUE(f.shows(BPIncomingCallWindowController::CallOnPhone));
        }
    }
}

TEST(IncomingCallWindow, SitsInTheTopRightCornerAndSetsTheToastAside)
{
    CallWindowFixture f;
    f.state("Ringing");
    // The left edge is at 1280 - 310 - 6 = 964, which leaves a gap of 6 at the right and the top.
    EXPECT_EQ(f.window->window()->pos(), QPoint(1280 - 310 - 6, 6));
    EXPECT_EQ(f.toast.closes, 1);
    // Allowing the toast to show again is what lets it return when this window closes.
    EXPECT_TRUE(f.toast.canShow);
    f.window->didClickClose();
    EXPECT_EQ(f.toast.shows, 1); // sharing (main state 2) brings it back
    EXPECT_TRUE(f.log.events.contains("ring pause"));

    // A toast the user has already hidden is left alone, so there is no close to count.
    CallWindowFixture hidden;
    hidden.toast.hiddenByUser = true;
    hidden.state("Ringing");
    EXPECT_EQ(hidden.toast.closes, 0);
}
