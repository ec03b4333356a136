/*
 * Exercises USBDevice and USBConnection against a fake connection library whose shared state
 * records the opened parameter blocks and the closes, and lets a case force results. The fixture
 * cases build a device from a library record, pass requests through setupConnection and compare
 * the recorded bytes, the handles and the endpoint queries. A forward is looked up by an equal
 * request, not by the same object, and several cases rest on that. The remaining cases need no
 * forward: they check the identity copied from the record, the parsing of the location and the two
 * equality rules.
 */
#include "FakeConnLib.h"
#include "Veloquin/USBDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Taking unsigned char lets values above 0x7F stand in the list without a narrowing error, and
// passing the size keeps the zero bytes, which would otherwise end the array early.
QByteArray bytes(std::initializer_list<unsigned char> list)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), static_cast<qsizetype>(list.size()));
}

class USBDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library state is shared by all cases, so it is cleared first: leftover records would
        // shift the counts and the index 0 the cases look at. This also clears the closes made
        // when the previous case's device was released.
        fakeconnlib::reset();
        const CONN_DEVICE_INFO info = fakeconnlib::makeDeviceInfo("SUID-1", "NT-A10", "R58M", "00100000");
        device = USBDevice::initWithDeviceInfo(&info);
        // A value other than the 0 a fresh device has, so a case can see that this handle reaches
        // the library's open call.
        device->setDeviceHandle(20);
    }
    fakeconnlib::State& lib = fakeconnlib::state();
    USBDevice::Ptr device;
};
} // namespace

TEST_F(USBDeviceTest, SocketConnectionRecordAsSent)
{
    auto request = USBConnection::initWithSocketConnectionForPort(7236);
    ASSERT_TRUE(device->setupConnection(request));
    // Numbers are stored with the low byte first: port 7236 is 0x1C44 and appears as 44 1C 00 00.
    // The size counts the whole block: 1 + 1 + 2 bytes of head and six fields of 4 bytes make 28.
    const QByteArray expected = bytes({
        0x01,                   // Type
        0x01,                   // Rev
        0x1C, 0x00,             // Size 28
        0x02, 0x00, 0x00, 0x00, // Operation 2: connect through a local endpoint
        0x04, 0x00, 0x00, 0x00, // IpFamily 4
        0x06, 0x00, 0x00, 0x00, // Protocol 6 TCP
        0x44, 0x1C, 0x00, 0x00, // Port 7236
        0x00, 0x00, 0x00, 0x00, // DynamicPort
        0x00, 0x00, 0x00, 0x00, // ClientPort
    });
    ASSERT_EQ(lib.connectionOpenRecords.size(), 1u);
    EXPECT_EQ(lib.connectionOpenRecords[0], expected);
    EXPECT_EQ(fakeconnlib::bytesOf(request.connectionParameter()), expected);
    EXPECT_EQ(lib.connectionOpenDeviceHandles[0], 20);
    // The request's own kind number, not the Operation of the record: connecting is kind 0 but
    // Operation 2, listening is kind 2 but Operation 1, and UDP is kind 4 but Operation 3.
    EXPECT_EQ(request.type(), 0);
}

TEST_F(USBDeviceTest, SocketListeningRecordAsSent)
{
    auto request = USBConnection::initWithSocketListeningForPort(13601);
    ASSERT_TRUE(device->setupConnection(request));
    // Compared with a connecting request only Operation and Port change. 13601 is 0x3521, so its
    // bytes are 21 35.
    const QByteArray expected = bytes({
        0x01,                   // Type
        0x01,                   // Rev
        0x1C, 0x00,             // Size 28
        0x01, 0x00, 0x00, 0x00, // Operation 1: the phone connects to a listener here
        0x04, 0x00, 0x00, 0x00, // IpFamily 4
        0x06, 0x00, 0x00, 0x00, // Protocol 6 TCP
        0x21, 0x35, 0x00, 0x00, // Port 13601
        0x00, 0x00, 0x00, 0x00, // DynamicPort
        0x00, 0x00, 0x00, 0x00, // ClientPort
    });
    ASSERT_EQ(lib.connectionOpenRecords.size(), 1u);
    EXPECT_EQ(lib.connectionOpenRecords[0], expected);
    EXPECT_EQ(request.type(), 2);
}

TEST_F(USBDeviceTest, BidirectionalUdpRecordAsSent)
{
    auto request = USBConnection::initWithBidirectionalUdpSocketForPort(19000, 18000);
    ASSERT_TRUE(device->setupConnection(request));
    // The one kind here that fills ClientPort. 19000 is 0x4A38 and 18000 is 0x4650, both again
    // with the low byte first.
    const QByteArray expected = bytes({
        0x01,                   // Type
        0x01,                   // Rev
        0x1C, 0x00,             // Size 28
        0x03, 0x00, 0x00, 0x00, // Operation 3: UDP both ways
        0x04, 0x00, 0x00, 0x00, // IpFamily 4
        0x11, 0x00, 0x00, 0x00, // Protocol 17 UDP
        0x38, 0x4A, 0x00, 0x00, // Port 19000
        0x00, 0x00, 0x00, 0x00, // DynamicPort
        0x50, 0x46, 0x00, 0x00, // ClientPort 18000
    });
    ASSERT_EQ(lib.connectionOpenRecords.size(), 1u);
    EXPECT_EQ(lib.connectionOpenRecords[0], expected);
    EXPECT_EQ(request.type(), 4);
    EXPECT_EQ(request.clientPort(), 18000);
}

TEST_F(USBDeviceTest, EqualRequestsShareOneForwardAndDistinctOnesGetTheirOwn)
{
    auto first = USBConnection::initWithSocketConnectionForPort(7236);
    auto second = USBConnection::initWithSocketConnectionForPort(7236);
    ASSERT_TRUE(device->setupConnection(first));
    ASSERT_TRUE(device->setupConnection(second));
    // The second request is answered from the forward already open: the library is not called
    // again, and the request object receives the first one's handle.
    EXPECT_EQ(lib.connectionOpenRecords.size(), 1u);
    EXPECT_EQ(second.connectionHandle(), first.connectionHandle());
    // A fresh equal object finds the open forward's endpoint.
    EXPECT_EQ(device->portForConnection(USBConnection::initWithSocketConnectionForPort(7236)),
              40000 + first.connectionHandle());
    EXPECT_EQ(device->ipAddressForConnection(second), "127.0.0.1");

    auto listener = USBConnection::initWithSocketListeningForPort(7236);
    auto udpA = USBConnection::initWithBidirectionalUdpSocketForPort(19000, 18000);
    auto udpB = USBConnection::initWithBidirectionalUdpSocketForPort(19001, 18001);
    ASSERT_TRUE(device->setupConnection(listener));
    ASSERT_TRUE(device->setupConnection(udpA));
    ASSERT_TRUE(device->setupConnection(udpB));
    // One open for the two equal requests plus one each for the listener and the two UDP pairs.
    EXPECT_EQ(lib.connectionOpenRecords.size(), 4u);
    EXPECT_EQ(device->openedConnections().size(), 4u);
    // Both name port 7236, so the kind has to be part of the comparison; otherwise the listener
    // would have been given the connecting forward.
    EXPECT_FALSE(listener == first);
    EXPECT_NE(device->portForConnection(udpA), device->portForConnection(udpB));
}

TEST_F(USBDeviceTest, RefusedForwardIsNotRecordedAndIsAskedForAgain)
{
    // The fake still records the call but answers with an error in place of a handle.
    lib.connectionOpenResult = [](const CONN_CONNECTION_PARAM&) { return long(CONN_ERROR_PORT_IN_USE); };
    auto request = USBConnection::initWithSocketConnectionForPort(6006);
    EXPECT_FALSE(device->setupConnection(request));
    EXPECT_TRUE(device->openedConnections().empty());
    EXPECT_TRUE(device->ipAddressForConnection(request).isNull());
    EXPECT_EQ(device->portForConnection(request), -1);

    lib.connectionOpenResult = nullptr;
    EXPECT_TRUE(device->setupConnection(request));
    // The refused attempt counts as the first record. The second shows that a refusal is not
    // remembered, so the same request object can simply be set up again.
    EXPECT_EQ(lib.connectionOpenRecords.size(), 2u);
    EXPECT_EQ(device->openedConnections().size(), 1u);
}

TEST_F(USBDeviceTest, FailedQueriesGiveNothingButKeepTheForward)
{
    auto request = USBConnection::initWithSocketConnectionForPort(15000);
    ASSERT_TRUE(device->setupConnection(request));
    // Both endpoint queries fail while the forward itself stays open. The caller gets a null
    // address and -1, and the entry must stay listed so that it can still be closed later.
    lib.getIpAddrResult = CONN_ERROR_NOT_STARTED;
    lib.getPortResult = CONN_ERROR_NOT_STARTED;
    EXPECT_TRUE(device->ipAddressForConnection(request).isNull());
    EXPECT_EQ(device->portForConnection(request), -1);
    EXPECT_EQ(device->openedConnections().size(), 1u);
}

TEST_F(USBDeviceTest, ClosingForwards)
{
    device->closeAllConnections(); // none open: no library call
    device->closeConnection(USBConnection::initWithSocketConnectionForPort(1)); // never opened
    EXPECT_TRUE(lib.connectionCloseCalls.empty());

    auto a = USBConnection::initWithSocketConnectionForPort(7236);
    auto b = USBConnection::initWithSocketListeningForPort(38001);
    ASSERT_TRUE(device->setupConnection(a));
    ASSERT_TRUE(device->setupConnection(b));
    // Closed through a fresh equal request that was never set up, so the handle passed to the
    // library has to come from the device's own list.
    device->closeConnection(USBConnection::initWithSocketConnectionForPort(7236));
    EXPECT_EQ(lib.connectionCloseCalls, std::vector<long>{a.connectionHandle()});
    EXPECT_EQ(device->portForConnection(a), -1);

    // Releasing the device closes what is still open.
    device.reset();
    // The handle of a appears once: a forward closed earlier is not closed again on release.
    EXPECT_EQ(lib.connectionCloseCalls, (std::vector<long>{a.connectionHandle(), b.connectionHandle()}));
}

TEST(USBDeviceRecord, IdentityIsCopiedFromTheLibraryRecord)
{
    CONN_DEVICE_INFO info = fakeconnlib::makeDeviceInfo("", "NT-A10", "R58M", "2a", 0, 9);
    // Copying must be bounded by the size of the field. Exactly 64 characters are expected, so
    // nothing of the field that follows may be read in.
    std::memset(info.Suid, 'S', sizeof(info.Suid)); // a full field without a terminator
    const auto device = USBDevice::initWithDeviceInfo(&info);
    EXPECT_EQ(device->suid(), QString(64, QLatin1Char('S')));
    EXPECT_EQ(device->modelName(), "NT-A10");
    EXPECT_EQ(device->serialNumber(), "R58M");
    EXPECT_EQ(device->devicePath(), "2a");
    EXPECT_EQ(device->deviceId(), 9);
    // The device path is read as hexadecimal: 2a is 2 * 16 + 10 = 42.
    EXPECT_EQ(device->locationId(), 42u);
    EXPECT_EQ(device->deviceHandle(), 0);
    EXPECT_FALSE(device->isKelvraDevice() || device->isAutoConnectedCmdSended() || device->isRunConnect());
    EXPECT_TRUE(device->openedConnections().empty());
    const QVariantMap form = device->dictionaryWithDefaultPrototypes();
    // QVariantMap returns its keys sorted, hence the alphabetical order. The device handle and the
    // three flags are not part of this form.
    EXPECT_EQ(form.keys(), (QStringList{"deviceId", "devicePath", "locationId", "modelName", "serialNumber", "suid"}));
    EXPECT_EQ(form.value("locationId").toUInt(), 42u);
}

TEST(USBDeviceRecord, LocationIdReadsHexadecimalUpToTheFirstOtherCharacter)
{
    // FA120000 needs all 32 bits and would overflow a signed 32-bit parse. 1a2bxyz stops at the x
    // and keeps 0x1a2b, while x12 has no leading digit and gives 0, as does an empty path.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"2a", 42},          {"00100000", 0x100000}, {"FA120000", 0xFA120000},
        {"1a2bxyz", 0x1a2b}, {"x12", 0},             {"", 0},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(USBDevice::locationIdFromDevicePath(QString::fromLatin1(path)), expected) << path;
}

TEST(USBDeviceRecord, EqualityIsBySuidForDevicesAndByKindAndPortsForRequests)
{
    // The first two records share the SUID and differ in serial number and path; the third shares
    // serial number and path with the first but has another SUID.
    const CONN_DEVICE_INFO a = fakeconnlib::makeDeviceInfo("SAME", "M", "serial-1", "1");
    const CONN_DEVICE_INFO b = fakeconnlib::makeDeviceInfo("SAME", "M", "serial-2", "2");
    const CONN_DEVICE_INFO c = fakeconnlib::makeDeviceInfo("OTHER", "M", "serial-1", "1");
    EXPECT_TRUE(USBDevice::initWithDeviceInfo(&a)->isEqualTo(*USBDevice::initWithDeviceInfo(&b)));
    EXPECT_FALSE(USBDevice::initWithDeviceInfo(&a)->isEqualTo(*USBDevice::initWithDeviceInfo(&c)));

    auto x = USBConnection::initWithBidirectionalUdpSocketForPort(19000, 18000);
    auto y = USBConnection::initWithBidirectionalUdpSocketForPort(19000, 18000);
    // Only y gets a handle, and the two still compare equal. A comparison that included the handle
    // would keep a fresh request from finding the forward already open.
    y.setConnectionHandle(55);
    EXPECT_TRUE(x == y);
    EXPECT_FALSE(x == USBConnection::initWithBidirectionalUdpSocketForPort(19000, 18001));
    EXPECT_EQ(y.description(), "USBConnection Type:4, Port:19000, ClientPort:18000, Handle:55");
}
