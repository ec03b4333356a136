// The popup registry: one popup per class, repeats brought to the front, the
// repair of half-registered classes, the transfer popups' shared connecting
// flag, the transfer-stopped notification and closing everything.
#include "PopupTestUtil.h"

#include "platform/NotificationCenter.h"
#include "platform/WindowLevels.h"
#include "ui/dashboard/popups/PopupServices.h"

#include <gtest/gtest.h>

using popuptest::TestPopup;

namespace {

// Each name serves both as the registration key and as the TestPopup's name, so log entries such
// as "create HelpPopupWindowController" can be counted by class.
const QStringList kClasses = {"HelpPopupWindowController",
                              "ZRAboutVeloquinWindowController",
                              "LicenseInfoWindowController",
                              "ZRCheckingLiveUpdatePopup",
                              "MTPBrowserWindowController",
                              "ZRFileTransferDownloadPopupController",
                              "ZRFileTransferUploadPopupController",
                              "ZRFileTransferStopPopupController"};

struct Registry {
    Registry()
    {
        // The name is captured by value, because the maker runs long after the loop variable is
        // gone; this gives it access to the log.
        for (const QString& name : kClasses)
            manager.registerPopupClass(name, [this, name] { return new TestPopup(name, &log); });
        popups::services().browsedPhone = [] {
            return std::optional<popups::BrowsedPhone>(popups::BrowsedPhone{"336592896", "SM-X100"});
        };
    }
    // Closing comes first and the flush second, so that the popups' destructors write their
    // "delete" entries while the log is alive. The services are reset last, which keeps one case's
    // callbacks from reaching the next.
    ~Registry()
    {
        manager.closeAllPopups();
        popuptest::flushDeletes();
        popups::services() = {};
    }
    // QStringList::count() compares whole entries, so a class is not counted for another whose
    // name merely contains its own.
    int creations(const QString& name) const { return int(log.count("create " + name)); }

    // Declared before the manager, hence destroyed after it; the makers and popups hold its
    // address.
    QStringList log;
    MLPopupManager manager;
};

struct Case {
    const char* what;
    std::function<void(Registry&)> run;
};

}  // namespace

TEST(PopupRegistry, EdgeCases)
{
    const QString help = "HelpPopupWindowController", about = "ZRAboutVeloquinWindowController",
                  browser = "MTPBrowserWindowController", download = "ZRFileTransferDownloadPopupController",
                  upload = "ZRFileTransferUploadPopupController", stop = "ZRFileTransferStopPopupController";
    // Shared by all cases and declared outside their loop, so it outlives every registry whose
    // popups were given its address.
    MLFileTransferDelegate transfer;
    const Case cases[] = {
        {"two help requests give one window",
         [&](Registry& r) {
             r.manager.showHelpPopup();
             // The pointer catches a popup that was replaced, the creation count one that was made
             // and thrown away.
             MLPopupWindowController* first = r.manager.popupForClass(help);
             r.manager.showHelpPopup();
             EXPECT_EQ(r.creations(help), 1);
             EXPECT_EQ(r.manager.popupForClass(help), first);
             EXPECT_EQ(r.manager.shownPopupArray(), QStringList{help});
         }},
        {"the help notice rises above full-screen mirroring only, not above the page it opened",
         [&](Registry& r) {
             bool fullScreen = false;
             popups::services().isFullScreenWindowVisible = [&fullScreen] { return fullScreen; };
             auto& levels = platform::WindowLevels::sharedInstance();
             r.manager.showHelpPopup();
             EXPECT_EQ(levels.level(r.manager.popupForClass(help)->window()), platform::WindowLevel::Normal);
             // There is no flush before the next request, so the new popup must be made without
             // waiting for the closed one's deletion.
             r.manager.popupForClass(help)->close();
             fullScreen = true;
             r.manager.showHelpPopup();
             EXPECT_EQ(levels.level(r.manager.popupForClass(help)->window()), platform::WindowLevel::ScreenSaver);
             // The callback refers to a local of this lambda and must go before the lambda
             // returns, since the registry's destructor closes the remaining popup afterwards.
             popups::services().isFullScreenWindowVisible = nullptr;
         }},
        {"a closed About window is created anew",
         [&](Registry& r) {
             r.manager.showAboutPopup();
             r.manager.popupForClass(about)->close();
             // Closing only schedules the deletion; without the flush the "delete" entry would not
             // be there to find.
             popuptest::flushDeletes();
             EXPECT_TRUE(r.log.contains("delete " + about));
             EXPECT_TRUE(r.manager.shownPopupArray().isEmpty());
             r.manager.showAboutPopup();
             EXPECT_EQ(r.creations(about), 2);
         }},
        {"classes are kept in showing order",
         [&](Registry& r) {
             r.manager.showHelpPopup();
             r.manager.showAboutPopup();
             r.manager.showLicenseInfoPopup();
             EXPECT_EQ(r.manager.shownPopupArray(), (QStringList{help, about, "LicenseInfoWindowController"}));
         }},
        {"close all reports nothing and leaves the registry empty and usable",
         [&](Registry& r) {
             r.manager.showHelpPopup();
             r.manager.showMTPBrowser();
             r.manager.showFileDownloadConnectingPopupDelegate(&transfer);
             r.manager.closeAllPopups();
             EXPECT_EQ(r.manager.shownPopupCount(), 0);
             EXPECT_TRUE(r.manager.shownPopupArray().isEmpty());
             // The flag must not stay set once everything is closed, or it would carry over to
             // popups shown later.
             EXPECT_FALSE(r.manager.ignoreRearrange());
             popuptest::flushDeletes();
             // One deletion for each of the three popups shown above: help, browser and download.
             EXPECT_EQ(r.log.filter("delete").size(), 3);
             r.manager.showHelpPopup();
             EXPECT_EQ(r.creations(help), 2);
         }},
        {"a connecting download takes its files; a second list only comes forward",
         [&](Registry& r) {
             auto* connecting = r.manager.showFileDownloadConnectingPopupDelegate(&transfer);
             EXPECT_TRUE(r.manager.isShowDownloadConnecting());
             EXPECT_EQ(connecting->showedWindowStyle(), 0x12);
             // The list goes to the popup already on screen, which changes from connecting to
             // started; that clears the flag.
             auto* started = r.manager.showFileDownloadPopupWithFilesTargetFolderDelegate({1, 2}, "/tmp/in", &transfer);
             EXPECT_EQ(started, connecting);
             EXPECT_FALSE(r.manager.isShowDownloadConnecting());
             auto* again = r.manager.showFileDownloadPopupWithFilesTargetFolderDelegate({3}, "/tmp/other", &transfer);
             EXPECT_EQ(again, connecting);
             // The second list returned the same popup but its file was dropped. The filter is
             // case-sensitive, so class names containing "File" do not match.
             EXPECT_EQ(r.log.filter("files").size(), 1);
             EXPECT_EQ(r.creations(download), 1);
         }},
        {"the connecting flag is shared by upload and download; a list takes over only a download still connecting",
         [&](Registry& r) {
             r.manager.showFileDownloadConnectingPopupDelegate(&transfer);
             r.manager.showFileDownloadPopupWithFilesTargetFolderDelegate({1}, "/a", &transfer);
             // The first list cleared the flag and this upload sets it again, so
             // isShowDownloadConnecting() is true although no download is connecting.
             auto* up = r.manager.showFileUploadConnectingPopupDelegate(&transfer);
             EXPECT_TRUE(r.log.contains("isConnecting 1"));
             EXPECT_EQ(up->showedWindowStyle(), 0x12);
             EXPECT_TRUE(r.manager.isShowDownloadConnecting());
             // The flag is set here but belongs to the upload. Deciding by the flag alone would
             // hand these three files to a download that is already running with its own.
             r.manager.showFileDownloadPopupWithFilesTargetFolderDelegate({1, 2, 3}, "/b", &transfer);
             EXPECT_FALSE(r.log.contains("files 3 /b")) << "the running download keeps its files";
         }},
        {"a list without a connecting popup makes a started one",
         [&](Registry& r) {
             auto* popup = r.manager.showFileDownloadPopupWithFilesTargetFolderDelegate({1}, "/c", &transfer);
             // ASSERT_TRUE returns from this lambda only; the loop still destroys the registry and
             // goes on to the next case.
             ASSERT_TRUE(popup);
             EXPECT_TRUE(r.log.contains("files 1 /c"));
             EXPECT_FALSE(r.log.contains("connecting"));
         }},
        {"a class listed without an instance is repaired",
         [&](Registry& r) {
             // Forces the half-registered state: the class counts as shown but has no popup to
             // bring forward, so a request must create one and leave a single entry in the list.
             r.manager.setShownPopupArrayForTesting({help});
             r.manager.showHelpPopup();
             EXPECT_EQ(r.creations(help), 1);
             EXPECT_EQ(r.manager.shownPopupArray(), QStringList{help});
         }},
        {"an instance without its class listed is released and replaced",
         [&](Registry& r) {
             auto* stale = new TestPopup(help, &r.log);
             r.manager.registerInstanceForTesting(help, stale);
             r.manager.showHelpPopup();
             // The stale popup logged its own creation, so 2 means exactly one replacement was
             // made.
             EXPECT_EQ(r.creations(help), 2);
             EXPECT_NE(r.manager.popupForClass(help), stale);
             popuptest::flushDeletes();
             EXPECT_EQ(r.log.count("delete " + help), 1) << "the stale one went";
         }},
        {"the file browser opens once, on the connected phone",
         [&](Registry& r) {
             r.manager.showMTPBrowser();
             r.manager.showMTPBrowser();
             EXPECT_EQ(r.creations(browser), 1);
             // The entry joins the two fields of the browsedPhone service: the identifier as it
             // stands, then the second field with a slash in front as the path.
             EXPECT_TRUE(r.log.contains("browse 336592896 /SM-X100"));
         }},
        {"a second transfer-stopped notice keeps the first message",
         [&](Registry& r) {
             // No show method is called here; the manager reacts to the posted notification by
             // itself. The second post finds the popup open and must not overwrite its message.
             platform::NotificationCenter::defaultCenter().post("ShowFileTransferStopPopup", nullptr,
                                                                {{"MESSAGE", "Disk full"}});
             platform::NotificationCenter::defaultCenter().post("ShowFileTransferStopPopup", nullptr,
                                                                {{"MESSAGE", "Other"}});
             EXPECT_EQ(r.creations(stop), 1);
             EXPECT_EQ(r.log.filter("message"), QStringList{"message Disk full"});
         }},
        {"a class without a maker shows nothing and returns none",
         [&](Registry& r) {
             // With no maker the request has to fail cleanly: a null result, no entry in the list,
             // and a connecting flag that is not left set for a popup that never appeared.
             r.manager.unregisterPopupClass(upload);
             EXPECT_EQ(r.manager.showFileUploadConnectingPopupDelegate(&transfer), nullptr);
             r.manager.showCloseWhenChangeResolutionPopUp();
             EXPECT_EQ(r.manager.shownPopupCount(), 0);
             EXPECT_TRUE(r.manager.shownPopupArray().isEmpty());
             EXPECT_FALSE(r.manager.isShowDownloadConnecting());
         }},
        {"closePopup closes only the checking popup",
         [&](Registry& r) {
             // Called with nothing shown, this must simply do nothing; the later call must pick
             // out the checking popup and leave help open.
             r.manager.closePopup();
             r.manager.showHelpPopup();
             r.manager.showCheckingUpdatePopup();
             r.manager.closePopup();
             EXPECT_EQ(r.manager.shownPopupArray(), QStringList{help});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh registry for each case, destroyed at the end of the iteration, so neither popups
        // nor log entries carry over.
        Registry registry;
        c.run(registry);
    }
}
