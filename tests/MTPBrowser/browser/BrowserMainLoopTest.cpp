// The browser keeps its window turning while the phone is slow: a phone that
// answers each command after a few milliseconds with a camera folder of
// 3,000 photos, and one that stops answering in the middle of an operation.
// Every action that reaches the phone is driven while the test main's watch
// measures the longest turn of the main loop.
#include "BrowserFixture.h"
#include "MainLoopWatch.h"

#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/UIControls/RQTextField.h"


#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace browsertest {
namespace {

// Keeps, for each action named, the longest turn of the main loop that the
// test main's watch measured while it ran: its own time, less what the main
// thread waited for a processor on a busy machine.
class MainLoopGaps {
public:
    MainLoopGaps() { vqtest::MainLoopWatch::resetLongest(); }

    // The turn running when the action changes counts for the action that ends.
    void begin(const std::string& action)
    {
        QString what;
        const qint64 longest = vqtest::MainLoopWatch::longestTurnMs(&what);
        if (longest >= m_worst[m_action]) {
            m_worst[m_action] = longest;
            m_what[m_action] = what.toStdString();
        }
        vqtest::MainLoopWatch::resetLongest();
        m_action = action;
    }

    std::map<std::string, qint64> worst() const { return m_worst; }
    std::string what(const std::string& action) const
    {
        const auto it = m_what.find(action);
        return it == m_what.end() ? std::string() : it->second;
    }

private:
    std::string m_action = "start";
    std::map<std::string, qint64> m_worst;
    std::map<std::string, std::string> m_what;
};

class MainLoopTest : public BrowserTest {
protected:
    static constexpr int kCameraFiles = 3000;
    // Long enough for the slowest action's listings of the camera folder.
    static constexpr int kActionMs = 120000;

    void SetUp() override
    {
        BrowserTest::SetUp();
        const std::uint32_t dcim = addFolder("DCIM");
        camera = addFolder("Camera", dcim);
        for (int i = 0; i < kCameraFiles; ++i)
            addFile(QString::asprintf("IMG_%04d.jpg", i).toStdString(), pattern(16, std::uint8_t(i)), camera);
        writeFile(local + "/copied.jpg", bytes(pattern(5000, 9)));
    }

    // Runs every action that reaches the phone, each after `beforeEach`, and
    // fails for each one during which the main loop stood still too long.
    void driveEveryAction(const std::function<void()>& beforeEach)
    {
        MainLoopGaps gaps;
        const auto step = [&](const std::string& action, const std::function<void()>& start,
                              const std::function<bool()>& done) {
            beforeEach();
            gaps.begin(action);
            start();
            EXPECT_TRUE(vqtest::spinUntil([&] { return done() && browser->session()->runningThreads == 0; },
                                          kActionMs))
                << action << " did not end";
            gaps.begin("between actions");
        };
        const auto shows = [this](const QString& name) { return [this, name] { return names().contains(name); }; };
        const auto enterRow = [this](const QString& name) {
            return [this, name] { browser->listViewRowDoubleClicked(rowOf(name)); };
        };

        step("opening the window", [this] { open(); }, [this] { return browser && names().contains("Phone"); });
        step("navigation to the storage", enterRow("Phone"), shows("DCIM"));
        step("navigation to a folder", enterRow("DCIM"), shows("Camera"));
        step("navigation to the camera folder", enterRow("Camera"), shows("IMG_2999.jpg"));
        step(
            "new folder",
            [this] {
                answerNext<MTBRenameWindow>([](MTBRenameWindow* dialog) {
                    dialog->nameField()->setText("Album");
                    dialog->actionOK();
                });
                browser->actionBrowserMenuItemCreateFolder();
            },
            shows("Album"));
        step(
            "rename",
            [this] {
                browser->browserTableView()->selectRow(rowOf("IMG_0007.jpg"));
                answerNext<MTBRenameWindow>([](MTBRenameWindow* dialog) {
                    dialog->nameField()->setText("Beach");
                    dialog->actionOK();
                });
                browser->actionBrowserMenuItemChangeName();
            },
            shows("Beach.jpg"));
        step(
            "refresh after a copy",
            [this] { ASSERT_TRUE(browser->tableAcceptDrop(dropOf({local + "/copied.jpg"}).get())); },
            [this] { return !browser->isTransferProcess() && names().contains("copied.jpg"); });

        for (const auto& [action, worst] : gaps.worst()) {
            if (action != "between actions" && action != "start") {
                EXPECT_LE(worst, vqtest::MainLoopWatch::limitMs())
                    << "the main loop stood still during " << action << ", handling " << gaps.what(action);
            }
        }
        EXPECT_EQ(names().size(), kCameraFiles + 3) << "\"..\", the new folder, the photos and the copy";
        EXPECT_EQ(browser->currentFolderPath(), "/NT-H700/Phone/DCIM/Camera");
    }

    std::uint32_t camera = 0;
};

TEST_F(MainLoopTest, ASlowPhoneWithAFullCameraFolderNeverHoldsTheWindow)
{
    MtpResponder::Misbehaviour slow;
    slow.answerDelay = std::chrono::milliseconds(2);
    responder->setMisbehaviour(slow);
    driveEveryAction([] {});
}

TEST_F(MainLoopTest, APhoneThatStopsAnsweringMidOperationNeverHoldsTheWindow)
{
    // Each action's phone work stalls at its third command, as long as a
    // time-out would take.
    driveEveryAction([this] {
        MtpResponder::Misbehaviour hanging;
        hanging.hangAtCommand = commandCount() + 3;
        hanging.hangFor = std::chrono::milliseconds(1500);
        responder->setMisbehaviour(hanging);
    });
}

// Closing the browser lets the phone go: its session is closed, which waits
// for the phone's answer. The window goes without the main loop waiting for
// it, and the browser opened again at once lists the phone.
TEST_F(BrowserTest, ClosingTheBrowserWaitsForNoPhoneAnswer)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(names().contains("Phone"));
    // Shared with the phone's thread: the fixture's end closes the session
    // again after this body has returned.
    const auto sessionsClosed = std::make_shared<std::atomic<int>>(0);
    MtpResponder::Misbehaviour late;
    late.beforeAnswer = [sessionsClosed](std::uint16_t code) {
        if (code == 0x1003) { // CloseSession
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ++*sessionsClosed;
        }
    };
    responder->setMisbehaviour(late);
    QElapsedTimer closing;
    closing.start();
    browser->window()->close();
    EXPECT_LT(closing.elapsed(), 1000) << "the close waited for the phone's answer";
    ASSERT_TRUE(vqtest::spinUntil([&] { return browser.isNull() || !browser->window()->isVisible(); }, 3000));
    EXPECT_TRUE(vqtest::spinUntil([&] { return sessionsClosed->load() == 1; }, 5000)) << "the phone's session was not closed";

    ASSERT_TRUE(open());
    EXPECT_TRUE(names().contains("Phone")) << "the browser opened again does not list the phone";
}

// A photo taken on the phone while the browser shows it: the SDK reads the
// new object's information under the phone's lock, and the phone is late
// with it. Closing the browser meanwhile withdraws its listener without the
// main loop waiting for that answer.
TEST_F(BrowserTest, ClosingWhileThePhoneIsLateWithANewObjectWaitsForNoAnswer)
{
    ASSERT_TRUE(open());
    enter("Phone");
    const auto reading = std::make_shared<std::atomic<bool>>(false);
    MtpResponder::Misbehaviour late;
    late.beforeAnswer = [reading](std::uint16_t code) {
        if (code == 0x1008 && !reading->exchange(true)) // GetObjectInfo
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    };
    responder->setMisbehaviour(late);
    responder->postEvent(MTP_EVENT_OBJECT_ADDED, 0, {addFile("photo.jpg", pattern(10))});
    ASSERT_TRUE(vqtest::spinUntil([&] { return reading->load(); }, 5000)) << "the SDK did not read the new object";
    QElapsedTimer closing;
    closing.start();
    browser->window()->close();
    EXPECT_LT(closing.elapsed(), 1000) << "the close waited for the phone's answer";
}

} // namespace
} // namespace browsertest
