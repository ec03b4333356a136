// The browser window through the real SDK, driver and user client against
// the simulated phone: opening, levels and titles, navigation, sorting, the
// loading overlay, the menu's enabling, new folder, rename, delete, the
// phone's events and the detach notice.
#include "BrowserFixture.h"
#include "NestedMenuProbe.h"

#include "MTPBrowser/Classes/LMFileConflictPopup.h"
#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"
#include "MTPBrowser/Classes/MTPDeviceDetachBridge.h"
#include "MTPBrowser/UIControls/BrowserHeaderCell.h"
#include "MTPBrowser/UIControls/LMCheckBox.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "MTPBrowser/UIControls/RQTextField.h"
#include "Veloquin/USBAttachWatcher.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <QHeaderView>
#include <QMessageBox>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

// A location id whose text takes its time on any thread but the main one:
// a notice carrying it is then still being read there while the main thread
// goes on.
struct SlowLocationId {
    QString text;
    static inline std::atomic<bool> readOffMain{false};
    static inline std::atomic<bool> release{false};
};
Q_DECLARE_METATYPE(SlowLocationId)

namespace browsertest {
namespace {

TEST_F(BrowserTest, OpensOnceAtTheDeviceLevel)
{
    MTPBrowserWindowController* first = open();
    ASSERT_NE(first, nullptr);
    registry.showMTPBrowser();
    EXPECT_EQ(registry.popupForClass("MTPBrowserWindowController"), first) << "a second request creates nothing";
    EXPECT_EQ(names(), (QStringList{"Phone", "Card"}));
    EXPECT_EQ(browser->windowTitleText(), "Meadow");
    EXPECT_EQ(browser->window()->windowTitle(), "Meadow");
    EXPECT_EQ(browser->currentPathText(), "/Meadow");
    EXPECT_EQ(browser->browserTableView()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(browser->tableValidateDrop(dropOf({local}).get(), false)) << "no drops on the storage list";
    LMBrowserTableView* table = browser->browserTableView();
    EXPECT_EQ(table->columnWidth(MTPBrowserRows::FileName), 300);
    EXPECT_TRUE(table->horizontalHeader()->stretchLastSection()) << "the size column takes the rest";
    EXPECT_GE(browser->window()->minimumWidth(), 501);
    EXPECT_GE(browser->window()->minimumHeight(), 399);
}

TEST_F(BrowserTest, NavigatesLevelsWithTitlesAndParentRow)
{
    const std::uint32_t dcim = addFolder("DCIM");
    addFolder("Camera", dcim);
    addFile("top.txt", pattern(10));
    open();
    enter("Phone");
    EXPECT_EQ(names(), (QStringList{"..", "DCIM", "top.txt"}));
    EXPECT_EQ(browser->windowTitleText(), "Phone");
    EXPECT_EQ(browser->memoryType(), 0);
    EXPECT_EQ(browser->currentPathText(), "/Meadow/Phone");
    EXPECT_EQ(browser->browserTableView()->contextMenuPolicy(), Qt::DefaultContextMenu);
    enter("DCIM");
    EXPECT_EQ(names(), (QStringList{"..", "Camera"}));
    EXPECT_EQ(browser->currentFolderPath(), "/NT-H700/Phone/DCIM");
    EXPECT_EQ(browser->windowTitleText(), "Phone") << "a folder keeps the title";
    enter("..");
    EXPECT_EQ(names(), (QStringList{"..", "DCIM", "top.txt"}));
    enter("..");
    EXPECT_EQ(names(), (QStringList{"Phone", "Card"}));
    EXPECT_EQ(browser->windowTitleText(), "Meadow");
    enter("Card");
    EXPECT_EQ(browser->windowTitleText(), "Memory card");
    EXPECT_EQ(browser->memoryType(), 1);
    // A file is not opened.
    enter("..");
    enter("Phone");
    browser->listViewRowDoubleClicked(rowOf("top.txt"));
    EXPECT_EQ(browser->currentFolderPath(), "/NT-H700/Phone");
}

TEST_F(BrowserTest, SortsByHeaderAndKeepsOrderForLaterListings)
{
    const std::uint32_t sub = addFolder("zeta");
    addFile("b.txt", pattern(10));
    addFile("A.txt", pattern(3000));
    addFile("c.txt", pattern(5));
    addFile("y.txt", pattern(7), sub);
    addFile("X.txt", pattern(9), sub);
    open();
    enter("Phone");
    browser->sortByColumn(MTPBrowserRows::FileName);
    EXPECT_EQ(names(), (QStringList{"..", "A.txt", "b.txt", "c.txt", "zeta"}));
    EXPECT_EQ(browser->headerCell(0)->title(), "Name  ▲");
    browser->sortByColumn(MTPBrowserRows::FileName);
    EXPECT_EQ(names(), (QStringList{"..", "zeta", "c.txt", "b.txt", "A.txt"}));
    EXPECT_EQ(browser->headerCell(0)->title(), "Name  ▼");
    browser->sortByColumn(MTPBrowserRows::FileLength);
    EXPECT_EQ(browser->headerCell(0)->title(), "Name") << "the other header is reset";
    EXPECT_EQ(browser->headerCell(1)->title(), "Size  ▲");
    EXPECT_EQ(names().first(), "..");
    EXPECT_EQ(names().mid(1), (QStringList{"zeta", "c.txt", "b.txt", "A.txt"}));
    browser->sortByColumn(MTPBrowserRows::FileName);
    enter("zeta");
    EXPECT_EQ(names(), (QStringList{"..", "X.txt", "y.txt"})) << "a new listing comes sorted, \"..\" first";
}

TEST_F(BrowserTest, OverlayShowsOnlyForASlowListing)
{
    addFolder("DCIM");
    MtpObject big;
    big.name = "big.bin";
    big.generatedSize = 8u << 20;
    responder->addObject(big);
    open();
    int shown = 0;
    struct ShowCounter : QObject {
        int* count;
        explicit ShowCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show)
                ++*count;
            return false;
        }
    } counter(&shown);
    browser->loadingView()->installEventFilter(&counter);
    enter("Phone");
    EXPECT_EQ(shown, 0) << "a quick listing never shows the overlay";

    // A copy held in its first block keeps the phone busy, so the listing waits.
    BlockedCopy gate;
    blockNextCopy(gate);
    QDir().mkpath(local + "/out");
    setMTPPromisedFileDrag(std::make_shared<FolderDrop>(QUrl::fromLocalFile(local + "/out")));
    browser->tableBeginDragOfRows({rowOf("big.bin")}, QImage());
    ASSERT_TRUE(vqtest::spinUntil([&] { return gate.inside.load(); }, 5000));
    browser->listViewRowDoubleClicked(rowOf("DCIM"));
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser->loadingView()->isVisible(); }, 3000));
    EXPECT_FALSE(browser->window()->close()) << "no closing while a listing runs";
    browser->listViewRowDoubleClicked(0); // ignored: one listing at a time
    browser->OnActionCancelFileTransfer();
    gate.release = true;
    ASSERT_TRUE(settle());
    browser->session()->progressProbe = nullptr;
    EXPECT_FALSE(browser->loadingView()->isVisible());
    EXPECT_EQ(browser->currentFolderPath(), "/NT-H700/Phone/DCIM");
    browser->loadingView()->removeEventFilter(&counter);
}

TEST_F(BrowserTest, MenuEnablingFollowsTheRightClick)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        addFile(name, pattern(4));
    open();
    enter("Phone");
    LMBrowserTableView* table = browser->browserTableView();
    table->resize(500, 300);
    const QList<QAction*> items = browser->browserMenu()->actions();
    const auto enabled = [&] { return QList<bool>{items[0]->isEnabled(), items[1]->isEnabled(), items[2]->isEnabled()}; };
    const auto pointIn = [&](int row) { return table->visualRect(table->model()->index(row, 0)).center(); };

    table->selectRow(2);
    table->updateSelectionForPoint(pointIn(0));
    EXPECT_EQ(enabled(), (QList<bool>{true, false, false})) << "the \"..\" row";
    EXPECT_EQ(table->selectedRowNumbers(), QList<int>{2});
    table->updateSelectionForPoint(QPoint(20, table->viewport()->height() - 2));
    EXPECT_EQ(enabled(), (QList<bool>{true, false, false})) << "below the last row";
    EXPECT_EQ(table->selectedRowNumbers(), QList<int>{2});

    table->clearSelection();
    for (int row : {1, 2, 3})
        table->selectionModel()->select(table->model()->index(row, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->updateSelectionForPoint(pointIn(2));
    EXPECT_EQ(table->selectedRowNumbers(), (QList<int>{1, 2, 3})) << "a selected row keeps the selection";
    table->updateSelectionForPoint(pointIn(4));
    EXPECT_EQ(table->selectedRowNumbers(), QList<int>{4});
    EXPECT_EQ(enabled(), (QList<bool>{true, true, true}));
    table->setIsFileTransfer(true);
    table->updateSelectionForPoint(pointIn(4));
    EXPECT_EQ(enabled(), (QList<bool>{false, false, false})) << "while a copy runs";
    table->setIsFileTransfer(false);
    EXPECT_FALSE(table->canDragRowsWithIndexes({0, 3}));
    EXPECT_TRUE(table->canDragRowsWithIndexes({1, 3}));
}

TEST_F(BrowserTest, NewFolderAndRenameRules)
{
    addFile("Photo.jpg", pattern(20));
    addFile("Other.jpg", pattern(20));
    open();
    enter("Phone");

    answerNext<MTBRenameWindow>([](MTBRenameWindow* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "New folder");
        EXPECT_TRUE(dialog->isFolder());
        dialog->nameField()->setText("Holiday");
        dialog->actionOK();
    });
    browser->actionBrowserMenuItemCreateFolder();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(names().contains("Holiday"));

    // Another row's name in other letter case is refused with an alert; the dialog stays.
    browser->browserTableView()->selectRow(rowOf("Photo.jpg"));
    bool refused = false;
    answerNext<MTBRenameWindow>([&](MTBRenameWindow* dialog) {
        EXPECT_EQ(dialog->nameField()->text(), "Photo.jpg");
        dialog->nameField()->setText("other.JPG");
        answerNext<QMessageBox>([&, dialog](QMessageBox* alert) {
            refused = alert->text().contains("other.JPG");
            alert->accept();
            // Its own name in other case is not a duplicate; no extension keeps ".jpg".
            QTimer::singleShot(0, dialog, [dialog] {
                EXPECT_TRUE(dialog->isVisible());
                dialog->nameField()->setText("Beach");
                dialog->actionOK();
            });
        });
        dialog->actionOK();
    });
    browser->actionBrowserMenuItemChangeName();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(refused);
    EXPECT_TRUE(names().contains("Beach.jpg")) << names().join(',').toStdString();
    EXPECT_FALSE(names().contains("Photo.jpg"));

    browser->browserTableView()->selectRow(rowOf("Holiday"));
    answerNext<MTBRenameWindow>([](MTBRenameWindow* dialog) {
        EXPECT_TRUE(dialog->isFolder());
        dialog->nameField()->setText("a:b");
        answerNext<QMessageBox>([dialog](QMessageBox* alert) {
            EXPECT_TRUE(alert->text().contains("character"));
            alert->accept();
            QTimer::singleShot(0, dialog, [dialog] { dialog->actionCancel(); });
        });
        dialog->actionOK();
    });
    browser->actionBrowserMenuItemChangeName();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(names().contains("Holiday"));
}

// The phone refuses a new folder (its storage is full) or the rename of a
// file it has lost without telling: the user is told, and nothing changes.
TEST_F(BrowserTest, AFailedNewFolderOrRenameTellsTheUser)
{
    const std::uint32_t lost = addFile("Photo.jpg", pattern(20));
    open();
    enter("Phone");
    const struct {
        const char* what;
        std::function<void()> prepare;
        void (MTPBrowserWindowController::*action)();
        QString name;
        QString told;
    } cases[] = {
        {"new folder",
         [&] {
             MtpResponder::Misbehaviour full;
             full.storeFull = true;
             responder->setMisbehaviour(full);
         },
         &MTPBrowserWindowController::actionBrowserMenuItemCreateFolder, "Holiday",
         "The folder could not be made on the phone."},
        {"rename",
         [&] {
             responder->setMisbehaviour({});
             responder->removeObject(lost);
             browser->browserTableView()->selectRow(rowOf("Photo.jpg"));
         },
         &MTPBrowserWindowController::actionBrowserMenuItemChangeName, "Beach",
         "The item could not be renamed on the phone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        QString told;
        answerNext<MTBRenameWindow>([&](MTBRenameWindow* dialog) {
            dialog->nameField()->setText(c.name);
            answerNext<RQCommonAlert>([&](RQCommonAlert* alert) {
                told = alert->alertText();
                alert->confirmButtonAction();
            });
            dialog->actionOK();
        });
        (browser->*c.action)();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(vqtest::spinUntil([&] { return !told.isEmpty(); }, 5000)) << "the failure said nothing";
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(names(), (QStringList{"..", "Photo.jpg"}));
    }
}

// A new folder made while a listing runs on a phone that answers slowly:
// the listing ends first, and the overlay stays up for the new folder's
// work (its listing of a storage of 300 files) until that ends too.
TEST_F(BrowserTest, OverlayStaysUntilTheLastPhoneWorkEnds)
{
    const std::uint32_t dcim = addFolder("DCIM");
    addFile("in.jpg", pattern(4), dcim);
    for (int i = 0; i < 300; ++i)
        addFile("p" + std::to_string(i) + ".jpg", pattern(4));
    open();
    enter("Phone");
    // The listing's own commands, counted on a first visit.
    const std::size_t before = commandCount();
    enter("DCIM");
    const std::size_t listing = commandCount() - before;
    enter("..");

    // Its last command is answered only after 1.5 s: the new folder's work
    // begins meanwhile and waits for the phone.
    MtpResponder::Misbehaviour slow;
    slow.answerDelay = std::chrono::milliseconds(4);
    slow.hangAtCommand = commandCount() + listing;
    slow.hangFor = std::chrono::milliseconds(1500);
    responder->setMisbehaviour(slow);
    browser->listViewRowDoubleClicked(rowOf("DCIM"));
    answerNext<MTBRenameWindow>([](MTBRenameWindow* dialog) {
        dialog->nameField()->setText("Holiday");
        dialog->actionOK();
    });
    browser->actionBrowserMenuItemCreateFolder();
    ASSERT_TRUE(vqtest::spinUntil([&] { return browser->currentFolderPath() == "/NT-H700/Phone/DCIM"; }, 10000));
    // On a busy machine the phone may serve the new folder's work, its
    // listing of the storage and the listings it brings, before the listing's
    // last step: the listing then ends last, with no work left to keep the
    // overlay for, and only the end below is judged. Otherwise the new
    // folder's work still has most of its 300 files to list (4 ms each).
    const bool listingEndedFirst = commandCount() < slow.hangAtCommand + 250;
    vqtest::spinFor(50);
    if (listingEndedFirst) {
        EXPECT_TRUE(browser->isListing());
        EXPECT_TRUE(browser->loadingView()->isVisible()) << "the listing's end hid the overlay of the new folder's work";
    }

    ASSERT_TRUE(settle(30000));
    EXPECT_TRUE(phoneObject("Holiday", 0));
    EXPECT_EQ(names(), (QStringList{"..", "in.jpg"}));
    EXPECT_FALSE(browser->loadingView()->isVisible());
    EXPECT_FALSE(browser->isListing());
}

TEST_F(BrowserTest, DeleteAsksUnlessTheBoxWasTicked)
{
    addFile("one.txt", pattern(4));
    addFile("two.txt", pattern(4));
    addFile("three.txt", pattern(4));
    open();
    enter("Phone");
    auto& defaults = platform::UserDefaults::standardUserDefaults();

    browser->browserTableView()->selectRow(rowOf("one.txt"));
    answerNext<RQCommonAlert>([](RQCommonAlert* alert) { alert->yesButtonAction(); });
    browser->actionBrowserMenuItemDelete();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(names().contains("one.txt"));
    EXPECT_FALSE(phoneObject("one.txt", 0));

    // Ticked box with No: nothing deleted, and the next delete asks nothing.
    browser->browserTableView()->selectRow(rowOf("two.txt"));
    answerNext<RQCommonAlert>([](RQCommonAlert* alert) {
        alert->checkbox()->click();
        alert->noButtonAction();
    });
    browser->actionBrowserMenuItemDelete();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(names().contains("two.txt"));
    EXPECT_TRUE(defaults.boolForKey("RQUI_Delet_Window_Close"));

    // The ".." row is never deleted with the others.
    browser->browserTableView()->selectAll();
    browser->actionBrowserMenuItemDelete();
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(), QStringList{".."});
    EXPECT_EQ(browser->currentFolderPath(), "/NT-H700/Phone");
}

// The connection's end closes the browser, and frees it, while one of its
// questions is open: the question ends with it, nothing is done on the phone,
// and no browser opens again for a phone that may be gone.
TEST_F(BrowserTest, ConnectionStopWhileAQuestionIsOpenEndsItAndOpensNothing)
{
    addFile("keep.txt", pattern(4));
    addFile("other.txt", pattern(4));
    const auto closeBrowser = [this] { registry.closeAllPopups(); };
    bool insideTheKey = false;
    bool refusedInsideTheKey = false;
    const auto typed = [closeBrowser](MTBRenameWindow* dialog) {
        dialog->nameField()->setText("Holiday");
        closeBrowser();
    };
    struct Question {
        const char* name;
        std::function<void()> ask;
    };
    const Question questions[] = {
        {"new folder",
         [&] {
             answerNext<MTBRenameWindow>(typed);
             browser->actionBrowserMenuItemCreateFolder();
         }},
        {"rename",
         [&] {
             answerNext<MTBRenameWindow>(typed);
             browser->actionBrowserMenuItemChangeName();
         }},
        {"rename refused",
         [&] {
             answerNext<MTBRenameWindow>([&](MTBRenameWindow* dialog) {
                 dialog->nameField()->setText("other.txt");
                 answerNext<QMessageBox>([&](QMessageBox*) { closeBrowser(); });
                 dialog->actionOK();
             });
             browser->actionBrowserMenuItemChangeName();
         }},
        // Closing the browser frees the field: its key handling must be over.
        {"rename refused on Return in the field",
         [&] {
             answerNext<MTBRenameWindow>([&](MTBRenameWindow* dialog) {
                 dialog->nameField()->setText("other.txt");
                 answerNext<QMessageBox>([&](QMessageBox*) {
                     refusedInsideTheKey = insideTheKey;
                     closeBrowser();
                 });
                 insideTheKey = true;
                 QTest::keyClick(dialog->nameField(), Qt::Key_Return);
                 insideTheKey = false;
             });
             browser->actionBrowserMenuItemChangeName();
         }},
        {"delete",
         [&] {
             answerNext<RQCommonAlert>([&](RQCommonAlert*) { closeBrowser(); });
             browser->actionBrowserMenuItemDelete();
         }},
    };
    for (const Question& question : questions) {
        open();
        enter("Phone");
        browser->browserTableView()->selectRow(rowOf("keep.txt"));
        question.ask();
        EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 3000)) << question.name;
        vqtest::spinUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3000);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << question.name;
        EXPECT_EQ(registry.popupForClass(QStringLiteral("MTPBrowserWindowController")), nullptr)
            << question.name << ": a browser opened again";
        EXPECT_TRUE(phoneObject("keep.txt", 0)) << question.name;
        EXPECT_FALSE(phoneObject("Holiday", 0) || phoneObject("Holiday.txt", 0)) << question.name;
        EXPECT_FALSE(refusedInsideTheKey) << question.name << ": the refusal ran inside the field's key handling";
        browser = nullptr;
    }
}

// The cable goes while the user has the list's context menu open (a loop the
// list runs itself): the menu closes with the browser, whose window goes only
// once that loop has returned.
TEST_F(BrowserTest, ConnectionStopUnderTheListsMenuClosesTheMenuBeforeTheWindowGoes)
{
    addFile("keep.txt", pattern(4));
    open();
    enter("Phone");
    const QPointer<QWidget> window = browser->window();
    const vqtest::MenuUnderClose seen = vqtest::rightClickThenCloseFromOutside(
        browser->browserTableView()->viewport(), QPoint(20, 5), window, [this] { registry.closeAllPopups(); });
    EXPECT_TRUE(seen.menuOpened) << "the list's menu never opened";
    EXPECT_FALSE(seen.deletedUnderMenu) << "the browser's window was deleted inside its menu's running loop";
    EXPECT_FALSE(seen.menuLeftOpen) << "the list's menu stayed open after the browser closed";
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull() && window.isNull(); }, 3000));
}

// Without a USB phone the first listing finds no node and says so; a
// connection's end while that alert is open closes the browser cleanly.
TEST_F(BrowserTest, NoPhoneAlertEndsWithTheBrowser)
{
    popups::services().browsedPhone = [] { return std::optional<popups::BrowsedPhone>(); };
    QString shown;
    answerNext<QMessageBox>([&](QMessageBox* alert) {
        shown = alert->objectName();
        registry.closeAllPopups();
    });
    open();
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 5000));
    EXPECT_EQ(shown, "MTPBrowserNoDeviceAlert");
    vqtest::spinUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3000);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(registry.popupForClass(QStringLiteral("MTPBrowserWindowController")), nullptr);
}

TEST_F(BrowserTest, RemovingTheShownFolderMovesToItsParent)
{
    const std::uint32_t dcim = addFolder("DCIM");
    addFile("in.txt", pattern(4), dcim);
    open();
    enter("Phone");
    enter("DCIM");
    responder->removeObject(dcim);
    responder->postEvent(MTP_EVENT_OBJECT_REMOVED, 0, {dcim});
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser->currentFolderPath() == "/NT-H700/Phone"; }, 5000));
    EXPECT_TRUE(vqtest::spinUntil([&] { return !names().contains("DCIM"); }, 5000)) << names().join(',').toStdString();
}

TEST_F(BrowserTest, DetachNoticeMatchesLocationAndType)
{
    MTPDeviceDetachBridge bridge;
    open();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("RQLUMO_NOTI_DEVICE_NOTIFIER", nullptr, {{"LocationId", QString::number(location + 1)}, {"EventType", 2}});
    center.post("RQLUMO_NOTI_DEVICE_NOTIFIER", nullptr, {{"LocationId", QString::number(location)}, {"EventType", 1}});
    center.post(DEVICE_CHANGED, nullptr, {{NOTIFIER_NOTI_LOCATION_ID, QVariant::fromValue<uint>(location)},
                                          {NOTIFIER_NOTI_EVENT_TYPE, 1}});
    EXPECT_FALSE(browser->isDetached());
    center.post(DEVICE_CHANGED, nullptr, {{NOTIFIER_NOTI_LOCATION_ID, QVariant::fromValue<uint>(location)},
                                          {NOTIFIER_NOTI_EVENT_TYPE, 2}});
    EXPECT_TRUE(browser->isDetached());
    EXPECT_TRUE(browser->mtpSDKWrapper()->isDetached());
    browser->listViewRowDoubleClicked(rowOf("Phone"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(browser->rows().isEmpty()) << "a detached phone lists nothing";
}

// The detach notice comes on the USB notifier's thread while the connection's
// end closes and frees the browser: the browser reads nothing of the notice
// on that thread, so nothing it frees is touched there.
TEST_F(BrowserTest, DetachNoticeOnTheNotifierThreadTouchesNoClosedBrowser)
{
    static const bool registered = QMetaType::registerConverter<SlowLocationId, QString>([](const SlowLocationId& id) {
        if (!platform::RunLoop::isMainThread()) {
            SlowLocationId::readOffMain = true;
            for (int i = 0; i < 5000 && !SlowLocationId::release; ++i)
                QThread::msleep(1);
        }
        return id.text;
    });
    ASSERT_TRUE(registered);
    SlowLocationId::readOffMain = false;
    SlowLocationId::release = false;
    open();
    const auto session = browser->session();
    std::atomic<bool> posted{false};
    std::thread notifier([&] {
        platform::NotificationCenter::defaultCenter().post(
            "RQLUMO_NOTI_DEVICE_NOTIFIER", nullptr,
            {{"LocationId", QVariant::fromValue(SlowLocationId{QString::number(location)})}, {"EventType", 2}});
        posted = true;
    });
    vqtest::spinUntil([&] { return posted || SlowLocationId::readOffMain; }, 5000);
    registry.closeAllPopups();
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 3000));
    SlowLocationId::release = true;
    notifier.join();
    vqtest::spinFor(20);
    EXPECT_FALSE(SlowLocationId::readOffMain) << "the notice was read on the notifier's thread";
}

// A browser closed while its copy runs has workers that outlast it: their
// end, after a browser reopened on the same phone has taken it and its event
// slot, leaves the new browser its phone and its events.
TEST_F(BrowserTest, AClosedBrowsersLastWorkersLeaveTheReopenedBrowserItsPhone)
{
    MtpObject big;
    big.name = "big.bin";
    big.generatedSize = 8u << 20;
    responder->addObject(big);
    open();
    enter("Phone");
    BlockedCopy gate;
    blockNextCopy(gate);
    QDir().mkpath(local + "/out");
    setMTPPromisedFileDrag(std::make_shared<FolderDrop>(QUrl::fromLocalFile(local + "/out")));
    browser->tableBeginDragOfRows({rowOf("big.bin")}, QImage());
    ASSERT_TRUE(vqtest::spinUntil([&] { return gate.inside.load(); }, 5000));

    // Closed mid-copy: its event withdrawal waits on a worker, held here
    // until the new browser has listened.
    const auto closed = browser->session();
    std::atomic<bool> withdrawing{false};
    std::atomic<bool> withdraw{false};
    closed->withdrawProbe = [&] {
        withdrawing = true;
        for (int i = 0; i < 10000 && !withdraw; ++i)
            QThread::msleep(1);
    };
    registry.closeAllPopups();
    ASSERT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 3000));
    ASSERT_TRUE(vqtest::spinUntil([&] { return withdrawing.load(); }, 3000));
    gate.release = true;
    ASSERT_TRUE(vqtest::spinUntil([&] { return closed->runningThreads == 1; }, 10000)) << "the copy ended";

    ASSERT_TRUE(open());
    enter("Phone");
    withdraw = true;
    ASSERT_TRUE(vqtest::spinUntil([&] { return closed->runningThreads == 0; }, 10000));

    EXPECT_TRUE(names().contains("big.bin")) << names().join(',').toStdString();
    enter("..");
    enter("Phone");
    EXPECT_TRUE(names().contains("big.bin")) << "the phone still answers: " << names().join(',').toStdString();
    const std::uint32_t late = addFile("late.txt", pattern(4));
    responder->postEvent(MTP_EVENT_OBJECT_ADDED, 0, {late});
    EXPECT_TRUE(vqtest::spinUntil([&] { return names().contains("late.txt"); }, 5000))
        << "the phone's events still reach the browser: " << names().join(',').toStdString();
}

} // namespace
} // namespace browsertest
