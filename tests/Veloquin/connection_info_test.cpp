/*
 * Checks how ConnectionInfo turns a port of the phone into the address and port to use on this
 * side. Over Wi-Fi the answer is the phone's own address and port, with no call to the connection
 * library; otherwise a forward is opened through the USB device, and its local endpoint is the
 * answer. The USB tests ask through one helper and count the open records kept by the fake library
 * to tell a reused forward from a new one. The remaining tests cover the model check and the
 * dictionary form, which need no connection.
 */
#include "EndpointWait.h"
#include "FakeConnLib.h"
#include "Veloquin/ConnectionInfo.h"
#include "Veloquin/DeviceConfig.h"

#include <gtest/gtest.h>

using vqtest::Forward;

namespace {
class ConnectionInfoUSBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake library's state outlives a single test, so it is cleared before the device is
        // built and the opens are counted.
        fakeconnlib::reset();
        const CONN_DEVICE_INFO record = fakeconnlib::makeDeviceInfo("SUID-1", "NT-A10", "R58M", "00100000");
        device = USBDevice::initWithDeviceInfo(&record);
        // The handle is set by hand, so the forwards have an open device to run on without an
        // operator opening it.
        device->setDeviceHandle(20);
        info.setConnectionType(VeloquinConnectionTypeUSB);
        info.setUsbDevice(device);
    }
    // A missing answer is recorded as a failure and replaced by a default ServiceInfo, so the test
    // goes on instead of reading an empty optional.
    ServiceInfo ask(Forward kind, int port, int clientPort = 0)
    {
        const std::optional<ServiceInfo> answer = vqtest::endpoint(info, kind, port, clientPort);
        EXPECT_TRUE(answer) << "no answer for port " << port;
        return answer.value_or(ServiceInfo{});
    }

    fakeconnlib::State& lib = fakeconnlib::state();
    USBDevice::Ptr device;
    ConnectionInfo info;
};
} // namespace

TEST(ConnectionInfoWifi, EveryMappingGivesThePhonesAddressAndPort)
{
    fakeconnlib::reset();
    ConnectionInfo info;
    info.setConnectionType(VeloquinConnectionTypeWifi);
    info.setPeerIpAddress(QStringLiteral("192.168.0.23"));
    // Answered at once, before the call returns.
    ServiceInfo connect;
    ServiceInfo listen;
    ServiceInfo udp;
    info.connectionInfoForPort(15000, nullptr, [&](const ServiceInfo& e) { connect = e; });
    info.listeningInfoForPort(38001, nullptr, [&](const ServiceInfo& e) { listen = e; });
    // The answer carries the first port, 19000; the client port 18000 does not show in it.
    info.bidirectionalUdpListeningInfoForPortClientPort(19000, 18000, nullptr, [&](const ServiceInfo& e) { udp = e; });
    EXPECT_EQ(connect.ipAddress, "192.168.0.23");
    EXPECT_EQ(connect.port, 15000);
    EXPECT_EQ(listen.ipAddress, "192.168.0.23");
    EXPECT_EQ(listen.port, 38001);
    EXPECT_EQ(udp.ipAddress, "192.168.0.23");
    EXPECT_EQ(udp.port, 19000);
    // Wi-Fi needs no forward, so the library must not have been asked for one.
    EXPECT_TRUE(fakeconnlib::state().connectionOpenRecords.empty());
}

TEST_F(ConnectionInfoUSBTest, OneForwardPerDistinctRequest)
{
    const ServiceInfo first = ask(Forward::Connect, 7236);
    // The same kind and port again is answered from the forward already open, so the count of
    // opens stays at one.
    const ServiceInfo second = ask(Forward::Connect, 7236);
    EXPECT_EQ(lib.connectionOpenRecords.size(), 1u);
    EXPECT_EQ(first.ipAddress, "127.0.0.1");
    EXPECT_GT(first.port, 0);
    EXPECT_EQ(second.ipAddress, first.ipAddress);
    EXPECT_EQ(second.port, first.port);

    const ServiceInfo listen = ask(Forward::Listen, 13601);
    // The same port number asked for in another way is a forward of its own. The four opens are
    // Connect 7236, Listen 13601, Connect 13601 and the UDP pair 13700 and 13600.
    ask(Forward::Connect, 13601);
    const ServiceInfo udp = ask(Forward::UdpPair, 13700, 13600);
    EXPECT_EQ(lib.connectionOpenRecords.size(), 4u);
    EXPECT_EQ(listen.ipAddress, "127.0.0.1"); // as the library gives it
    EXPECT_GT(udp.port, 0);
}

TEST_F(ConnectionInfoUSBTest, RefusedForwardGivesMinusOneAndIsTriedAgain)
{
    lib.connectionOpenResult = [](const CONN_CONNECTION_PARAM&) { return long(CONN_ERROR_TIMEOUT); };
    // A refused Connect still names the loopback address, while Listen and UdpPair give a null
    // one. The port of -1 is the sign of failure common to the three.
    const ServiceInfo connect = ask(Forward::Connect, 7236);
    EXPECT_EQ(connect.ipAddress, "127.0.0.1");
    EXPECT_EQ(connect.port, -1);
    const ServiceInfo listen = ask(Forward::Listen, 38001);
    EXPECT_TRUE(listen.ipAddress.isNull());
    EXPECT_EQ(listen.port, -1);
    const ServiceInfo udp = ask(Forward::UdpPair, 19000, 18000);
    EXPECT_TRUE(udp.ipAddress.isNull());
    EXPECT_EQ(udp.port, -1);
    EXPECT_EQ(lib.connectionOpenRecords.size(), 3u);

    // With no function set the fake accepts opens again. The fourth record shows that the refusal
    // of port 7236 was not remembered as its answer.
    lib.connectionOpenResult = nullptr;
    const ServiceInfo retried = ask(Forward::Connect, 7236);
    EXPECT_EQ(lib.connectionOpenRecords.size(), 4u);
    EXPECT_GT(retried.port, 0);
}

TEST_F(ConnectionInfoUSBTest, AnyTypeButWifiTakesTheUSBRoad)
{
    info.setConnectionType(QString());
    info.setPeerIpAddress(QStringLiteral("10.0.0.2"));
    EXPECT_EQ(ask(Forward::Connect, 15000).ipAddress, "127.0.0.1");
    EXPECT_EQ(lib.connectionOpenRecords.size(), 1u);
}

TEST_F(ConnectionInfoUSBTest, WithoutADeviceNothingIsOpenedAndThePortIsMinusOne)
{
    // Without a device the request must end before the library, yet it still has to be answered,
    // with the same port of -1 as a refused forward.
    info.setUsbDevice(nullptr);
    const ServiceInfo connect = ask(Forward::Connect, 15000);
    EXPECT_EQ(connect.ipAddress, "127.0.0.1");
    EXPECT_EQ(connect.port, -1);
    EXPECT_EQ(ask(Forward::Listen, 38001).port, -1);
    EXPECT_TRUE(lib.connectionOpenRecords.empty());
}

TEST(ConnectionInfoModel, IsHOnlyForTheTwoConfiguredModels)
{
    DeviceConfig config;
    config.hModelNames = {QStringLiteral("MODEL-ONE"), QStringLiteral("MODEL-TWO")};
    DeviceConfig::setCurrent(config);
    ConnectionInfo info;
    // The match is on the whole name and its case: a shortened name and a lower-case one both
    // fail, as do a null and an empty name.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("MODEL-ONE"), true}, {QStringLiteral("MODEL-TWO"), true},
        {QStringLiteral("MODEL-ON"), false}, {QStringLiteral("model-one"), false},
        {QString(), false},                  {QStringLiteral(""), false},
    };
    for (const auto& [model, expected] : cases) {
        info.setModelName(model);
        EXPECT_EQ(info.isH(), expected) << model.toStdString();
    }
    // The configuration is shared by the whole process, so the default is put back for the tests
    // that follow.
    DeviceConfig::setCurrent(DeviceConfig());
}

TEST(ConnectionInfoModel, DictionaryFormUsesThePhonesKeysAndLeavesOutUnsetFields)
{
    ConnectionInfo info;
    info.setConnectionType(VeloquinConnectionTypeUSB);
    info.setModelName(QStringLiteral("NT-A10"));
    // False is a value, not an unset field: this key has to appear in the dictionary below.
    info.setHasHardwareMenuKey(false);
    info.setHasHardwareKeys(true);
    info.setSimState(1);
    info.setIsVerticalTablet(QStringLiteral("0"));
    info.setSerialNumber(QStringLiteral("R58M"));
    info.setSrcSwmSupport(1);
    info.setIsSupportSymmetric(QStringLiteral("not a number")); // only breaks its own rule
    EXPECT_TRUE(info.description().contains(QStringLiteral("ClassMismatch")));
    // An invalid QVariant unsets the field again, so its key is missing from the expected map.
    info.setIsSupportSymmetric(QVariant());
    const QVariantMap map = info.dictionaryWithDefaultPrototypes();
    const QVariantMap expected{
        {"connectionType", "VeloquinConnectionTypeUSB"},
        {"modelName", "NT-A10"},
        {"HardwareMenuKey", false},
        {"HardWareKey", true},
        {"SIM_STATE", 1},
        {"VERTICAL_TABLET", "0"},
        {"SerialNumber", "R58M"},
        {"SrcSwmSupport", 1},
    };
    // The whole map is compared, so an extra key for an unset field fails the test just as a
    // missing key does.
    EXPECT_EQ(map, expected);
    EXPECT_TRUE(info.description().contains(QStringLiteral("NT-A10")));
}
