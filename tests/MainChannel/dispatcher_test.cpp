// Every routing rule of the main channel's dispatcher, fed decoded messages
// directly (no socket), against recording doubles of the controller and the
// services of other subsystems.
#include "CommunicatorDoubles.h"

#include "platform/Log.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using Dispatch = mctest::Channel;

namespace {

// PARAM and RESULT go into the map only when the caller passes a valid QVariant, so a message
// without them truly lacks the key. The default {} is invalid and is left out, while 0, false and
// an empty QVariantMap are valid and are put in.
QVariantMap envelope(const char* type, const char* name, const QVariant& param = {}, const QVariant& result = {})
{
    QVariantMap map{{"TYPE", type}, {"MSG", name}};
    if (param.isValid())
        map.insert("PARAM", param);
    // A RESULT of 0 or false must still travel: the rows for a refusal test a result that is there
    // and negative, not one that is absent.
    if (result.isValid())
        map.insert("RESULT", result);
    return map;
}

} // namespace

// Runs a table of messages. A row gets a channel of its own, an optional change to its state and
// one envelope, and then the whole recorded log must equal the row's list. An empty list therefore
// claims that no recording double was called.
TEST(MCDispatcher, EachRuleReachesItsHandler)
{
    using Setup = std::function<void(Dispatch&)>;
    // Rows with nothing to prepare share this no-op, because calling an empty std::function in the
    // loop would throw std::bad_function_call.
    const Setup none = [](Dispatch&) {};
    struct Case {
        const char* name;
        Setup setup;
        QVariantMap envelope;
        // Log lines in the order of the calls. A ringing call, for instance, must hand over the
        // music state before the call state.
        QStringList expected;
    };
    // The expected lines repeat these three strings unchanged, so the handler must be given them
    // exactly as they were received.
    const QVariantMap hotspotParam{{"HOTSPOT_SSID", "c3NpZA=="}, {"HOTSPOT_PW", "cHc="}, {"HOTSPOT_MAC_ADDR", "bWFj"}};
    // Edge cases the rows fix: 1 and true enable mirroring, while 0 and 0.5 do not, and the
    // hotspot answer also rejects 2. A horizontal display on a tablet still reports
    // verticalDisplay 1, though its orientation is 0. An unknown SIM state such as 5 ends pending
    // hotspot work without reporting a hotspot status. A ringing or idle call sends music state 8
    // first, an off-hook call does not. A notification without NotiInitial loses its ONE_SELF as
    // well.
    const Case cases[] = {
        {"phone's app closed", none, envelope("NOTI", "FinishApp"), {"controller gracefulStop 1 s"}},
        {"phone sets mirroring on", none, envelope("REQ", "SetPSSMode", "On"), {"didSetPSS 1"}},
        {"phone sets mirroring off", none, envelope("REQ", "SetPSSMode", "Off"), {"didSetPSS 0"}},
        {"mirroring enabled", none, envelope("RESP", "ChangePSSState", {}, 1), {"didEnablePSS"}},
        {"mirroring enabled, true", none, envelope("RESP", "ChangePSSState", {}, true), {"didEnablePSS"}},
        {"mirroring refused", none, envelope("RESP", "ChangePSSState", {}, 0), {}},
        {"mirroring result below one", none, envelope("RESP", "ChangePSSState", {}, 0.5), {}},
        {"sharing enabled", none, envelope("RESP", "ChangeKMSState", {}, 1), {"didEnableKMS"}},
        {"sharing refused", none, envelope("RESP", "ChangeKMSState", {}, false), {}},
        {"keep-alive answer", none, envelope("RESP", "CheckConnect", {}, 1), {}},
        {"hotspot credentials", none, envelope("RESP", "ENABLE_INSTANCEHOTSPOT", hotspotParam, 1),
         {"hotspotInfo c3NpZA== cHc= bWFj"}},
        {"hotspot credentials, true", none, envelope("RESP", "ENABLE_INSTANCEHOTSPOT", hotspotParam, true),
         {"hotspotInfo c3NpZA== cHc= bWFj"}},
        {"hotspot result 2", none, envelope("RESP", "ENABLE_INSTANCEHOTSPOT", hotspotParam, 2), {}},
        {"display vertical on a phone", none,
         envelope("NOTI", "DisplayChanged", QVariantMap{{"Display", QVariantMap{{"Orientation", "V"}}}}),
         {"verticalDisplay 1", "orientation 1"}},
        {"display horizontal on a phone", none,
         envelope("NOTI", "DisplayChanged", QVariantMap{{"Display", QVariantMap{{"Orientation", "H"}}}}),
         {"verticalDisplay 0", "orientation 0"}},
        {"display horizontal on a tablet", [](Dispatch& d) { d.info->setIsTabletMode(true); },
         envelope("NOTI", "DisplayChanged", QVariantMap{{"Display", QVariantMap{{"Orientation", "H"}}}}),
         {"verticalDisplay 1", "orientation 0"}},
        {"app list ready", none,
         envelope("NOTI", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST",
                  QVariantMap{{"NotiInfo", "12/&%http://ipaddr:6006/info/&%http://ipaddr:6006/icons"}}),
         {"connectComplete 1", "appList 12"}},
        {"SIM in, hotspot on, hotspot work pending", [](Dispatch& d) { d.services.hotspotWorking = true; },
         envelope("NOTI", "STATUS_INSTANCEHOTSPOT_INFO", QVariantMap{{"SIM_STATUS", 1}, {"HOTSPOT_STATUS", 1}}),
         {"hotspotStatus 1", "hotspotWorking 0"}},
        {"no SIM", none, envelope("NOTI", "STATUS_INSTANCEHOTSPOT_INFO", QVariantMap{{"SIM_STATUS", 0}}), {}},
        {"unknown SIM state", [](Dispatch& d) { d.services.hotspotWorking = true; },
         envelope("NOTI", "STATUS_INSTANCEHOTSPOT_INFO", QVariantMap{{"SIM_STATUS", 5}, {"HOTSPOT_STATUS", 1}}),
         {"hotspotWorking 0"}},
        {"notification with every field", none,
         envelope("NOTI", "DEVICE_NOTIFICATION_EVENT",
                  QVariantMap{{"NotiInfo", "1/&%sms"}, {"NotiInitial", 1}, {"OneSelf", "me"}}),
         {"notification DETAIL_MESSAGE=1/&%sms NOTI_INITIAL=1 ONE_SELF=me"}},
        {"notification without NotiInitial", none,
         envelope("NOTI", "DEVICE_NOTIFICATION_EVENT", QVariantMap{{"NotiInfo", "1/&%sms"}, {"OneSelf", "me"}}),
         {"notification DETAIL_MESSAGE=1/&%sms"}},
        {"notification changed", none,
         envelope("NOTI", "DEVICE_NOTIFICATION_CHANGED_EVENT", QVariantMap{{"NotiInfo", "99/&%pkg/&%3"}}),
         {"notification DETAIL_MESSAGE=99/&%pkg/&%3"}},
        {"call ringing", none,
         envelope("REQ", "CallState", QVariantMap{{"State", "Ringing"}, {"JSONObject", QVariantMap{}}}),
         {"music 8 MusicPlaybackState", "callState Ringing"}},
        {"call idle", none, envelope("REQ", "CallState", QVariantMap{{"State", "Idle"}, {"JSONObject", QVariantMap{}}}),
         {"music 8 MusicPlaybackState", "callState Idle"}},
        {"call off hook", none,
         envelope("REQ", "CallState", QVariantMap{{"State", "Offhook"}, {"JSONObject", QVariantMap{}}}),
         {"callState Offhook"}},
        {"call forward", none,
         envelope("REQ", "CallForward", QVariantMap{{"Action", "PHOTO"}, {"JSONObject", QVariantMap{{"Uri", "x"}}}}),
         {"callForward PHOTO"}},
        {"video notice", none, envelope("NOTI", "VideoInfo", "3/&%video"), {"notification DETAIL_MESSAGE=3/&%video"}},
        {"video notice, phone without video", [](Dispatch& d) { d.info->setIsVideo(0); },
         envelope("NOTI", "VideoInfo", "3/&%video"), {}},
        {"video notice, continuing off",
         [](Dispatch&) { platform::UserDefaults::standardUserDefaults().setBool("CONTINUE_PLAY", false); },
         envelope("NOTI", "VideoInfo", "3/&%video"), {}},
        {"video shared to the dashboard", none,
         envelope("NOTI", "VideoDashboardShare", "http://ipaddr:6006/v.mp4?a=1&b=2&c=3&pos=61000"),
         {"videoShare http://ipaddr:6006/v.mp4?a=1&b=2&c=3&pos=61000"}},
        {"video notification removed", none, envelope("NOTI", "VideoNotiRemove"),
         {"notification DETAIL_MESSAGE=99/&%android.veloquin.noti.VIDEO"}},
        {"address notice", none, envelope("NOTI", "UrlInfo", "4/&%https://example.org"),
         {"notification DETAIL_MESSAGE=4/&%https://example.org"}},
        {"address notice, phone browser off", [](Dispatch& d) { d.info->setNbrowser(0); },
         envelope("NOTI", "UrlInfo", "4/&%https://example.org"), {}},
        {"address notice, internet notifications off",
         [](Dispatch& d) { d.services.receiveInternetNotification = false; },
         envelope("NOTI", "UrlInfo", "4/&%https://example.org"), {}},
        {"music state", none,
         envelope("NOTI", "MusicMsgFromSrc", QVariantMap{{"MusicSubMsg", "MusicPlaybackState"}, {"MusicParamInfo", 2}}),
         {"music 2 MusicPlaybackState"}},
        {"clipboard capability", none, envelope("NOTI", "Clipboard", QVariantMap{{"ClipboardExSupported", 1}}),
         {"srcSupportClipboard 1"}},
        {"notice nobody handles", none, envelope("NOTI", "SomethingNew", QVariantMap{{"x", 1}}), {}},
        {"request nobody handles", none, envelope("REQ", "ENABLE_INSTANCEHOTSPOT_OK"), {}},
        {"response nobody handles", none, envelope("RESP", "SetPSSMode", {}, 1), {}},
        {"handshake answer without a handshake", none,
         envelope("AUTH", "SEQ3", QVariantMap{{"Verified", 1}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so neither log lines nor settings made on the channel carry
        // over to the next row.
        Dispatch d;
        // The setup changes the finished channel, so it has to run after construction and before
        // the message is delivered.
        c.setup(d);
        d.deliver(c.envelope);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the trace
        // names the row that failed.
        EXPECT_EQ(d.log, c.expected);
    }
}

// These notices are checked through the state they leave behind in the communicator and the
// connection info, not through the log.
TEST(MCDispatcher, BatteryAndSIMStateAreKept)
{
    Dispatch d;
    d.deliver(envelope("NOTI", "Battery_Info", QVariantMap{{"Level", 81}}));
    EXPECT_EQ(d.communicator->getBatteryPercent(), 81);
    // With 81 stored before, a notice without Level has to bring the value to 0 instead of leaving
    // the old one in place.
    d.deliver(envelope("NOTI", "Battery_Info", QVariantMap{}));
    EXPECT_EQ(d.communicator->batteryPercent(), 0);

    // The state goes to 1 first, so that the 0 read afterwards is a change made by the second
    // notice and not just a starting value.
    d.deliver(envelope("NOTI", "STATUS_INSTANCEHOTSPOT_INFO", QVariantMap{{"SIM_STATUS", 1}}));
    EXPECT_EQ(d.info->simState(), QVariant(1));
    d.deliver(envelope("NOTI", "STATUS_INSTANCEHOTSPOT_INFO", QVariantMap{{"SIM_STATUS", 0}}));
    EXPECT_EQ(d.info->simState(), QVariant(0));
}

TEST(MCDispatcher, PhoneClipboardTextReachesThePasteboard)
{
    Dispatch d;
    auto& pasteboard = platform::Pasteboard::general();
    // The pasteboard is shared by the whole process. A known text goes in first, so that the later
    // "from phone" can have come only from the notice.
    pasteboard.writeText(QStringLiteral("mine"));

    d.deliver(envelope("NOTI", "Clipboard", QVariantMap{{"ClipboardType", "TXT"}, {"ClipboardData", "from phone"}}));
    EXPECT_EQ(pasteboard.text(), std::optional<QString>(QStringLiteral("from phone")));

    // Other kinds, and text without data, leave the user's clipboard alone.
    d.deliver(envelope("NOTI", "Clipboard", QVariantMap{{"ClipboardType", "HTML"}, {"ClipboardData", "<b>x</b>"}}));
    d.deliver(envelope("NOTI", "Clipboard", QVariantMap{{"ClipboardType", "TXT"}}));
    // One check covers both notices before it: HTML taken as text would show the markup, and a
    // missing ClipboardData taken as empty would lose the text.
    EXPECT_EQ(pasteboard.text(), std::optional<QString>(QStringLiteral("from phone")));
    // Clipboard text goes straight to the pasteboard and calls none of the recording doubles.
    EXPECT_TRUE(d.log.isEmpty());
}

// The phone's texts never reach the log; at the default level not even the
// traffic does, and from "debug" on only each message's class, MSG and TYPE.
TEST(MCDispatcher, MessageBodiesStayOutOfTheLog)
{
    using namespace platform::log;
    std::vector<std::string> lines;
    // The sink keeps a reference to the local lines, so it has to be taken out again before this
    // function returns. Tag and message are joined to let one search cover both.
    setSink([&](Level, std::string_view tag, std::string_view msg) {
        lines.push_back(std::string(tag) + "|" + std::string(msg));
    });
    const Level old = threshold();
    // The texts that stand for private content all carry the word MARKER, so a single search at
    // the end finds a leak from either message.
    const auto receive = [](Dispatch& d) {
        d.deliver(envelope("NOTI", "DEVICE_NOTIFICATION_EVENT",
                           QVariantMap{{"NotiInfo", "1/&%sms/&%MARKER-notification text"}, {"OneSelf", "MARKER-me"}}));
        d.deliver(envelope("NOTI", "Clipboard", QVariantMap{{"ClipboardType", "TXT"}, {"ClipboardData", "MARKER-clip"}}));
    };
    // Counts lines that contain the part, not how often it occurs, so a line that repeats a name
    // still counts once.
    const auto count = [&lines](const char* part) {
        return std::count_if(lines.begin(), lines.end(),
                             [part](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    {
        setThreshold(Level::Info);
        Dispatch d;
        receive(d);
        EXPECT_EQ(count("MainChannel READ"), 0);
    }
    {
        setThreshold(Level::Debug);
        Dispatch d;
        receive(d);
        // Two messages were delivered at this level, and a line is expected for each. The lines of
        // the Info pass are still in the list but add nothing here, as the check above found none.
        EXPECT_EQ(count("MainChannel READ"), 2);
        EXPECT_EQ(count("DEVICE_NOTIFICATION_EVENT"), 1);
    }
    // Threshold and sink are global to the process. No ASSERT stands above, so no failed check can
    // return early and leave them changed for later tests.
    setThreshold(old);
    setSink({});
    // The list was not cleared between the two passes, so this covers the lines of both levels.
    EXPECT_EQ(count("MARKER"), 0);
}
