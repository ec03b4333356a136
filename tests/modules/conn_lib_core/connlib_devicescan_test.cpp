// The library's device scan: against a scripted daemon for the order and
// content of notifications and the phone list, and end to end against the
// real daemon with a simulated phone process.
#include "modules/conn_lib_core/connlib_core.h"
#include "modules/conn_lib_core/connlib_core_devicescan.h"
#include "modules/conn_lib_core/connlib_core_handle.h"
#include "modules/protocol/conn_prot_build.h"
#include "FakeDaemon.h"
#include "PhoneSimUsbProcess.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace conntest;

namespace {

// One notification as a stack received it. Only the record that Category selects is filled, App
// for the app category and Device otherwise; the other stays zeroed.
struct Seen {
    int Stack;
    unsigned long Category;
    unsigned long Type;
    _CONN_DEVICE_INFO Device;
    _CONN_APP_INFO App;
};

// Guards g_seen, which the library's callbacks append to while the test thread reads it.
std::mutex g_seenLock;
std::condition_variable g_seenChanged;
std::vector<Seen> g_seen;

// Copies the record behind param, so a test can compare it long after the callback has returned.
void record(int stack, unsigned long category, unsigned long type, const void* param)
{
    Seen seen{stack, category, type, {}, {}};
    // Anything but an app notification is copied as a device record, which fits the two categories
    // the fixture registers.
    if (category == CONN_NOTI_CATEGORY_APP)
        std::memcpy(&seen.App, param, sizeof seen.App);
    else
        std::memcpy(&seen.Device, param, sizeof seen.Device);
    std::lock_guard<std::mutex> lock(g_seenLock);
    g_seen.push_back(seen);
    g_seenChanged.notify_all();
}

void deviceOnlyStack(unsigned long category, unsigned long type, const void* param)
{
    record(1, category, type, param);
}

void everythingStack(unsigned long category, unsigned long type, const void* param)
{
    record(2, category, type, param);
}

// count is the total since SetUp, not the number of new arrivals: after waitSeen(4), waitSeen(7)
// waits for three more. Notifications already recorded count, so nothing is missed if they came
// before the call.
bool waitSeen(size_t count, int timeoutMs = 5000)
{
    std::unique_lock<std::mutex> lock(g_seenLock);
    return g_seenChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return g_seen.size() >= count; });
}

// Returns a copy, so the caller can index it without the lock while more notifications arrive.
std::vector<Seen> seen()
{
    std::lock_guard<std::mutex> lock(g_seenLock);
    return g_seen;
}

_CONN_NOTIFICATION_PARAM registration(uint32_t category, ConnLibCore_NotiCallback callback)
{
    return {1, 1, 24, 1, category, 0, callback};
}

// Steps of a scripted daemon, opened one by one by the test.
class Gate {
public:
    // Steps are levels, not single events: opening 5 lets through every wait for 1 to 5, including
    // waits that start later.
    void open(int step)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_step = step;
        m_changed.notify_all();
    }
    // Gives up after five seconds and returns false. The scripts ignore the result and go on, so a
    // test that stops early cannot block them for good.
    bool wait(int step)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_step >= step; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_step = 0;
};

std::vector<uint8_t> bytesOf(const void* record, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(p, p + size);
}

// Builds a full DEVICEADD record, then puts the wanted id and length in its header and sends only
// the first length bytes. The full 488 bytes end with three 4-byte USB fields; a length of 476
// cuts those 12 bytes off.
std::vector<uint8_t> deviceIndication(uint32_t messageId, const char* suid, const char* model, uint32_t id,
                                      uint32_t state, uint32_t length)
{
    _CONN_STACK_DEVICEADD_IND record;
    char path[256] = "01120000";
    ConnProtBuildDeviceAddInd(suid, uint32_t(std::strlen(suid)), model, uint32_t(std::strlen(model)), "SER", 3, path,
                              id, state, 0x3F7C, 0x4100, 3, 512, 64, &record);
    record.Head.StackHeader.Header.MessageId = messageId;
    record.Head.StackHeader.Header.MessageLength = length;
    // Other indications carry zeros here even at 488 bytes. USB values seen in a later ATTACHED
    // notification must therefore come from what the library kept of the phone's DEVICEADD.
    if (messageId != CONN_MSG_DEVICEADD) {
        record.UsbDeviceSpeed = 0;
        record.UsbBulkInMaxPacketSize = 0;
        record.UsbBulkOutMaxPacketSize = 0;
    }
    return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&record), reinterpret_cast<uint8_t*>(&record) + length);
}

// The record the library is expected to hand out for a phone built by deviceIndication. With usb
// false the three USB fields are zero, as for a phone announced in 476 bytes.
_CONN_DEVICE_INFO deviceInfo(const char* suid, const char* model, int32_t id, int32_t state, bool usb)
{
    _CONN_DEVICE_INFO info;
    // The tests compare the whole record byte by byte, so the bytes behind each string's end have
    // to be zero too.
    std::memset(&info, 0, sizeof info);
    info.Type = 1;                           // Type
    info.Rev = 3;                            // Rev
    info.Size = 476;                         // Size
    std::strcpy(info.Suid, suid);            // Suid
    std::strcpy(info.ModelName, model);      // ModelName
    std::strcpy(info.iSerialNumber, "SER");  // iSerialNumber
    info.UsbVendorId = 0x3F7C;               // UsbVendorId
    info.UsbProductId = 0x4100;              // UsbProductId
    std::strcpy(info.DevicePath, "01120000"); // DevicePath
    info.State = state;                      // State
    info.Id = id;                            // Id
    info.UsbDeviceSpeed = usb ? 3 : 0;       // UsbDeviceSpeed
    info.UsbBulkInMaxPacketSize = usb ? 512 : 0; // UsbBulkInMaxPacketSize
    info.UsbBulkOutMaxPacketSize = usb ? 64 : 0; // UsbBulkOutMaxPacketSize
    return info;
}

// Registers two stacks, the first for devices only and the second for devices and apps. A device
// event therefore adds two entries to g_seen, stack 1 before stack 2, and an app event adds one.
// The totals given to waitSeen rest on this.
class ConnLibDeviceScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before the test body runs, so the ServicePort a test assigns afterwards is the one
        // in force.
        ConnLibCore_Settings_ConfigRead();
        {
            std::lock_guard<std::mutex> lock(g_seenLock);
            g_seen.clear();
        }
        auto deviceOnly = std::make_shared<_STACK_ITEM>();
        deviceOnly->NotiParamUsb = registration(CONN_NOTI_CATEGORY_DEVICE, deviceOnlyStack);
        auto everything = std::make_shared<_STACK_ITEM>();
        everything->NotiParamUsb = registration(CONN_NOTI_CATEGORY_DEVICE, everythingStack);
        everything->NotiParamApp = registration(CONN_NOTI_CATEGORY_APP, everythingStack);
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        g_ConnLibCore.StackList = {deviceOnly, everything};
    }
    void TearDown() override
    {
        // Clean-up order of the library: no link event runs while the scan goes.
        ConnLibCore_Socket_CompletionStop();
        ConnLibCore_DeviceScan_Deinit();
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        g_ConnLibCore.StackList.clear();
    }

    // Copies the library's list and frees the block. The result is empty both when no phone is
    // listed and when GetList refuses, as it does until the first scan has ended.
    static std::vector<_CONN_DEVICE_INFO> list()
    {
        _CONN_DEVICE_INFO* block = nullptr;
        int count = -1;
        if (ConnLibCore_DeviceScan_GetList(&block, &count) != 0)
            return {};
        std::vector<_CONN_DEVICE_INFO> phones(block, block + count);
        // With no phone listed the block stays null and count is 0, so there is nothing to free.
        if (block)
            ConnLibCore_DeviceScan_ListFree(block);
        return phones;
    }
};

// The daemon's side of the library's set-up: version 2.0, the mode, and the
// device scan, each answered with success.
void answerSetUpAndScan(int fd)
{
    // Each read takes exactly one request off the stream, 20, 24 and 20 bytes, so the next read
    // starts at a header. The RequestId at offset 16 is echoed, because the library matches an
    // answer to its waiting request by that id.
    auto version = readBytes(fd, 20);
    std::vector<uint8_t> answer = response(2, getU32(*version, 16), 0, 96);
    answer[24] = 2; // MajorVersion 2.0
    writeBytes(fd, answer);
    auto mode = readBytes(fd, 24);
    writeBytes(fd, response(1, getU32(*mode, 16), 0));
    auto scanRequest = readBytes(fd, 20);
    writeBytes(fd, response(6, getU32(*scanRequest, 16), 0));
}

} // namespace

// Five gates let the test look at the library between the daemon's messages. The totals grow from
// 4 for two phones added, to 7 with a removal and an app, 9 with a re-attach and 11 with the last
// removal.
TEST_F(ConnLibDeviceScan, NotificationsWaitForTheEndOfTheFirstScanAndFollowTheDaemon)
{
    // Declared before the fake daemon, whose destructor joins the script thread, so the gate
    // outlives every wait on it.
    Gate gate;
    FakeDaemon fake([&gate](int fd) {
        answerSetUpAndScan(fd);
        writeBytes(fd, deviceIndication(7, "SUID-A", "MODEL-A", 1000, 1, 488));
        writeBytes(fd, deviceIndication(7, "SUID-B", "MODEL-B", 1001, 0, 476)); // without the USB fields
        // Holds back the end-of-scan marker, so the test can see both phones listed and still
        // nothing delivered.
        gate.wait(1);
        _CONN_STACK_DEVICEADD_IND marker;
        // The overload without phone data builds the marker that ends the first scan.
        ConnProtBuildDeviceAddInd(&marker);
        writeBytes(fd, bytesOf(&marker, sizeof marker));
        gate.wait(2);
        writeBytes(fd, deviceIndication(8, "SUID-NONE", "X", 999, 0, 476)); // not listed: queued, no wake
        _CONN_STACK_APP_ATTACHED_IND app;
        // Every byte becomes 'a' first, so AppTag has no terminator of its own. The header,
        // MessageType and Suid are then set over the fill.
        std::memset(&app, 'a', sizeof app);
        ConnProtBuildHeader(12, sizeof app, &app.Head.StackHeader);
        app.Head.MessageType = 3;
        std::memset(app.Suid, 0, sizeof app.Suid);
        std::strcpy(app.Suid, "SUID-A");
        writeBytes(fd, bytesOf(&app, sizeof app)); // an AppTag filling all 256 bytes
        gate.wait(3);
        writeBytes(fd, deviceIndication(13, "SUID-A", "MODEL-A2", 1000, 1, 488));
        gate.wait(4);
        writeBytes(fd, deviceIndication(8, "SUID-A", "MODEL-A2", 1000, 1, 476));
        // Returning would close the connection, so the script stays here until the test is done
        // with the link.
        gate.wait(5);
    });
    g_ConnLibCore.ServicePort = fake.port();
    ASSERT_EQ(ConnLibCore_DeviceScan_Init(), 0);

    // Waits up to about a second for both phones to be in the list. The refusal checked next is
    // then due to the missing marker, not to phones that have yet to arrive.
    for (int i = 0; i < 500; ++i) {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        if (g_ConnLibCore.DeviceScan.DeviceList.size() == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    _CONN_DEVICE_INFO* untouched = reinterpret_cast<_CONN_DEVICE_INFO*>(0x1);
    // A value no list could have, so finding it unchanged shows that the refused call wrote no
    // count.
    int count = -5;
    EXPECT_EQ(ConnLibCore_DeviceScan_GetList(&untouched, &count), 1) << "the first scan has not ended";
    EXPECT_EQ(count, -5);
    // Since nothing should come, this check takes its full 100 ms when it passes.
    EXPECT_FALSE(waitSeen(1, 100)) << "nothing delivered before the end-of-scan marker";

    gate.open(1);
    // Opened whatever happens below, so the script ends with the test.
    struct OpenAtEnd {
        Gate& gate;
        // An ASSERT that fails leaves the test at once. This object is declared after the fake
        // daemon and so is destroyed first, which opens the last gate before the daemon's
        // destructor joins the script.
        ~OpenAtEnd() { gate.open(5); }
    } openAtEnd{gate};
    ASSERT_TRUE(waitSeen(4));
    std::vector<Seen> got = seen();
    const _CONN_DEVICE_INFO a = deviceInfo("SUID-A", "MODEL-A", 1000, 1, true);
    const _CONN_DEVICE_INFO b = deviceInfo("SUID-B", "MODEL-B", 1001, 0, false);
    // Delivery goes phone by phone in the order announced, and for each phone through the stacks
    // in StackList order: A to 1, A to 2, B to 1, B to 2.
    const int stacks[] = {1, 2, 1, 2};
    const _CONN_DEVICE_INFO* devices[] = {&a, &a, &b, &b};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].Stack, stacks[i]) << i;
        EXPECT_EQ(got[i].Category, CONN_NOTI_CATEGORY_DEVICE) << i;
        EXPECT_EQ(got[i].Type, CONN_NOTI_TYPE_DEVICE_ADD) << i;
        EXPECT_EQ(bytesOf(&got[i].Device, 476), bytesOf(devices[i], 476)) << i;
    }
    std::vector<_CONN_DEVICE_INFO> phones = list();
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(bytesOf(&phones[0], 476), bytesOf(&a, 476));
    EXPECT_EQ(bytesOf(&phones[1], 476), bytesOf(&b, 476));

    // A removal of a phone never listed waits in the queue; the app's notification wakes both.
    gate.open(2);
    // Two entries for the removal and one for the app, on top of the first four.
    ASSERT_TRUE(waitSeen(7));
    got = seen();
    EXPECT_EQ(got[4].Type, CONN_NOTI_TYPE_DEVICE_REMOVE);
    EXPECT_EQ(got[5].Type, CONN_NOTI_TYPE_DEVICE_REMOVE);
    EXPECT_STREQ(got[5].Device.Suid, "SUID-NONE");
    EXPECT_EQ(got[6].Stack, 2) << "the stack registered for apps only";
    EXPECT_EQ(got[6].Category, CONN_NOTI_CATEGORY_APP);
    EXPECT_EQ(got[6].Type, CONN_NOTI_TYPE_APP_ATTACHED);
    EXPECT_EQ(got[6].App.Size, 324);
    // Of the 256 bytes sent, 255 come through; the last one has to be the terminator for the tag
    // to be a string.
    EXPECT_EQ(std::string(got[6].App.AppTag), std::string(255, 'a'));
    EXPECT_STREQ(got[6].App.Suid, "SUID-A");

    // Attached again: the notification carries the USB fields of the phone's DEVICEADD.
    gate.open(3);
    ASSERT_TRUE(waitSeen(9));
    got = seen();
    // The indication sent the new model name but zeros in the USB fields, so 3, 512 and 64 can
    // only be those of the first DEVICEADD.
    const _CONN_DEVICE_INFO again = deviceInfo("SUID-A", "MODEL-A2", 1000, 1, true);
    EXPECT_EQ(got[7].Type, CONN_NOTI_TYPE_DEVICE_ATTACHED);
    EXPECT_EQ(bytesOf(&got[8].Device, 476), bytesOf(&again, 476));
    phones = list();
    // The re-attach updates the phone's entry where it stands: still two phones, with this one
    // first.
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(bytesOf(&phones[0], 476), bytesOf(&again, 476));

    gate.open(4);
    ASSERT_TRUE(waitSeen(11));
    EXPECT_EQ(seen()[10].Type, CONN_NOTI_TYPE_DEVICE_REMOVE);
    phones = list();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_STREQ(phones[0].Suid, "SUID-B");
}

TEST_F(ConnLibDeviceScan, ReportsWhatTheDaemonSeesOfARealPhoneLink)
{
    phonesim::PhoneSimUsbProcess sim;
    ASSERT_TRUE(sim.start());
    DaemonOptions options;
    // Short times in the daemon let the silence and the reopening of the phone fit into the five
    // seconds waitSeen allows.
    options.env = {"VQ_CONN_SERVICE_USB_SIMBUS=" + sim.busPath(), "VQ_CONN_SERVICE_RESPONSE_TIMEOUT_MS=300",
                   "VQ_CONN_SERVICE_KEEPALIVE_MS=150"};
    auto daemon = startServingDaemon(options);
    ASSERT_TRUE(daemon);
    g_ConnLibCore.ServicePort = daemon->port();
    ASSERT_EQ(ConnLibCore_DeviceScan_Init(), 0);

    long ready = 1;
    // GetList returns 1 until the first scan has ended. The loop stops at any other result, so a
    // failure shows in the assertion below instead of using up the tries.
    for (int i = 0; i < 500 && ready == 1; ++i) {
        _CONN_DEVICE_INFO* block = nullptr;
        int count = -1;
        ready = ConnLibCore_DeviceScan_GetList(&block, &count);
        if (ready == 0) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(block, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(ready, 0);

    // The phone is plugged in only once the empty first scan is over. The stall set here makes it
    // fall silent later without a further command.
    ASSERT_TRUE(sim.command("plug name=p1,ports=1.2,suid=SUID-P1,apptag=com.nortavo.link,stall=1"));
    // Two entries for the phone and one for its app, which only the second stack receives.
    ASSERT_TRUE(waitSeen(3));
    std::vector<Seen> got = seen();
    EXPECT_EQ(got[0].Type, CONN_NOTI_TYPE_DEVICE_ADD);
    EXPECT_EQ(got[1].Type, CONN_NOTI_TYPE_DEVICE_ADD);
    EXPECT_STREQ(got[1].Device.Suid, "SUID-P1");
    EXPECT_STREQ(got[1].Device.DevicePath, "01120000");
    EXPECT_EQ(got[1].Device.State, 1);
    EXPECT_EQ(got[1].Device.Id, 1000);
    EXPECT_EQ(got[1].Device.UsbBulkInMaxPacketSize, 512);
    EXPECT_EQ(got[2].Type, CONN_NOTI_TYPE_APP_ATTACHED) << "after the phone's DEVICEADD";
    EXPECT_STREQ(got[2].App.AppTag, "com.nortavo.link");
    EXPECT_STREQ(got[2].App.Suid, "SUID-P1");
    std::vector<_CONN_DEVICE_INFO> phones = list();
    ASSERT_EQ(phones.size(), 1u);
    EXPECT_STREQ(phones[0].iSerialNumber, "SIMSERIAL0001");

    // It falls silent, is reopened and announces itself: attached again, with its USB fields.
    ASSERT_TRUE(waitSeen(5));
    got = seen();
    EXPECT_EQ(got[4].Type, CONN_NOTI_TYPE_DEVICE_ATTACHED);
    EXPECT_EQ(got[4].Device.State, 1);
    EXPECT_EQ(got[4].Device.UsbDeviceSpeed, 3);

    ASSERT_TRUE(sim.command("unplug p1"));
    // The re-attach brought the total to five, and the removal adds one entry for each stack.
    ASSERT_TRUE(waitSeen(7));
    EXPECT_EQ(seen()[6].Type, CONN_NOTI_TYPE_DEVICE_REMOVE);
    EXPECT_TRUE(list().empty());
}

TEST_F(ConnLibDeviceScan, ADaemonThatClosesTheLinkDuringSetUpFailsItAndLeavesNoLink)
{
    // The daemon answers the set-up requests up to a point and then closes:
    // the completion thread empties the link's slot while the set-up goes on.
    ConnLibCore_Socket_SetHandlers(ConnLibCore_DeviceScan_ListenHandler, ConnLibCore_Socket_BrokenLink);
    // With 1 the script returns after the version answer, with 2 after the mode answer. Returning
    // closes the connection, so the request that follows is left without an answer.
    for (const int answered : {1, 2}) {
        SCOPED_TRACE(answered == 1 ? "closed after VERSION" : "closed after SETMODE");
        FakeDaemon fake([answered](int fd) {
            auto version = readBytes(fd, 20);
            if (!version)
                return;
            std::vector<uint8_t> answer = response(2, getU32(*version, 16), 0, 96);
            answer[24] = 2; // MajorVersion 2.0
            writeBytes(fd, answer);
            if (answered == 2) {
                if (auto mode = readBytes(fd, 24))
                    writeBytes(fd, response(1, getU32(*mode, 16), 0));
            }
        });
        g_ConnLibCore.ServicePort = fake.port();
        // A broken link does not cut short a wait already under way, so this bounds how long the
        // unanswered request holds up the set-up.
        g_ConnLibCore.ResponseTimeoutMS = 1000;
        EXPECT_LT(ConnLibCore_DeviceScan_Init(), 0);
        {
            std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
            EXPECT_FALSE(g_ConnLibCore.DeviceScan.ServiceSocket);
        }
        // Each round cleans up in TearDown's order, so the second one starts with no link and no
        // completion thread left from the first.
        ConnLibCore_Socket_CompletionStop();
        ConnLibCore_DeviceScan_Deinit();
    }
    ConnLibCore_Socket_SetHandlers(nullptr, nullptr);
}

TEST_F(ConnLibDeviceScan, ADeviceHandleIsTakenOffThePhoneThatHoldsItWhenAnotherTookItsSuid)
{
    // A listed phone without a Suid takes, on its re-attach, the Suid of the
    // phone a device handle was opened on. Closing the handle must unlink it
    // from the phone that holds it, which later frees its list.
    for (const bool removeTwice : {false, true}) {
        SCOPED_TRACE(removeTwice ? "both phones removed" : "library cleaned up");
        Gate gate;
        FakeDaemon fake([&gate, removeTwice](int fd) {
            answerSetUpAndScan(fd);
            // Phone 1000 is announced first and has no Suid, so SUID-X belongs to phone 1001 alone
            // when the handle is opened.
            writeBytes(fd, deviceIndication(7, "", "MODEL-1", 1000, 0, 488));
            writeBytes(fd, deviceIndication(7, "SUID-X", "MODEL-2", 1001, 1, 488));
            _CONN_STACK_DEVICEADD_IND marker;
            ConnProtBuildDeviceAddInd(&marker);
            writeBytes(fd, bytesOf(&marker, sizeof marker));
            gate.wait(1);
            // The id 1000 selects the phone that is re-attached. Afterwards both phones carry
            // SUID-X, and the one without the handle stands first, where a search by Suid would
            // meet it before the holder.
            writeBytes(fd, deviceIndication(13, "SUID-X", "MODEL-1", 1000, 1, 488));
            gate.wait(2);
            // One round frees the phones through removals, the other leaves them to the library's
            // clean-up. Both ways free a phone together with its handle list.
            if (removeTwice) {
                writeBytes(fd, deviceIndication(8, "SUID-X", "MODEL-1", 1000, 1, 476));
                writeBytes(fd, deviceIndication(8, "SUID-X", "MODEL-2", 1001, 1, 476));
            }
            gate.wait(3);
        });
        struct OpenAtEnd {
            Gate& gate;
            ~OpenAtEnd() { gate.open(3); }
        } openAtEnd{gate};
        g_ConnLibCore.ServicePort = fake.port();
        ASSERT_EQ(ConnLibCore_DeviceScan_Init(), 0);
        auto listedSuids = [] {
            std::vector<std::string> suids;
            for (const _CONN_DEVICE_INFO& phone : list())
                suids.emplace_back(phone.Suid);
            return suids;
        };
        // Polls for up to about two seconds. The list stays empty until the end-of-scan marker, so
        // the first use also waits for the scan to end.
        auto waitForSuids = [&](const std::vector<std::string>& wanted) {
            for (int i = 0; i < 1000 && listedSuids() != wanted; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return listedSuids() == wanted;
        };
        ASSERT_TRUE(waitForSuids({"", "SUID-X"}));

        // The test brings up only the device scan, so it sets the started state itself for the
        // open and the close, and sets it back afterwards.
        g_ConnLibCore.State = CONNLIB_STATE_STARTED;
        // The initialiser fills the rest of the 64 bytes with zeros.
        const unsigned char suid[64] = "SUID-X";
        long device = 0;
        ASSERT_EQ(ConnLibCore_DeviceOpen(1, suid, &device), 0);
        gate.open(1);
        ASSERT_TRUE(waitForSuids({"SUID-X", "SUID-X"})) << "both phones now carry the Suid";
        // Closed while both phones share the Suid, so the Suid no longer tells which of them lists
        // the handle.
        ConnLibCore_DeviceClose(device);
        {
            std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
            // Both lists must be empty: an entry left on phone 1001 would refer to a closed handle
            // when that phone is freed.
            for (const std::unique_ptr<_DEVICE_ITEM>& phone : g_ConnLibCore.DeviceScan.DeviceList)
                EXPECT_TRUE(phone->pDeviceHandleList.empty()) << "phone " << phone->Id << " still lists the handle";
        }
        g_ConnLibCore.State = CONNLIB_STATE_CLEANED;
        gate.open(2);
        if (removeTwice)
            EXPECT_TRUE(waitForSuids({}));
        gate.open(3);
        // TearDown's clean-up frees whatever phones are left, with their lists.
        ConnLibCore_Socket_CompletionStop();
        ConnLibCore_DeviceScan_Deinit();
    }
}
