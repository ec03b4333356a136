// The main state's transition engine and the mode switches built on it, on an
// idle controller whose windows, calls and sharing controller are recorded.
#include "ControllerDoubles.h"

#include "CRM/CRMLogController.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

using controllertest::Harness;

namespace {

// The expected log rows spell these names out after "notify ", so the constants and the rows must
// change together with what the controller posts.
const QString kSinkWantToUse = QStringLiteral("PSSSinkWantToUseNotification");
const QString kCloseChangeModePopup = QStringLiteral("CLOSE_CHANGE_MODE_POPUP");

// Looks for the entry whose "va" equals the function and returns its "ct". A function without an
// entry counts as 0. The logger is shared by the whole process and its counts carry over from test
// to test, so callers compare a value taken before with one taken after.
long long uses(const QString& function)
{
    for (const QVariant& entry : CRMLogController::sharedInstance().usages()) {
        if (entry.toMap().value("va") == QVariant(function))
            return entry.toMap().value("ct").toLongLong();
    }
    return 0;
}

long long mirroringUses()
{
    return uses(CRMFunctionTypePSS);
}

// An idle controller with a sharing controller in place and the posted
// notifications of interest joining the log.
struct States : Harness {
    // Each announced state in order, so a repeated or superfluous announcement shows as well as a
    // wrong final state.
    std::vector<int> announced;

    States()
    {
        controller->mainChannelDidEnableKMS(nullptr);
        QObject::connect(controller.get(), &VeloquinMainController::mainStateChanged,
                         [this](int state) { announced.push_back(state); });
        // These notifications go into the same log as the window and call records, which lets a
        // test check their order against those, as in "window.deminiaturize" followed by "notify
        // PSSSinkWantToUseNotification".
        for (const QString& name : {kSinkWantToUse, kCloseChangeModePopup}) {
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, [this](const platform::Notification& n) { log << QStringLiteral("notify ") + n.name; });
        }
    }
    // The center outlives the test and the handlers capture this, so a later post would otherwise
    // run into a destroyed object.
    ~States() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    // Puts the controller into a main state and forgets how it got there.
    void enter(int state)
    {
        // The transition writes its own effects, so the clearing has to follow it. Only the two
        // records are emptied: what the controller itself remembers stays, for example that
        // entering state 1 has already requested mirroring.
        controller->setMainState(state);
        log.clear();
        announced.clear();
    }
};

TEST(MainState, EveryTransitionHasItsSideEffects)
{
    struct Row {
        const char* name;
        int from;
        int to;
        // Goes into setIsStartedPSSMode(). With false, the next choice of mirroring may send the
        // request; with true it brings the window back instead.
        bool requestedBefore;
        bool callRinging;
        // Matters while a call rings: the rows expect "window.sourceWorking 1" when the call can
        // be taken here and 5 when it cannot.
        bool callForwardable;
        bool sideBySide;
        bool windowLoaded;
        int windowState;
        // The complete log in order. An additional effect fails the row just as a missing one
        // does.
        QStringList effects;
        bool requestsMirroring;
    };
    // Where a mode is left for another, its closing effects come first: "2 to 1 again" logs
    // "kms.screenManager 0" before "window.wantBack". A ringing call replaces the first request
    // when coming from 0, but from 2 the first request still goes out and no call view opens.
    const Row rows[] = {
        {"0 to 1, first time", 0, 1, false, false, false, false, false, 0, {}, true},
        {"0 to 1, first time, a call rings", 0, 1, false, true, false, false, false, 0,
         {"window.showWithReposition", "window.state 3", "window.sourceWorking 5"}, false},
        {"3 to 1 again", 3, 1, true, false, false, false, false, 0, {"window.wantBack", "window.visible 1"}, false},
        {"3 to 1 again, a call that can be taken here rings", 3, 1, true, true, true, false, false, 0,
         {"window.showWithReposition", "window.state 3", "window.sourceWorking 1"}, false},
        {"3 to 1 again, the loaded window shows the phone's own screen", 3, 1, true, false, false, false, true, 3,
         {"window.front", "window.deminiaturize", "notify PSSSinkWantToUseNotification", "window.wantBack",
          "window.visible 1"},
         false},
        {"0 to 2", 0, 2, false, false, false, false, false, 0, {"kms.screenManager 1"}, false},
        {"3 to 2", 3, 2, true, false, false, false, false, 0, {"kms.screenManager 1"}, false},
        {"1 to 2", 1, 2, true, false, false, false, false, 0, {"window.hideMirror", "kms.screenManager 1"}, false},
        {"1 to 3, side by side", 1, 3, true, false, false, true, false, 0,
         {"window.hideMirror", "window.sideBySideButton"}, false},
        {"1 to 0 before mirroring was requested", 1, 0, false, false, false, false, false, 0,
         {"main.closeFirstOpenPSSHint", "window.close"}, false},
        // The connection's end takes the window with it, requested or not.
        {"1 to 0 after mirroring was requested", 1, 0, true, false, false, false, false, 0,
         {"main.closeFirstOpenPSSHint", "window.close"}, false},
        {"2 to 1, first time, a call rings", 2, 1, false, true, false, false, false, 0, {"kms.screenManager 0"}, true},
        {"2 to 1 again", 2, 1, true, false, false, false, false, 0,
         {"kms.screenManager 0", "window.wantBack", "window.visible 1"}, false},
        {"2 to 1 again, a call rings", 2, 1, true, true, false, false, false, 0,
         {"kms.screenManager 0", "window.showWithReposition", "window.state 3", "window.sourceWorking 5"}, false},
        {"2 to 3", 2, 3, true, false, false, false, false, 0, {"kms.screenManager 0"}, false},
        {"2 to 0", 2, 0, true, false, false, false, false, 0, {"main.closeFirstOpenPSSHint", "kms.screenManager 0"}, false},
        {"0 to 3", 0, 3, false, false, false, false, false, 0, {}, false},
        {"3 to 0", 3, 0, true, false, false, false, false, 0, {"main.closeFirstOpenPSSHint"}, false},
        {"3 to 3, the phone's own screen shows", 3, 3, true, false, false, false, false, 3,
         {"window.sourceWorkingButton"}, false},
        {"1 to 1, loaded window", 1, 1, true, false, false, false, true, 2, {"window.front", "window.deminiaturize"}, false},
        {"2 to 2", 2, 2, true, false, false, false, false, 0, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new controller for each row keeps the flags of one transition from reaching the next.
        // The usage logger is the exception, hence the counts taken before and after.
        States s;
        s.enter(row.from);
        // Has to come after enter(), because entering state 1 can request mirroring and set this
        // flag by itself.
        s.controller->setIsStartedPSSMode(row.requestedBefore);
        s.services.incomingCall = row.callRinging;
        s.services.callForward = row.callForwardable;
        s.services.sideBySide = row.sideBySide;
        s.services.didLoad = row.windowLoaded;
        s.services.windowState = row.windowState;
        // Read after enter() so that a request made on the way into the starting state is not
        // counted for the row.
        const long long usesBefore = mirroringUses();
        const long long sharingUsesBefore = uses(CRMFunctionTypeKMS);

        s.controller->setMainState(row.to);

        EXPECT_EQ(s.log, row.effects);
        EXPECT_EQ(mirroringUses() - usesBefore, row.requestsMirroring ? 1 : 0);
        // Each start of sharing counts one use of it.
        EXPECT_EQ(uses(CRMFunctionTypeKMS) - sharingUsesBefore, row.effects.contains("kms.screenManager 1") ? 1 : 0);
        // A transition can set the flag but does not clear it: "1 to 0 after mirroring was
        // requested" still expects true at the end.
        EXPECT_EQ(s.controller->isStartedPSSMode(), row.requestedBefore || row.requestsMirroring);
        EXPECT_EQ(s.controller->mainState(), row.to);
        // Exactly one announcement, also where the state stays the same, as in "3 to 3" or "2 to
        // 2".
        EXPECT_EQ(s.announced, std::vector<int>{row.to});
        EXPECT_EQ(s.controller->isKMSEnabled(), row.to == VeloquinMainStateSharing);
    }
}

// A selection that ends in the incoming-call view must not use up the first request. The count
// stays put while the call rings, rises by one at the next selection from 3, and stays there when
// mirroring is chosen again from 2.
TEST(MainState, MirroringSelectedTwiceAfterARingingCallIsRequestedOnce)
{
    States s;
    s.enter(3);
    s.services.incomingCall = true;
    const long long usesBefore = mirroringUses();
    s.controller->setMainState(1);
    EXPECT_EQ(mirroringUses(), usesBefore) << "the incoming-call view instead";
    s.services.incomingCall = false;
    s.controller->setMainState(3);
    s.controller->setMainState(1);
    s.controller->setMainState(2);
    s.controller->setMainState(1);
    EXPECT_EQ(mirroringUses(), usesBefore + 1);
}

TEST(MainState, TheFirstMirroringHintFollowsEverySelectionOfMirroring)
{
    States s;
    VeloquinMainController::Timing timing;
    // Short enough for the hint to fall within the waits below. It is set before enter(1), since
    // that selection already starts the delay.
    timing.firstOpenPSSHintDelay = 0.02;
    s.controller->setTiming(timing);
    s.enter(1);
    // enter() cleared the log right after the transition, so a hint found here came later, after
    // the delay.
    EXPECT_TRUE(vqtest::spinUntil([&] { return s.log.contains("main.firstOpenPSSHint"); }));
    s.log.clear();
    s.controller->setMainState(3);
    vqtest::spinFor(60);
    EXPECT_FALSE(s.log.contains("main.firstOpenPSSHint"));

    // A connection that ends before the hint's time takes the hint with it.
    s.enter(3);
    // No loop runs between the two transitions, so the hint is still pending when state 0 arrives
    // and must be dropped there.
    s.controller->setMainState(1);
    s.controller->setMainState(0);
    vqtest::spinFor(60);
    EXPECT_FALSE(s.log.contains("main.firstOpenPSSHint"));
}

// The phone's user declines mirroring: the request's hint goes, the dashboard
// comes back in front, and the next choice of mirroring asks the phone again.
TEST(MainState, ADeclinedMirroringGivesWayToTheDashboardAndIsAskedAgain)
{
    States s;
    s.enter(3);
    const long long usesBefore = mirroringUses();
    s.controller->setMainState(1);
    // The refusal below proves nothing unless a request was really made, so the test stops here
    // otherwise.
    ASSERT_TRUE(s.controller->isStartedPSSMode());
    s.log.clear();
    s.announced.clear();

    s.controller->mainChannelDidRefusePSS(nullptr);
    EXPECT_EQ(s.controller->mainState(), 3);
    EXPECT_EQ(s.announced, std::vector<int>{3});
    // Clearing this flag is what lets the next choice of mirroring send a request instead of just
    // bringing the window back.
    EXPECT_FALSE(s.controller->isStartedPSSMode());
    EXPECT_TRUE(s.log.contains("main.closeFirstOpenPSSHint")) << s.log.join(", ").toStdString();
    EXPECT_TRUE(s.log.contains("window.close")) << "nothing of the request may stay open";

    s.controller->setMainState(1);
    // One use for the request that was declined and one for the new one.
    EXPECT_EQ(mirroringUses(), usesBefore + 2) << "the next choice of mirroring asks the phone again";
}

// The phone agrees to mirror before the hint's time: the hint, which asks the
// user to answer the phone, does not come.
TEST(MainState, AnAgreedMirroringTakesItsHintAway)
{
    States s;
    VeloquinMainController::Timing timing;
    timing.firstOpenPSSHintDelay = 0.02;
    s.controller->setTiming(timing);
    s.enter(3);
    s.controller->setMainState(1);
    // Arrives before the loop has turned once, so the hint's delay cannot have run out yet.
    s.controller->mainChannelDidEnablePSS(nullptr);
    vqtest::spinFor(60);
    // The closing call is expected even though the hint was never shown.
    EXPECT_TRUE(s.log.contains("main.closeFirstOpenPSSHint")) << s.log.join(", ").toStdString();
    EXPECT_FALSE(s.log.contains("main.firstOpenPSSHint"));
    EXPECT_EQ(s.controller->mainState(), 1);
}

TEST(MainState, SwitchModeTogglesAndLeavesFullScreenFirst)
{
    States s;
    s.enter(1);
    s.services.fullScreen = true;
    s.controller->switchMode();
    EXPECT_EQ(s.controller->mainState(), VeloquinMainStateSharing);
    ASSERT_GE(s.log.size(), 2);
    // Just the first two entries are compared: full screen must be gone before any effect of the
    // mode change, whatever follows.
    EXPECT_EQ(s.log.mid(0, 2), (QStringList{"fullScreen.close", "fullScreen.active 0"}));

    s.controller->switchMode();
    EXPECT_EQ(s.controller->mainState(), VeloquinMainStateMirroring);
    // The toggle leads to sharing from mirroring alone; from the dashboard, as from sharing, it
    // leads to mirroring.
    s.enter(3);
    s.controller->switchMode();
    EXPECT_EQ(s.controller->mainState(), VeloquinMainStateMirroring);
}

TEST(MainState, TheMirroringEntryOfTheDashboard)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    struct Case {
        const char* name;
        int from;
        bool confirm;
        bool changeModePopupShows;
        bool disconnectPopupShows;
        int to;
        QStringList effects;
    };
    // The confirmation and the popups hold the switch back only when leaving sharing. There, an
    // open popup is not opened a second time, and a disconnection popup blocks the switch even
    // with confirmation off. Mirroring goes back to 3, not to 2, and closes an open confirmation
    // popup by notification.
    const Case cases[] = {
        {"sharing, confirmation asked", 2, true, false, false, 2, {"main.changeModePopup 1"}},
        {"sharing, confirmation popup shows already", 2, true, true, false, 2, {}},
        {"sharing, disconnection popup shows", 2, false, false, true, 2, {}},
        {"sharing, no confirmation", 2, false, false, false, 1,
         {"kms.screenManager 0", "window.wantBack", "window.visible 1"}},
        {"mirroring back to the dashboard", 1, false, false, false, 3, {"window.hideMirror"}},
        {"mirroring, confirmation popup shows", 1, false, true, false, 3,
         {"window.hideMirror", "notify CLOSE_CHANGE_MODE_POPUP"}},
        {"dashboard", 3, false, false, false, 1, {"window.wantBack", "window.visible 1"}},
        {"idle", 0, false, false, false, 1, {"window.wantBack", "window.visible 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        States s;
        s.enter(c.from);
        // With the request marked as made, a move to state 1 logs the window's return, which is
        // what the rows for sharing, dashboard and idle expect.
        s.controller->setIsStartedPSSMode(true);
        defaults.setBool("SHOW_CHANGE_MODE_POPUP_KMS_MODE", c.confirm);
        s.controller->setIsChangeModePopUp(c.changeModePopupShows);
        s.controller->setIsDisconnectPopup(c.disconnectPopupShows);
        s.controller->handlePSSWindowState();
        EXPECT_EQ(s.controller->mainState(), c.to);
        EXPECT_EQ(s.log, c.effects);
    }
    // The defaults are shared by the process, so a value left here would steer later tests.
    defaults.removeObject("SHOW_CHANGE_MODE_POPUP_KMS_MODE");
}

TEST(MainState, AFileTransferActionWaitsForTheMirroringController)
{
    States s;
    s.enter(3);
    s.controller->setIsStartedPSSMode(true);
    // No mirroring controller exists yet, so the mode changes and the action is only remembered,
    // as the open-browser flag and tag 1.
    s.controller->runFileTransferSelectedWithTag(1);
    EXPECT_EQ(s.controller->mainState(), VeloquinMainStateMirroring);
    EXPECT_TRUE(s.controller->isOpenFileBrowser());
    EXPECT_EQ(s.controller->skinActionTag(), 1);

    // With a mirroring controller the action goes to it at once; from sharing the mode switches first.
    s.controller->mainChannelDidEnablePSS(nullptr);
    // Also clears whatever the arrival of the mirroring controller logged, so the last entry
    // checked below belongs to the second action.
    s.enter(2);
    // With confirmation on, leaving sharing would stop at the popup and the state would remain 2.
    platform::UserDefaults::standardUserDefaults().setBool("SHOW_CHANGE_MODE_POPUP_KMS_MODE", false);
    s.controller->runFileTransferSelectedWithTag(0);
    EXPECT_EQ(s.controller->mainState(), VeloquinMainStateMirroring);
    // Being last shows that the action is passed on after the effects of the mode switch.
    EXPECT_EQ(s.log.last(), "pss.fileTransfer 0");
    platform::UserDefaults::standardUserDefaults().removeObject("SHOW_CHANGE_MODE_POPUP_KMS_MODE");
}

} // namespace
