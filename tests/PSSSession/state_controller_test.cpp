// The screen-share state machine without sockets: a table of input sequences
// and the delegate calls each must produce, then the re-request cadence.
#include "PSSSession/PSSStateController.h"

#include "IDC/IDCScreenMessages.h"
#include "QtTestUtil.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Every delegate call as one short line.
struct Recorder : PSSStateControllerDelegate {
    QStringList log;
    void pssStateControllerDidStartEnablingScreenShare(PSSStateController*) override { log << "enabling"; }
    void pssStateControllerDidEnableScreenShare(PSSStateController*) override { log << "enabled"; }
    void pssStateControllerDidDisableScreenShare(PSSStateController*) override { log << "disabled"; }
    void pssStateControllerShouldRequestEnableScreenShare(PSSStateController*) override { log << "request"; }
    void pssStateControllerShouldNotifyStateChangeToSource(PSSStateController*, const QString& state) override
    {
        log << "notify " + state;
    }
    void pssStateControllerDidReceiveMultiWorkScreenShare(PSSStateController*) override { log << "multiWork"; }
    void pssStateControllerDidReceiveSoruceWorkScreenShare(PSSStateController*) override { log << "sourceWork"; }
};

struct Machine {
    Recorder delegate;
    std::shared_ptr<PSSStateController> machine = std::make_shared<PSSStateController>(&delegate);

    Machine()
    {
        machine->start();
        vqtest::spinUntil([this] { return machine->state() == ZROperatorStateStarted; });
    }
    ~Machine() { machine->stop(); }

    void fits() { machine->pssDidEnableScreenShareWithResult(ScreenShareEnabledWfdRequestComplete, ScreenShareEnabledStatusConnecting); }
    void connected() { machine->pssDidEnableScreenShareWithResult(ScreenShareEnabledWfdRequestComplete, ScreenShareEnabledStatusConnected); }
    // Connected and enabled, the log emptied.
    void enable()
    {
        machine->pssDidConnect();
        fits();
        delegate.log.clear();
    }
    void disable()
    {
        enable();
        machine->pssDidChangeStateFromSource(IDCPSSStateSrcWork);
        delegate.log.clear();
    }
};

struct Case {
    const char* name;
    std::function<void(Machine&)> steps;
    QStringList expected;
    QString status;
    QString state;
};

TEST(PSSStateController, EachInputSequenceGivesItsDelegateCallsAndStatus)
{
    const std::vector<Case> cases = {
        {"the connect: enabling without a request", [](Machine& m) { m.machine->pssDidConnect(); },
         {"enabling"}, PSSScreenShareStatusEnabling, IDCPSSStateSinkWork},
        {"a fitting first answer: enabled, no request ever",
         [](Machine& m) {
             m.machine->pssDidConnect();
             m.fits();
         },
         {"enabling", "enabled"}, PSSScreenShareStatusEnabled, IDCPSSStateSinkWork},
        {"an answer before the connect is ignored", [](Machine& m) { m.fits(); }, {}, QString(), QString()},
        {"answers while enabled change nothing",
         [](Machine& m) {
             m.enable();
             m.fits();
             m.connected();
         },
         {}, PSSScreenShareStatusEnabled, IDCPSSStateSinkWork},
        {"answers while disabled change nothing",
         [](Machine& m) {
             m.disable();
             m.fits();
         },
         {}, PSSScreenShareStatusDisabled, IDCPSSStateSrcWork},
        {"source work reported twice disables twice",
         [](Machine& m) {
             m.enable();
             m.machine->pssDidChangeStateFromSource(IDCPSSStateSrcWork);
             m.machine->pssDidChangeStateFromSource(IDCPSSStateSrcWork);
         },
         {"disabled", "sourceWork", "disabled", "sourceWork"}, PSSScreenShareStatusDisabled, IDCPSSStateSrcWork},
        {"sink work reported while the desktop has it: nothing",
         [](Machine& m) {
             m.enable();
             m.machine->pssDidChangeStateFromSource(IDCPSSStateSinkWork);
         },
         {}, PSSScreenShareStatusEnabled, IDCPSSStateSinkWork},
        {"the desktop takes the screen back: the phone is told, one request",
         [](Machine& m) {
             m.disable();
             m.machine->pssSinkWantToUse();
         },
         {"enabling", "request", "notify IDCPSSStateSinkWork"}, PSSScreenShareStatusEnabling, IDCPSSStateSinkWork},
        {"the phone hands the screen back itself: nothing sent back",
         [](Machine& m) {
             m.disable();
             m.machine->pssDidChangeStateFromSource(IDCPSSStateSinkWork);
         },
         {"enabling", "request"}, PSSScreenShareStatusEnabling, IDCPSSStateSinkWork},
        {"multi-window while disabled: enabling, one request, multi work",
         [](Machine& m) {
             m.disable();
             m.machine->pssDidChangeStateFromSource(IDCPSSStateMultiWork);
         },
         {"enabling", "request", "multiWork"}, PSSScreenShareStatusEnabling, IDCPSSStateMultiWork},
        {"idle from the phone disables without source work",
         [](Machine& m) {
             m.enable();
             m.machine->pssDidChangeStateFromSource(IDCPSSStateIdle);
         },
         {"disabled"}, PSSScreenShareStatusDisabled, IDCPSSStateIdle},
        {"a connect while enabled reports enabled again",
         [](Machine& m) {
             m.enable();
             m.machine->pssDidConnect();
         },
         {"enabled"}, PSSScreenShareStatusEnabled, IDCPSSStateSinkWork},
        {"the desktop's own state change goes to the phone",
         [](Machine& m) {
             m.enable();
             m.machine->setPssState(IDCPSSStateSrcWork);
         },
         {"disabled", "notify IDCPSSStateSrcWork", "sourceWork"}, PSSScreenShareStatusDisabled, IDCPSSStateSrcWork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.steps(m);
        vqtest::spinFor(30); // a delayed re-request would show here
        EXPECT_EQ(m.delegate.log, c.expected);
        EXPECT_EQ(m.machine->screenShareStatus(), c.status);
        EXPECT_EQ(m.machine->pssState(), c.state);
        EXPECT_FALSE(m.machine->isRetrying());
    }
}

TEST(PSSStateController, AnUnfittingAnswerRequestsAtOnceThenEverySecondUntilOneFits)
{
    Machine m;
    m.machine->pssDidConnect();
    m.delegate.log.clear();
    m.connected();
    EXPECT_TRUE(m.delegate.log.isEmpty()) << "the retry begins on the next pass of the loop";
    ASSERT_TRUE(vqtest::spinUntil([&] { return m.delegate.log.count("request") == 1; }));
    EXPECT_TRUE(m.machine->isRetrying());
    ASSERT_TRUE(vqtest::spinUntil([&] { return m.delegate.log.count("request") == 3; }, 5000)) << "one a second";

    // A further unfitting answer restarts the cadence with one more request at once.
    m.connected();
    ASSERT_TRUE(vqtest::spinUntil([&] { return m.delegate.log.count("request") == 4; }));

    m.fits();
    EXPECT_EQ(m.delegate.log.last(), "enabled");
    EXPECT_FALSE(m.machine->isRetrying());
    const qsizetype requests = m.delegate.log.count("request");
    vqtest::spinFor(1300);
    EXPECT_EQ(m.delegate.log.count("request"), requests);
}

TEST(PSSStateController, AFitAfterARetryStartsButBeforeItsPassStopsIt)
{
    Machine m;
    m.machine->pssDidConnect();
    m.connected();
    m.fits();
    vqtest::spinFor(50);
    EXPECT_EQ(m.delegate.log, (QStringList{"enabling", "enabled"}));
    EXPECT_FALSE(m.machine->isRetrying());
}

TEST(PSSStateController, StopClearsTheStatesAndTheRetry)
{
    Machine m;
    m.machine->setRetryInterval(0.05);
    m.machine->pssDidConnect();
    m.connected();
    ASSERT_TRUE(vqtest::spinUntil([&] { return m.machine->isRetrying(); }));
    m.machine->stop();
    EXPECT_TRUE(m.machine->pssState().isNull());
    EXPECT_TRUE(m.machine->pssStateFromSrc().isNull());
    EXPECT_TRUE(m.machine->screenShareStatus().isNull());
    EXPECT_FALSE(m.machine->isRetrying());
    const qsizetype requests = m.delegate.log.count("request");
    vqtest::spinFor(200);
    EXPECT_EQ(m.delegate.log.count("request"), requests);
}

} // namespace
