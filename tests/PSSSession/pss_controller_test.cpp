// The mirroring session operator against the simulated phone's IDC side, with
// stand-ins for the stream client, the input channels and the key tap: when
// it counts as started, the stream client's coming and going, the input
// channels, and what the window and the phone see.
#include "MirroringSessionProbes.h"
#include "SessionFixture.h"
#include "UrlRecorder.h"

#include "ControllerDoubles.h"
#include "CRM/CRMLogController.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "PSSSession/PSSController.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "Veloquin/PasteboardManager.h"

#include <gtest/gtest.h>

using phonesim::IDCPhoneMirroring;
using platform::ErrorPtr;

namespace {

// A stand-in child that starts at once unless told to stay setting up.
class ChildDouble : public ZROperator {
public:
    // With startsAtOnce false, a started child stays in the setting-up state until the test calls
    // finishSettingUp().
    ChildDouble(QString kind, bool startsAtOnce) : m_kind(std::move(kind)), m_startsAtOnce(startsAtOnce) {}
    // Stopping here, while this class is still whole, lets virtual calls made by stop() reach its
    // overrides; from the base destructor they would not.
    ~ChildDouble() override { stop(); }
    QString className() const override { return m_kind; }
    void finishSettingUp() { didStart(); }

protected:
    void exeStart() override
    {
        // Returning without didStart() is what leaves the operator setting up, the way a client
        // still waiting for its stream would be.
        if (m_startsAtOnce)
            didStart();
    }

private:
    QString m_kind;
    bool m_startsAtOnce;
};

// Keeps the children the session asks for, in the order they were made. Index 0 is the first, a
// size tells how many were made, and the shared pointers let a test read the state of a child the
// session has already let go.
struct Children {
    bool clientsStartAtOnce = true;
    std::vector<std::shared_ptr<ChildDouble>> clients, uibc, eventShare, keyTaps;
    std::vector<int> clientTypes, uibcPorts;

    // The makers capture this, so the struct must outlive the sessions that use the factory;
    // Session declares it before its session for that reason.
    std::shared_ptr<PSSChildFactory> factory()
    {
        PSSChildMakers makers;
        // Returns a maker bound to one client type, so that clientTypes shows which of the two
        // makers the session chose. type is captured by value because the maker runs long after
        // this call has returned.
        auto client = [this](int type) {
            return [this, type](const ConnectionInfo::Ptr&) -> ZROperator::Ptr {
                clientTypes.push_back(type);
                // clientsStartAtOnce is read when a client is made, so a test sets it before the
                // phone's answer.
                clients.push_back(std::make_shared<ChildDouble>(QStringLiteral("StreamClient"), clientsStartAtOnce));
                return clients.back();
            };
        };
        makers.sinkClient = client(1);
        makers.framedStreamClient = client(2);
        makers.uibcCommunicator = [this](const ConnectionInfo::Ptr&, int port) -> ZROperator::Ptr {
            // The port is noted as passed in, which shows that the session used the announced one.
            uibcPorts.push_back(port);
            uibc.push_back(std::make_shared<ChildDouble>(QStringLiteral("UIBC"), true));
            return uibc.back();
        };
        makers.eventShareCommunicator = [this](const ConnectionInfo::Ptr&) -> ZROperator::Ptr {
            eventShare.push_back(std::make_shared<ChildDouble>(QStringLiteral("EventShare"), true));
            return eventShare.back();
        };
        makers.keyboardEventListener = [this]() -> ZROperator::Ptr {
            keyTaps.push_back(std::make_shared<ChildDouble>(QStringLiteral("KeyTap"), true));
            return keyTaps.back();
        };
        return std::make_shared<PSSChildFactory>(makers);
    }
};

// The connection controller with the one call the session makes of the sharing side.
class RecordingController : public VeloquinMainController {
public:
    int capsLockOff = 0;
    // Counts instead of calling the base class, so running the tests does not touch the desktop's
    // own Caps Lock.
    void changeCapsLockStateToOff() override { ++capsLockOff; }
};

struct Parent : ZROperatorParent {
    bool stopped = false;
    ErrorPtr error;
    void childOperatorDidStopWithError(ZROperator*, const ErrorPtr& e) override
    {
        stopped = true;
        error = e;
    }
};

// A session whose children are all doubles, while the IDC channel to the simulated phone is real.
// The session comes last among the members, so it is released before the parent, the children and
// the controller it refers to.
struct Session : psstest::PhoneSide {
    QStringList log;
    controllertest::RecordingServices services{log};
    std::shared_ptr<RecordingController> controller = std::make_shared<RecordingController>();
    Children children;
    Parent parent;
    bool capsLockOnly = false;
    std::shared_ptr<PSSController> session;

    // The defaults give a framed stream from a phone without a model name; UIBC tests pass 1.
    explicit Session(int pssType = 2, const QString& modelName = {})
    {
        authenticate();
        VeloquinMainControllerServices all;
        all.mainWindow = &services;
        all.mirroringWindow = &services;
        controller->setServices(all);
        info->setPssType(pssType);
        info->setModelName(modelName);
    }
    // Stops the session before the controller it points to, then lets queued events finish while
    // the members are still there.
    ~Session()
    {
        if (session)
            session->stop();
        controller->stop();
        vqtest::spinFor(10);
    }

    // The limit covers the whole way to the first fitting answer; the default leaves ample room
    // for tests that do not care about it.
    void start(double setUpTimeout = 10.0)
    {
        PSSSessionEnvironment environment;
        environment.connectionController = controller.get();
        environment.children = children.factory();
        environment.crypto = session_crypto();
        environment.idc = settings();
        // Short intervals, so that several retries fit into a short test.
        environment.enableRetryInterval = 0.2;
        environment.mediaShareDelay = 0.01;
        // Reads the field when the session asks, so a test can set it after construction.
        environment.isCapsLockTheOnlyModifier = [this] { return capsLockOnly; };
        session = std::make_shared<PSSController>(info, environment);
        session->setParentOperator(&parent);
        session->startWithTimeout(setUpTimeout);
    }
    // Inside this struct session means the operator under test, so the phone side's session has to
    // be named through its base.
    std::shared_ptr<const IDCSessionCrypto> session_crypto() const { return PhoneSide::session.crypto; }

    QString status() const
    {
        return psstest::screenShareStatus(session);
    }
    // The IDC channel is up and the state machine waits for the phone's answer.
    bool enabling()
    {
        return vqtest::spinUntil([this] { return status() == PSSScreenShareStatusEnabling; });
    }
    bool sessionStarted()
    {
        // A session that has ended cannot start any more, so its stop ends the wait early; the
        // second test then tells the two outcomes apart.
        return vqtest::spinUntil([this] { return session->state() == ZROperatorStateStarted || parent.stopped; })
            && session->state() == ZROperatorStateStarted;
    }
    // Up, enabled by a fitting first answer, the stream client made.
    bool mirroringStarted()
    {
        // Returns false where a helper with fatal assertions would merely return, so that
        // ASSERT_TRUE in the caller ends the test itself.
        if (!enabling())
            return false;
        mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
        // The client may be made a moment after the session counts as started, hence the second
        // wait.
        return sessionStarted() && vqtest::spinUntil([this] { return !children.clients.empty(); });
    }
    // The window's states in order, a state set again while it holds counted once.
    QStringList windowStates() const
    {
        QStringList states;
        // Equal neighbours are merged but returns are kept: states 1, 1, 2, 1 give 1, 2, 1.
        for (const QString& line : log.filter(QStringLiteral("window.state"))) {
            if (states.isEmpty() || states.last() != line)
                states << line;
        }
        return states;
    }
};

TEST(PSSController, AFittingFirstAnswerStartsTheSessionWithoutARequest)
{
    Session s;
    s.start();
    ASSERT_TRUE(s.enabling());
    // A connected IDC channel alone does not make the session started, although the window and the
    // key tap are already up.
    EXPECT_EQ(s.session->state(), ZROperatorStateSettingUp);
    EXPECT_TRUE(s.log.contains("window.showWithReposition"));
    ASSERT_EQ(s.children.keyTaps.size(), 1u);
    EXPECT_EQ(s.children.keyTaps[0]->state(), ZROperatorStateStarted);

    s.mirroring.sendEnableAnswer(IDCPhoneMirroring::Fitting);
    ASSERT_TRUE(s.sessionStarted());
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.children.clients.size() == 1; }));
    EXPECT_EQ(s.children.clientTypes, std::vector<int>{2});
    // The double does not set this flag itself, so a true value means that the session has marked
    // its client.
    EXPECT_TRUE(s.children.clients[0]->shouldNotFail());
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.windowStates().contains("window.state 2"); }));
    // Every enable answer is followed by the two queries and the lock-key state.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.receivedSub("LOCK_KEY_STATE").size() == 1; }));
    EXPECT_EQ(s.receivedSub("DEVICE_CALL_EVENT").size(), 1);
    EXPECT_EQ(s.receivedSub("FOLDER_TRANSFER").size(), 1);
    // The phone's answer came unasked and fitted, so no request had to be sent.
    EXPECT_EQ(s.mirroring.enableRequests(), 0);
    // capsLockOnly is false here, so the Caps Lock state is left alone.
    EXPECT_EQ(s.controller->capsLockOff, 0);
    EXPECT_TRUE(s.session->isSendCapslockStatus());
}

TEST(PSSController, AnUnfittingAnswerIsRequestedAgainUntilOneFits)
{
    Session s;
    // These are the replies to requests: the first request gets another unfitting answer, the
    // second a fitting one. The answer sent by hand below comes before both.
    s.mirroring.setEnableAnswers({IDCPhoneMirroring::Connected, IDCPhoneMirroring::Fitting});
    s.start();
    ASSERT_TRUE(s.enabling());
    s.mirroring.sendEnableAnswer(IDCPhoneMirroring::Connected);
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.mirroring.enableRequests() >= 1; }));
    ASSERT_TRUE(s.sessionStarted()) << "started at the first fitting answer only";
    // One request follows the unasked answer and one follows the first reply, so two are the
    // minimum. More are allowed, since a retry may go out before the fitting reply is handled.
    EXPECT_GE(s.mirroring.enableRequests(), 2);
    EXPECT_EQ(s.receivedSub("ENABLE_SCR_SHR").first(), "ENABLE_SCR_SHR 0/&%1/&%960/&%540");
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.children.clients.size() == 1; }));
}

TEST(PSSController, APhoneThatNeverFitsEndsAtTheSetUpLimit)
{
    Session s;
    s.mirroring.setEnableAnswers({IDCPhoneMirroring::Connected});
    // 1.5 seconds leaves time for several retries at 0.2 seconds before the limit strikes.
    s.start(1.5);
    ASSERT_TRUE(s.enabling());
    s.mirroring.sendEnableAnswer(IDCPhoneMirroring::Connected);
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.parent.stopped; }, 8000));
    ASSERT_TRUE(s.parent.error);
    // The limit is reported as the operator's own error with code 0, not as an error of the IDC
    // channel.
    EXPECT_EQ(s.parent.error->domain, ZROperatorErrorDomain);
    EXPECT_EQ(s.parent.error->code, 0);
    EXPECT_GE(s.mirroring.enableRequests(), 2);
    // Unfitting answers must not create a stream client, however many arrive.
    EXPECT_TRUE(s.children.clients.empty());
}

TEST(PSSController, NoSecondClientWhileOneSetsUpAndANewOneAfterDisabling)
{
    Session s;
    // Keeps the first client in its setting-up state, so that a second enable can fall into that
    // time.
    s.children.clientsStartAtOnce = false;
    s.mirroring.setEnableAnswers({IDCPhoneMirroring::Fitting});
    s.start();
    // This passes with the client still setting up, so the session's own start does not depend on
    // the client's.
    ASSERT_TRUE(s.mirroringStarted());
    // Calls the state controller's callback directly to imitate a second enable without another
    // answer from the phone.
    s.session->pssStateControllerDidEnableScreenShare(s.session->pssStateController().get());
    EXPECT_EQ(s.children.clients.size(), 1u) << "the first is still setting up";
    s.children.clients[0]->finishSettingUp();
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.windowStates().last() == "window.state 2"; }));

    // The phone takes its screen: the window shows it, the client goes, the channel stays.
    s.log.clear();
    s.mirroring.sendSourceState(5);
    // Losing the screen stops the client but not the session: the IDC channel stays started and
    // can carry the phone's later change back.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.children.clients[0]->state() == ZROperatorStateStopped; }));
    EXPECT_EQ(s.status(), PSSScreenShareStatusDisabled);
    EXPECT_EQ(s.session->idcCommunicator()->state(), ZROperatorStateStarted);
    EXPECT_EQ(s.children.eventShare.size(), 0u);
    EXPECT_TRUE(s.log.contains("window.sourceWorking 0"));

    // And gives it back: one request, a fitting answer, a new client of the same kind.
    s.mirroring.sendSourceState(3);
    // The stopped client stays at index 0 of the list, so its replacement is the second entry.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.children.clients.size() == 2; }));
    s.children.clients[1]->finishSettingUp();
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.windowStates().size() >= 3; }));
    // Counted from the cleared log: 3 when sharing goes off, 1 on the way back, and 2 once the new
    // client has started.
    EXPECT_EQ(s.windowStates(), (QStringList{"window.state 3", "window.state 1", "window.state 2"}));
    EXPECT_EQ(s.children.clientTypes, (std::vector<int>{2, 2}));
    // The very first enable needed no request, so this one belongs to the return of the screen.
    EXPECT_EQ(s.mirroring.enableRequests(), 1);
    EXPECT_TRUE(s.receivedSub("SINK_STATE_CHANGE").isEmpty()) << "the phone's own changes are not sent back";
}

TEST(PSSController, EachFramedStreamStatusReplacesTheEventShareChannel)
{
    Session s(2);
    s.start();
    ASSERT_TRUE(s.mirroringStarted());
    // Status 5 between the two makes the point that the number does not matter here: the channel
    // is replaced at all three posts.
    for (int status : {2, 5, 2})
        PSSNotification::post(PSSNotification::Status_Notification, nullptr, QVariant::fromValue(Rtsp_Status{status, 0}));
    // Checked without a wait, because the notices are handled inside post().
    ASSERT_EQ(s.children.eventShare.size(), 3u);
    EXPECT_EQ(s.children.eventShare[0]->state(), ZROperatorStateStopped);
    EXPECT_EQ(s.children.eventShare[1]->state(), ZROperatorStateStopped);
    // Earlier channels are stopped when they are replaced, and the last one has to get as far as
    // started.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.children.eventShare[2]->state() == ZROperatorStateStarted; }));
    EXPECT_EQ(s.session->eventShareCommunicator(), s.children.eventShare[2]);
    EXPECT_TRUE(s.children.uibc.empty());
}

TEST(PSSController, UIBCStartsOnItsAnnouncementOrForHModelsAtTheFirstFrame)
{
    for (const QString& model : {QString(), QStringLiteral("NT-H700")}) {
        SCOPED_TRACE(model.toStdString());
        // The model name is empty in the first round, so the flag is true for the second round
        // alone.
        const bool isH = !model.isEmpty();
        Session s(1, model);
        s.start();
        ASSERT_TRUE(s.mirroringStarted());
        EXPECT_EQ(s.children.clientTypes, std::vector<int>{1});
        PSSNotification::post(PSSNotification::UIBC_Status, nullptr, QVariant::fromValue(UIBC_Status{{}, {}, {}, 7239, 1}));
        // Both models take the port from the announcement, but the H model makes no channel yet
        // and keeps the number for later.
        EXPECT_EQ(s.children.uibc.size(), isH ? 0u : 1u);
        EXPECT_EQ(s.session->uibcPort(), 7239);
        PSSNotification::post(PSSNotification::Status_Notification, nullptr, QVariant::fromValue(Rtsp_Status{2, 0}));
        // One channel for both: the H model makes its own now, and for the other the first frame
        // adds none to the one it has.
        ASSERT_EQ(s.children.uibc.size(), 1u);
        EXPECT_EQ(s.children.uibcPorts, std::vector<int>{7239});
        EXPECT_TRUE(s.children.uibc[0]->shouldNotFail());
        // A second announcement updates the port and starts nothing.
        PSSNotification::post(PSSNotification::UIBC_Status, nullptr, QVariant::fromValue(UIBC_Status{{}, {}, {}, 7240, 1}));
        EXPECT_EQ(s.children.uibc.size(), 1u);
        // The new port is stored although the running channel keeps the one it was made with,
        // 7239.
        EXPECT_EQ(s.session->uibcPort(), 7240);
        EXPECT_TRUE(s.children.eventShare.empty());
    }
}

// The stream's notices come queued: one still on its way when sharing went
// off, or one before the first stream client, starts no input channel, so no
// channel must-not-fail dials a stream the phone has torn down.
TEST(PSSController, NoticesWithoutARunningStreamStartNoInputChannel)
{
    struct Row {
        const char* name;
        int pssType;
        QString model;
        bool firstFrame; // "Status_Notification" 2, else "UIBC_Status"
        bool afterDisabling; // else while the first enable is asked for
    };
    const QString hModel = QStringLiteral("NT-H700");
    const Row rows[] = {
        {"UIBC announced after disabling", 1, {}, false, true},
        {"first frame of an H model after disabling", 1, hModel, true, true},
        {"first frame of a framed stream after disabling", 2, {}, true, true},
        {"UIBC announced before a client", 1, {}, false, false},
        {"first frame of an H model before a client", 1, hModel, true, false},
        {"first frame of a framed stream before a client", 2, {}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s(row.pssType, row.model);
        s.start();
        // Both branches leave the session without a running stream client, one after it has been
        // stopped and one before it is made.
        if (row.afterDisabling) {
            ASSERT_TRUE(s.mirroringStarted());
            s.mirroring.sendSourceState(5);
            // Waiting for the client to stop guarantees that the notice below really comes too
            // late.
            ASSERT_TRUE(vqtest::spinUntil([&] { return s.children.clients[0]->state() == ZROperatorStateStopped; }));
        } else {
            ASSERT_TRUE(s.enabling());
        }
        if (row.firstFrame)
            PSSNotification::post(PSSNotification::Status_Notification, nullptr, QVariant::fromValue(Rtsp_Status{2, 0}));
        else
            PSSNotification::post(PSSNotification::UIBC_Status, nullptr,
                                  QVariant::fromValue(UIBC_Status{{}, {}, {}, 7239, 1}));
        // A channel made late would appear within this time; the empty lists mean little without
        // it.
        vqtest::spinFor(50);
        EXPECT_TRUE(s.children.uibc.empty());
        EXPECT_TRUE(s.children.eventShare.empty());
        // The untimely notice is ignored and does not end the session.
        EXPECT_FALSE(s.parent.stopped);
    }
}

TEST(PSSController, WindowRequestsReachThePhoneOnlyWhileTheSessionRuns)
{
    Session s;
    // The present services are taken as they are and extended by the call handler, so the windows
    // set in the constructor stay connected.
    VeloquinMainControllerServices all = s.controller->services();
    all.notificationsAndCalls = &s.services;
    s.controller->setServices(all);
    s.start();
    ASSERT_TRUE(s.mirroringStarted());
    auto& center = platform::NotificationCenter::defaultCenter();
    const QString key = PSSSessionNotification::ObjectKey;
    // The empty text must send nothing: of this post and the next, the phone receives just the one
    // with false.
    center.post(PSSSessionNotification::RemoveBlackScreenRequest, nullptr, {{key, QString("")}});
    center.post(PSSSessionNotification::RemoveBlackScreenRequest, nullptr, {{key, QString("false")}});
    center.post(PSSSessionNotification::SharedUrls);
    center.post(PSSSessionNotification::DeviceRotateEvent, nullptr, {{key, 1}});
    // A reply from the call view is turned into call control; one without its
    // number or text is dropped.
    center.post(PSSSessionNotification::RejectCall, nullptr, {{"MESSAGE_TEXT", "busy"}, {"PHONE_NUMBER", "1"}});
    center.post(PSSSessionNotification::RejectCall, nullptr, {{"MESSAGE_TEXT", "busy"}});
    center.post(PSSSessionNotification::RejectCall, nullptr, {{"PHONE_NUMBER", "1"}});
    // The log shows number first, then text, and a single entry for three posts.
    EXPECT_EQ(s.log.filter("calls.reject"), QStringList{"calls.rejectWithMessage 1 busy"});
    // The rotation was posted after the other phone requests, so when it arrives the earlier
    // messages can be counted at once.
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.receivedSub("DEVICE_ROTATE_EVENT").size() == 1; }));
    EXPECT_EQ(s.receivedSub("REMOVE_BLACKSCREEN_REQUEST"), (QStringList{"REMOVE_BLACKSCREEN_REQUEST false"}));
    EXPECT_EQ(s.receivedSub("URL_REQUEST").size(), 1);

    // The total is taken before the stop, so that a message of whatever kind sent afterwards would
    // change it.
    const auto received = s.phone.received().size();
    s.session->stop();
    center.post(PSSSessionNotification::SharedUrls);
    center.post(PSSSessionNotification::RemoveBlackScreenRequest, nullptr, {{key, QString("true")}});
    // Complete this time, with number and text, so the missing log entry can come from the stopped
    // session alone.
    center.post(PSSSessionNotification::RejectCall, nullptr, {{"MESSAGE_TEXT", "busy"}, {"PHONE_NUMBER", "1"}});
    vqtest::spinFor(200);
    EXPECT_EQ(s.phone.received().size(), received);
    EXPECT_EQ(s.log.filter("calls.reject").size(), 1);
    EXPECT_EQ(s.controller->mainState(), VeloquinMainStateIdle);
}

TEST(PSSController, CapsLockAloneIsTurnedOffAndTheLocksSentOff)
{
    Session s;
    // Has to be set before the first enable answer, which is when the lock states are sent.
    s.capsLockOnly = true;
    s.start();
    ASSERT_TRUE(s.mirroringStarted());
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.receivedSub("LOCK_KEY_STATE").size() == 1; }));
    // The three lock values all go out as 0.
    EXPECT_EQ(s.receivedSub("LOCK_KEY_STATE"), (QStringList{"LOCK_KEY_STATE 0/&%0/&%0"}));
    // Once per session start here, matching the one enable answer.
    EXPECT_EQ(s.controller->capsLockOff, 1);
}

TEST(PSSController, ThePhonesClipboardAndMediaReachTheDesktop)
{
    Session s;
    vqtest::UrlRecorder urls;
    // The usage log is shared by the whole process, so other tests may have counted media already.
    // The value before is taken here, or 0 when there is no entry yet.
    const long long before = [] {
        for (const QVariant& entry : CRMLogController::sharedInstance().usages()) {
            if (entry.toMap().value("va") == QVariant(CRMFunctionTypeMediaShare))
                return entry.toMap().value("ct").toLongLong();
        }
        return 0LL;
    }();
    s.start();
    ASSERT_TRUE(s.mirroringStarted());
    s.mirroring.sendClipboard(QStringLiteral("from the phone"));
    // The media type and the address come joined without a separator. The desktop gets the address
    // without its query, so what is opened ends at a.mp4.
    s.mirroring.sendMediaShare(QStringLiteral("video/mp4http://127.0.0.1:6006/Movies/a.mp4?ttl=a&fn=a.mp4&size=9"));
    // A file address must be refused, and the one expected URL below also shows that it did not
    // slip through.
    s.mirroring.sendMediaShare(QStringLiteral("video/mp4file:///etc/passwd"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return urls.opened().size() == 1; }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return PasteboardManager::sharedInstance()->text() == QStringLiteral("from the phone"); }));
    // Gives the refused address time to appear as a second opened URL.
    vqtest::spinFor(100);
    EXPECT_EQ(urls.opened(), (QStringList{"http://127.0.0.1:6006/Movies/a.mp4"}));
    long long after = 0;
    for (const QVariant& entry : CRMLogController::sharedInstance().usages()) {
        if (entry.toMap().value("va") == QVariant(CRMFunctionTypeMediaShare))
            after = entry.toMap().value("ct").toLongLong();
    }
    // One more than before for two messages: the refused address is not counted as a use.
    EXPECT_EQ(after, before + 1);
}

// Full-screen mirroring closes before the phone's media opens; its close
// ends when the test says, as after the window's animations and a turn.
class FullScreenWindow : public controllertest::RecordingServices {
public:
    using RecordingServices::RecordingServices;
    std::function<void()> closed;
    bool isFullScreenWindowVisible() const override { return true; }
    // Holds the callback instead of calling it, so the test can put events between the request to
    // close and the end of closing.
    void safeCloseFullScreen(std::function<void()> done) override { closed = std::move(done); }
};

TEST(PSSController, MediaWaitingForFullScreenToCloseOpensOnlyWhileTheSessionLasts)
{
    Session s;
    FullScreenWindow window(s.log);
    VeloquinMainControllerServices all;
    all.mainWindow = &s.services;
    all.mirroringWindow = &window;
    // Replaces the window set by the constructor, and does so before the session starts.
    s.controller->setServices(all);
    vqtest::UrlRecorder urls;
    s.start();
    ASSERT_TRUE(s.mirroringStarted());

    s.mirroring.sendMediaShare(QStringLiteral("video/mp4http://127.0.0.1:6006/Movies/a.mp4?ttl=a&fn=a.mp4&size=9"));
    // The stored callback is the sign that the session has asked for full screen to close.
    ASSERT_TRUE(vqtest::spinUntil([&] { return bool(window.closed); }));
    vqtest::UrlRecorder::settle();
    EXPECT_TRUE(urls.opened().isEmpty()) << "not before full screen has closed";
    // std::exchange empties closed before the call, so the next wait on it can succeed only
    // through a new request.
    std::exchange(window.closed, nullptr)();
    vqtest::UrlRecorder::settle();
    EXPECT_EQ(urls.opened(), (QStringList{"http://127.0.0.1:6006/Movies/a.mp4"}));

    // The connection ends while full screen closes for the next one.
    s.mirroring.sendMediaShare(QStringLiteral("video/mp4http://127.0.0.1:6006/Movies/b.mp4?ttl=b&fn=b.mp4&size=9"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return bool(window.closed); }));
    s.session->stop();
    // The test's own reference goes as well, so the callback below has to cope with a session that
    // may no longer exist.
    s.session.reset();
    std::exchange(window.closed, nullptr)();
    vqtest::spinFor(50);
    vqtest::UrlRecorder::settle();
    // The list still holds the first file alone: b.mp4 was dropped with its session.
    EXPECT_EQ(urls.opened(), (QStringList{"http://127.0.0.1:6006/Movies/a.mp4"}));
}

} // namespace
