// Copies of the browser through the real stack against the simulated phone:
// rows dragged out to a folder and files dropped on the list, byte for byte;
// conflicts both ways; cancel and detach mid-file; refused drops; phone names
// that would leave the destination.
#include "BrowserFixture.h"
#include "DiskFaults.h"

#include "MTPBrowser/Classes/LMFileConflictPopup.h"
#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPBrowserTransferSheet.h"
#include "MTPBrowser/UIControls/LMCheckBox.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QLabel>
#include <QDirIterator>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>

namespace browsertest {
namespace {

class TransferTest : public BrowserTest {
protected:
    // Drags the named rows of the shown folder to a local folder.
    void dragOut(const QStringList& rowNames, const QString& destination)
    {
        // The drop object supplies the destination, so it has to be in place before the table
        // begins the drag.
        auto drop = std::make_shared<FolderDrop>(QUrl::fromLocalFile(destination));
        setMTPPromisedFileDrag(drop);
        QList<int> rows;
        // Rows are looked up in the folder shown now, so a test must enter the folder first.
        for (const QString& name : rowNames)
            rows.append(rowOf(name));
        browser->tableBeginDragOfRows(rows, QImage());
        // A failed ASSERT returns from this helper only; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(settle());
        // The drag offers the first row's name, so callers must pass at least one name.
        EXPECT_EQ(drop->offered, rowNames.first());
    }

    // Lists folders as well as files, as sorted paths relative to the root. Hidden entries are
    // included so that a leftover partial file would show up; the sort is needed because directory
    // iteration has no fixed order.
    QStringList filesUnder(const QString& root) const
    {
        QStringList out;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(root).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    // A phone file large enough that a copy is still running at its first progress report.
    void addBigPhoneFile()
    {
        MtpObject big;
        big.name = "big.bin";
        // 24 MiB, that is 25165824 bytes.
        big.generatedSize = 24u << 20;
        responder->addObject(big);
    }

    // Runs the action once, at the copy's first progress report.
    void onFirstProgress(std::function<void()> action)
    {
        // exchange returns the previous value, so the first report finds false and runs the
        // action, and later ones find true and do nothing. The flag is never set back, which makes
        // this good for one action per test. The probe captures the fixture and stays on the
        // session until it is cleared.
        browser->session()->progressProbe = [this, action = std::move(action)](quint64, quint64) {
            if (!m_progressSeen.exchange(true))
                action();
        };
    }
    bool progressSeen() const { return m_progressSeen; }

private:
    // Atomic because progress reports need not come on the thread that reads the flag: actions
    // that touch the window hop to the main thread first.
    std::atomic<bool> m_progressSeen{false};
};

TEST_F(TransferTest, FileAndFolderTreeCopiedOutByteExact)
{
    // Different seeds give the two files different contents, so bytes landing in the wrong file
    // would be noticed.
    const auto song = pattern(300000, 7);
    const auto inner = pattern(70000, 9);
    const std::uint32_t music = addFolder("Music");
    const std::uint32_t albums = addFolder("Albums", music);
    addFolder("Empty", music);
    addFile("deep.bin", inner, albums);
    addFile("song.mp3", song);
    open();
    enter("Phone");
    const QString out = local + "/out";
    QDir().mkpath(out);
    dragOut({"song.mp3", "Music"}, out);
    EXPECT_EQ(fileBytes(out + "/song.mp3"), bytes(song));
    EXPECT_EQ(fileBytes(out + "/Music/Albums/deep.bin"), bytes(inner));
    // Music and Albums exist because deep.bin needs them. Music/Empty is missing from the list
    // since no file lies under it.
    EXPECT_EQ(filesUnder(out), (QStringList{"Music", "Music/Albums", "Music/Albums/deep.bin", "song.mp3"}))
        << "no empty folder, no partial file";
    EXPECT_FALSE(browser->transferSheet()->isVisible());
    EXPECT_FALSE(browser->isTransferProcess());
}

TEST_F(TransferTest, MarkedDestinationPostsTheMediaNotification)
{
    addFile("pic.JPG", pattern(100));
    addFile("readme.txt", pattern(100));
    open();
    enter("Phone");
    QDir().mkpath(local + "/media");
    QList<QVariantMap> posted;
    // The callback writes to a local list, so the observer must be removed before the test
    // returns.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, "RQLUMO_NOTI_MEDIA_TRASFER_RESULT", [&](const platform::Notification& n) { posted.append(n.userInfo); });
    // The mark sits inside the folder name. Taking "<+lumo+>" out of "me<+lumo+>dia" leaves
    // "media", the folder created above, and that is where the files must arrive.
    dragOut({"pic.JPG", "readme.txt"}, local + "/me<+lumo+>dia");
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(fileBytes(local + "/media/readme.txt"), bytes(pattern(100)));
    // Two files were copied but one notification came: pic.JPG has media kind 2, while readme.txt
    // has kind 0 and posts nothing.
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value("MediaNotiType").toInt(), 2);
    EXPECT_EQ(posted[0].value("ServiceID").toUInt(), 0x40000u);
    EXPECT_EQ(posted[0].value("LocationId").toString(), QString::number(location));
    EXPECT_EQ(posted[0].value("FilePath").toString(), local + "/media/pic.JPG");
}

TEST_F(TransferTest, FilesAndNestedFoldersDroppedInByteExact)
{
    open();
    enter("Phone");
    writeFile(local + "/in/top.bin", bytes(pattern(5000, 1)));
    writeFile(local + "/in/sub/.hidden", bytes(pattern(700, 2)));
    writeFile(local + "/in/sub/deeper/z.bin", bytes(pattern(90000, 3)));
    QDir().mkpath(local + "/in/empty");
    writeFile(local + "/single.txt", bytes(pattern(33, 4)));
    const auto drop = dropOf({local + "/in", local + "/single.txt"});
    // The second argument tells whether the drag started in this same list.
    EXPECT_TRUE(browser->tableValidateDrop(drop.get(), false));
    EXPECT_FALSE(browser->tableValidateDrop(drop.get(), true)) << "not from its own list";
    ASSERT_TRUE(browser->tableAcceptDrop(drop.get()));
    ASSERT_TRUE(settle());

    const auto in = phoneObject("in", 0);
    ASSERT_TRUE(in);
    const auto single = phoneObject("single.txt", 0);
    ASSERT_TRUE(single);
    EXPECT_EQ(bytes(single->data), bytes(pattern(33, 4)));
    EXPECT_TRUE(names().contains("in") && names().contains("single.txt")) << "refreshed after the copy";
    // Walking down through the list checks the folder structure as the user sees it; the contents
    // are compared afterwards on the phone's own objects.
    enter("in");
    EXPECT_TRUE(names().contains("top.bin"));
    EXPECT_FALSE(names().contains("empty")) << "empty folders are not made";
    enter("sub");
    EXPECT_TRUE(names().contains(".hidden"));
    enter("deeper");
    ASSERT_EQ(names(), (QStringList{"..", "z.bin"}));
    // Finds an object by name whatever its parent, since the handles of the folders made by the
    // copy are not known here. It tries handles 1 to 399 and takes the first match, so the names
    // looked up must be unique.
    const auto anywhere = [&](const std::string& name) {
        std::optional<MtpObject> found;
        for (std::uint32_t h = 1; h < 400 && !found; ++h)
            if (auto o = responder->object(h); o && o->name == name)
                found = o;
        return found;
    };
    const auto z = anywhere("z.bin");
    ASSERT_TRUE(z);
    EXPECT_EQ(bytes(z->data), bytes(pattern(90000, 3)));
    const auto hidden = anywhere(".hidden");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(bytes(hidden->data), bytes(pattern(700, 2)));
    const auto top = anywhere("top.bin");
    ASSERT_TRUE(top);
    EXPECT_EQ(bytes(top->data), bytes(pattern(5000, 1)));
}

TEST_F(TransferTest, ConflictsToThisComputerSkipOrApplyToAll)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        addFile(name, pattern(50, 5));
    open();
    enter("Phone");
    const QString out = local + "/out";
    writeFile(out + "/a.txt", "old a");
    writeFile(out + "/b.txt", "old b");

    // OK with skip and apply to all: one question, both kept, c copied.
    int asked = 0;
    // The answer is set up before the drag because dragOut returns only after the copy has
    // settled, and the question comes up during that time.
    answerNext<LMFileConflictPopup>([&](LMFileConflictPopup* popup) {
        ++asked;
        EXPECT_EQ(popup->fileName(), out + "/a.txt");
        // "old a" has 5 bytes, so the line shows the size of the file already there; the incoming
        // file would end in "50B".
        EXPECT_TRUE(popup->sizeLine()->text().endsWith("5B"));
        // Skip has to be chosen explicitly: OK alone overwrites, as the last part of this test
        // shows.
        popup->skipCell()->click();
        popup->toAllBox()->click();
        popup->actionOk();
    });
    dragOut({"a.txt", "b.txt", "c.txt"}, out);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fileBytes(out + "/a.txt"), "old a");
    EXPECT_EQ(fileBytes(out + "/b.txt"), "old b");
    EXPECT_EQ(fileBytes(out + "/c.txt"), bytes(pattern(50, 5)));

    // Cancel: later conflicts skipped unasked while other files copy.
    QFile::remove(out + "/c.txt");
    asked = 0;
    answerNext<LMFileConflictPopup>([&](LMFileConflictPopup* popup) {
        ++asked;
        popup->actionCancel();
    });
    dragOut({"a.txt", "b.txt", "c.txt"}, out);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fileBytes(out + "/b.txt"), "old b");
    // c.txt was removed before this run, so finding it again proves that the run went on after the
    // cancelled question.
    EXPECT_EQ(fileBytes(out + "/c.txt"), bytes(pattern(50, 5)));

    // Overwrite replaces the old file.
    answerNext<LMFileConflictPopup>([](LMFileConflictPopup* popup) { popup->actionOk(); });
    dragOut({"a.txt"}, out);
    EXPECT_EQ(fileBytes(out + "/a.txt"), bytes(pattern(50, 5)));
}

TEST_F(TransferTest, OverwriteToThePhoneDeletesAndSendsAgain)
{
    addFile("same.txt", pattern(10, 1));
    open();
    enter("Phone");
    writeFile(local + "/same.txt", bytes(pattern(4000, 8)));
    QString shown;
    answerNext<LMFileConflictPopup>([&](LMFileConflictPopup* popup) {
        shown = popup->fileName();
        popup->actionOk();
    });
    // The dropped data is a temporary that dies with this statement. The paths must be taken from
    // it before the call returns, while the copy itself runs on until settle.
    ASSERT_TRUE(browser->readFromPasteboard(dropOf({local + "/same.txt"}).get()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown, local + "/same.txt") << "the dialog shows the file being sent";
    const auto sent = phoneObject("same.txt", 0);
    ASSERT_TRUE(sent);
    EXPECT_EQ(bytes(sent->data), bytes(pattern(4000, 8)));
    // A phone can hold several objects with one name, so a send without the delete would show up
    // here as 2.
    EXPECT_EQ(names().count("same.txt"), 1);
}

TEST_F(TransferTest, ConflictsToThePhoneCancelSkipsLaterOnesWhileOthersCopy)
{
    addFile("a.txt", pattern(10, 1));
    addFile("b.txt", pattern(10, 2));
    open();
    enter("Phone");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        writeFile(local + "/" + name, bytes(pattern(300, 9)));
    int asked = 0;
    answerNext<LMFileConflictPopup>([&](LMFileConflictPopup* popup) {
        ++asked;
        popup->actionCancel();
    });
    ASSERT_TRUE(browser->readFromPasteboard(dropOf({local + "/a.txt", local + "/b.txt", local + "/c.txt"}).get()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(asked, 1) << "the second conflict is skipped unasked";
    // The phone's files were made with seeds 1 and 2 and 10 bytes, the computer's with seed 9 and
    // 300 bytes, so an overwritten or swapped file cannot pass.
    for (const auto& [name, seed] : {std::pair{"a.txt", 1}, std::pair{"b.txt", 2}}) {
        const auto kept = phoneObject(name, 0);
        ASSERT_TRUE(kept) << name;
        EXPECT_EQ(bytes(kept->data), bytes(pattern(10, std::uint8_t(seed)))) << name;
    }
    const auto c = phoneObject("c.txt", 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(bytes(c->data), bytes(pattern(300, 9)));
}

// The connection's end closes the browser while the same-name question of a
// copy is open: the question ends, the copy stops, the phone's file stays.
TEST_F(TransferTest, ConnectionStopDuringTheSameNameQuestionEndsTheCopy)
{
    addFile("same.txt", pattern(10, 1));
    open();
    enter("Phone");
    writeFile(local + "/same.txt", bytes(pattern(300, 8)));
    // Held here because the browser is about to be freed, and the count of running workers is
    // still needed afterwards.
    const auto session = browser->session();
    // Runs while the question is open, so the close arrives from inside the dialog's own event
    // loop.
    answerNext<LMFileConflictPopup>([this](LMFileConflictPopup*) { registry.closeAllPopups(); });
    ASSERT_TRUE(browser->readFromPasteboard(dropOf({local + "/same.txt"}).get()));
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 5000));
    // The phone is checked only after the last worker has ended; before that a late delete or send
    // could still change the result.
    EXPECT_TRUE(vqtest::spinUntil([&] { return session->runningThreads == 0; }, 10000));
    EXPECT_EQ(registry.popupForClass(QStringLiteral("MTPBrowserWindowController")), nullptr);
    const auto kept = phoneObject("same.txt", 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(bytes(kept->data), bytes(pattern(10, 1)));
}

// A drop that arrives once the browser is closing, before it is freed,
// starts no copy on the released phone.
TEST_F(TransferTest, DropsOnAClosingBrowserCopyNothing)
{
    addFile("a.txt", pattern(10, 1));
    open();
    enter("Phone");
    writeFile(local + "/in.txt", bytes(pattern(30, 2)));
    const auto session = browser->session();
    browser->close();
    ASSERT_FALSE(browser.isNull()) << "freed only when the event loop runs";
    EXPECT_FALSE(browser->readFromPasteboard(dropOf({local + "/in.txt"}).get()));
    // The other direction: a promised file asked for after the close. The row is still found
    // because the browser object has not been freed yet.
    browser->namesOfPromisedFilesDroppedAtDestination(QUrl::fromLocalFile(local + "/out"), {rowOf("a.txt")});
    EXPECT_FALSE(session->isTransferProcess);
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 3000));
    // A copy started would have ended with the browser's last worker.
    EXPECT_TRUE(vqtest::spinUntil([&] { return session->runningThreads == 0; }, 10000));
    EXPECT_FALSE(phoneObject("in.txt", 0));
    EXPECT_FALSE(QFileInfo::exists(local + "/out/a.txt"));
}

// The user is asked once per file, with or without "apply to all": later
// rounds repeat the confirmed delete and send.
TEST_F(TransferTest, PhoneThatKeepsTheNameSkipsTheFileAfterThreeRounds)
{
    // Five phone files of each name: each delete takes one, the name stays.
    for (std::uint8_t seed = 1; seed <= 5; ++seed) {
        addFile("same.txt", pattern(10, seed));
        addFile("again.txt", pattern(10, seed));
    }
    open();
    enter("Phone");
    // Of five objects with the name, three rounds delete one each, so 5 - 3 = 2 remain. The second
    // file has a name of its own and shows that the run continues after the skip.
    for (const auto& [name, toAll] : {std::pair{"same.txt", true}, std::pair{"again.txt", false}}) {
        const QString next = QStringLiteral("next-%1").arg(QLatin1String(name));
        writeFile(local + "/" + name, bytes(pattern(200, 7)));
        writeFile(local + "/" + next, bytes(pattern(20, 8)));
        int asked = 0;
        // Polls for the dialog and answers it whenever it appears, so a repeated question would be
        // counted instead of leaving the test stuck.
        QTimer answerer;
        answerer.setInterval(5);
        // The init capture makes a plain copy of toAll, because C++17 does not let a lambda
        // capture a structured binding directly.
        QObject::connect(&answerer, &QTimer::timeout, [&asked, toAll = toAll] {
            if (auto* popup = qobject_cast<LMFileConflictPopup*>(QApplication::activeModalWidget())) {
                ++asked;
                if (toAll)
                    popup->toAllBox()->click();
                popup->actionOk();
            }
        });
        answerer.start();
        ASSERT_TRUE(browser->readFromPasteboard(dropOf({local + "/" + name, local + "/" + next}).get()));
        ASSERT_TRUE(settle());
        EXPECT_EQ(asked, 1) << name;
        EXPECT_EQ(names().count(name), 2) << name << ": three deletes, then the file is skipped";
        for (const QVariant& row : browser->rows()) {
            if (MTPBrowserRows::nameOf(row) == name) {
                // The phone's objects have 10 bytes and the computer's file 200, so the length
                // tells which one is in the list.
                EXPECT_EQ(MTPBrowserRows::lengthOf(row), 10u) << name << ": the computer's file was not sent";
            }
        }
        const auto sent = phoneObject(next.toStdString(), 0);
        ASSERT_TRUE(sent) << name << ": the run goes on with the next file";
        EXPECT_EQ(bytes(sent->data), bytes(pattern(20, 8)));
    }
}

TEST_F(TransferTest, CancelledOverwriteKeepsTheOldFile)
{
    addBigPhoneFile();
    open();
    enter("Phone");
    const QString out = local + "/out";
    writeFile(out + "/big.bin", "the old file");
    answerNext<LMFileConflictPopup>([](LMFileConflictPopup* popup) { popup->actionOk(); });
    // The probe belongs to the copy, so the cancel is handed to the main thread, where the window
    // is used.
    onFirstProgress([this] { platform::RunLoop::performOnMain([this] { browser->OnActionCancelFileTransfer(); }, true); });
    dragOut({"big.bin"}, out);
    // Clears the probe, which refers to this fixture, so that no later report calls into it.
    browser->session()->progressProbe = nullptr;
    EXPECT_TRUE(progressSeen());
    EXPECT_EQ(fileBytes(out + "/big.bin"), "the old file") << "an overwrite replaces only when whole";
    EXPECT_EQ(filesUnder(out), QStringList{"big.bin"}) << "no hidden partial file";
}

TEST_F(TransferTest, CancelMidFileLeavesNoPartialFile)
{
    addBigPhoneFile();
    addFile("after.txt", pattern(10));
    open();
    enter("Phone");
    // Goes through the sheet's own button, whereas the overwrite test above calls the browser's
    // cancel action directly.
    onFirstProgress(
        [this] { platform::RunLoop::performOnMain([this] { browser->transferSheet()->cancelButton()->click(); }, true); });
    const QString out = local + "/out";
    QDir().mkpath(out);
    // after.txt comes second, so its absence shows that the cancel ended the whole run and not
    // just the current file.
    dragOut({"big.bin", "after.txt"}, out);
    browser->session()->progressProbe = nullptr;
    EXPECT_TRUE(progressSeen());
    EXPECT_EQ(filesUnder(out), QStringList{}) << "no partial file and no later file";
    EXPECT_FALSE(browser->transferSheet()->isVisible());
    EXPECT_FALSE(browser->browserTableView()->isFileTransfer());
}

// A disk that is full or refuses to put a copy in place: the user is told
// once at the end, the file that was there keeps its content, and nothing
// partial stays.
TEST_F(TransferTest, FilesTheDiskRefusesAreToldOnceAndKeepTheOldFile)
{
    VQ_SKIP_WITHOUT_DISK_FAULTS();
    addFile("photo.jpg", pattern(200000, 4));
    addFile("notes.txt", pattern(50, 5));
    open();
    enter("Phone");
    const QString out = local + "/out";
    // The two faults hit different stages: ENOSPC fails while the data is written, EIO when the
    // finished copy is renamed into place.
    for (const disk_faults::Fault& fault :
         {disk_faults::Fault{disk_faults::Call::Write, ENOSPC}, disk_faults::Fault{disk_faults::Call::Rename, EIO}}) {
        SCOPED_TRACE(disk_faults::describe(fault));
        // Both rounds use the same folder, so what the previous round left is cleared first.
        QDir(out).removeRecursively();
        writeFile(out + "/notes.txt", "the old file");
        // Overwrite is confirmed, so the old notes.txt can only survive because the copy itself
        // failed.
        answerNext<LMFileConflictPopup>([](LMFileConflictPopup* popup) { popup->actionOk(); });
        QStringList told;
        answerNext<RQCommonAlert>([&](RQCommonAlert* alert) {
            told << alert->alertText();
            alert->confirmButtonAction();
        });
        {
            // The fault is limited to the copy. The old file was written before this scope,
            // otherwise its own write would meet the fault too.
            disk_faults::Scope scope(fault, true);
            dragOut({"photo.jpg", "notes.txt"}, out);
            // Guards against a round that passes merely because the fault never occurred.
            EXPECT_TRUE(scope.struck());
        }
        // The alert may come up after the copy has settled, so the test waits for it.
        EXPECT_TRUE(vqtest::spinUntil([&] { return !told.isEmpty(); }, 3000));
        // Both files fail, but one message is expected; a second alert would add " | " and another
        // text to the joined string.
        EXPECT_EQ(told.join(" | ").toStdString(), MTPBrowserTexts::text("MSG_NotSavedOnComputer").toStdString());
        EXPECT_EQ(fileBytes(out + "/notes.txt"), "the old file");
        EXPECT_EQ(filesUnder(out), QStringList{"notes.txt"}) << "no partial file";
        EXPECT_FALSE(browser->isTransferProcess());
    }
}

TEST_F(TransferTest, DetachMidCopyEndsIt)
{
    addBigPhoneFile();
    open();
    enter("Phone");
    const QString id = QString::number(location);
    // The location number names the phone, and event type 2 is the one after which the browser
    // counts as detached. The id is captured by value, so the callback does not depend on the
    // local variable.
    onFirstProgress([id] {
        platform::NotificationCenter::defaultCenter().post("RQLUMO_NOTI_DEVICE_NOTIFIER", nullptr,
                                                           {{"LocationId", id}, {"EventType", 2}});
    });
    QDir().mkpath(local + "/out");
    dragOut({"big.bin"}, local + "/out");
    browser->session()->progressProbe = nullptr;
    EXPECT_TRUE(progressSeen());
    EXPECT_TRUE(browser->isDetached());
    EXPECT_EQ(filesUnder(local + "/out"), QStringList{});
    EXPECT_FALSE(browser->isTransferProcess());
}

TEST_F(TransferTest, RefusedDropsCopyNothing)
{
    open();
    enter("Phone");
    writeFile(local + "/ok.txt", "fine");
    int beeps = 0;
    // Replaces the beep with a counter on this test's stack.
    browser->session()->beep = [&] { ++beeps; };

    auto marked = dropOf({local + "/ok.txt"});
    // Data carrying this mark is refused with a beep, although the file path in it is valid.
    marked->setData("RQUMSMTPPasteBoard", "1");
    EXPECT_FALSE(browser->tableAcceptDrop(marked.get()));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(browser->transferSheet()->isVisible());

    // One missing path refuses the whole drop; ok.txt is not sent on its own.
    EXPECT_FALSE(browser->tableAcceptDrop(dropOf({local + "/ok.txt", local + "/missing.txt"}).get()));
    auto text = std::make_unique<QMimeData>();
    text->setText("not files");
    EXPECT_FALSE(browser->tableAcceptDrop(text.get()));
    EXPECT_FALSE(phoneObject("ok.txt", 0)) << "a drop with a missing path copies nothing";

    // While a copy runs a second drop is refused.
    BlockedCopy gate;
    // The gate holds the copy until release is set, and inside tells that the copy has got there.
    // Waiting for inside first makes sure that the second drop really meets a running copy.
    blockNextCopy(gate);
    ASSERT_TRUE(browser->tableAcceptDrop(dropOf({local + "/ok.txt"}).get()));
    ASSERT_TRUE(vqtest::spinUntil([&] { return gate.inside.load(); }, 5000));
    EXPECT_FALSE(browser->tableAcceptDrop(dropOf({local + "/ok.txt"}).get()));
    gate.release = true;
    ASSERT_TRUE(settle());
    // The gate is a local object, so the probe is dropped before it goes out of scope.
    browser->session()->progressProbe = nullptr;
    EXPECT_TRUE(phoneObject("ok.txt", 0));
}

TEST_F(TransferTest, PhoneNamesStayInsideTheDestination)
{
    addFile("../evil", pattern(10));
    addFile("good.txt", pattern(10));
    open();
    enter("Phone");
    // The destination lies two levels down: "../evil" joined to deep/out would land in deep/evil,
    // still inside the test's own folder, where the next checks look.
    const QString out = local + "/deep/out";
    QDir().mkpath(out);
    dragOut({"../evil", "good.txt"}, out);
    EXPECT_FALSE(QFileInfo::exists(local + "/deep/evil"));
    // The bad name is left out without stopping the run, as good.txt is still copied.
    EXPECT_EQ(filesUnder(local + "/deep"), (QStringList{"out", "out/good.txt"}));

    // A destination that is not an existing local folder takes nothing.
    setMTPPromisedFileDrag(std::make_shared<FolderDrop>(QUrl("https://example.invalid/x")));
    browser->tableBeginDragOfRows({rowOf("good.txt")}, QImage());
    EXPECT_FALSE(browser->isTransferProcess());
}

} // namespace
} // namespace browsertest

namespace browsertest {
namespace {

TEST_F(TransferTest, ConnectionStopClosesTheBrowserEvenDuringACopy)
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
    // Starts the drag by hand, because dragOut would wait for a copy that the gate is holding.
    setMTPPromisedFileDrag(std::make_shared<FolderDrop>(QUrl::fromLocalFile(local + "/out")));
    browser->tableBeginDragOfRows({rowOf("big.bin")}, QImage());
    ASSERT_TRUE(vqtest::spinUntil([&] { return gate.inside.load(); }, 5000));
    const auto session = browser->session();
    // While a copy runs the window refuses a user's close, and close() returns false. The
    // connection's end, below, closes it regardless.
    EXPECT_FALSE(browser->window()->close()) << "the user cannot close it meanwhile";
    // Closing waits for the phone, which the held copy keeps busy until the
    // gate opens; the copy then ends at its next block.
    std::thread opener([&gate] {
        QThread::msleep(200);
        gate.release = true;
    });
    registry.closeAllPopups();
    // The thread uses the gate by reference, so it must have ended before the gate is destroyed.
    opener.join();
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 3000));
    // The destination is listed only after the last worker has ended and has had its chance to
    // clean up.
    EXPECT_TRUE(vqtest::spinUntil([&] { return session->runningThreads == 0; }, 10000));
    EXPECT_EQ(filesUnder(local + "/out"), QStringList{}) << "the copy ended without a partial file";
}

// A copy holds the phone for a whole file. An object event handed to the
// window meanwhile leaves the window running; the list shows the change once
// the phone is free.
TEST_F(TransferTest, PhoneEventsDuringACopyLeaveTheWindowRunning)
{
    addBigPhoneFile();
    open();
    enter("Phone");
    // The copy waits inside its first block until released, or gives up.
    std::atomic<bool> inside{false}, release{false}, gaveUp{false};
    browser->session()->progressProbe = [&](quint64, quint64) {
        // The first report goes on to the waiting loop; later ones find true and return, so the
        // rest of the copy runs freely.
        if (inside.exchange(true))
            return;
        // At most 10000 sleeps of 1 ms, about ten seconds. If the test never releases the copy, it
        // goes on by itself and gaveUp records that.
        for (int i = 0; i < 10000 && !release; ++i)
            QThread::msleep(1);
        gaveUp = !release;
    };
    QDir().mkpath(local + "/out");
    setMTPPromisedFileDrag(std::make_shared<FolderDrop>(QUrl::fromLocalFile(local + "/out")));
    browser->tableBeginDragOfRows({rowOf("big.bin")}, QImage());
    ASSERT_TRUE(vqtest::spinUntil([&] { return inside.load(); }, 5000));

    // A photo taken meanwhile: the phone announces it, and the window gets
    // an object event as the SDK hands one over between two files.
    const std::uint32_t photo = addFile("photo.jpg", pattern(10));
    responder->postEvent(MTP_EVENT_OBJECT_ADDED, 0, {photo});
    // The callback gets the address of this weak pointer as its context, so the variable must stay
    // alive while the callback uses it.
    std::weak_ptr<MTPBrowserSession> context = browser->session();
    MTP_EVENT_DATA data{};
    data.Device = browser->mtpSDKWrapper()->getCurrentDeviceNode();
    data.Code = MTP_EVENT_OBJECT_ADDED;
    data.Parameters[0] = photo;
    MTPBrowserWindowController::NotifyCallbackEx(MTP_EVENT_OBJECT_ADDED, nullptr, &data, &context);
    bool ticked = false;
    bool whileHeld = false;
    // A task queued after the event shows whether the main loop is still turning. If handling the
    // event waited for the phone, the task would run only once the copy had given up, and
    // whileHeld would be false.
    platform::RunLoop::performOnMain([&] {
        ticked = true;
        whileHeld = !gaveUp;
    });
    // The limit is well above the ten seconds of the hold, so a blocked window fails the whileHeld
    // check below and not this wait.
    EXPECT_TRUE(vqtest::spinUntil([&] { return ticked; }, 60000));
    EXPECT_TRUE(whileHeld) << "the window waited for the copy's file";
    release = true;
    ASSERT_TRUE(settle());
    EXPECT_TRUE(vqtest::spinUntil([&] { return names().contains("photo.jpg"); }, 5000)) << names().join(',').toStdString();
    browser->session()->progressProbe = nullptr;
    // The size is again 24 MiB, so the event did not cut the copy short.
    EXPECT_EQ(QFileInfo(local + "/out/big.bin").size(), 24 << 20);
}

// The connection's end closes the browser while a copy's send-error alert is
// open: the alert ends with it, its box counted as not ticked, and the copy
// stops.
TEST_F(TransferTest, ConnectionStopDuringASendErrorEndsTheAlert)
{
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    // Starts from false, so a true value at the end could only come from the box ticked below.
    defaults.setBool("NOT_USE_CHARACTOR_WINDOW_CLOSE", false);
    open();
    enter("Phone");
    // The question mark is one of the characters the rename rules forbid. Two such files are sent,
    // so a copy that went on after the first alert would raise a second.
    writeFile(local + "/what?.txt", "x");
    writeFile(local + "/why?.txt", "y");
    const auto session = browser->session();
    int alerts = 0;
    bool outlived = false;
    answerNext<RQCommonAlert>([&](RQCommonAlert* alert) {
        ++alerts;
        // The box is ticked before the close, to show that an alert ended from outside does not
        // store its setting.
        alert->checkbox()->click();
        registry.closeAllPopups();
        // An alert still open later has outlived the browser: it is noted and
        // ended, so that nothing waits on it.
        QTimer::singleShot(2000, alert, [&outlived, alert] {
            outlived = true;
            alert->done(0);
        });
    });
    ASSERT_TRUE(browser->readFromPasteboard(dropOf({local + "/what?.txt", local + "/why?.txt"}).get()));
    // The browser must go first; the worker count then shows that the copy has stopped as well,
    // after which the counters can be read.
    EXPECT_TRUE(vqtest::spinUntil([&] { return browser.isNull(); }, 5000));
    EXPECT_TRUE(vqtest::spinUntil([&] { return session->runningThreads == 0; }, 10000));
    EXPECT_FALSE(outlived) << "the alert outlived the browser";
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(defaults.boolForKey("NOT_USE_CHARACTOR_WINDOW_CLOSE")) << "the box counts as not ticked";
}

} // namespace
} // namespace browsertest
