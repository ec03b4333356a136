// The real daemon process against a simulated phone process on the simulated
// USB bus: set-up, keep-alive, reset and reopen, removal, two phones, failed
// set-ups, a noisy transport, the phone's own set-up, and what device-scan
// clients hear of all that, byte for byte. Intervals come from the daemon's
// developer settings, so nothing here waits long.
#include "PhoneSimUsbProcess.h"
#include "support/DaemonProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace conntest;

namespace {

constexpr int kKeepAliveMs = 150;
constexpr int kResponseTimeoutMs = 300;

void putText(std::vector<uint8_t>& bytes, const std::string& text, size_t field)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), field - text.size(), 0);
}

void putU16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

struct Phone {
    std::string suid;
    std::string model;
    std::string serial;
    std::string path;
    uint32_t state;
    uint32_t id;
};

// DEVICEADD (7, 488), DEVICE_ATTACHED (13, 488) or DEVICEREMOVE (8, 476) of a simulated phone.
std::vector<uint8_t> deviceRecord(uint32_t messageId, const Phone& p)
{
    const bool remove = messageId == 8;
    const bool add = messageId == 7;
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'}; // Signature
    putU32(bytes, messageId);                        // MessageId
    putU32(bytes, remove ? 476 : 488);               // MessageLength
    putU32(bytes, 3);                                // MessageType: indication
    putText(bytes, p.suid, 64);                      // Suid
    putText(bytes, p.model, 64);                     // ModelName
    putText(bytes, p.serial, 64);                    // iSerialNumber
    putU16(bytes, 0x3F7C);                           // UsbVendorId
    putU16(bytes, 0x4100);                           // UsbProductId
    putText(bytes, p.path, 256);                     // DevicePath: the location id in hex
    putU32(bytes, p.state);                          // State: 1 stable
    putU32(bytes, p.id);                             // Id
    if (!remove) {
        putU32(bytes, add ? 3 : 0);   // UsbDeviceSpeed: high
        putU32(bytes, add ? 512 : 0); // UsbBulkInMaxPacketSize
        putU32(bytes, add ? 512 : 0); // UsbBulkOutMaxPacketSize
    }
    return bytes;
}

std::vector<uint8_t> endOfScan()
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'}; // Signature
    putU32(bytes, 7);                                // MessageId: DEVICEADD
    putU32(bytes, 488);                              // MessageLength
    bytes.resize(488, 0);                            // MessageType 0 and every field 0
    return bytes;
}

// A local client in device-scan mode.
class ScanClient {
public:
    bool open(uint16_t port)
    {
        if (!m_raw.connect(port) || !m_raw.sendAll(message(1, {1, 71, 1})))
            return false;
        auto answer = m_raw.readExact(24);
        return answer && getU32(*answer, 20) == 0;
    }
    // Sends DEVICESCAN and reads its response.
    bool scan(uint32_t requestId = 72)
    {
        if (!m_raw.sendAll(message(6, {1, requestId})))
            return false;
        auto answer = m_raw.readExact(24);
        return answer && getU32(*answer, 4) == 6 && getU32(*answer, 16) == requestId && getU32(*answer, 20) == 0;
    }
    std::vector<uint8_t> next(int timeoutMs = 5000)
    {
        auto head = m_raw.readExact(12, timeoutMs);
        if (!head)
            return {};
        const uint32_t length = getU32(*head, 8);
        if (length < 12 || length > 4095)
            return {};
        auto rest = m_raw.readExact(length - 12, timeoutMs);
        if (!rest)
            return {};
        head->insert(head->end(), rest->begin(), rest->end());
        return *head;
    }
    bool quiet(int ms) { return m_raw.silentFor(ms); }
    RawClient& raw() { return m_raw; }

private:
    RawClient m_raw;
};

class ConnServiceUsb : public ::testing::Test {
protected:
    void start(std::vector<std::string> phones)
    {
        sim = std::make_unique<phonesim::PhoneSimUsbProcess>(std::move(phones));
        ASSERT_TRUE(sim->start());
        DaemonOptions options;
        options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + sim->busPath(),
                       "VQ_CONN_SERVICE_RESPONSE_TIMEOUT_MS=" + std::to_string(kResponseTimeoutMs),
                       "VQ_CONN_SERVICE_KEEPALIVE_MS=" + std::to_string(kKeepAliveMs)};
        daemon = startServingDaemon(options);
        ASSERT_TRUE(daemon);
    }
    void scanningClient(ScanClient& client)
    {
        ASSERT_TRUE(client.open(daemon->port()));
        ASSERT_TRUE(client.scan());
    }

    std::unique_ptr<phonesim::PhoneSimUsbProcess> sim;
    std::unique_ptr<DaemonProcess> daemon;
};

// Equal byte images, or where they first part.
::testing::AssertionResult sameBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected)
{
    if (got == expected)
        return ::testing::AssertionSuccess();
    for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
        if (got[i] != expected[i])
            return ::testing::AssertionFailure()
                << "offset " << i << ": " << int(got[i]) << " where " << int(expected[i]) << " was expected";
    }
    return ::testing::AssertionFailure() << got.size() << " bytes where " << expected.size() << " were expected";
}

} // namespace

TEST_F(ConnServiceUsb, APluggedPhoneIsInitiatedReportedAndKeptAlive)
{
    start({});
    ScanClient first;
    scanningClient(first);
    EXPECT_TRUE(sameBytes(first.next(), endOfScan())) << "no phone yet";

    // Not one of the configured products: never claimed, never reported.
    ASSERT_TRUE(sim->command("plug name=other,product=0x4200,ports=3"));
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.2,suid=SUID-P1,serial=SER1"));
    const Phone p1{"SUID-P1", "NT-SIM", "SER1", "01120000", 1, 1000};
    EXPECT_TRUE(sameBytes(first.next(), deviceRecord(7, p1)));
    // The phone's log lines come over their own pipe and may trail the daemon's report.
    for (const char* step : {"recv p1 1 2 20", "recv p1 1 9 20", "recv p1 1 11 20", "recv p1 1 22 74", "recv p1 1 23 20"}) {
        EXPECT_TRUE(sim->waitFor(step, 3000)) << step;
        EXPECT_EQ(sim->count(step), 1) << step;
    }

    // An idle link carries one KEEPALIVE a period, each answered, and is never reset.
    EXPECT_TRUE(sim->waitFor("recv p1 1 10 20", 5000, 3));
    EXPECT_EQ(sim->count("open p1"), 1);
    EXPECT_EQ(sim->count("open other"), 0);

    // A client that scans now gets the phone from the list, then the marker.
    ScanClient second;
    scanningClient(second);
    EXPECT_TRUE(sameBytes(second.next(), deviceRecord(7, p1)));
    EXPECT_TRUE(sameBytes(second.next(), endOfScan()));
}

TEST_F(ConnServiceUsb, OnlyDeviceScanClientsHearOfPhonesOnceAnyClientAskedForTheScan)
{
    start({});
    RawClient stack;
    ASSERT_TRUE(stack.connect(daemon->port()));
    ASSERT_TRUE(stack.sendAll(message(1, {1, 81, 2}))); // stack mode
    ASSERT_TRUE(stack.readExact(24));
    ScanClient listener;
    ASSERT_TRUE(listener.open(daemon->port())); // device-scan mode, but no DEVICESCAN of its own

    ASSERT_TRUE(sim->command("plug name=early,ports=1.6,suid=SUID-E"));
    ASSERT_TRUE(sim->waitFor("setup early"));
    EXPECT_TRUE(listener.quiet(200)) << "nobody asked for the scan yet";

    // A stack-mode client's DEVICESCAN is answered, lists nothing to it, and turns the notifications on.
    ASSERT_TRUE(stack.sendAll(message(6, {1, 82})));
    auto answer = stack.readExact(24);
    ASSERT_TRUE(answer);
    EXPECT_EQ(getU32(*answer, 16), 82u);
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.2,suid=SUID-P1"));
    EXPECT_TRUE(sameBytes(listener.next(), deviceRecord(7, Phone{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1001})));
    EXPECT_TRUE(stack.silentFor(200));
}

TEST_F(ConnServiceUsb, ASilentPhoneIsResetReopenedAndReportedAgainWhenItReturns)
{
    start({});
    ScanClient client;
    scanningClient(client);
    ASSERT_TRUE(sameBytes(client.next(), endOfScan()));
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.2,suid=SUID-P1,stall=1"));
    const Phone p1{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1000};
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p1)));
    ASSERT_TRUE(sim->waitFor("stalled p1"));

    // A KEEPALIVE goes unanswered for a period: the daemon resets the device and reopens its interface.
    ASSERT_TRUE(sim->waitFor("open p1", 5000, 2));
    EXPECT_EQ(sim->count("close p1"), 1);
    // The phone announces itself again; the daemon sets the link up anew and tells its clients.
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(13, p1)));
    EXPECT_TRUE(sim->waitFor("recv p1 1 2 20", 3000, 2)) << "a second VERSION: the set-up ran again";
}

TEST_F(ConnServiceUsb, AReopenRefusedWhileTheInterfaceIsStillHeldIsTriedAgain)
{
    start({});
    ScanClient client;
    scanningClient(client);
    ASSERT_TRUE(sameBytes(client.next(), endOfScan()));
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.2,suid=SUID-P1,stall=1,busyreopens=2"));
    const Phone p1{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1000};
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p1)));
    ASSERT_TRUE(sim->waitFor("stalled p1"));

    // The old handle's interface is not free yet: the first reopens are refused.
    ASSERT_TRUE(sim->waitFor("busy p1", 5000, 2));
    ASSERT_TRUE(sim->waitFor("open p1", 5000, 2)) << "opened once the interface was free, without a replug";
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(13, p1)));
}

TEST_F(ConnServiceUsb, ARemovedPhoneGivesDeviceRemove)
{
    start({"name=p1,ports=1.2,suid=SUID-P1"});
    ScanClient client;
    scanningClient(client);
    const Phone p1{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1000};
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p1))) << "found at start-up";
    EXPECT_TRUE(sameBytes(client.next(), endOfScan()));

    ASSERT_TRUE(sim->command("unplug p1"));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(8, p1)));

    // Plugged in again, it is a new device with a new Id.
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.2,suid=SUID-P1"));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, Phone{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1001})));
}

// A simulated bus that ends (its program died) is every phone on it pulled
// out; the daemon goes on, and the phones of the bus served again come in.
TEST_F(ConnServiceUsb, ABusThatEndsTakesItsPhonesAwayAndTheNextOneIsWatched)
{
    start({"name=p1,ports=1.2,suid=SUID-P1", "name=p2,ports=2.7,suid=SUID-P2"});
    ScanClient client;
    scanningClient(client);
    const Phone p1{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1000};
    const Phone p2{"SUID-P2", "NT-SIM", "SIMSERIAL0001", "01270000", 1, 1001};
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p1)));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p2)));
    EXPECT_TRUE(sameBytes(client.next(), endOfScan()));

    sim->kill();
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(8, p1)));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(8, p2)));
    EXPECT_TRUE(daemon->running());

    ASSERT_TRUE(sim->start());
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, Phone{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1002})));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, Phone{"SUID-P2", "NT-SIM", "SIMSERIAL0001", "01270000", 1, 1003})));
    EXPECT_TRUE(sim->waitFor("setup p1"));
}

TEST_F(ConnServiceUsb, TwoPhonesRunIndependently)
{
    start({"name=p1,ports=1.2,suid=SUID-P1", "name=p2,ports=2.7,suid=SUID-P2,serial="});
    ScanClient client;
    scanningClient(client);
    const Phone p1{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1000};
    const Phone p2{"SUID-P2", "NT-SIM", "", "01270000", 1, 1001}; // no serial-number string
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p1)));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, p2)));
    EXPECT_TRUE(sameBytes(client.next(), endOfScan()));

    ASSERT_TRUE(sim->command("unplug p2"));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(8, p2)));
    const int before = sim->count("recv p1 1 10 20");
    EXPECT_TRUE(sim->waitFor("recv p1 1 10 20", 5000, before + 2)) << "the other phone is still kept alive";
    EXPECT_EQ(sim->count("open p1"), 1);
    EXPECT_EQ(sim->count("close p1"), 0);
}

TEST_F(ConnServiceUsb, PhonesThatFailTheSetUpStayUnstable)
{
    start({"name=v21,ports=1.4,suid=SUID-V21,version=2.1", "name=mute,ports=1.5,silent=1"});
    ScanClient client;
    scanningClient(client);
    // Reported, but not ready: no Suid from a set-up that never reached GETDEVICEINFO.
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, Phone{"", "", "SIMSERIAL0001", "01140000", 0, 1000})));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, Phone{"", "", "SIMSERIAL0001", "01150000", 0, 1001})));
    EXPECT_TRUE(sameBytes(client.next(), endOfScan()));
    EXPECT_TRUE(sim->waitFor("recv v21 1 2 20", 3000));
    EXPECT_EQ(sim->count("recv v21 1 2 20"), 1);
    EXPECT_EQ(sim->countPrefix("recv v21 1 9 "), 0) << "a wrong version ends the set-up";
    EXPECT_EQ(sim->countPrefix("recv mute 1 9 "), 0) << "so does a VERSION without answer";
    // No keep-alive runs for either: nothing but the VERSION ever reaches them.
    EXPECT_TRUE(client.quiet(3 * kKeepAliveMs));
    EXPECT_EQ(sim->countPrefix("recv v21 "), 1);
    EXPECT_EQ(sim->countPrefix("recv mute "), 1);
}

TEST_F(ConnServiceUsb, ThroughNoiseSplitsAndMergesThePhoneIsSetUpAndItsAppAnnounced)
{
    start({});
    ScanClient client;
    scanningClient(client);
    ASSERT_TRUE(sameBytes(client.next(), endOfScan()));
    ASSERT_TRUE(sim->command("plug name=p1,ports=1.2,suid=SUID-P1,garbage=37,split=7,merge=1,apptag=com.nortavo.link"));
    EXPECT_TRUE(sameBytes(client.next(), deviceRecord(7, Phone{"SUID-P1", "NT-SIM", "SIMSERIAL0001", "01120000", 1, 1000})));
    // The phone's APP_ATTACHED came before the clients knew the phone: kept, then sent after the DEVICEADD.
    std::vector<uint8_t> app{'C', 'O', 'N', 'N'}; // Signature
    putU32(app, 12);                               // MessageId: APP_ATTACHED
    putU32(app, 336);                              // MessageLength
    putU32(app, 3);                                // MessageType: indication
    putText(app, "com.nortavo.link", 256);         // AppTag
    putText(app, "SUID-P1", 64);                   // Suid of the phone
    EXPECT_TRUE(sameBytes(client.next(), app));

    // A client's APP_ATTACHED reaches the stable phone as 336 bytes; one longer than 272 does not.
    std::vector<uint8_t> fromClient = message(12, {3}, 272);
    fromClient.resize(272, 'x');
    std::vector<uint8_t> tooLong = message(12, {3}, 273);
    tooLong.resize(273, 'y');
    ASSERT_TRUE(client.raw().sendAll(fromClient));
    ASSERT_TRUE(client.raw().sendAll(tooLong));
    ASSERT_TRUE(client.raw().sendAll(fromClient));
    ASSERT_TRUE(sim->waitFor("recv p1 3 12 336", 5000, 2));
    EXPECT_TRUE(client.quiet(100));
    EXPECT_EQ(sim->count("recv p1 3 12 336"), 2);
}

TEST_F(ConnServiceUsb, APhoneThatAttachesItselfIsWatchedByItsOwnKeepAlives)
{
    start({"name=p1,ports=1.2,hostattach=1,keepalivereq=60"});
    // The daemon answers its HOST_ATTACHED and its KEEPALIVE requests, and does not reset a link that talks.
    ASSERT_TRUE(sim->waitFor("recv p1 2 11 24"));
    EXPECT_TRUE(sim->waitFor("recv p1 2 10 24", 5000, 8));
    EXPECT_EQ(sim->count("open p1"), 1);
}

TEST_F(ConnServiceUsb, APhoneThatAttachedItselfAndFallsSilentIsAskedToAttachAgain)
{
    start({"name=p1,ports=1.2,hostattach=1,keepalivereq=60,stall=1"});
    ASSERT_TRUE(sim->waitFor("stalled p1"));
    // A whole check period without traffic: reset, reopen, and DEVICE_ATTACHED to the phone.
    ASSERT_TRUE(sim->waitFor("open p1", 5000, 2));
    ASSERT_TRUE(sim->waitFor("recv p1 3 13 16")) << [this] {
        std::string all;
        for (const std::string& line : sim->lines())
            all += line + "\n";
        return all;
    }();
    // The phone attaches again and is answered.
    EXPECT_TRUE(sim->waitFor("recv p1 2 11 24", 5000, 2));
}
