// The launch and About checks against the loopback update server: what they
// ask, what they show and what they remember.
#include "LiveUpdateTestSupport.h"

#include "live_update/LiveUpdateController.h"
#include "live_update/ZRLiveUpdatePopUpController.h"
#include "platform/UserDefaults.h"
#include "ui/toolkit/ZRButton.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QWidget>


namespace {

// The offered 3.3.0 is above the 3.2.0 that the fixture runs as.
const QByteArray kOffer = R"({"resultMessage":"ok","latestVersion":"3.3.0","downloadUrl":"https://h/veloquin_3.3.0.deb"})";
// A readable reply that names no latestVersion, which the checks take as no offer.
const QByteArray kNoOffer = R"({"resultMessage":"ok","resultCode":0})";

// The suite shares one server process, while each test gets its own controller. The environment
// callbacks append to events, so a test can compare what the controller did and in which order.
class LiveUpdateCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<lutest::UpdateServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the tests can rely on a working
        // port.
        ASSERT_TRUE(server.isUp());
        // Drops the replies and the request log of the test before.
        server.script({});
        // The defaults outlive a test. A version left there would change which requests the next
        // check sends, since an empty entry means a first launch.
        defaults().removeObject(QStringLiteral("currentVersion"));
        LiveUpdateController::Configuration c;
        c.serviceUrl = server.base();
        // Given with underscores on purpose: the requests and the stored value must show it as
        // 3.2.0.
        c.bundleVersion = QStringLiteral("3_2_0");
        c.locale = QStringLiteral("en_US");
        c.requestTimeoutMs = 3000;
        controller.setConfiguration(c);
        LiveUpdateController::Environment env;
        // The flag says that the connection is working, so true is what turns the menus off.
        env.onConnectionWorking = [this](bool working) { events << (working ? "menus off" : "menus on"); };
        env.closeCheckingPopup = [this] { events << "close checking"; };
        env.showNoticeFeature = [this] { events << "notice"; };
        env.terminate = [this] { events << "terminate"; };
        controller.setEnvironment(env);
    }
    void TearDown() override
    {
        // The callbacks write to this fixture, so a check still running has to end before the
        // fixture goes away.
        controller.cancelChecks();
        if (ZRLiveUpdatePopUpController::hasSharedInstance())
            ZRLiveUpdatePopUpController::sharedInstance()->close();
        // Gives events still queued by the close a chance to run before the next test begins.
        vqtest::spinFor(20);
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    // Edits a copy and sets it back whole, so the values from SetUp() that the change does not
    // touch stay in force.
    void configure(const std::function<void(LiveUpdateController::Configuration&)>& change)
    {
        auto c = controller.configuration();
        change(c);
        controller.setConfiguration(c);
    }

    // As the application does: started on the main thread, run by its loop.
    void runLaunchCheck()
    {
        controller.checkLiveUpdate();
        // The assertion ends this helper, not the test that called it. The 15 s leave room for
        // several requests in a row at the 3 s timeout.
        ASSERT_TRUE(vqtest::spinUntil([&] { return !controller.isChecking(); }, 15000));
    }

    QStringList updateRequests() const { return server.log().filter(QStringLiteral("/update/")); }

    static inline std::unique_ptr<lutest::UpdateServer> s_server;
    // Bound when gtest constructs the fixture, which is after SetUpTestSuite(), so s_server is
    // already filled.
    lutest::UpdateServer& server = *s_server;
    LiveUpdateController controller;
    QStringList events;
};

TEST_F(LiveUpdateCheck, OfferOpensTheUpdatePopupAndStoresTheDottedVersion)
{
    server.script({lutest::reply(kOffer)});
    runLaunchCheck();
    // The single entry also shows that an offer keeps the notice requests from being sent. The
    // region US comes from the locale en_US.
    EXPECT_EQ(updateRequests(), QStringList{"/update/veloquinmac?version=3.2.0&isTest=false&region=US"});
    EXPECT_EQ(controller.latestVersion(), "3.3.0");
    EXPECT_EQ(controller.downloadURL(), "https://h/veloquin_3.3.0.deb");
    // There is no "menus on" yet, because the popup is still open.
    EXPECT_EQ(events, (QStringList{"menus off", "close checking"}));
    ASSERT_TRUE(ZRLiveUpdatePopUpController::hasSharedInstance());
    EXPECT_TRUE(ZRLiveUpdatePopUpController::sharedInstance()->window()->isVisible());
    EXPECT_EQ(defaults().stringForKey("currentVersion"), "3.2.0");
}

TEST_F(LiveUpdateCheck, FirstLaunchWithoutOfferAsksForNoticesWithTheFirstLaunchVersion)
{
    // An empty notice asks again with the country's region; the second one shows.
    server.script({lutest::reply(kNoOffer), lutest::reply(R"({"notice":""})"),
                   lutest::reply(R"({"notice":"Faster mirroring"})")});
    runLaunchCheck();
    // Traced through the replies: the first brings no offer, so a notice is asked for with region
    // GB; that notice is empty, so the same request goes out with US. With nothing stored, both
    // notice requests carry 0.0.0.00000.0 in place of a version.
    EXPECT_EQ(updateRequests(), (QStringList{"/update/veloquinmac?version=3.2.0&isTest=false&region=US",
                                             "/update/veloquinmac?version=0.0.0.00000.0&isTest=false&region=GB",
                                             "/update/veloquinmac?version=0.0.0.00000.0&isTest=false&region=US"}));
    EXPECT_EQ(controller.noticeFeature(), "Faster mirroring");
    EXPECT_EQ(events, QStringList{"notice"});
    EXPECT_FALSE(ZRLiveUpdatePopUpController::hasSharedInstance());
}

TEST_F(LiveUpdateCheck, ANoticeOnTheFirstNoticeRequestSkipsTheSecond)
{
    // An older stored version makes this an update rather than a first launch, so the notice
    // request carries 3.1.0 instead of the zeros.
    defaults().setObject(QStringLiteral("currentVersion"), QStringLiteral("3.1.0"));
    // Mode T is what turns isTest to true in the requests.
    configure([](auto& c) { c.mode = QStringLiteral("T"); });
    server.script({lutest::reply(kNoOffer), lutest::reply(R"({"notice":"New"})")});
    runLaunchCheck();
    EXPECT_EQ(updateRequests(), (QStringList{"/update/veloquinmac?version=3.2.0&isTest=true&region=US",
                                             "/update/veloquinmac?version=3.1.0&isTest=true&region=GB"}));
    EXPECT_EQ(events, QStringList{"notice"});
}

TEST_F(LiveUpdateCheck, SameVersionAsStoredAsksOnce)
{
    // The stored version equals the running one, so there is no new version to show a notice for
    // and the check ends after its first request.
    defaults().setObject(QStringLiteral("currentVersion"), QStringLiteral("3.2.0"));
    server.script({lutest::reply(kNoOffer)});
    runLaunchCheck();
    EXPECT_EQ(updateRequests().size(), 1);
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(LiveUpdateCheck, UnusableRepliesAreNoOfferButTheVersionIsStored)
{
    struct Case {
        const char* what;
        QJsonArray replies;
        int timeoutMs;
    };
    // The first case scripts three replies because nothing is stored, so two notice requests may
    // follow the update request. In the second the server holds the offer for 3 s against a
    // timeout of 300 ms. In the third the status is 500, yet the body decides and the offer opens
    // the popup.
    const Case cases[] = {
        {"not JSON", {lutest::reply("<html>busy</html>"), lutest::reply("{}"), lutest::reply("{}")}, 3000},
        {"no answer in time", {lutest::reply(kOffer, 3.0)}, 300},
        {"error status with an offer body is still read", {lutest::reply(kOffer, 0, 500)}, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, the version stored by the case before would satisfy the check below even
        // if this case stored nothing.
        defaults().removeObject(QStringLiteral("currentVersion"));
        events.clear();
        configure([&](auto& config) { config.requestTimeoutMs = c.timeoutMs; });
        server.script(c.replies);
        runLaunchCheck();
        EXPECT_EQ(defaults().stringForKey("currentVersion"), "3.2.0");
        // The expected result hangs on the label's first words, so rewording that case's label
        // changes what is expected of it.
        const bool offered = QString::fromLatin1(c.what).startsWith("error status");
        EXPECT_EQ(ZRLiveUpdatePopUpController::hasSharedInstance(), offered);
        // The popup is a shared instance; left open, it would be found again by a case that
        // expects none.
        if (ZRLiveUpdatePopUpController::hasSharedInstance())
            ZRLiveUpdatePopUpController::sharedInstance()->close();
    }
}

TEST_F(LiveUpdateCheck, ServerDownAndNoServiceAddressSendNothing)
{
    configure([](auto& c) { c.serviceUrl = QStringLiteral("http://127.0.0.1:1"); });
    runLaunchCheck();
    // The running version is stored although no request got an answer.
    EXPECT_EQ(defaults().stringForKey("currentVersion"), "3.2.0");
    EXPECT_TRUE(events.isEmpty());

    // An empty address is a separate case: no request should be attempted at all.
    configure([](auto& c) { c.serviceUrl.clear(); });
    defaults().removeObject(QStringLiteral("currentVersion"));
    runLaunchCheck();
    // Covers both runs, as the log was last emptied in SetUp().
    EXPECT_TRUE(server.log().isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

// The check never holds up the main loop, and a quit while it waits for a
// slow service ends it there: no popup, no stored version, nothing later.
TEST_F(LiveUpdateCheck, AQuitWhileTheServiceIsSlowEndsTheCheckWithNothingLeft)
{
    // The 1.5 s stay below the 3 s request timeout, so without the cancel the offer would arrive
    // and open the popup.
    server.script({lutest::reply(kOffer, 1.5)});
    controller.checkLiveUpdate();
    EXPECT_TRUE(controller.isChecking());
    EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("currentVersion"))) << "the check held up its caller";
    // Waits until a request has reached the server, so that the cancel meets a check in flight and
    // not one that has yet to send.
    ASSERT_TRUE(vqtest::spinUntil([&] { return !updateRequests().isEmpty(); }, 10000));

    // A second check is started beside the launch check; one cancelChecks() has to end both, and
    // this callback must stay uncalled.
    std::optional<LiveUpdateController::AboutCheck> about;
    controller.checkUpdateForInformationPopUp([&](LiveUpdateController::AboutCheck a) { about = a; });
    controller.cancelChecks();
    EXPECT_FALSE(controller.isChecking());
    vqtest::spinFor(2000);  // past the service's answer
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(ZRLiveUpdatePopUpController::hasSharedInstance());
    EXPECT_TRUE(controller.latestVersion().isEmpty());
    EXPECT_FALSE(about.has_value());
    EXPECT_EQ(defaults().stringForKey("currentVersion"), "3.2.0") << "only the About check's own, at its start";

    // A later check works as before.
    server.script({lutest::reply(kNoOffer)});
    // With the running version already stored, a working check sends exactly one request, which
    // makes the count below exact.
    defaults().setObject(QStringLiteral("currentVersion"), QStringLiteral("3.2.0"));
    runLaunchCheck();
    EXPECT_EQ(updateRequests().size(), 1);
}

TEST_F(LiveUpdateCheck, ForcedOfferQuitsWhenRefusedAndANormalOneDoesNot)
{
    using Button = ZRButton* (ZRLiveUpdatePopUpController::*)() const;
    // Member function pointers let both buttons go through the same steps; refusing by either one
    // must have the same effect.
    const std::pair<const char*, Button> buttons[] = {{"cancel", &ZRLiveUpdatePopUpController::cancelButton},
                                                      {"close", &ZRLiveUpdatePopUpController::closeButton}};
    for (const auto& [name, button] : buttons) {
        for (const int force : {1, 0}) {
            SCOPED_TRACE(std::string(name) + " isForce " + std::to_string(force));
            events.clear();
            // Completes the JSON with the number, so the reply ends in "isForce":1} or
            // "isForce":0}.
            server.script({lutest::reply(QByteArray(R"({"resultMessage":"ok","latestVersion":"3.3.0","isForce":)")
                                         + QByteArray::number(force) + "}")});
            runLaunchCheck();
            EXPECT_EQ(controller.isForcedUpdate(), force == 1);
            ASSERT_TRUE(ZRLiveUpdatePopUpController::hasSharedInstance());
            // Picks the button through the member pointer and emits its signal directly, with no
            // mouse event involved.
            emit (ZRLiveUpdatePopUpController::sharedInstance()->*button)()->clicked(nullptr);
            EXPECT_FALSE(ZRLiveUpdatePopUpController::hasSharedInstance());
            // The two outcomes exclude each other: a refused forced offer terminates and leaves
            // the menus off, a refused normal one turns them on again and does not terminate.
            EXPECT_EQ(events.contains("terminate"), force == 1);
            EXPECT_EQ(events.contains("menus on"), force == 0);
        }
    }
}

TEST_F(LiveUpdateCheck, AboutCheckAnswersOnTheMainThreadWithoutBlockingIt)
{
    // An old value, so that the 3.2.0 seen below can only have been written by this check.
    defaults().setObject(QStringLiteral("currentVersion"), QStringLiteral("1.0"));
    // The 0.3 s delay keeps the first answer from being there already when the call returns.
    server.script({lutest::reply(kOffer, 0.3), lutest::reply(kNoOffer)});
    using AboutCheck = LiveUpdateController::AboutCheck;
    std::optional<AboutCheck> answer;
    bool onMain = false;
    controller.checkUpdateForInformationPopUp([&](AboutCheck offered) {
        answer = offered;
        onMain = QThread::currentThread() == qApp->thread();
    });
    EXPECT_FALSE(answer.has_value());  // the request runs elsewhere
    // The version is stored at the start of the check, before the service has answered.
    EXPECT_EQ(defaults().stringForKey("currentVersion"), "3.2.0");
    ASSERT_TRUE(vqtest::spinUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, AboutCheck::Offered);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(controller.latestVersion(), "3.3.0");

    answer.reset();
    controller.checkUpdateForInformationPopUp([&](AboutCheck offered) { answer = offered; });
    ASSERT_TRUE(vqtest::spinUntil([&] { return answer.has_value(); }, 10000));
    // A readable reply without an offer is NoOffer, which is distinct from the NoAnswer of a
    // failed request.
    EXPECT_EQ(*answer, AboutCheck::NoOffer);
    // Two checks make two requests: the About check sends no notice request after a reply without
    // an offer.
    EXPECT_EQ(updateRequests().size(), 2);
}

// A service that cannot be reached, or whose reply cannot be read, is no
// answer at all: the About window must not call this version the latest.
TEST_F(LiveUpdateCheck, AboutCheckWithoutAReadableReplyIsNoAnswerNotLatest)
{
    using AboutCheck = LiveUpdateController::AboutCheck;
    // Runs one About check to its answer. If none comes in time it returns Offered, which no
    // caller here expects, so the comparison fails as well.
    const auto check = [this] {
        std::optional<AboutCheck> answer;
        controller.checkUpdateForInformationPopUp([&](AboutCheck a) { answer = a; });
        EXPECT_TRUE(vqtest::spinUntil([&] { return answer.has_value(); }, 10000));
        return answer.value_or(AboutCheck::Offered);
    };
    server.script({lutest::reply("<html>busy</html>", 0, 503)});
    EXPECT_EQ(check(), AboutCheck::NoAnswer) << "a reply that is no JSON";

    // A loopback port nothing listens on: the connection is refused.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Its number is kept and the listener closed, so a
    // connection to it is refused at once instead of timing out.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    configure([port](LiveUpdateController::Configuration& c) {
        c.serviceUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
    });
    EXPECT_EQ(check(), AboutCheck::NoAnswer) << "no service";
    configure([](LiveUpdateController::Configuration& c) { c.serviceUrl.clear(); });
    EXPECT_EQ(check(), AboutCheck::NoAnswer) << "no service address";
    // Holds for the three checks together: none of them left a version behind.
    EXPECT_TRUE(controller.latestVersion().isEmpty());
}

} // namespace
