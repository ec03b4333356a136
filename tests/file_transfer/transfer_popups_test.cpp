// The transfer popups through the registry: states, growth, the end of a
// set with its result and notice, cancel and close per popup, polling, the
// stop popup's size rule and the duplicate popup's choices.
#include "FileRecords.h"
#include "FileTransferDoubles.h"
#include "QtTestUtil.h"
#include "TransferUiFixture.h"

#include "common/VQFile.h"
#include "file_transfer/ui/FileTransferProgressIndicator.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "file_transfer/ui/TransferPopupLayout.h"
#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "file_transfer/ui/ZRFileTransferSelectOptionPopupController.h"
#include "file_transfer/ui/ZRFileTransferStopPopupController.h"
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRTextField.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace fttest;

namespace {

// Stands in for the download set. It only counts cancel requests and stops nothing, so a cancelled
// popup stays open until the test itself reports the end with didFileTransferFinished(true).
struct CancelRecorder : ZRFileTransferDownloadPopupControllerDelegate {
    int cancels = 0;
    void fileTransferPopupControllerDidCancelByUser() override { ++cancels; }
};

// Stands in for the uploader. The upload popup asks it for progress, so a test changes bytes and
// waits for the popup to notice, where the download tests push progress through the handle.
struct UploadSource : ZRFileTransferUploadPopupControllerDelegate {
    quint64 bytes = 0;
    int cancels = 0;
    void fileTransferPopupControllerDidCancelByUser() override { ++cancels; }
    // With files of 100 and 300 bytes, bytes = 100 puts the bar at 100 / 400 = 0.25.
    QVariantMap transferFileInfo() const override
    {
        return {{QStringLiteral("BYTES_TRANSFER"), bytes}, {QStringLiteral("TIME_TRANSFER"), -1}};
    }
};

TEST(TransferPopupLayout, SizeRules)
{
    // Text that is exactly as wide as the 352 available still fits and adds nothing. At 2.5 widths
    // it needs three lines, so two extra lines of 16 give 32.
    EXPECT_EQ(TransferPopupLayout::informationGrowth(300, 16, 352), 0);
    EXPECT_EQ(TransferPopupLayout::informationGrowth(352, 16, 352), 0);
    EXPECT_EQ(TransferPopupLayout::informationGrowth(2.5 * 352, 16, 352), 32);

    struct Stop { double width; double windowHeight; double messageHeight; double iconY; };
    // Window, message and icon move together in steps of 18, one step for each full 320 of text
    // width: 0 gives none, 320 gives one and 700 gives two. Unlike informationGrowth, a width of
    // exactly one line already adds a step.
    for (const Stop& c : {Stop{0, 123, 36, 72}, Stop{320, 141, 54, 90}, Stop{700, 159, 72, 108}}) {
        SCOPED_TRACE(c.width);
        const auto layout = TransferPopupLayout::stopPopup(c.width);
        EXPECT_EQ(layout.window, QSizeF(426, c.windowHeight));
        EXPECT_EQ(layout.messageFrame, QRectF(72, 55, 320, c.messageHeight));
        EXPECT_EQ(layout.iconOrigin, QPointF(36, c.iconY));
    }

    // The callback gives the text width at a point size, and the second argument is the room there
    // is. 100 fits in 200 at the starting size, so 14 stays.
    const auto fits = TransferPopupLayout::fitOverwriteText([](int) { return 100.0; }, 200);
    EXPECT_EQ(fits.pointSize, 14);
    EXPECT_FALSE(fits.lowered);
    // At 20 per point the widths are 280 at 14, 260 at 13 and 240 at 12. The last equals the limit
    // and is accepted, so the text is lowered but not cut.
    const auto lowered = TransferPopupLayout::fitOverwriteText([](int size) { return size * 20.0; }, 240);
    EXPECT_EQ(lowered.pointSize, 12);
    EXPECT_FALSE(lowered.elide);
    // A text that fits at no size stops at 9 points and is elided instead of shrinking further.
    const auto floor = TransferPopupLayout::fitOverwriteText([](int) { return 1000.0; }, 200);
    EXPECT_EQ(floor.pointSize, 9);
    EXPECT_TRUE(floor.elide);
}

TEST(FileTransferProgressIndicator, FillShowsFromTwoPercent)
{
    FileTransferProgressIndicator bar;
    bar.resize(200, 6);
    // Draws the bar into an image of its own and reads one pixel from the middle of its height, so
    // the test needs no visible window. The transparent fill matters because a new QImage starts
    // with undefined contents.
    const auto pixelAt = [&](double value, int x) {
        bar.setDoubleValue(value);
        QImage image(200, 6, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        bar.drawBar(painter, QRectF(0, 0, 200, 6));
        painter.end();
        return image.pixelColor(x, 3);
    };
    EXPECT_EQ(pixelAt(0.015, 2), QColor(205, 205, 205)); // 3 points: under 2 % of 200
    // Half of 200 fills up to x = 100, so x = 50 shows the fill colour and x = 150 the track.
    EXPECT_EQ(pixelAt(0.5, 50), QColor(44, 163, 225));
    EXPECT_EQ(pixelAt(0.5, 150), QColor(205, 205, 205));
}

// The order of the members counts: registry is built from ui.manager, so ui has to come first, and
// as members are destroyed in reverse, handle and registry go before the set and the manager.
struct DownloadPopup : ::testing::Test {
    TransferUi ui;
    CancelRecorder set;
    MLPopupTransferRegistry registry{ui.manager};
    std::shared_ptr<ZRFileTransferDownloadPopupController> handle;

    // Looks the popup up afresh on each call and gives null when the manager has none, which is
    // how the tests check that a popup has gone. A test that needs the popup after its end keeps a
    // QPointer taken earlier.
    ZRFileTransferDownloadPopupWindow* popup() const
    {
        return dynamic_cast<ZRFileTransferDownloadPopupWindow*>(
            ui.manager.popupForClass(ZRFileTransferDownloadPopupWindow::className));
    }
    // Brings a set to the copying state. The path set here is the one the notice shows at the end.
    // The ASSERT leaves only this helper, not the test that called it.
    void open(const VQFileList& files)
    {
        handle = registry.showFileDownloadPopupWithFiles(files, QStringLiteral("Downloads"), &set);
        ASSERT_TRUE(handle);
        handle->setSavedPath(QStringLiteral("/home/u/Downloads"));
        // False does not end the set: the popup goes on copying, and a later call with true is
        // what ends it.
        handle->didFileTransferFinished(false);
    }
};

TEST_F(DownloadPopup, PreparingThenCopyingWithItemLine)
{
    // No set exists yet, so the popup opens with no delegate and shows only its preparing texts.
    ui.manager.showFileDownloadConnectingPopupDelegate(nullptr);
    ASSERT_TRUE(popup());
    EXPECT_EQ(popup()->informationText(), "Preparing to receive files…");
    EXPECT_EQ(popup()->fileNameText(), "Connecting to Meadow");
    EXPECT_FALSE(popup()->isRemainingItemsVisible());
    EXPECT_EQ(ui.workingPopup, QList<bool>{true});

    open(records({{"a/one.jpg", 1000}, {"two.txt", 3000}}));
    EXPECT_TRUE(popup()->isRemainingItemsVisible());
    EXPECT_EQ(popup()->informationText(), "Copying 2 items from Meadow to Downloads");
    EXPECT_EQ(ui.modeButton, QList<bool>{false});
    handle->didStartDownloadingNextFile();
    // The item line shows the last part of the name only: "a/one.jpg" becomes "one.jpg".
    EXPECT_EQ(popup()->fileNameText(), "one.jpg");
    handle->didProgressDownloadingFileWithBytes(1000);
    // The share is taken over the whole set: 1000 of 1000 + 3000 bytes is 0.25, although the first
    // file is complete.
    EXPECT_DOUBLE_EQ(popup()->barValue(), 0.25);
    EXPECT_TRUE(popup()->remainingItemsText().startsWith("1/2 items"));

    // A repeated fetch stays on the same file; a passed-over file counts whole.
    handle->setIsReDownload(true);
    handle->didStartDownloadingNextFile();
    EXPECT_EQ(popup()->currentIndex(), 0);
    EXPECT_EQ(popup()->fileNameText(), "one.jpg");
    handle->setIsReDownload(false);
    // The notification passes a file over without a download call. The index goes from 0 to 1, and
    // the size of two.txt, 3000, is added at once.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("setCurrentIndex"));
    EXPECT_EQ(popup()->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(popup()->downloadedFileSize(), 3000); // the repeat's 0 bytes so far, plus 3000
}

// A second set's popup request while another set's popup shows (the flag a
// connecting upload popup sets included) takes nothing from the first: its
// files, its Cancel and its end stay its own.
TEST_F(DownloadPopup, ASecondSetNeverTakesOverARunningSetsPopup)
{
    open(records({{"a.jpg", 1000}}));
    // A QPointer turns null if the popup is deleted, so the comparison below shows both that the
    // popup is still alive and that it was not replaced.
    QPointer<ZRFileTransferDownloadPopupWindow> first = popup();
    auto upload = uploadPopupHandle(ui.manager.showFileUploadConnectingPopupDelegate(nullptr));
    ASSERT_TRUE(ui.manager.isShowDownloadConnecting());
    CancelRecorder second;
    // The refused request gives back an empty handle, so the second set has nothing through which
    // it could drive the first set's popup.
    EXPECT_FALSE(registry.showFileDownloadPopupWithFiles(records({{"x", 1}, {"y", 2}}), QStringLiteral("Other"), &second));
    ASSERT_EQ(popup(), first);
    // The text still counts one file; the second set's list would have made it two.
    EXPECT_EQ(first->informationText(), "Copying 1 items from Meadow to Downloads");
    first->didClickCancelButton();
    EXPECT_EQ(set.cancels, 1);
    EXPECT_EQ(second.cancels, 0);
    upload->didFileTransferFinished(true);
}

TEST_F(DownloadPopup, GrowthKeepsAFittingLineAndAddsLinesForALongOne)
{
    open(records({{"a", 1}}));
    EXPECT_EQ(popup()->increaseSize(), 0);
    EXPECT_EQ(popup()->window()->height(), int(FileTransferProgressPopup::kHeight));
    // The first set has to end and its popup has to be gone before the next open, because a
    // request made while a set's popup shows is refused.
    handle->didFileTransferFinished(true);
    TransferUi::flush();

    // The information line contains the device name, so 300 wide letters force it onto further
    // lines.
    filetransferui::services().deviceName = [] { return QString(300, QLatin1Char('W')); };
    open(records({{"a", 1}}));
    const double extra = popup()->increaseSize();
    EXPECT_GT(extra, 0);
    // The window and the information frame grow by the same extra, so the wrapped text gets its
    // room without taking it from the controls around it.
    EXPECT_EQ(popup()->window()->height(), int(FileTransferProgressPopup::kHeight + extra));
    EXPECT_EQ(popup()->informationFrame().height(), 20 + extra);
}

TEST_F(DownloadPopup, EndOfTheSetSendsTheResultAndRaisesTheNotice)
{
    // One way for a set to end, with the result that must be sent and the number of notices that
    // must appear.
    struct Case {
        const char* name;
        int mainState;
        bool blocked;
        bool cancelled;
        QString result;
        int notices;
    };
    // The first row is the only one with a notice. Each later row changes one condition, the main
    // state, the blocked app or the cancel, and each of these alone is enough to suppress it. The
    // result depends on the cancel only.
    const Case cases[] = {
        {"mirroring", 1, false, false, "1", 1},
        {"sharing mode", 2, false, false, "1", 0},
        {"blocked app", 1, true, false, "1", 0},
        {"cancel during copying", 1, false, true, "-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one fixture, so what the previous row recorded has to go before this one
        // is checked.
        ui.sent.clear();
        ui.notices.clear();
        ui.mainState = c.mainState;
        ui.blocked = c.blocked ? QVariantList{QVariantMap{{"APP_PACKAGE", "com.nrv.android.veloquin30"}}}
                               : QVariantList{};
        set.cancels = 0;
        open(records({{"a", 10}}));
        if (c.cancelled) {
            // Cancel only passes the request on to the set. The recorder does not react, so the
            // popup is still open until the finish call below.
            popup()->cancelButton()->clicked(popup()->cancelButton());
            EXPECT_EQ(set.cancels, 1);
            EXPECT_TRUE(popup()->isOpen()); // the set's stop closes it
        }
        handle->didFileTransferFinished(true);
        // The finish call is the same in all rows, and a cancelled set still reports "-1", so the
        // popup has to remember the cancel until then.
        EXPECT_EQ(ui.sent, QStringList{c.result});
        // This has to be an ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(ui.notices.size(), c.notices);
        if (c.notices) {
            EXPECT_EQ(ui.notices.front().notiType, 103);
            EXPECT_EQ(ui.notices.front().description, "/home/u/Downloads");
        }
        EXPECT_EQ(ui.workingPopup.last(), false);
        // The popup leaves the manager only once pending work has run. Finding none here also lets
        // the next row open its own.
        TransferUi::flush();
        EXPECT_EQ(popup(), nullptr);
    }
}

TEST_F(DownloadPopup, FailureOpensTheStopNoticeAndLaterCallsDoNothing)
{
    QVariantMap stopInfo;
    platform::NotificationCenter::defaultCenter().addObserver(this, "ShowFileTransferStopPopup",
                                                              [&](const platform::Notification& n) { stopInfo = n.userInfo; });
    open(records({{"a", 10}}));
    // The error's own text does not reach the user: the stop notice carries a fixed sentence, and
    // the set reports "-1" as it does for a cancel.
    handle->didFailWithError(platform::makeError("x", 1, "failed"));
    EXPECT_EQ(stopInfo.value("MESSAGE").toString(), "The file transfer stopped.");
    EXPECT_EQ(ui.sent, QStringList{"-1"});
    TransferUi::flush();
    // The set's stop reaches a popup that has gone.
    handle->didFileTransferFinished(true);
    // The test still holds the handle after the popup has gone, so calls on it must do nothing: no
    // second result and no notice.
    handle->didProgressDownloadingFileWithBytes(5);
    EXPECT_EQ(ui.sent, QStringList{"-1"});
    EXPECT_TRUE(ui.notices.isEmpty());
    // The callback holds a reference to the local stopInfo, so it has to be removed before this
    // test returns.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(DownloadPopup, CloseControlsAndTheQuitPopup)
{
    // Preparing: the controller does not answer the cancel, so Cancel only closes.
    ui.manager.showFileDownloadConnectingPopupDelegate(nullptr);
    popup()->cancelButton()->clicked(popup()->cancelButton());
    TransferUi::flush();
    EXPECT_EQ(popup(), nullptr);
    // No set was running, so there is no result to report.
    EXPECT_TRUE(ui.sent.isEmpty());

    // The close box hides the popup; the transfer goes on and its end is
    // still reported, once.
    open(records({{"a", 10}}));
    // Here the close box is not a cancel, unlike in the upload popup, where it counts as one.
    popup()->closeBox()->clicked(popup()->closeBox());
    EXPECT_EQ(set.cancels, 0);
    TransferUi::flush();
    EXPECT_EQ(popup(), nullptr);
    handle->didFileTransferFinished(true);
    // The second call stands for a repeated end. The result and the notice below must each still
    // appear once.
    handle->didFileTransferFinished(true);
    EXPECT_EQ(ui.sent, QStringList{"1"});
    ASSERT_EQ(ui.notices.size(), 1);
    EXPECT_EQ(ui.notices.first().description, "/home/u/Downloads");

    // Closing while the quit popup shows keeps the mode button off.
    ui.modeButton.clear();
    // With this set, the end of the set must not switch the mode button back on. The single false
    // recorded below comes from opening the popup, and no true follows it.
    ui.exitPopup = true;
    open(records({{"a", 10}}));
    handle->didFileTransferFinished(true);
    EXPECT_EQ(ui.modeButton, QList<bool>{false});
}

// The window manager's close acts as Cancel: a running set is asked to stop
// and its stop closes the popup, which then gives the mode switches back; a
// preparing popup nobody can cancel just closes, with its closing steps.
TEST_F(DownloadPopup, TheWindowManagersCloseActsAsCancel)
{
    open(records({{"a", 10}}));
    // Forgets the false recorded when the popup opened, so that the check below sees only what the
    // end of the set does.
    ui.modeButton.clear();
    // QWidget::close returns false when the widget refuses the close event, so this shows that the
    // popup stayed up and only asked the set to stop.
    EXPECT_FALSE(popup()->window()->close()) << "the set's stop closes it";
    QCoreApplication::processEvents();
    EXPECT_EQ(set.cancels, 1);
    ASSERT_TRUE(popup());
    EXPECT_TRUE(popup()->isOpen());
    handle->didFileTransferFinished(true);
    // The window's close is remembered like the Cancel button: the finish call that follows
    // reports "-1", not "1".
    EXPECT_EQ(ui.sent, QStringList{"-1"});
    EXPECT_EQ(ui.workingPopup.last(), false);
    EXPECT_EQ(ui.modeButton, QList<bool>{true});
    TransferUi::flush();
    EXPECT_EQ(popup(), nullptr);

    ui.manager.showFileDownloadConnectingPopupDelegate(nullptr);
    ASSERT_TRUE(popup());
    popup()->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.workingPopup.last(), false);
    TransferUi::flush();
    EXPECT_EQ(popup(), nullptr);
    // Still the one result of the first set: closing a preparing popup reports nothing.
    EXPECT_EQ(ui.sent, QStringList{"-1"});
}

TEST_F(DownloadPopup, EmptySetShowsTheShareOfFilesDone)
{
    // With a total of 0 bytes there is no share of bytes to show, so the bar counts files. On the
    // second of two files one is done, which gives 1 / 2 = 0.5.
    open(records({{"a", 0}, {"b", 0}}));
    handle->didStartDownloadingNextFile();
    handle->didStartDownloadingNextFile();
    handle->didProgressDownloadingFileWithBytes(0);
    EXPECT_DOUBLE_EQ(popup()->barValue(), 0.5);
}

// These tests need no registry: they take the handle from the manager's connecting popup and drive
// it directly. The popup reads the uploader only after setDelegate has named it.
struct UploadPopup : ::testing::Test {
    TransferUi ui;
    UploadSource uploader;
    ZRFileTransferUploadPopupWindow* popup() const
    {
        return dynamic_cast<ZRFileTransferUploadPopupWindow*>(
            ui.manager.popupForClass(ZRFileTransferUploadPopupWindow::className));
    }
};

TEST_F(UploadPopup, ConnectingPollingAndClose)
{
    auto handle = uploadPopupHandle(ui.manager.showFileUploadConnectingPopupDelegate(nullptr));
    ASSERT_TRUE(handle);
    EXPECT_EQ(popup()->informationText(), "Preparing to send files…");
    EXPECT_FALSE(popup()->isRemainingItemsVisible());
    EXPECT_TRUE(popup()->isPolling());
    popup()->updateGUIProcesser(); // no uploader yet: nothing changes
    EXPECT_EQ(popup()->barValue(), 0);

    handle->startWithFiles(records({{"/home/u/a.txt", 100}, {"/home/u/b.txt", 300}}), QStringLiteral("u"));
    handle->setDelegate(&uploader);
    handle->didStartDownloadingNextFile();
    // The upload popup shows the name as given, with its folders, while the download popup cuts it
    // to the last part.
    EXPECT_EQ(popup()->fileNameText(), "/home/u/a.txt");
    uploader.bytes = 100;
    // Nothing tells the popup about the new bytes. The test has to let events run until the next
    // poll picks them up.
    ASSERT_TRUE(vqtest::spinUntil([&] { return popup()->barValue() == 0.25; }));
    EXPECT_TRUE(popup()->remainingItemsText().startsWith("1/2 items"));

    // With false the transfer is still going on, so Cancel stays and the close button is not
    // offered yet.
    handle->didFileTransferFinished(false);
    EXPECT_TRUE(popup()->isCancelVisible());
    EXPECT_FALSE(popup()->isCloseButtonVisible());
    // Taken before the end, since a lookup through the manager may no longer find a closed popup.
    // The checks that follow use the object before any flush.
    QPointer<ZRFileTransferUploadPopupWindow> last = popup();
    handle->didFileTransferFinished(true);
    EXPECT_FALSE(last->isCancelVisible());
    EXPECT_TRUE(last->isCloseButtonVisible());
    EXPECT_FALSE(last->isOpen());
    // Polling has to stop with the transfer, or the popup would go on asking an uploader that is
    // done.
    EXPECT_FALSE(last->isPolling());
    EXPECT_EQ(uploader.cancels, 0);
}

TEST_F(UploadPopup, CancelAndCloseBoxBothCancel)
{
    for (const bool viaCloseBox : {false, true}) {
        SCOPED_TRACE(viaCloseBox);
        uploader.cancels = 0;
        auto handle = uploadPopupHandle(ui.manager.showFileUploadConnectingPopupDelegate(nullptr));
        handle->startWithFiles(records({{"a", 1}}), QStringLiteral("u"));
        handle->setDelegate(&uploader);
        // Both buttons take the same path: one cancel reaches the uploader and the popup closes by
        // itself, before the uploader reports its stop. The download popup waits for that report
        // instead.
        ZRButton* button = viaCloseBox ? popup()->closeBox() : popup()->cancelButton();
        button->clicked(button);
        EXPECT_EQ(uploader.cancels, 1);
        TransferUi::flush();
        EXPECT_EQ(popup(), nullptr);
        handle->didFileTransferFinished(true); // the uploader's stop after the close
    }
}

// The window manager's close cancels the upload; the uploader's stop closes the popup.
TEST_F(UploadPopup, TheWindowManagersCloseCancels)
{
    auto handle = uploadPopupHandle(ui.manager.showFileUploadConnectingPopupDelegate(nullptr));
    handle->startWithFiles(records({{"a", 1}}), QStringLiteral("u"));
    handle->setDelegate(&uploader);
    popup()->window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(uploader.cancels, 1);
    handle->didFileTransferFinished(true);
    EXPECT_EQ(ui.workingPopup.last(), false);
    TransferUi::flush();
    EXPECT_EQ(popup(), nullptr);
}

TEST(StopPopup, OneMessageSizedToItsLines)
{
    TransferUi ui;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(QStringLiteral("ShowFileTransferStopPopup"), nullptr, {{"MESSAGE", QString()}});
    // The first popup is still up, so this message is dropped. The checks below find the text and
    // the size of the first one.
    center.post(QStringLiteral("ShowFileTransferStopPopup"), nullptr, {{"MESSAGE", QStringLiteral("second")}});
    auto* stop = dynamic_cast<ZRFileTransferStopPopupController*>(
        ui.manager.popupForClass(ZRFileTransferStopPopupController::className));
    ASSERT_TRUE(stop);
    // The numbers are those of the narrowest row in SizeRules, here read from the real window.
    EXPECT_EQ(stop->window()->size(), QSize(426, 123));
    EXPECT_EQ(stop->messageField()->text(), QString());
    EXPECT_EQ(platform::View::frameOf(stop->messageField()), QRectF(72, 55, 320, 36));
    stop->okButton()->clicked(stop->okButton());
    TransferUi::flush();
    EXPECT_EQ(ui.manager.popupForClass(ZRFileTransferStopPopupController::className), nullptr);
}

// Writes down each answer in the order it arrives, so a test can check the order and the number of
// calls as well as the choice itself.
struct Choices : ZRDoublicateFileTrasferDownloadPopupControllerDelegate {
    QStringList calls;
    bool replaceFile() override { calls << "replace"; return true; }
    bool noCopyAFile() override { calls << "notcopy"; return true; }
    bool keepBothFile() override { calls << "keep"; return true; }
    bool applyAllFiles() override { calls << "all"; return true; }
    bool skipThisFile() override { calls << "skip"; return true; }
    bool cancelAllFiles() override { calls << "cancel"; return true; }
};

TEST(DuplicatePopup, OneFileIsShorterWithoutTheApplyRow)
{
    QPointer<ZRFileTransferSelectOptionPopupController> one = new ZRFileTransferSelectOptionPopupController(1, "a(1).txt");
    QWidget* window = one->window();
    // Without the row for applying the choice to all files the window is 32 lower, and the footer
    // moves up to y = 4 to close the gap.
    EXPECT_EQ(window->height(), int(ZRFileTransferSelectOptionPopupController::kHeight) - 32);
    EXPECT_TRUE(one->numberFileSameView()->isHidden());
    EXPECT_EQ(platform::View::frameOf(one->footerView()).y(), 4);
    EXPECT_EQ(one->nameFileText()->text(), "New name: a(1).txt");
    EXPECT_EQ(one->fontPointSize(), 14);
    // Neither popup in this test is run or asked, so no choice ends it and the test has to delete
    // it.
    delete one.data();

    QPointer<ZRFileTransferSelectOptionPopupController> three = new ZRFileTransferSelectOptionPopupController(3, "b(1).txt");
    EXPECT_EQ(three->window()->height(), int(ZRFileTransferSelectOptionPopupController::kHeight));
    EXPECT_FALSE(three->numberFileSameView()->isHidden());
    EXPECT_TRUE(three->numberFileSame()->text().contains("3"));
    delete three.data();
}

TEST(DuplicatePopup, ChoicesEndTheModalRun)
{
    // The act plays the user on a running popup, and calls lists what the delegate must have heard
    // by the end.
    struct Case {
        const char* name;
        std::function<void(ZRFileTransferSelectOptionPopupController&)> act;
        QStringList calls;
    };
    const Case cases[] = {
        {"two ticks then overwrite row", [](auto& p) {
             // The box and the notification each count as a tick, so "all" is reported twice. A
             // tick does not end the run; the overwrite row after it does.
             p.checkBox()->clicked();
             platform::NotificationCenter::defaultCenter().post("CLICKCHECKBOX");
             platform::NotificationCenter::defaultCenter().post("OVERWRITE_ACTION");
         }, {"all", "all", "replace"}},
        {"close box", [](auto& p) { p.closeBox()->clicked(p.closeBox()); }, {"cancel"}},
        {"skip", [](auto& p) { p.skipButton()->clicked(p.skipButton()); }, {"skip"}},
        {"copy row", [](auto&) { platform::NotificationCenter::defaultCenter().post("CHANGENAME_ACTION"); }, {"keep"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        auto* popup = new ZRFileTransferSelectOptionPopupController(3, "x(1).txt");
        popup->setDelegated(&choices);
        QPointer<ZRFileTransferSelectOptionPopupController> guard(popup);
        // runModal blocks, so the action has to be queued before it. The timer fires inside the
        // modal loop, when the popup is already running.
        QTimer::singleShot(0, [&] {
            if (guard)
                c.act(*guard);
        });
        popup->runModal(); // returns once a choice has ended it
        EXPECT_EQ(choices.calls, c.calls);
        // The popup deletes itself after the run, though not necessarily before runModal returns,
        // so the test waits for the guard to turn null and must not delete it.
        EXPECT_TRUE(vqtest::spinUntil([&] { return guard.isNull(); }, 2000));
    }
}

TEST(DuplicatePopup, AskingLeavesTheCallerFreeAndAnswersOnceAfterTheChoice)
{
    struct Case {
        const char* name;
        std::function<void(ZRFileTransferSelectOptionPopupController&)> act;
        QStringList calls;
    };
    const Case cases[] = {
        {"skip", [](auto& p) { p.skipButton()->clicked(p.skipButton()); }, {"skip"}},
        {"window closed from outside", [](auto& p) { p.window()->close(); }, {"cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Choices choices;
        int answered = 0;
        auto* popup = new ZRFileTransferSelectOptionPopupController(1, "x(1).txt");
        popup->setDelegated(&choices);
        QPointer<ZRFileTransferSelectOptionPopupController> guard(popup);
        // The callback runs when the choice is made, not while ask is running, and it finds the
        // delegate's calls already complete.
        popup->ask([&] {
            EXPECT_EQ(choices.calls, c.calls) << "the delegate hears the choice first";
            ++answered;
        });
        EXPECT_EQ(answered, 0) << "nothing is decided yet when ask returns";
        // No timer is needed here as it is for runModal: ask has returned, so the test can act on
        // the popup directly.
        c.act(*popup);
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(choices.calls, c.calls);
        EXPECT_TRUE(vqtest::spinUntil([&] { return guard.isNull(); }, 2000));
        // Counted again after the popup is gone, because its destruction must not give a second
        // answer.
        EXPECT_EQ(answered, 1);
    }
}

} // namespace

// A set that stops while its duplicate question runs (the connection ended)
// takes the question with it: the modal run ends unanswered.
TEST(DuplicatePopup, TheQuestionOfASetEndsWhenTheSetStops)
{
    // One object is both the running operator and the delegate that gets the answers, so the
    // question can notice that the set it asks for has stopped.
    struct AskingSet : ZROperator, Choices {};
    auto set = std::make_shared<AskingSet>();
    set->start();
    // The state is not relied on right after start; the set has to be running before it can be
    // stopped under the question.
    ASSERT_TRUE(vqtest::spinUntil([&] { return set->state() == ZROperatorStateStarted; }));
    // Queued before the question because that call blocks. The stop then comes while the modal run
    // is going on.
    QTimer::singleShot(50, [&] { set->stop(); });
    // Should the question outlive the set, the close box ends it later.
    QTimer::singleShot(2000, [] {
        // Closing the window counts as "cancel", so a question that outlived its set would fail
        // the check below instead of hanging the test. The timer captures nothing, since it may
        // fire after this test has returned.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == ZRFileTransferSelectOptionPopupController::className && w->isVisible())
                w->close();
    });
    ZRFileTransferSelectOptionPopupController::question()(2, "x(1).txt", set.get());
    EXPECT_TRUE(set->calls.isEmpty()) << set->calls.join(u' ').toStdString();
}
