// The browser keeps its window turning while the phone is slow: a phone that
// answers each command after a few milliseconds with a camera folder of
// 3,000 photos, and one that stops answering in the middle of an operation.
// Every action that reaches the phone is driven while a timer on the main
// loop measures the longest turn.
#include "BrowserFixture.h"

#include "MTPBrowser/Classes/MTBRenameWindow.h"
#include "MTPBrowser/UIControls/RQTextField.h"

#include <QElapsedTimer>

#include <map>

namespace browsertest {
namespace {

// Ticks every 10 ms on the main loop and keeps, for each action named, the
// longest time between two ticks while it ran.
class MainLoopGaps {
public:
    MainLoopGaps()
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    // The turn running when the action changes counts for the action that ends.
    void begin(const std::string& action)
    {
        tick();
        m_action = action;
    }

    std::map<std::string, qint64> worst() const { return m_worst; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_worst[m_action] = std::max(m_worst[m_action], now - m_last);
        m_last = now;
    }


    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    std::string m_action = "start";
    std::map<std::string, qint64> m_worst;
};

class MainLoopTest : public BrowserTest {
protected:
    static constexpr int kCameraFiles = 3000;
    static constexpr qint64 kLongestTurnMs = 250;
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
                EXPECT_LE(worst, kLongestTurnMs) << "the main loop stood still during " << action;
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

} // namespace
} // namespace browsertest
