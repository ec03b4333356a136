// Every catalogue class: what it writes, what it reads, and what it drops.
#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCAuthenticationMessages.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCModeMessages.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Casts through a pointer, so a mismatch gives null and can be reported with the class the decoder
// really chose. T may also be a base class: the rows for RESP messages read isSuccess() through
// MCResponseMessage. The throw leaves the running check, and GoogleTest reports it as a failure of
// that test.
template <class T> T& as(MCMessage& message)
{
    T* typed = dynamic_cast<T*>(&message);
    if (!typed)
        throw std::runtime_error(std::string("message is a ") + message.classInfo().name);
    return *typed;
}

// Collects what is logged during its lifetime. The sink it installs holds a pointer to this
// object, so it has to stay where it was built, and a second live instance would take the sink
// away from the first.
struct LogCapture {
    std::string text;
    LogCapture()
    {
        platform::log::setSink([this](platform::log::Level, std::string_view tag, std::string_view message) {
            // The level is left out. Each entry becomes one line of tag, space and message, so a
            // test can search the whole text for a word without knowing which entry holds it.
            text += std::string(tag) + " " + std::string(message) + "\n";
        });
    }
    // Replaces the sink before text is destroyed; otherwise the next log call would append to a
    // dead string.
    ~LogCapture() { platform::log::setSink({}); }
};

// The clipboard notice mode is static, shared by every MCMessageClipboardData in the process.
// Setting it to 0 on both sides of each test keeps the results independent of test order.
class MCCatalogue : public ::testing::Test {
protected:
    void SetUp() override { MCMessageClipboardData::setNotiTypeValue(0); }
    // Some tests end with another mode: SentMessagesWriteTheirParameters and
    // ClipboardModeFollowsTheReceivedNotices both leave 1 behind. Without this, tests outside the
    // fixture that run later in the same process would start from it.
    void TearDown() override { MCMessageClipboardData::setNotiTypeValue(0); }
};

} // namespace

// Computer to phone: the message built and written, as JSON text (keys in order).
TEST_F(MCCatalogue, SentMessagesWriteTheirParameters)
{
    // One row per message to send. The expected text is compared whole, so an extra key, a missing
    // key or a changed order fails the row.
    struct Case {
        const char* name;
        // A builder rather than a finished message, so that any shared state a row sets is set
        // when its turn comes, not while the table is filled.
        std::function<std::shared_ptr<MCMessage>()> build;
        const char* json;
    };
    // The keys come out sorted, at the top level and inside PARAM, whatever order the setters ran
    // in. PARAM itself takes several shapes: an object, a bare boolean, a bare string, or no key
    // at all.
    const Case cases[] = {
        {"ChangePSSState without resolution",
         [] {
             // Width and height are left unset, and the expected text has neither key. Unset
             // optional values are omitted rather than written as 0.
             auto m = std::make_shared<MCChangePSSStateRequestMessage>();
             m->setPssState(MCPSSStateConnect);
             m->setPssMode(MCPSSModeNormal);
             return m;
         },
         R"({"MSG":"ChangePSSState","PARAM":{"PSS_MODE":0,"PSS_STATE":1},"TYPE":"REQ"})"},
        {"ChangePSSState with resolution",
         [] {
             // Same class as the row above, now with both sizes. Height is expected before Width
             // although it is set last, because the order comes from the key names.
             auto m = std::make_shared<MCChangePSSStateRequestMessage>();
             m->setPssState(MCPSSStateConnect);
             m->setPssMode(MCPSSModeMultiWindow);
             m->setWfdResolutionWidth(1920);
             m->setWfdResolutionHeight(1080);
             return m;
         },
         R"({"MSG":"ChangePSSState","PARAM":{"PSS_MODE":1,"PSS_STATE":1,"WfdResolutionHeight":1080,"WfdResolutionWidth":1920},"TYPE":"REQ"})"},
        {"ChangeKMSState",
         [] {
             auto m = std::make_shared<MCChangeKMSStateRequestMessage>();
             // The disconnect state is written as a plain 0. A value of zero that was set must
             // still appear, unlike a value that was never set.
             m->setKmsState(MCKMSStateDisconnect);
             return m;
         },
         R"({"MSG":"ChangeKMSState","PARAM":{"KMS_STATE":0},"TYPE":"REQ"})"},
        {"SetPSSMode answer", [] { return std::make_shared<MCSetPSSModeResponseMessage>(); },
         R"({"MSG":"SetPSSMode","RESULT":true,"TYPE":"RESP"})"},
        {"FinishApp", [] { return std::make_shared<MCFinishAppRequestMessage>(); },
         R"({"MSG":"FinishApp","TYPE":"REQ"})"},
        {"AudioPathChange",
         [] {
             // Here PARAM is the boolean itself, not an object with a named field.
             auto m = std::make_shared<MCAudioPathChangeMessage>();
             m->setIsChangePath(true);
             return m;
         },
         R"({"MSG":"AudioPathChange","PARAM":true,"TYPE":"REQ"})"},
        {"launch app", [] { return MCLauchAppRequestMessage::initWithNotifyAndType("com.example.mail", "17", 99); },
         R"({"MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"99/&%com.example.mail/&%17"},"TYPE":"REQ"})"},
        {"notification removal",
         [] {
             // Only the type changes against the row above, from REQ to NOTI. NotiInfo is still
             // the number, the package and the id joined by "/&%", so 99, com.example.mail and 17
             // give "99/&%com.example.mail/&%17".
             auto m = MCLauchAppRequestMessage::initWithNotifyAndType("com.example.mail", "17", 99);
             m->setType(MCMessageTypeNoti);
             return m;
         },
         R"({"MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"99/&%com.example.mail/&%17"},"TYPE":"NOTI"})"},
        {"mid launch",
         [] {
             // Shares its MSG with the launch request above, but is a NOTI without setType() being
             // called, and its NotiInfo is written exactly as given instead of being joined from
             // parts.
             auto m = std::make_shared<MCMidLaunchAppRequestMessage>();
             m->setNotiInfo("21/&%com.example.maps");
             return m;
         },
         R"({"MSG":"DEVICE_LAUNCH_APP_EVENT","PARAM":{"NotiInfo":"21/&%com.example.maps"},"TYPE":"NOTI"})"},
        {"app list request", [] { return std::make_shared<MCListAppRequestMessage>(); },
         R"({"MSG":"DEVICE_NOTIFICATION_REQUEST_EVENT","PARAM":"true","TYPE":"REQ"})"},
        {"quick input",
         [] {
             auto m = std::make_shared<MCQuickInputMessage>();
             m->setInputType("TEXT");
             m->setContents(QStringLiteral("héllo"));
             return m;
         },
         R"({"MSG":"QuickInput","PARAM":{"Contents":"héllo","InputType":"TEXT"},"TYPE":"NOTI"})"},
        {"clipboard text",
         [] {
             // The shared mode is set inside the builder, so it is in place when the loop calls
             // jsonData() on the returned message. It stays 1 for the rows that follow, until
             // TearDown().
             MCMessageClipboardData::setNotiTypeValue(1);
             auto m = std::make_shared<MCMessageClipboardData>();
             m->setClipBoardType("TXT");
             m->setClipBoardData("copied");
             // An empty URL is still written, as "ClipboardUrl":"". Only the comparison of the
             // whole text would notice if the key were dropped.
             m->setSURL("");
             return m;
         },
         R"({"MSG":"Clipboard","PARAM":{"ClipboardData":"copied","ClipboardType":"TXT","ClipboardUrl":""},"TYPE":"NOTI"})"},
        {"url",
         [] {
             // The URL is the whole PARAM, and its slashes, question mark and equals sign are
             // written without escapes.
             auto m = std::make_shared<MCUrlInfoMessage>();
             m->setUrlString("https://example.org/a?b=c");
             return m;
         },
         R"({"MSG":"UrlInfo","PARAM":"https://example.org/a?b=c","TYPE":"NOTI"})"},
        {"video dashboard request", [] { return std::make_shared<MCVideoDashboardRequest>(); },
         R"({"MSG":"VideoDashboardRequest","TYPE":"NOTI"})"},
        {"video streaming", [] { return std::make_shared<VideoStreamingEnable>(); },
         R"({"MSG":"VideoStreamingEnable","PARAM":"false","TYPE":"NOTI"})"},
        {"music control",
         [] {
             // The type is set explicitly to get NOTI. The empty MusicParamInfo keeps its key, as
             // the empty clipboard URL does.
             auto m = std::make_shared<MCMusicMsgFromSink>();
             m->setType(MCMessageTypeNoti);
             m->setMusicSubMsg("MusicPlay");
             m->setMusicParamInfo("");
             return m;
         },
         R"({"MSG":"MusicMsgFromSink","PARAM":{"MusicParamInfo":"","MusicSubMsg":"MusicPlay"},"TYPE":"NOTI"})"},
        {"call forward",
         [] {
             // The enum value goes out as the word "START", and the nested object keeps 13600 as a
             // JSON number rather than a string.
             auto m = std::make_shared<MCCallForwardMessage>();
             m->setAction(CallForwardAction::Start);
             m->setJsonObject({{"port", 13600}});
             return m;
         },
         R"({"MSG":"CallForward","PARAM":{"Action":"START","JSONObject":{"port":13600}},"TYPE":"REQ"})"},
        {"bare hotspot request",
         [] { return MCRequestMessage::requestWithMessageName("REQUEST_INSTANCEHOTSPOT_INFO"); },
         R"({"MSG":"REQUEST_INSTANCEHOTSPOT_INFO","TYPE":"REQ"})"},
        {"SEQ1",
         [] {
             // The values are set in the order MAC, name, device, connection but written by key:
             // Device, MAC, Name, Type. Plus and equals signs in the MAC value pass through
             // unchanged.
             auto m = std::make_shared<MCAuthenticationRequestMessageFirstSEQ>();
             m->setMacAddress("fdIXAJMLoTosjhVEMkwx++etvXY=");
             m->setDeviceName("desk");
             m->setDeviceType("PC");
             m->setConnectType("USB");
             return m;
         },
         R"({"MSG":"SEQ1","PARAM":{"Device":"PC","MAC":"fdIXAJMLoTosjhVEMkwx++etvXY=","Name":"desk","Type":"USB"},"TYPE":"AUTH"})"},
        {"SEQ2",
         [] {
             auto m = std::make_shared<MCAuthenticationRequestMessageSecondSEQ>();
             // This literal holds real newlines, while the raw string below holds a backslash
             // followed by n. The row therefore checks that newlines in the key text are escaped
             // in the JSON.
             m->setPubKey("BAB\nxy\n");
             return m;
         },
         R"({"MSG":"SEQ2","PARAM":{"PubKey":"BAB\nxy\n"},"TYPE":"AUTH"})"},
        {"SEQ3",
         [] {
             auto m = std::make_shared<MCThirdAuthenticationMessageRequest>();
             // Verify is the string "true", not a boolean. The phone's SEQ3 answer, by contrast,
             // is read from a boolean or a number.
             m->setHMAC("proof=");
             m->setVerify("true");
             return m;
         },
         R"({"MSG":"SEQ3","PARAM":{"HMAC":"proof=","Verify":"true"},"TYPE":"AUTH"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing as QString makes a failure print readable text. EXPECT lets the remaining rows
        // run, and the trace above names the row that failed.
        EXPECT_EQ(QString::fromUtf8(c.build()->jsonData()), QString::fromUtf8(c.json));
    }
}

// Phone to computer: the class chosen and the fields read.
TEST_F(MCCatalogue, ReceivedMessagesReadTheirParameters)
{
    // One row per received envelope. The JSON here lists its keys in varying orders, as the reader
    // looks them up by name.
    struct Case {
        const char* json;
        const char* className;
        // May be nullptr, which makes an empty function, for rows where the chosen class is all
        // there is to check, such as VideoNotiRemove.
        std::function<void(MCMessage&)> check;
    };
    // TYPE and MSG together pick the class: SEQ1 with AUTH is read as the phone's response here,
    // although the computer sends its own SEQ1 under the same two values. RESULT may be a number
    // or a boolean, so 1 and true both succeed and 0 does not.
    const Case cases[] = {
        {R"({"TYPE":"RESP","MSG":"CheckConnect","RESULT":1})", "MCCheckConnectResponseMessage",
         [](MCMessage& m) { EXPECT_TRUE(as<MCResponseMessage>(m).isSuccess()); }},
        {R"({"TYPE":"RESP","MSG":"ChangePSSState","RESULT":0})", "MCChangePSSStateResponseMessage",
         [](MCMessage& m) { EXPECT_FALSE(as<MCResponseMessage>(m).isSuccess()); }},
        {R"({"TYPE":"RESP","MSG":"ChangeKMSState","RESULT":true})", "MCChangeKMSStateResponseMessage",
         [](MCMessage& m) { EXPECT_TRUE(as<MCResponseMessage>(m).isSuccess()); }},
        {R"({"TYPE":"REQ","MSG":"SetPSSMode","PARAM":"Off"})", "MCSetPSSModeRequestMessage",
         [](MCMessage& m) { EXPECT_EQ(as<MCSetPSSModeRequestMessage>(m).isPSSMode(), PSSModeOff); }},
        {R"({"TYPE":"NOTI","MSG":"FinishApp","PARAM":{"anything":1}})", "MCFinishAppByDeviceNotiMessage", nullptr},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST","PARAM":{"NotiInfo":"14/&%Maps/&%com.example.maps/&%.Main/&%http://127.0.0.1:6006/icon/7"}})",
         "MCListAppNotificationMessage",
         [](MCMessage& m) {
             // NotiInfo is split at "/&%" and the leading number decides what the other parts
             // mean. For 14 they are name, package, activity and icon address. A text that stops
             // after the number, as in the "14" row further down, still gives a message, with an
             // empty name.
             auto& list = as<MCListAppNotificationMessage>(m);
             EXPECT_EQ(list.typeMsg(), 14);
             EXPECT_EQ(list.appName(), QStringLiteral("Maps"));
             EXPECT_EQ(list.packageName(), QStringLiteral("com.example.maps"));
             EXPECT_EQ(list.activityName(), QStringLiteral(".Main"));
             EXPECT_EQ(list.iconApp(), QStringLiteral("http://127.0.0.1:6006/icon/7"));
         }},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST","PARAM":{"NotiInfo":"13/&%Maps/&%com.example.maps"}})",
         "MCListAppNotificationMessage",
         [](MCMessage& m) {
             // With 13 the same first parts, "Maps" and the package, fill only the package name.
             // The name stays empty although the text contains one, so callers must look at
             // typeMsg() before using the fields.
             auto& list = as<MCListAppNotificationMessage>(m);
             EXPECT_EQ(list.typeMsg(), 13);
             EXPECT_EQ(list.packageName(), QStringLiteral("com.example.maps"));
             EXPECT_TRUE(list.appName().isEmpty());
         }},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST","PARAM":{"NotiInfo":"12/&%http://h/info/&%http://h/blob"}})",
         "MCListAppNotificationMessage",
         [](MCMessage& m) {
             // With 12 the two parts are addresses: the first goes to infoApp(), the second to
             // iconApp().
             auto& list = as<MCListAppNotificationMessage>(m);
             EXPECT_EQ(list.typeMsg(), 12);
             EXPECT_EQ(list.infoApp(), QStringLiteral("http://h/info"));
             EXPECT_EQ(list.iconApp(), QStringLiteral("http://h/blob"));
         }},
        {R"({"MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST","TYPE":"NOTI","PARAM":{"NotiInfo":"14"}})",
         "MCListAppNotificationMessage",
         [](MCMessage& m) { EXPECT_TRUE(as<MCListAppNotificationMessage>(m).appName().isEmpty()); }},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":"1/&%com.example.sms","NotiInitial":1,"OneSelf":"yes"}})",
         "MCListNotificationMessage",
         [](MCMessage& m) {
             // NotiInitial is kept as a variant, so the number needs toInt() here and its absence
             // can be seen in the next row.
             auto& n = as<MCListNotificationMessage>(m);
             EXPECT_EQ(n.notiInfo(), QStringLiteral("1/&%com.example.sms"));
             EXPECT_EQ(n.notiInitial().toInt(), 1);
             EXPECT_EQ(n.oneSelf(), QStringLiteral("yes"));
         }},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":"3/&%x"}})", "MCListNotificationMessage",
         [](MCMessage& m) {
             // Absent optional keys give an invalid variant and a null string, which lets a caller
             // tell "not sent" from 0 or from empty text.
             EXPECT_FALSE(as<MCListNotificationMessage>(m).notiInitial().isValid());
             EXPECT_TRUE(as<MCListNotificationMessage>(m).oneSelf().isNull());
         }},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_CHANGED_EVENT","PARAM":{"NotiInfo":"99/&%a"}})",
         "MCNotificationChangedMessage",
         [](MCMessage& m) { EXPECT_EQ(as<MCNotificationChangedMessage>(m).notiInfo(), QStringLiteral("99/&%a")); }},
        {R"({"TYPE":"NOTI","MSG":"UrlInfo","PARAM":"3/&%share/&%http://x"})", "MCUrlInfoMessage",
         [](MCMessage& m) { EXPECT_EQ(as<MCUrlInfoMessage>(m).notificationText(), QStringLiteral("3/&%share/&%http://x")); }},
        {R"({"TYPE":"NOTI","MSG":"VideoInfo","PARAM":"video text"})", "MCVideoInfoMessage",
         [](MCMessage& m) { EXPECT_EQ(as<MCVideoInfoMessage>(m).notificationText(), QStringLiteral("video text")); }},
        {R"({"TYPE":"NOTI","MSG":"VideoNotiRemove"})", "MCRemoveVideoNotiMessage", nullptr},
        {R"({"TYPE":"NOTI","MSG":"VideoDashboardShare","PARAM":"http://127.0.0.1:6006/v.mp4?pos=3"})",
         "MCVideoDashboardShareMessage",
         [](MCMessage& m) {
             EXPECT_EQ(as<MCVideoDashboardShareMessage>(m).notificationText(),
                       QStringLiteral("http://127.0.0.1:6006/v.mp4?pos=3"));
         }},
        {R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"VeloquinMusicData","MusicParamInfo":{"Title":"T"}}})",
         "MCMusicMsgFromSrc",
         [](MCMessage& m) {
             // The sub-message decides the shape of MusicParamInfo: VeloquinMusicData brings an
             // object, read as a map, and MusicPlaybackState in the next row a number. The table
             // of malformed messages swaps the two shapes and expects both to be refused.
             EXPECT_EQ(as<MCMusicMsgFromSrc>(m).musicParamInfo().toMap().value("Title"), QVariant("T"));
         }},
        {R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"MusicPlaybackState","MusicParamInfo":2}})",
         "MCMusicMsgFromSrc",
         [](MCMessage& m) {
             EXPECT_EQ(as<MCMusicMsgFromSrc>(m).musicSubMsg(), QStringLiteral("MusicPlaybackState"));
             EXPECT_EQ(as<MCMusicMsgFromSrc>(m).musicParamInfo().toInt(), 2);
         }},
        {R"({"TYPE":"REQ","MSG":"CallState","PARAM":{"State":"Ringing","JSONObject":{"number":"123"}}})",
         "MCCallStateMessage",
         [](MCMessage& m) {
             // The phone number stays a string inside the nested object. Both State and JSONObject
             // are present here; the malformed table shows that leaving out JSONObject drops the
             // message.
             EXPECT_EQ(as<MCCallStateMessage>(m).callState(), QStringLiteral("Ringing"));
             EXPECT_EQ(as<MCCallStateMessage>(m).jsonObject().value("number"), QVariant("123"));
         }},
        {R"({"TYPE":"REQ","MSG":"CallForward","PARAM":{"Action":"PHOTO","JSONObject":{}}})", "MCCallForwardMessage",
         [](MCMessage& m) { EXPECT_EQ(as<MCCallForwardMessage>(m).action(), CallForwardAction::Photo); }},
        {R"({"TYPE":"RESP","MSG":"ENABLE_INSTANCEHOTSPOT","RESULT":1,"PARAM":{"HOTSPOT_SSID":"enc-ssid","HOTSPOT_PW":7}})",
         "MCEnableMobileHotspotResponse",
         [](MCMessage& m) {
             // A password of the wrong type, the number 7, reads as null just like the MAC that
             // was not sent, and the message survives. This is more lenient than NotiInfo, where a
             // number drops the whole message.
             auto& r = as<MCEnableMobileHotspotResponse>(m);
             EXPECT_EQ(r.hotspotSSID(), QStringLiteral("enc-ssid"));
             EXPECT_TRUE(r.hotspotPWD().isNull());
             EXPECT_TRUE(r.deviceMAC().isNull());
         }},
        {R"({"TYPE":"NOTI","MSG":"STATUS_INSTANCEHOTSPOT_INFO","PARAM":{"HOTSPOT_STATUS":3}})", "MCInstanceHotspotStatus",
         [](MCMessage& m) {
             // The SIM status was not sent and reads as 0, so here, unlike with notiInitial(),
             // absence and zero look the same. The battery rows below behave likewise, even with
             // no PARAM at all.
             EXPECT_EQ(as<MCInstanceHotspotStatus>(m).statusHotspot(), 3);
             EXPECT_EQ(as<MCInstanceHotspotStatus>(m).simStatus(), 0);
         }},
        {R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":57}})", "MCShowBatteryRespone",
         [](MCMessage& m) { EXPECT_EQ(as<MCShowBatteryRespone>(m).batteryLevel(), 57); }},
        {R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{}})", "MCShowBatteryRespone",
         [](MCMessage& m) { EXPECT_EQ(as<MCShowBatteryRespone>(m).batteryLevel(), 0); }},
        {R"({"TYPE":"NOTI","MSG":"Battery_Info"})", "MCShowBatteryRespone",
         [](MCMessage& m) { EXPECT_EQ(as<MCShowBatteryRespone>(m).batteryLevel(), 0); }},
        {R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{"Orientation":"H"}}})",
         "MCDisplayChangedNotificationMessage",
         [](MCMessage& m) {
             auto display = as<MCDisplayChangedNotificationMessage>(m).display();
             // display() can be null, so it is checked before use. Inside a lambda, ASSERT leaves
             // only the lambda, and the loop goes on with the next row.
             ASSERT_TRUE(display);
             EXPECT_EQ(display->orientation(), QStringLiteral("H"));
         }},
        {R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u","Show":true,"Name":"Phone"}})",
         "MCAuthenticationResponseMessageFirstSEQ",
         [](MCMessage& m) {
             // Show and Name are optional, while HPubKey and UID are required. The two rows that
             // follow give false for a missing Show and for 0; a string "1" is refused in the
             // malformed table.
             auto& a = as<MCAuthenticationResponseMessageFirstSEQ>(m);
             EXPECT_EQ(a.uID(), QStringLiteral("u"));
             EXPECT_TRUE(a.show());
             EXPECT_EQ(a.deviceName(), QStringLiteral("Phone"));
         }},
        {R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u"}})", "MCAuthenticationResponseMessageFirstSEQ",
         [](MCMessage& m) { EXPECT_FALSE(as<MCAuthenticationResponseMessageFirstSEQ>(m).show()); }},
        {R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u","Show":0}})",
         "MCAuthenticationResponseMessageFirstSEQ",
         [](MCMessage& m) { EXPECT_FALSE(as<MCAuthenticationResponseMessageFirstSEQ>(m).show()); }},
        {R"({"TYPE":"AUTH","MSG":"SEQ2","PARAM":{"PubKey":"k\n","HMAC":"p"}})", "MCAuthenticationResponseMessageSecondSEQ",
         [](MCMessage& m) {
             // The JSON escape becomes a real newline, and the key text keeps it at its end.
             // Trimming it would change the text compared here.
             EXPECT_EQ(as<MCAuthenticationResponseMessageSecondSEQ>(m).devicePubKey(), QStringLiteral("k\n"));
             EXPECT_EQ(as<MCAuthenticationResponseMessageSecondSEQ>(m).deviceHMAC(), QStringLiteral("p"));
         }},
        {R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"Verified":true}})", "MCThirdAuthenResponse",
         [](MCMessage& m) { EXPECT_TRUE(as<MCThirdAuthenResponse>(m).isConfirmed()); }},
        {R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"Verified":1}})", "MCThirdAuthenResponse",
         [](MCMessage& m) { EXPECT_TRUE(as<MCThirdAuthenResponse>(m).isConfirmed()); }},
        {R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"Verified":2}})", "MCThirdAuthenResponse",
         [](MCMessage& m) { EXPECT_FALSE(as<MCThirdAuthenResponse>(m).isConfirmed()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto message = MCMessage::messageWithJSONData(c.json);
        // ASSERT ends the whole test, not just this row, because the lines below dereference the
        // message. The rows after a dropped one are then not tried.
        ASSERT_TRUE(message);
        // Compares the characters of the names, not the pointers. It runs before the row's check,
        // so a wrong class is reported even if as() then throws.
        EXPECT_STREQ(message->classInfo().name, c.className);
        if (c.check)
            c.check(*message);
    }
}

// A required field that is missing or has the wrong JSON type must drop the message as a whole,
// and the log must say which of the two it was.
TEST_F(MCCatalogue, MalformedParametersAreDroppedWithTheMappingFailure)
{
    struct Case {
        const char* json;
        const char* failure;
    };
    // A missing key gives NotFound and a wrong type gives ClassMismatch, with one case to
    // remember: SetPSSMode without PARAM is NotFound, but DEVICE_NOTIFICATION_EVENT without PARAM
    // is ClassMismatch, the same as with a null PARAM. Strings are not converted to numbers, so
    // "1" is refused for Verified and NotiInitial where 1 would be read.
    const Case cases[] = {
        {R"({"TYPE":"REQ","MSG":"SetPSSMode"})", "NotFound"},
        {R"({"TYPE":"REQ","MSG":"SetPSSMode","PARAM":{"On":1}})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":5}})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":{"NotiInfo":"a","NotiInitial":"1"}})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT","PARAM":null})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_EVENT"})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_LAUNCHAPP_LIST","PARAM":{}})", "NotFound"},
        {R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":{}}})", "NotFound"},
        {R"({"TYPE":"NOTI","MSG":"DisplayChanged","PARAM":{"Display":"V"}})", "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"VeloquinMusicData","MusicParamInfo":1}})",
         "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicSubMsg":"MusicPlaybackState","MusicParamInfo":{}}})",
         "ClassMismatch"},
        {R"({"TYPE":"NOTI","MSG":"MusicMsgFromSrc","PARAM":{"MusicParamInfo":1}})", "NotFound"},
        {R"({"TYPE":"REQ","MSG":"CallState","PARAM":{"State":"Idle"}})", "NotFound"},
        {R"({"TYPE":"REQ","MSG":"CallForward","PARAM":{"Action":"STOP","JSONObject":[]}})", "ClassMismatch"},
        {R"({"TYPE":"RESP","MSG":"ENABLE_INSTANCEHOTSPOT","PARAM":{}})", "NotFound"},
        {R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u","Show":"1"}})", "ClassMismatch"},
        {R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h"}})", "NotFound"},
        {R"({"TYPE":"AUTH","MSG":"SEQ2","PARAM":{"PubKey":"k"}})", "NotFound"},
        {R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":{"Verified":"1"}})", "ClassMismatch"},
        {R"({"TYPE":"AUTH","MSG":"SEQ3","PARAM":[]})", "ClassMismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Created anew for each row and before decoding, so the text holds only this row's entries
        // and an earlier failure cannot satisfy the search.
        LogCapture log;
        EXPECT_FALSE(MCMessage::messageWithJSONData(c.json));
        // The captured text is printed on failure, which shows the reason that was logged instead
        // of the expected one.
        EXPECT_NE(log.text.find(c.failure), std::string::npos) << log.text;
    }
}

// The steps build on each other, since each notice finds the shared mode the previous one left.
// From 0 the mode goes to 3, stays at 3, then to 2 and to 1.
TEST_F(MCCatalogue, ClipboardModeFollowsTheReceivedNotices)
{
    // A notice carrying ClipboardExSupported announces a capability instead of content: the mode
    // is 0 after it and the value can be read back.
    auto capability = MCMessage::messageWithJSONData(R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardExSupported":1}})");
    ASSERT_TRUE(capability);
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 0);
    EXPECT_EQ(as<MCMessageClipboardData>(*capability).isSupportedClipboard().toInt(), 1);

    // ClipboardType selects the mode: HTML gives 3 here, and IMG and TXT give 2 and 1 below.
    auto html = MCMessage::messageWithJSONData(
        R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"HTML","ClipboardData":"<b>x</b>"}})");
    ASSERT_TRUE(html);
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 3);
    EXPECT_EQ(as<MCMessageClipboardData>(*html).clipBoardData(), QStringLiteral("<b>x</b>"));

    // Neither key: the mode stays, and the content rules read the notice.
    auto url = MCMessage::messageWithJSONData(R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardUrl":"http://x"}})");
    ASSERT_TRUE(url);
    // The 3 is left over from the HTML notice, so this check depends on that step having run just
    // before.
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 3);
    EXPECT_EQ(as<MCMessageClipboardData>(*url).sURL(), QStringLiteral("http://x"));

    // The type alone is enough to switch the mode; no data or URL key has to come with it.
    auto image = MCMessage::messageWithJSONData(R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"IMG"}})");
    ASSERT_TRUE(image);
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 2);
    auto text = MCMessage::messageWithJSONData(R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT"}})");
    ASSERT_TRUE(text);
    EXPECT_EQ(MCMessageClipboardData::getNotiTypeValue(), 1);
    // The type is valid but the data is a number, so decoding gives no message. What the mode is
    // afterwards is deliberately left unchecked.
    EXPECT_FALSE(MCMessage::messageWithJSONData(
        R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":5}})"));
}
