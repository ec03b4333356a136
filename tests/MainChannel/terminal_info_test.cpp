// The terminal information: the request's wire form, and what the phone's
// answer fills into the connection model, the user defaults, other
// subsystems and, over USB, the forwards of later channels.
#include "CommunicatorDoubles.h"
#include "EndpointWait.h"
#include "FakeConnLib.h"

#include "MainChannel/MCTerminalInfoMessages.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using Channel = mctest::Channel;

namespace {

// The phone's answer; the tests change single keys.
QVariantMap terminalInfoParam()
{
    return {{"ModelName", "VQ-S9"},
            {"UserFriendlyDisplayName", "Kim's phone"},
            {"Platform", "Android"},
            {"PlatformVersion", "9"},
            {"DeviceType", 0},
            {"SerialNumber", "R58M12345"},
            {"HardWareMenuKey", 1},
            {"HardWareKey", 0},
            {"Support_Brimrail", 1},
            {"SIM_STATE", 1},
            {"SUPPORT_SYMMETRIC", 0},
            {"CallForwardVersion", "40"},
            {"Wifi_MACAddress", "02:00:5E:10:20:30"},
            {"SrcWfdSupport", 0},
            {"SrcSwmSupport", 1},
            {"SourceEncryptVersion", 2},
            {"Resolution", QVariantMap{{"Width", 1080}, {"Height", 1920}}},
            {"ApkVersion", "4.2.0.0"}};
}

QVariantMap terminalInfo(const QVariantMap& param, const QVariant& result = 1)
{
    return {{"TYPE", "RESP"}, {"MSG", "TerminalInfo"}, {"RESULT", result}, {"PARAM", param}};
}

QVariantMap with(QVariantMap map, const QString& key, const QVariant& value)
{
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
    return map;
}

// Counts "SetSelectionPopup" while it lives.
struct SelectionPopupCounter {
    int posts = 0;
    SelectionPopupCounter()
    {
        platform::NotificationCenter::defaultCenter().addObserver(this, "SetSelectionPopup",
                                                                  [this](const platform::Notification&) { ++posts; });
    }
    ~SelectionPopupCounter() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

} // namespace

TEST(MCTerminalInfoRequest, WireForm)
{
    MCTerminalInfoRequestMessage request;
    request.setSinkType("PC");
    request.setSinkMacAddress("fdIXAJMLoTosjhVEMkwx++etvXY=");
    request.setSinkName("desk");
    request.setSinkIPAddress("192.0.2.10");
    request.setKmsVersion("KMS_3.0");
    request.setPcType("MACOS");
    request.setConnectedSourceIP("192.0.2.7");
    request.setCallForwardVersion(40);
    request.setSinkEncryptVersion(1);
    request.setPcVersion("0.1.0");
    const QByteArray expected = "{\"MSG\":\"TerminalInfo\"," // message name
                                "\"PARAM\":{"
                                "\"CallForwardVersion\":40," // number
                                "\"ConnectedSourceIP\":\"192.0.2.7\"," // the phone's address over Wi-Fi
                                "\"KmsVer\":\"KMS_3.0\","
                                "\"PCTYPE\":\"MACOS\","
                                "\"PcVer\":\"0.1.0\","
                                "\"SinkEncryptVersion\":1," // number
                                "\"SinkIP\":\"192.0.2.10\","
                                "\"SinkMAC\":\"fdIXAJMLoTosjhVEMkwx++etvXY=\"," // identity hash
                                "\"SinkName\":\"desk\","
                                "\"SinkType\":\"PC\"},"
                                "\"TYPE\":\"REQ\"}"; // request
    EXPECT_EQ(request.jsonData(), expected);

    // Every key is required.
    request.setPcVersion(QString());
    EXPECT_TRUE(request.jsonData().isEmpty());
}

TEST(MCTerminalInfoResponse, RequiredKeysAndTheirTypes)
{
    EXPECT_TRUE(MCMessage::messageWithDictionary(terminalInfo(terminalInfoParam())));
    for (const char* key : {"ModelName", "UserFriendlyDisplayName", "Platform", "PlatformVersion", "DeviceType",
                            "SerialNumber"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(MCMessage::messageWithDictionary(terminalInfo(with(terminalInfoParam(), key, {}))));
    }
    EXPECT_FALSE(MCMessage::messageWithDictionary(terminalInfo(with(terminalInfoParam(), "DeviceType", "1"))));
    EXPECT_FALSE(MCMessage::messageWithDictionary(terminalInfo(with(terminalInfoParam(), "CallForwardVersion", 40))));
    EXPECT_FALSE(MCMessage::messageWithDictionary(terminalInfo(with(terminalInfoParam(), "Resolution", "1080x1920"))));
}

TEST(MCTerminalInfoResponse, FillsTheModelTheDefaultsAndTheOtherSubsystems)
{
    defaults().setBool("RegisterAutoConnectDevice", true);
    defaults().setBool("StartAtLogIn", true);
    defaults().setBool("AUDIO_PATH_CHANGE_TO_DEVICE", true);
    defaults().setBool("ScanForOtherDevices", true);
    defaults().setInteger("CurrentDeviceLocationID", 0x14100000);
    defaults().setBool("SCANNING_OTHER_DEVICES", true);
    defaults().setBool("SHOW_CHANGE_MODE_POPUP", false);
    SelectionPopupCounter popup;
    Channel c;
    // A "RESULT" of 0 is not consulted.
    c.deliver(terminalInfo(terminalInfoParam(), 0));

    const ConnectionInfo& m = *c.info;
    EXPECT_EQ(m.modelName(), "VQ-S9");
    EXPECT_EQ(m.userFriendlyDisplayName(), "Kim's phone");
    EXPECT_EQ(m.serialNumber(), "R58M12345");
    EXPECT_EQ(m.platformVersion(), "9");
    EXPECT_EQ(m.hasHardwareMenuKey(), QVariant(1));
    EXPECT_EQ(m.hasHardwareKeys(), QVariant(0));
    EXPECT_EQ(m.isSupportBrimrail(), QVariant(1));
    EXPECT_EQ(m.simState(), QVariant(1));
    EXPECT_EQ(m.isSupportSymmetric(), QVariant(0));
    EXPECT_EQ(m.callForwardVersion(), "40");
    EXPECT_EQ(m.peerMacAddress(), "02:00:5E:10:20:30");
    EXPECT_EQ(m.SrcSwmSupport(), QVariant(1));
    EXPECT_EQ(m.pssType(), 2);
    EXPECT_EQ(m.sourceEncryptVersion(), QVariant(2));
    EXPECT_EQ(m.widthRes(), 1080);
    EXPECT_EQ(m.heightRes(), 1920);
    EXPECT_FLOAT_EQ(m.screenRatio(), 0.5625f);
    EXPECT_EQ(m.orientationType(), "V");
    EXPECT_EQ(m.isVerticalTablet(), "1");
    EXPECT_FALSE(m.isTabletMode());
    EXPECT_FALSE(m.isVideo().isValid()); // not sent: left as it was
    EXPECT_TRUE(c.communicator->isSupportAudioPathChange());
    EXPECT_EQ(c.communicator->saveConnectionInfo(), c.info);
    ASSERT_TRUE(c.delegate.terminalInfo);
    EXPECT_EQ(c.delegate.terminalInfo->apkVersion(), "4.2.0.0");

    EXPECT_EQ(c.log, (QStringList{"callVersion 40", "tabletMode 0", "stopWlanDiscovery", "hasDeviceNode 0",
                                  "switchToUSB 0", "ignoresMouseEvents 0", "apkVersion 4.2.0.0",
                                  "mainWindowPlatformVersion 9", "connectingToDevice VeloquinConnectionTypeWifi",
                                  "startAtLogin 1"}));
    EXPECT_EQ(popup.posts, 1);

    EXPECT_FALSE(defaults().boolForKey("ScanForOtherDevices"));
    EXPECT_FALSE(defaults().objectForKey("CurrentDeviceLocationID").isValid());
    EXPECT_EQ(defaults().stringForKey("CurrentDeviceSerialNumber"), "R58M12345");
    EXPECT_FALSE(defaults().objectForKey("SCANNING_OTHER_DEVICES").isValid());
    EXPECT_EQ(defaults().stringForKey("DeviceName"), "VQ-S9");
    EXPECT_EQ(defaults().stringForKey("DeviceMacAddress"), "02:00:5E:10:20:30");
    EXPECT_TRUE(defaults().boolForKey("AUDIO_PATH_CHANGE_TO_DEVICE"));
    EXPECT_FALSE(defaults().boolForKey("SwitchToUSBDevice"));
    EXPECT_TRUE(defaults().boolForKey("SHOW_CHANGE_MODE_POPUP"));
    EXPECT_TRUE(defaults().boolForKey("SHOW_CHANGE_MODE_POPUP_KMS_MODE"));

    // Without auto-connection registered the remembered phone is forgotten.
    defaults().setBool("RegisterAutoConnectDevice", false);
    c.deliver(terminalInfo(terminalInfoParam()));
    EXPECT_FALSE(defaults().objectForKey("DeviceName").isValid());
    EXPECT_FALSE(defaults().objectForKey("DeviceMacAddress").isValid());
}

TEST(MCTerminalInfoResponse, DerivedValues)
{
    struct Case {
        const char* name;
        const char* key;
        QVariant value;
        std::function<void(const Channel&, const SelectionPopupCounter&)> check;
    };
    auto pssType = [](int expected) {
        return [expected](const Channel& c, const SelectionPopupCounter&) { EXPECT_EQ(c.info->pssType(), expected); };
    };
    auto audioPath = [](bool supported) {
        return [supported](const Channel& c, const SelectionPopupCounter&) {
            EXPECT_EQ(c.communicator->isSupportAudioPathChange(), supported);
            EXPECT_EQ(defaults().boolForKey("AUDIO_PATH_CHANGE_TO_DEVICE"), supported);
        };
    };
    auto selectionPopup = [](int posts) {
        return [posts](const Channel&, const SelectionPopupCounter& counter) { EXPECT_EQ(counter.posts, posts); };
    };
    const Case cases[] = {
        {"display support and mirroring stream", "SrcWfdSupport", 1, pssType(1)},
        {"display support as true", "SrcWfdSupport", true, pssType(1)},
        {"no mirroring stream", "SrcSwmSupport", 0, pssType(0)},
        {"neither sent", "SrcSwmSupport", QVariant(), pssType(0)},
        {"platform 6.0.1", "PlatformVersion", "6.0.1", audioPath(false)},
        {"platform 7.0", "PlatformVersion", "7.0", audioPath(true)},
        {"platform 7.1", "PlatformVersion", "7.1", audioPath(true)},
        {"platform 10.0 follows 7.0 by number", "PlatformVersion", "10.0", audioPath(true)},
        {"app 3.2.0.8", "ApkVersion", "3.2.0.8", selectionPopup(1)},
        {"app 3.3", "ApkVersion", "3.3", selectionPopup(1)},
        {"app 3.2.0.7", "ApkVersion", "3.2.0.7", selectionPopup(0)},
        {"app 3.10 follows 3.2.0.8 by number", "ApkVersion", "3.10", selectionPopup(1)},
        {"app version absent", "ApkVersion", QVariant(), selectionPopup(1)},
        {"tablet", "DeviceType", 1,
         [](const Channel& c, const SelectionPopupCounter&) {
             EXPECT_TRUE(c.info->isTabletMode());
             EXPECT_TRUE(c.log.contains("tabletMode 1"));
         }},
        {"no resolution", "Resolution", QVariant(),
         [](const Channel& c, const SelectionPopupCounter&) {
             EXPECT_EQ(c.info->widthRes(), 0);
             EXPECT_EQ(c.info->heightRes(), 0);
             EXPECT_EQ(c.info->screenRatio(), 0.0f); // left unset
         }},
        {"phone with video and browser gates", "isVideo", 0,
         [](const Channel& c, const SelectionPopupCounter&) { EXPECT_EQ(c.info->isVideo(), QVariant(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setBool("AUDIO_PATH_CHANGE_TO_DEVICE", true);
        SelectionPopupCounter popup;
        Channel channel;
        channel.deliver(terminalInfo(with(terminalInfoParam(), QString::fromLatin1(c.key), c.value)));
        c.check(channel, popup);
    }
}

TEST(MCTerminalInfoResponse, PhoneServingAnotherComputerEndsTheConnection)
{
    SelectionPopupCounter popup;
    Channel c;
    c.deliver(terminalInfo(with(terminalInfoParam(), "ConnectedOtherDevice", 1)));
    EXPECT_EQ(c.log, QStringList{"controller gracefulStop 1 s"});
    EXPECT_TRUE(c.info->modelName().isEmpty()) << "nothing is copied";
    EXPECT_EQ(popup.posts, 0);
}

TEST(MCTerminalInfoResponse, OverUSBTheLaterChannelsForwardsAreOpenedInAdvance)
{
    using T = USBConnection::Type;
    struct Forward {
        std::int32_t type, port, clientPort;
        bool operator==(const Forward&) const = default;
    };
    const std::vector<Forward> laterChannels = {
        {T::SocketListening, 38001, 0},         {T::SocketConnection, 7246, 0},
        {T::SocketConnection, 7236, 0},         {T::SocketConnection, 6006, 0},
        {T::BidirectionalUdpSocket, 19000, 18000}, {T::BidirectionalUdpSocket, 19001, 18001},
        {T::SocketConnection, 30830, 0},        {T::SocketConnection, 30831, 0}};
    std::vector<Forward> withVoice = laterChannels;
    withVoice.insert(withVoice.end(), {{T::BidirectionalUdpSocket, 13700, 13600},
                                       {T::SocketListening, 13601, 0},
                                       {T::SocketConnection, 13701, 0}});
    struct Case {
        const char* name;
        QString connectionType;
        QVariant callForwardVersion;
        std::vector<Forward> expected;
    };
    const Case cases[] = {
        {"USB, call-forward version 40", VeloquinConnectionTypeUSB, "40", withVoice},
        {"USB, older call forwarding", VeloquinConnectionTypeUSB, "30", laterChannels},
        {"USB, no call forwarding", VeloquinConnectionTypeUSB, QVariant(), laterChannels},
        {"Wi-Fi", VeloquinConnectionTypeWifi, "40", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeconnlib::reset();
        const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo("SUID-1", "VQ-S9", "R58M12345", "14100000");
        USBDevice::Ptr device = USBDevice::initWithDeviceInfo(&record);
        device->setDeviceHandle(20);
        Channel channel(c.connectionType);
        channel.info->setUsbDevice(device);
        channel.deliver(terminalInfo(with(terminalInfoParam(), "CallForwardVersion", c.callForwardVersion)));
        ASSERT_TRUE(vqtest::workerDrained()) << "the forwards are opened on the library's worker";

        std::vector<Forward> opened;
        for (const USBConnection& forward : device->openedConnections())
            opened.push_back({forward.type(), forward.port(), forward.clientPort()});
        EXPECT_EQ(opened, c.expected);
        EXPECT_EQ(fakeconnlib::state().connectionOpenRecords.size(), c.expected.size());
        if (c.connectionType == VeloquinConnectionTypeUSB) {
            EXPECT_EQ(defaults().integerForKey("CurrentDeviceLocationID"), 0x14100000);
        }
        device->closeAllConnections();
    }
    fakeconnlib::reset();
}
