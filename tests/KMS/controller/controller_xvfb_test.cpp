// The controller with the real screen manager and key listener on a private
// Xvfb, driven by xdotool, against the simulated phone over USB and Wi-Fi:
// what the phone records when the pointer crosses onto it and back.
#include "ControllerSession.h"
#include "XTools.h"

#include "KMSPhoneFraming.h"

#include <gtest/gtest.h>

#include "common/ScanCode.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <future>
#include <thread>

using namespace kmstest;
using phonesim::kms::readBigEndian32;

namespace {

bool xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// What another program reads from the clipboard; it runs beside the event
// loop, which serves the selection while xclip waits for it.
std::string outsideClipboard()
{
    auto reading = std::async(std::launch::async,
                              [] { return vqtest::runXTool("timeout 5 xclip -selection clipboard -o 2>/dev/null"); });
    vqtest::spinUntil([&] { return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 8000);
    return reading.get();
}

class ControllerOnXvfb : public ::testing::TestWithParam<bool> {};

QStringList keyRecords(const Loopback& loop)
{
    QStringList out;
    for (const auto& m : loop.phone->received(21))
        out << QStringLiteral("%1:%2").arg(quint8(m.payload.at(1)) == 0 ? "down" : "up").arg(m.payload.mid(2, 2).toHex());
    return out;
}

} // namespace

TEST_P(ControllerOnXvfb, CrossingOntoThePhoneAndBackAsThePhoneRecordsIt)
{
    const bool wifi = GetParam();
    auto hid = HIDListener::sharedInstance();
    hid->start();
    // Stopped on every way out, so no listener thread outlives the display.
    std::unique_ptr<void, std::function<void(void*)>> stopHid(hid.get(), [hid](void*) {
        hid->stop();
        vqtest::spinUntil([&] { return hid->state() == ZROperatorStateStopped; });
    });
    ControllerSession s(wifi);
    ASSERT_TRUE(s.started());
    s.controller->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(nullptr, 1080, 1920);
    ASSERT_TRUE(xdotool("mousemove 640 500"));

    s.controller->enableScreenManager(true);
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("HOOK_STATE_EVENT").isEmpty(); }));
    EXPECT_EQ(s.sent("HOOK_STATE_EVENT")[0].value("PARAM").toObject().value("IsHooking").toVariant().toString(), "true");
    ASSERT_TRUE(vqtest::spinUntil([&] {
        return s.controller->screenManager()->state() == ZROperatorStateStarted && s.controller->screenManager()->capture();
    }));

    // Past the right edge: the phone works, learns the lock state once, and gets moves.
    ASSERT_TRUE(xdotool("mousemove 1279 500"));
    vqtest::spinUntil([] { return false; }, 150);
    ASSERT_TRUE(xdotool("mousemove_relative 3 0"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->screenManager()->isInVirtualScreen(); }));
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->screenManager()->capture()->isGrabbed(); }));
    vqtest::spinUntil([] { return false; }, 150);
    ASSERT_TRUE(xdotool("mousemove_relative 2 0"));
    ASSERT_TRUE(s.loop.phoneReceived(3));
    EXPECT_EQ(s.loop.phone->received(3)[0].payload, QByteArray(1, 1));
    ASSERT_TRUE(vqtest::spinUntil([&] { return !s.sent("KeyboardState").isEmpty(); }));
    EXPECT_EQ(s.sent("KeyboardState")[0].value("PARAM").toObject(),
              (QJsonObject{{"CapsLock", false}, {"NumLock", false}, {"ScrollLock", false}}));
    ASSERT_TRUE(s.loop.phoneReceived(20, 2));
    for (const auto& m : s.loop.phone->received(20))
        EXPECT_EQ(quint8(m.payload.at(1)), 0) << "plain moves";

    // A typed key goes out with its Linux code, Caps Lock by the key listener.
    ASSERT_TRUE(xdotool("key a"));
    ASSERT_TRUE(xdotool("key Caps_Lock"));
    ASSERT_TRUE(vqtest::spinUntil([&] { return keyRecords(s.loop).size() >= 4; }));
    const QStringList keys = keyRecords(s.loop);
    EXPECT_TRUE(keys.contains("down:001e") && keys.contains("up:001e")) << keys.join(' ').toStdString();
    EXPECT_TRUE(keys.contains("down:003a") && keys.contains("up:003a")) << keys.join(' ').toStdString();
    xdotool("key Caps_Lock"); // leave the server's lock as it was

    // A drag released over the phone ends the desktop's drag with Escape,
    // which stays on the desktop.
    s.phoneSends(true, {{"TYPE", "NOTI"}, {"MSG", "DragReady"}});
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.controller->fileTransferState() == KMSController::DragReady; }));
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(vqtest::spinUntil([&] {
        for (const auto& m : s.loop.phone->received(20))
            if (quint8(m.payload.at(1)) == 10)
                return true;
        return false;
    })) << "the drop on the phone";
    vqtest::spinUntil([] { return false; }, 300);
    EXPECT_FALSE(keyRecords(s.loop).contains("down:0001")) << keyRecords(s.loop).join(' ').toStdString();

    // Back onto the desktop: the desktop works again.
    ASSERT_TRUE(xdotool("mousemove_relative -- -30 0"));
    ASSERT_TRUE(s.loop.phoneReceived(3, 2, 5000));
    EXPECT_EQ(s.loop.phone->received(3)[1].payload, QByteArray(1, 0));

    s.controller->enableScreenManager(false);
    ASSERT_TRUE(vqtest::spinUntil([&] { return s.sent("HOOK_STATE_EVENT").size() == 2; }));
    EXPECT_EQ(s.sent("HOOK_STATE_EVENT")[1].value("PARAM").toObject().value("IsHooking").toVariant().toString(), "false");
    EXPECT_EQ(s.sent("KeyboardState").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(UsbAndWifi, ControllerOnXvfb, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wifi" : "Usb"; });

// A function key mapped to "switch sharing" ends sharing from inside the
// capture's own hand-over: the records after it in the same batch, and the
// manager that reported the key, must not be touched once they are gone.
TEST(ControllerHotKeyOnXvfb, SwitchingSharingOffFromAKeyOnThePhoneEndsTheCaptureCleanly)
{
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant mappedBefore = defaults.objectForKey(QStringLiteral("F5"));
    defaults.setInteger(QStringLiteral("F5"), -1);
    ScanCode::load();
    std::unique_ptr<void, std::function<void(void*)>> restore(&defaults, [&](void*) {
        if (mappedBefore.isValid())
            defaults.setObject(QStringLiteral("F5"), mappedBefore);
        else
            defaults.removeObject(QStringLiteral("F5"));
        ScanCode::load();
        xdotool("keyup F5");
    });
    ControllerSession s;
    ASSERT_TRUE(s.started());
    s.controller->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(nullptr, 1080, 1920);
    // What the dashboard does with the switch: sharing off, synchronously.
    int switches = 0;
    int observer = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&observer, QStringLiteral("ENABLE_KMS"),
                                                             [&](const platform::Notification&) {
                                                                 ++switches;
                                                                 s.controller->enableScreenManager(false);
                                                             });
    std::unique_ptr<int, std::function<void(int*)>> unobserve(&observer, [](int* o) {
        platform::NotificationCenter::defaultCenter().removeObserver(o);
    });
    auto onThePhone = [&] {
        EXPECT_TRUE(xdotool("mousemove 640 500"));
        s.controller->enableScreenManager(true);
        EXPECT_TRUE(vqtest::spinUntil([&] {
            return s.controller->screenManager()->state() == ZROperatorStateStarted && s.controller->screenManager()->capture();
        }));
        EXPECT_TRUE(xdotool("mousemove 1279 500"));
        vqtest::spinUntil([] { return false; }, 150);
        EXPECT_TRUE(xdotool("mousemove_relative 3 0"));
        return vqtest::spinUntil([&] { return s.controller->screenManager()->capture()
                                              && s.controller->screenManager()->capture()->isGrabbed(); });
    };
    const struct {
        const char* what;
        std::string batch;
    } cases[] = {
        {"the key released on the phone, the pointer still moving after it",
         "keyup F5 mousemove_relative 2 0 mousemove_relative 2 0 mousemove_relative 2 0"},
        // Its release, owed to the phone, switches sharing off from inside the crossing.
        {"the key held while the pointer leaves the phone",
         "mousemove_relative -- -40 0 mousemove_relative -- -2 0 mousemove_relative -- -2 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(onThePhone());
        ASSERT_TRUE(xdotool("keydown F5"));
        vqtest::spinUntil([] { return false; }, 200);
        const int before = switches;
        // The main thread is busy while the events arrive, so they are handed over as one batch.
        ASSERT_TRUE(xdotool(c.batch));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(vqtest::spinUntil([&] { return switches == before + 1; }));
        ASSERT_TRUE(vqtest::spinUntil([&] { return s.sent("HOOK_STATE_EVENT").size() == qsizetype(2 * switches); }));
        EXPECT_EQ(s.controller->screenManager()->state(), ZROperatorStateStopped);
        // Sharing is off: the indicator stays closed and the phone is not
        // told that the pointer left it.
        EXPECT_EQ(s.services.calls.last().toStdString(), "closeIndicator") << s.services.calls.join(' ').toStdString();
        for (const auto& m : s.loop.phone->received(3))
            EXPECT_EQ(m.payload, QByteArray(1, 1)) << "no change of working device back to the computer";
    }
    // The desktop has its pointer back.
    ASSERT_TRUE(xdotool("mousemove 300 300"));
    vqtest::spinUntil([] { return false; }, 100);
    EXPECT_FALSE(s.controller->screenManager()->isInVirtualScreen());
}

// The clipboard both ways with xclip as an outside X client (USB).
TEST(ControllerClipboardOnXvfb, OutsideCopiesReachThePhoneAtEntryAndPhoneTextReachesOthers)
{
    auto pasteboard = PasteboardManager::sharedInstance();
    pasteboard->setCheckInterval(50);
    if (pasteboard->state() == ZROperatorStateStopped)
        pasteboard->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return pasteboard->state() == ZROperatorStateStarted; }));
    ControllerSession s;
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.loop.phoneReceived(34));
    auto lastText = [&] {
        QByteArray text;
        for (const auto& m : s.loop.phone->received()) {
            if (m.type == 32)
                text.clear();
            else if (m.type == 33)
                text += m.payload;
        }
        return QString::fromUtf8(text);
    };

    // Another program copies twice while the pointer is on the desktop: one send at the next entry.
    ASSERT_EQ(std::system("printf 'first' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return pasteboard->text().value_or(QString()) == "first"; }));
    ASSERT_EQ(std::system("printf 'copied outside' | xclip -selection clipboard -i"), 0);
    ASSERT_TRUE(vqtest::spinUntil([&] { return pasteboard->text().value_or(QString()) == "copied outside"; }));
    vqtest::spinUntil([] { return false; }, 200);
    EXPECT_EQ(s.loop.phone->received(34).size(), 1u) << "nothing before the entry";
    s.controller->screenManagerActivatedVirtualScreen(nullptr, nullptr);
    ASSERT_TRUE(s.loop.phoneReceived(34, 2));
    EXPECT_EQ(lastText(), "copied outside");

    // The phone's text lands on the desktop clipboard and is not sent back.
    s.controller->screenManagerDeactivatedVirtualScreen(nullptr, nullptr);
    s.loop.phone->send(Channel::Main, 32, phonesim::kms::bigEndian32(14));
    s.loop.phone->send(Channel::Main, 33, "from the phone");
    s.loop.phone->send(Channel::Main, 34);
    ASSERT_TRUE(vqtest::spinUntil([&] { return pasteboard->text().value_or(QString()) == "from the phone"; }));
    EXPECT_EQ(outsideClipboard(), "from the phone");
    vqtest::spinUntil([] { return false; }, 200);
    s.controller->screenManagerActivatedVirtualScreen(nullptr, nullptr);
    vqtest::spinUntil([] { return false; }, 300);
    EXPECT_EQ(s.loop.phone->received(34).size(), 2u);
    pasteboard->stop();
}
