// The About window's texts and its update check against a live-update double.
#include "QtTestUtil.h"

#include "platform/NotificationCenter.h"
#include "ui/about/AboutPopups.h"
#include "ui/about/ZRAboutVeloquinWindowController.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// A check stays open until answer() runs, because the callback is only stored in pending. A test
// can therefore look at the window between the click and the reply, then choose the reply through
// result.
class UpdateDouble : public AboutUpdateService {
public:
    void checkUpdateForInformationPopUp(std::function<void(Answer)> done) override
    {
        ++checks;
        pending = std::move(done);
        // With the default of -1 no timer starts and the test calls answer() itself. Zero or more
        // replies from the event loop after that many milliseconds, and the double has to be alive
        // at that moment because the lambda captures this.
        if (answerAfterMs >= 0)
            QTimer::singleShot(answerAfterMs, [this] { answer(); });
    }
    void showLiveUpdatePopup() override { log << "update popup"; }
    void setIsUpdateInZRAbout(bool inAbout) override { log << (inAbout ? "inAbout" : "notInAbout"); }
    void answer()
    {
        // The exchange empties pending before the callback runs. A second answer() then does
        // nothing, and a callback that starts another check can store its own callback without
        // having it wiped afterwards.
        if (pending)
            std::exchange(pending, {})(result);
    }

    int checks = 0;
    Answer result = Answer::Latest;
    int answerAfterMs = -1;
    std::function<void(Answer)> pending;
    QStringList log;
};

// The checking popup closes when told, as the live-update one does.
class CheckingPopup : public MLPopupWindowController {
public:
    CheckingPopup()
        : MLPopupWindowController(QStringLiteral("ZRCheckingLiveUpdatePopup"))
    {
        // The request to close arrives by notification name, so whoever ends the check needs no
        // pointer to this popup.
        platform::NotificationCenter::defaultCenter().addObserver(this, QStringLiteral("CloseCheckingPopup"),
                                                                  [this](const platform::Notification&) { close(); });
    }
    // The observer is registered under this and its lambda captures this. It must be removed here,
    // or a later post would call into a destroyed popup.
    ~CheckingPopup() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

class AboutTest : public ::testing::Test {
protected:
    // The registry is given a pointer to updates, and updates is destroyed first, being declared
    // last. TearDown() closes the popups while both still exist.
    MLPopupManager registry;
    UpdateDouble updates;

    void SetUp() override
    {
        // The popup names are registered before the window opens, so a check started in any test
        // finds the checking, latest and failed popups it may ask for.
        about::registerPopups(registry, &updates);
        registry.registerPopupClass("ZRCheckingLiveUpdatePopup", [] { return new CheckingPopup; });
        registry.registerPopupClass("ZRLiveUpdateLatestVersionPopup",
                                    [] { return new MLPopupWindowController("ZRLiveUpdateLatestVersionPopup"); });
        registry.registerPopupClass("ZRLiveUpdateCheckFailedPopup",
                                    [] { return new MLPopupWindowController("ZRLiveUpdateCheckFailedPopup"); });
        registry.showAboutPopup();
    }
    void TearDown() override { registry.closeAllPopups(); }

    ZRAboutVeloquinWindowController* aboutWindow() const
    {
        // The result is null when no such popup is found and also when it has another type, so the
        // tests read null as "the About window is gone".
        return dynamic_cast<ZRAboutVeloquinWindowController*>(registry.popupForClass("ZRAboutVeloquinWindowController"));
    }
};

TEST_F(AboutTest, ShowsVersionAndCopyrightOfThisBuild)
{
    ASSERT_TRUE(aboutWindow());
    EXPECT_TRUE(aboutWindow()->versionText().startsWith("Version "));
    EXPECT_EQ(aboutWindow()->versionText(), ZRAboutVeloquinWindowController::versionLine());
    EXPECT_FALSE(aboutWindow()->copyrightText().isEmpty());
    // Emitting the signal stands in for a mouse click and needs no pointer position or visible
    // window.
    emit aboutWindow()->txtInfo()->clicked();
    EXPECT_TRUE(registry.popupForClass("LicenseInfoWindowController"));
}

TEST_F(AboutTest, NoNewerVersionClosesTheCheckAndShowsTheLatestPopup)
{
    aboutWindow()->didClickUpdateButton();
    ASSERT_TRUE(registry.popupForClass("ZRCheckingLiveUpdatePopup"));
    aboutWindow()->didClickUpdateButton(); // ignored while the check runs
    EXPECT_EQ(updates.checks, 1);
    // The callback runs inside answer(), so the popups can be checked on the next lines without
    // waiting.
    updates.answer();
    EXPECT_FALSE(registry.popupForClass("ZRCheckingLiveUpdatePopup"));
    EXPECT_TRUE(registry.popupForClass("ZRLiveUpdateLatestVersionPopup"));
    EXPECT_FALSE(updates.log.contains("update popup"));
}

TEST_F(AboutTest, ACheckThatCouldNotReachTheServiceSaysSoAndNeverLatest)
{
    // The result is read when answer() runs, so it has to be set before that call, not necessarily
    // before the click.
    updates.result = AboutUpdateService::Answer::Failed;
    aboutWindow()->didClickUpdateButton();
    updates.answer();
    EXPECT_FALSE(registry.popupForClass("ZRCheckingLiveUpdatePopup"));
    EXPECT_TRUE(registry.popupForClass("ZRLiveUpdateCheckFailedPopup"));
    EXPECT_FALSE(registry.popupForClass("ZRLiveUpdateLatestVersionPopup"));
    EXPECT_FALSE(updates.log.contains("update popup"));
}

TEST_F(AboutTest, ANewerVersionOpensTheUpdatePopupAndItsDownloadClosesAbout)
{
    updates.result = AboutUpdateService::Answer::Newer;
    aboutWindow()->didClickUpdateButton();
    updates.answer();
    // Comparing the whole list checks the order as well: the update is marked as started from
    // About before its popup opens, and nothing else was logged.
    EXPECT_EQ(updates.log, (QStringList{"inAbout", "update popup"}));
    // The notification is posted by hand in place of a real download.
    platform::NotificationCenter::defaultCenter().post("CLOSE_ZRABOUTPOPUP");
    // The window may go only once the event loop runs, so the test spins until the registry no
    // longer returns it.
    EXPECT_TRUE(vqtest::spinUntil([&] { return aboutWindow() == nullptr; }));
    EXPECT_EQ(updates.log.last(), "notInAbout");
}

// However the window goes, an update it started is no longer the About
// window's: a later download from the start-up check runs its own way.
TEST_F(AboutTest, EveryWayOfClosingEndsTheUpdateStartedHere)
{
    // Each case takes an open window away by a different route; the expectations after closing are
    // the same for both.
    const struct {
        const char* what;
        std::function<void(ZRAboutVeloquinWindowController*)> close;
    } cases[] = {
        {"close icon", [](ZRAboutVeloquinWindowController* about) { about->didClickClosebutton(); }},
        {"window system", [](ZRAboutVeloquinWindowController* about) { about->window()->windowHandle()->close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first round uses the window from SetUp(). A later round has to open a new one,
        // because the round before closed it.
        if (!aboutWindow())
            registry.showAboutPopup();
        // Without this, value(0) below would still be the "inAbout" of the previous round, and the
        // check would prove nothing about this one.
        updates.log.clear();
        updates.result = AboutUpdateService::Answer::Newer;
        aboutWindow()->didClickUpdateButton();
        updates.answer();
        // On an empty log value(0) gives an empty string instead of failing on the index, so a
        // missing entry shows up as a plain mismatch.
        ASSERT_EQ(updates.log.value(0), "inAbout");
        c.close(aboutWindow());
        EXPECT_TRUE(vqtest::spinUntil([&] { return aboutWindow() == nullptr; }));
        EXPECT_EQ(updates.log.last(), "notInAbout");
    }
}

TEST_F(AboutTest, TheWindowStaysResponsiveWhileTheServiceTakesTwoSeconds)
{
    // The reply takes 2000 ms while the ticker fires every 50 ms, which makes about 40 ticks on an
    // idle machine. A blocked event loop would give next to none, so the limit of 10 separates the
    // two and leaves room for a slow machine.
    updates.answerAfterMs = 2000;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    aboutWindow()->didClickUpdateButton();
    EXPECT_TRUE(aboutWindow()->isCheckingUpdate());
    EXPECT_TRUE(vqtest::spinUntil([&] { return !aboutWindow()->isCheckingUpdate(); }, 8000));
    EXPECT_GT(ticks, 10);
    EXPECT_TRUE(registry.popupForClass("ZRLiveUpdateLatestVersionPopup"));
}

TEST_F(AboutTest, AnAnswerAfterTheWindowClosedOnlyClosesTheCheck)
{
    aboutWindow()->didClickUpdateButton();
    aboutWindow()->didClickClosebutton();
    // The deferred deletion is forced now, so that the reply reaches a window that is already
    // destroyed and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    updates.answer();
    // The result is still Latest, which opens the latest-version popup when the window is there.
    // Here only the checking popup is dealt with.
    EXPECT_FALSE(registry.popupForClass("ZRCheckingLiveUpdatePopup"));
    EXPECT_FALSE(registry.popupForClass("ZRLiveUpdateLatestVersionPopup"));
}

}  // namespace
