// The daemon's USB side in the test process: read-queue reassembly (and the
// phone's messages cut anywhere by its bulk-in transfers), the pad,
// the configuration merge, device names, batching of the write thread, reads
// parked on a full read queue, the answers dispatch gives the phone, and the
// packets of the simulated bus.
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_usb_backend.h"
#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/conn_daemon/connsvc_usb_ring.h"
#include "modules/conn_daemon/connsvc_usb_session.h"
#include "modules/conn_daemon/connsvc_usb_simbus.h"
#include "modules/conn_daemon/connsvc_usb_util.h"
#include "modules/protocol/conn_prot_build.h"

#include "StreamCuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Lowest byte first, as the message fields lie on the wire: 65 becomes 41 00 00 00 in hexadecimal.
std::vector<uint8_t> u32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// "CONN", id, length, type, then filler up to the length.
std::vector<uint8_t> messageOf(uint32_t id, uint32_t length, uint32_t type = 3, uint8_t fill = 0xC0)
{
    std::vector<uint8_t> bytes{'C', 'O', 'N', 'N'};
    for (uint32_t v : {id, length, type})
        for (uint8_t b : u32(v))
            bytes.push_back(b);
    // The length field is also the real size. With 20 the 16 header bytes are followed by four
    // fill bytes where a request id would be, so tests that care about the id write it at offset
    // 16 afterwards. A length under 16 would cut the header itself.
    bytes.resize(length, fill);
    return bytes;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A claimed interface whose transfers the test completes by hand.
class FakeInterface final : public ConnsvcUsbInterface {
public:
    // Buffer points at memory of the code that submitted the read, and the completion may own
    // objects, among them the device. Dropping an entry therefore releases what it holds without
    // running the completion.
    struct Read {
        uint8_t* Buffer;
        uint32_t Length;
        ConnsvcUsbCompletion Completion;
    };

    long ReadPipeAsync(uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closed)
            return -1;
        // Appended at the end, so the front is the oldest read, which is the one completeRead
        // takes.
        reads.push_back({buffer, length, std::move(completion)});
        ++readsSubmitted;
        return 0;
    }
    long WritePipeAsync(const uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) override
    {
        // The bytes are copied before the completion runs, because from then on the submitter may
        // reuse or free its buffer. The completion is called inside this call and without the
        // lock, so it can come back into the interface.
        std::vector<uint8_t> bytes(buffer, buffer + length);
        completion(ConnsvcUsbTransferStatus::Completed, length);
        // Seen by the test only once its completion has run.
        std::lock_guard<std::mutex> lock(m_lock);
        writes.push_back(std::move(bytes));
        m_changed.notify_all();
        return 0;
    }
    void Close() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Closing refuses new reads but neither cancels nor completes the pending ones. They stay
        // in the list until a test completes or clears them.
        m_closed = true;
    }
    uint8_t BulkInPipe() const override { return 0x81; }
    uint8_t BulkOutPipe() const override { return 0x01; }

    // Completes the oldest pending read with these bytes.
    void completeRead(const std::vector<uint8_t>& bytes)
    {
        Read read;
        {
            // The lock covers only the removal of the read. Its completion normally submits the
            // next read, which takes the same mutex, and that mutex is not recursive, so calling
            // it under the lock would hang the thread.
            std::lock_guard<std::mutex> lock(m_lock);
            read = std::move(reads.front());
            reads.erase(reads.begin());
        }
        // The caller sees to it that a read is pending and that the bytes fit its buffer; here
        // they are copied as they come.
        std::memcpy(read.Buffer, bytes.data(), bytes.size());
        read.Completion(ConnsvcUsbTransferStatus::Completed, uint32_t(bytes.size()));
    }
    bool waitWrites(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition is tested before the first wait, so writes that came earlier count too.
        // After five seconds the result is false, and a stuck write thread fails the test instead
        // of hanging it.
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return writes.size() >= count; });
    }

    std::vector<Read> reads;
    // This count only grows, while the list above shrinks with each completion. Comparing the two
    // tells a read that was issued again from one that was parked.
    int readsSubmitted = 0;
    // One entry for each transfer, not for each message, with a pad byte included where one was
    // added.
    std::vector<std::vector<uint8_t>> writes;
    // Lets a test hold the lock while it copies the writes, as the daemon's write thread may be
    // adding to them.
    std::mutex& lock() { return m_lock; }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
};

// Gives each test a device whose USB interface is the fake one. The threads are left unstarted, so
// a test can queue messages first, or take them out of the write queue itself, and start the
// threads when it needs them.
class ConnsvcUsbDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are global and tests may change the environment they come from, so they are
        // read anew before the queue sizes are taken from them.
        Connsvc_Settings_ConfigRead(&g_ConnsvcGlobal.Settings);
        std::strcpy(g_ConnsvcGlobal.SelfFileVersion, "2.5.10.0");
        ASSERT_EQ(Connsvc_USB_DeviceNew("\\\\?\\USB#VID_3f7c&PID_4100&LID_0x01120000&INB_0x00&", &device), 0);
        Connsvc_USB_QueuesResize(*device, g_ConnsvcGlobal.Settings.UsbWriteQueueSize,
                                 g_ConnsvcGlobal.Settings.UsbReadQueueSize);
        auto context = std::make_shared<_IOUSBInterfaceContext>();
        context->Interface = fake;
        device->hDevice = context;
    }
    void TearDown() override
    {
        // The threads stop first because they use the interface that is taken away below. Tests
        // that started none go through the same call.
        Connsvc_USB_StopThreads(*device);
        // Reads left pending hold the device, as on a real interface until its close.
        fake->reads.clear();
        device->hDevice.reset();
    }

    // The next whole message the daemon queued for the phone.
    std::vector<uint8_t> nextAnswer()
    {
        // Does not wait: an empty vector means that no whole message is queued at this moment. It
        // relies on the write thread not running, since that thread would take the messages out of
        // the same queue.
        std::vector<uint8_t> bytes(4095);
        uint32_t length = 0;
        if (Connsvc_USB_QueuePullMsg(*device, device->UsbWriteQueue, device->UsbWriteQueueLock, bytes.data(),
                                     int(bytes.size()), &length)
            != 0)
            return {};
        bytes.resize(length);
        return bytes;
    }
    // Hands one whole message straight to dispatch on the calling thread, past the read queue and
    // its reassembly. An answer can thus be looked for as soon as this returns.
    void post(const std::vector<uint8_t>& message) { Connsvc_USB_OnReadPost(device, message.data(), uint32_t(message.size())); }

    std::shared_ptr<FakeInterface> fake = std::make_shared<FakeInterface>();
    ConnsvcUsbDevicePtr device;
};

} // namespace

TEST(ConnsvcUsbSettings, DeploymentValuesAndDeveloperOverrides)
{
    // Removed first, so that values from the shell that runs the tests do not stand in for the
    // defaults checked below.
    for (const char* name : {CONN_SERVICE_SIMBUS_ENV, CONN_SERVICE_RESPONSE_TIMEOUT_ENV, CONN_SERVICE_KEEPALIVE_ENV})
        ::unsetenv(name);
    _CONNSVC_SETTINGS s;
    Connsvc_Settings_ConfigRead(&s);
    EXPECT_EQ(s.UsbVendorId, 0x3F7C);
    EXPECT_EQ(s.UsbProductIds[0], 0x4100);
    EXPECT_TRUE(s.UsbSimulatedBusPath.empty()) << "the real USB stack unless asked";

    ::setenv(CONN_SERVICE_SIMBUS_ENV, "/tmp/bus", 1);
    ::setenv(CONN_SERVICE_RESPONSE_TIMEOUT_ENV, "250", 1);
    ::setenv(CONN_SERVICE_KEEPALIVE_ENV, "120", 1);
    Connsvc_Settings_ConfigRead(&s);
    EXPECT_EQ(s.UsbSimulatedBusPath, "/tmp/bus");
    EXPECT_EQ(s.ResponseTimeoutMS, 250u);
    EXPECT_EQ(s.KeepAliveTimeoutMS, 120u);
    // Zero, a negative number, a number with a unit, nothing, and one that is too large. The good
    // values 250 and 120 were read just before, so the defaults below show that a bad value does
    // not leave the earlier one in place.
    for (const char* bad : {"0", "-5", "12ms", "", "600001"}) {
        ::setenv(CONN_SERVICE_RESPONSE_TIMEOUT_ENV, bad, 1);
        ::setenv(CONN_SERVICE_KEEPALIVE_ENV, bad, 1);
        Connsvc_Settings_ConfigRead(&s);
        EXPECT_EQ(s.ResponseTimeoutMS, 5000u) << bad;
        EXPECT_EQ(s.KeepAliveTimeoutMS, 3000u) << bad;
    }
    for (const char* name : {CONN_SERVICE_SIMBUS_ENV, CONN_SERVICE_RESPONSE_TIMEOUT_ENV, CONN_SERVICE_KEEPALIVE_ENV})
        ::unsetenv(name);
}

TEST(ConnsvcUsbRing, ReassemblyCases)
{
    // Lengths of 20 and 33 add up to 53, so both messages fit the 64-byte ring together. Their
    // different fill bytes show if parts of one end up in the other.
    const std::vector<uint8_t> a = messageOf(2, 20, 1, 0xA1);
    const std::vector<uint8_t> b = messageOf(9, 33, 2, 0xB2);
    struct Case {
        std::string name;
        std::vector<std::vector<uint8_t>> pushes; // what arrives, one push each
        uint32_t discardFirst;                     // bytes pushed and consumed first, to move the wrap point
        std::vector<std::vector<uint8_t>> delivered;
    };
    // The garbage case ends in a broken start, C O N followed by another C (0x43), right before
    // the real message, so the search has to go on after a near match. In the wrap case 50 bytes
    // have gone through already: 14 of the 53 new ones fit before the end of the 64 and 39 go to
    // the start.
    std::vector<Case> cases = {
        {"one message", {a}, 0, {a}},
        {"garbage before the signature", {concat({{0x00, 'C', 'O', 'N', 0x43}, a})}, 0, {a}},
        {"split over two reads", {{a.begin(), a.begin() + 7}, {a.begin() + 7, a.end()}}, 0, {a}},
        {"split inside the header", {{a.begin(), a.begin() + 11}, {a.begin() + 11, a.end()}}, 0, {a}},
        {"two merged in one read", {concat({a, b})}, 0, {a, b}},
        {"merged with the next one split", {concat({a, {b.begin(), b.begin() + 5}}), {b.begin() + 5, b.end()}}, 0, {a, b}},
        {"across the wrap point", {concat({a, b})}, 50, {a, b}},
        {"only a partial signature", {{'C', 'O', 'N'}}, 0, {}},
        {"a header without its body", {{a.begin(), a.begin() + 12}}, 0, {}},
        {"pad byte between messages", {concat({a, {0x5A}, b})}, 0, {a, b}},
    };
    // A message has at least 16 bytes, so a header that names less cannot be one. Twelve such
    // bytes go before a good message, which must still come out; a length of 0 would otherwise
    // make no progress, and one of 12 would deliver a bare header.
    for (uint32_t length = 0; length < 16; ++length) {
        std::vector<uint8_t> header{'C', 'O', 'N', 'N', 2, 0, 0, 0};
        for (uint8_t byte : u32(length))
            header.push_back(byte);
        cases.push_back({"length " + std::to_string(length), {concat({header, a})}, 0, {a}});
    }
    for (const Case& c : cases) {
        ConnsvcByteRing ring(64);
        if (c.discardFirst) {
            const std::vector<uint8_t> filler(c.discardFirst, 0);
            // The filler goes in and out again, which leaves the ring empty but moves the place
            // where the next byte is stored.
            ring.Push(filler.data(), c.discardFirst);
            ring.Discard(c.discardFirst);
        }
        std::vector<std::vector<uint8_t>> delivered;
        for (const auto& push : c.pushes) {
            ASSERT_TRUE(ring.Push(push.data(), uint32_t(push.size()))) << c.name;
            uint8_t out[64];
            uint32_t length = 0;
            // Emptied after every push, so an incomplete message has to survive a failed pull and
            // be finished by the next push. Any result other than 0 ends the loop.
            while (Connsvc_USB_RingPullMsg(ring, out, sizeof out, &length) == 0)
                delivered.emplace_back(out, out + length);
        }
        EXPECT_EQ(delivered, c.delivered) << c.name;
    }
}

TEST(ConnsvcUsbRing, MessagesThatNoBufferTakes)
{
    const std::vector<uint8_t> a = messageOf(2, 40);
    ConnsvcByteRing ring(64);
    ring.Push(a.data(), uint32_t(a.size()));
    uint8_t out[64];
    uint32_t length = 0;
    // The message has 40 bytes and the destination 39. It is refused whole instead of being cut,
    // and it stays queued so that the caller can come back with a larger buffer.
    EXPECT_EQ(Connsvc_USB_RingPullMsg(ring, out, 39, &length), -2) << "whole but longer than the destination";
    EXPECT_EQ(ring.Size(), 40u) << "it stays";
    EXPECT_EQ(Connsvc_USB_RingFrontMessageLength(ring), 40u);
    // Even the 12 header bytes do not fit in 11, and the answer is the same as for a destination
    // that is one byte short.
    EXPECT_EQ(Connsvc_USB_RingPullMsg(ring, out, 11, &length), -2) << "shorter than a header";
    EXPECT_EQ(Connsvc_USB_RingPullMsg(ring, out, 0, &length), -2);

    ConnsvcByteRing incomplete(64);
    incomplete.Push(a.data(), 30);
    // Here 30 of 40 bytes have arrived and the destination takes 20, so both conditions hold. The
    // caller must hear that bytes are missing, because waiting is the right reaction until the
    // message is whole.
    EXPECT_EQ(Connsvc_USB_RingPullMsg(incomplete, out, 20, &length), 3) << "incomplete comes before too long";

    // A length beyond the queue could never be whole: skipped so that the next message comes through.
    const std::vector<uint8_t> b = messageOf(9, 20);
    std::vector<uint8_t> huge = messageOf(5, 16);
    // The length field at offset 8 is overwritten with 65, one more than the ring holds, while
    // only 16 bytes are really there. Waiting for the rest would block the queue for good.
    std::memcpy(huge.data() + 8, u32(65).data(), 4);
    ConnsvcByteRing full(64);
    const std::vector<uint8_t> both = concat({huge, b});
    full.Push(both.data(), uint32_t(both.size()));
    // One pull gets past the 16 bytes of the impossible message and returns the 20 of the good one
    // behind it.
    ASSERT_EQ(Connsvc_USB_RingPullMsg(full, out, 64, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), b);
}

TEST(ConnsvcUsbLink, PadOnlyAtAWholeNumberOfPackets)
{
    struct Case {
        uint32_t length;
        uint32_t maxPacket;
        uint32_t sent;
    };
    // 4095 is 7 times 512 plus 511, so its last packet is short and needs no pad. A length of 0 is
    // a multiple as well but stays empty. With a packet size of 0, as when none is known, 64 bytes
    // are still padded, so the size must not be used as a divisor unchecked.
    for (const Case c : {Case{64, 64, 65}, Case{63, 64, 63}, Case{128, 64, 129}, Case{512, 512, 513},
                         Case{511, 512, 511}, Case{64, 0, 65}, Case{4095, 512, 4095}, Case{0, 64, 0}}) {
        // The buffer has one spare byte for the pad. Its fill of 0x11 shows afterwards whether
        // that byte was written, which must happen only when the returned length grew.
        std::vector<uint8_t> buffer(c.length + 1, 0x11);
        EXPECT_EQ(Connsvc_USB_PadTransfer(buffer.data(), c.length, c.maxPacket), c.sent) << c.length << "/" << c.maxPacket;
        EXPECT_EQ(buffer[c.length], c.sent > c.length ? 0x5A : 0x11) << c.length << "/" << c.maxPacket;
    }
}

TEST(ConnsvcUsbSession, ConfigurationMerge)
{
    _CONNSVC_SETTINGS settings;
    Connsvc_Settings_ConfigRead(&settings);
    _CONN_CONFIGURATION defaults;
    Connsvc_Settings_DefaultConfiguration(settings, &defaults);
    struct Case {
        const char* name;
        bool daemonInitiated;
        _CONN_CONFIGURATION peer;
        // Expected: KeepAlive, UsbBuffer, SocketBuffer, WriteQueue, ReadQueue, TcpHigh, TcpLow, UdpHigh, UdpLow
        std::vector<uint32_t> expected;
    };
    // The queue sizes of 7 and the mark of 9 are odd on purpose: should they turn up in a result,
    // the merge copied a field that it has to work out or keep. A size or time of 0 stands for one
    // the peer leaves open.
    auto peer = [](uint32_t keepAlive, uint32_t usbBuffer, uint32_t socketBuffer, uint32_t tcpSend, uint32_t udpSend) {
        _CONN_CONFIGURATION c{};
        c.UsbDeviceOsType = 1;
        c.KeepAliveTimeoutMS = keepAlive;
        c.UsbBufferSize = usbBuffer;
        c.SocketBufferSize = socketBuffer;
        c.UsbWriteQueueSize = 7;
        c.UsbReadQueueSize = 7;
        c.TcpSocketSendBufSize = tcpSend;
        c.UdpSocketSendBufSize = udpSend;
        c.UsbTcpSendingBytesHigh = 9; // the phone's marks are never taken
        return c;
    };
    // The queues follow the transfer size, 64 times for writing and 16 times for reading: 16384
    // gives 1048576 and 262144, as 4095 gives 262080 and 65520. The marks are a half and a quarter
    // of the peer's send size, rounded down: 1000003 gives 500001 and 250000. The cap is 4194304;
    // one more leaves the default marks.
    const Case cases[] = {
        {"larger buffers taken", true, peer(1500, 16384, 16384, 0, 0),
         {1500, 16384, 16384, 1048576, 262144, 262144, 131072, 262144, 131072}},
        {"smaller buffers ignored", true, peer(0, 2048, 2048, 0, 0),
         {3000, 4095, 4095, 262080, 65520, 262144, 131072, 262144, 131072}},
        {"marks halve and quarter", true, peer(0, 4095, 4095, 524290, 1000003),
         {3000, 4095, 4095, 262080, 65520, 262145, 131072, 500001, 250000}},
        {"beyond what the daemon reserves", true, peer(0, 1u << 20, 0x80000001u, 0, 0),
         {3000, 4095, 4095, 262080, 65520, 262144, 131072, 262144, 131072}},
        // Marks from a negative size would stop reading for good, from a huge one never.
        {"negative send sizes keep the marks", true, peer(0, 4095, 4095, uint32_t(-8), 0x80000000u),
         {3000, 4095, 4095, 262080, 65520, 262144, 131072, 262144, 131072}},
        {"send sizes up to the cap are taken, beyond it not", false, peer(0, 0, 0, 4u << 20, (4u << 20) + 1),
         {3000, 4095, 4095, 262080, 65520, 2097152, 1048576, 262144, 131072}},
        {"the smallest send size gives marks of 0", true, peer(0, 4095, 4095, 1, 0x7FFFFFFF),
         {3000, 4095, 4095, 262080, 65520, 0, 0, 262144, 131072}},
        {"phone-initiated ignores buffer sizes", false, peer(1500, 16384, 16384, 524290, 0),
         {3000, 4095, 4095, 262080, 65520, 262145, 131072, 262144, 131072}},
    };
    for (const Case& c : cases) {
        // Each case starts again from the defaults, as the merge changes its first argument in
        // place and one case would otherwise carry into the next.
        _CONN_CONFIGURATION merged = defaults;
        if (c.daemonInitiated)
            Connsvc_USB_MergeHostConfiguration(&merged, &c.peer);
        else
            Connsvc_USB_MergeDeviceConfiguration(&merged, &c.peer, settings.UsbGadgetTransferSize);
        const std::vector<uint32_t> got{merged.KeepAliveTimeoutMS,    merged.UsbBufferSize,
                                        merged.SocketBufferSize,      merged.UsbWriteQueueSize,
                                        merged.UsbReadQueueSize,      merged.UsbTcpSendingBytesHigh,
                                        merged.UsbTcpSendingBytesLow, merged.UsbUdpSendingBytesHigh,
                                        merged.UsbUdpSendingBytesLow};
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(merged.UsbDeviceOsType, 1u) << c.name;
        // The peer's send size moves the marks but is not stored itself; the daemon goes on
        // reporting its own.
        EXPECT_EQ(merged.TcpSocketSendBufSize, defaults.TcpSocketSendBufSize) << c.name;
    }
}

TEST(ConnsvcUsbUtil, NamesLocationsAndSerialNumbers)
{
    const ConnsvcUsbInterfaceKey key{0x3F7C, 0x4101, 0x00231000, 2};
    // The name serves as the device's key and is compared as text, so the digits must always come
    // out alike: lower case, with leading zeros, and the closing ampersand included.
    const std::string name = Connsvc_USB_Util_DevName(key);
    EXPECT_EQ(name, "\\\\?\\USB#VID_3f7c&PID_4101&LID_0x00231000&INB_0x02&");
    ConnsvcUsbInterfaceKey back;
    ASSERT_TRUE(Connsvc_USB_Util_ParseDevName(name.c_str(), &back));
    EXPECT_EQ(back.VendorId, 0x3F7C);
    EXPECT_EQ(back.ProductId, 0x4101);
    EXPECT_EQ(back.LocationId, 0x00231000u);
    EXPECT_EQ(back.InterfaceNumber, 2);
    // The second string lacks nothing but the final ampersand. It must be refused, so that a name
    // cut short is not taken for a device.
    for (const char* bad : {"", "\\\\?\\USB#VID_3f7c&PID_4101&LID_0x00231000&INB_0x02", "USB#VID_3f7c"})
        EXPECT_FALSE(Connsvc_USB_Util_ParseDevName(bad, &back)) << bad;

    // The application's attach watcher computes the same ids for the same ports.
    const uint8_t ports[] = {2, 3, 1};
    // The bus number fills the top byte and every port takes one hexadecimal digit after it: bus 1
    // with ports 2, 3, 1 gives 01 231 000. Unused digits stay 0.
    EXPECT_EQ(Connsvc_USB_Util_LocationId(1, ports, 3), 0x01231000u);
    EXPECT_EQ(Connsvc_USB_Util_LocationId(0x14, ports, 1), 0x14200000u);
    EXPECT_EQ(Connsvc_USB_Util_LocationId(3, nullptr, 0), 0x03000000u);
    const uint8_t deep[] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Connsvc_USB_Util_LocationId(1, deep, 7), 0x01123456u) << "six levels at most";

    struct Case {
        std::vector<uint8_t> descriptor;
        uint32_t received;
        std::string text;
    };
    // The first byte is the descriptor's length: 2 bytes of header and 70 characters of 2 bytes
    // make 142.
    std::vector<uint8_t> long70{142, 3};
    for (int i = 0; i < 70; ++i)
        long70.insert(long70.end(), {uint8_t('a' + i % 26), 0});
    // The shorter of bLength and the received count decides: with 6 bytes, (6 - 2) / 2 = 2
    // characters remain. With 7 the last byte is half a character and is dropped. The 70
    // characters are cut to 63, which leaves room for the terminator in a buffer of 64.
    const Case cases[] = {
        {{10, 3, 'R', 0, '5', 0, 'X', 0, '9', 0}, 10, "R5X9"},
        {{10, 3, 'R', 0, '5', 0, 'X', 0, '9', 0}, 6, "R5"},   // fewer bytes than bLength arrived
        {{2, 3}, 2, ""},
        {{1}, 1, ""},
        {{7, 3, 'A', 0x04, 'B', 0, 'C'}, 7, "AB"}, // odd bLength, code units above 255 keep their low byte
        {long70, uint32_t(long70.size()), std::string("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk")},
    };
    for (const Case& c : cases) {
        char text[64];
        // Filled with a byte that is not zero, so a missing terminator makes the text too long
        // instead of passing by luck.
        std::memset(text, 0x7F, sizeof text);
        Connsvc_USB_Util_SerialFromDescriptor(c.descriptor.data(), c.received, text, sizeof text);
        EXPECT_EQ(std::string(text), c.text);
    }
}

TEST(ConnsvcUsbSimBus, FramesAndInterfaceRecords)
{
    ConnsvcSimBusInterface interface;
    interface.VendorId = 0x3F7C;
    interface.ProductId = 0x4100;
    interface.InterfaceClass = 255;
    interface.InterfaceSubClass = 0x40;
    interface.InterfaceProtocol = 1;
    interface.Bus = 3;
    interface.PortCount = 2;
    interface.Ports[0] = 1;
    interface.Ports[1] = 4;
    interface.Speed = 3;
    // The two packet sizes differ, so an encoding that swaps the directions is noticed when the
    // outgoing one is checked below.
    interface.BulkInMaxPacketSize = 512;
    interface.BulkOutMaxPacketSize = 64;
    interface.SerialDescriptor = {4, 3, 'Z', 0};
    const std::vector<uint8_t> body = ConnsvcSimBus_EncodeInterface(interface);
    const std::vector<uint8_t> frame = ConnsvcSimBus_Frame(CONNSVC_SIMBUS_ARRIVED, body.data(), body.size());

    ConnsvcSimBusFrameReader reader;
    // Three bytes are too few for a frame. The reader has to report nothing yet and keep them,
    // since the second Feed brings only the rest.
    reader.Feed(frame.data(), 3);
    uint8_t kind = 0;
    std::vector<uint8_t> got;
    EXPECT_FALSE(reader.Next(&kind, &got));
    reader.Feed(frame.data() + 3, frame.size() - 3);
    ASSERT_TRUE(reader.Next(&kind, &got));
    EXPECT_EQ(kind, CONNSVC_SIMBUS_ARRIVED);
    ConnsvcSimBusInterface decoded;
    ASSERT_TRUE(ConnsvcSimBus_DecodeInterface(got, &decoded));
    EXPECT_EQ(decoded.BulkOutMaxPacketSize, 64);
    EXPECT_EQ(decoded.Ports[1], 4);
    EXPECT_EQ(decoded.SerialDescriptor, interface.SerialDescriptor);
    // One byte less cuts the serial descriptor at the end of the record, and decoding must fail
    // instead of returning a shortened one.
    got.pop_back();
    EXPECT_FALSE(ConnsvcSimBus_DecodeInterface(got, &decoded)) << "a cut record";

    const uint8_t zeroLength[] = {0, 0, 0, 0, 7};
    ConnsvcSimBusFrameReader broken;
    broken.Feed(zeroLength, sizeof zeroLength);
    // Next gives false both for a frame still on its way and for a broken stream. Failed tells
    // them apart, so that a caller does not wait for more after a length of 0.
    EXPECT_FALSE(broken.Next(&kind, &got));
    EXPECT_TRUE(broken.Failed());
}

TEST_F(ConnsvcUsbDevice, WriteThreadBatchesAndPadsAtThePacketSize)
{
    device->UsbBulkOutMaxPacketSize = 64;
    _CONN_STACK_KEEPALIVE_RESP answer;
    ConnProtBuildKeepAliveRsp(0x01020304, 0, &answer);
    _CONN_STACK_VERSION_REQ first;
    ConnProtBuildVersionReq(&first);
    // Four different bytes make the byte order visible in the expected transfer, where they appear
    // as 0D 0C 0B 0A.
    first.RequestId = 0x0A0B0C0D;
    _CONN_STACK_HOST_ATTACHED_REQ second;
    ConnProtBuildHostAttachedReq(&second);
    second.RequestId = 0x11;
    // Queued before the thread runs, so they leave as one batch of 24 + 20 + 20 = 64 bytes.
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<uint8_t*>(&answer), sizeof answer);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<uint8_t*>(&first), sizeof first);
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<uint8_t*>(&second), sizeof second);
    ASSERT_TRUE(Connsvc_USB_StartThreads(device));
    // Asserted, because the first write is indexed below and would not exist if the wait had run
    // out.
    ASSERT_TRUE(fake->waitWrites(1));
    const std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N',     // Signature
        10, 0, 0, 0,            // MessageId: KEEPALIVE
        24, 0, 0, 0,            // MessageLength
        2, 0, 0, 0,             // MessageType: response
        0x04, 0x03, 0x02, 0x01, // RequestId
        0, 0, 0, 0,             // Status
        'C', 'O', 'N', 'N',     // Signature
        2, 0, 0, 0,             // MessageId: VERSION
        20, 0, 0, 0,            // MessageLength
        1, 0, 0, 0,             // MessageType: request
        0x0D, 0x0C, 0x0B, 0x0A, // RequestId
        'C', 'O', 'N', 'N',     // Signature
        11, 0, 0, 0,            // MessageId: HOST_ATTACHED
        20, 0, 0, 0,            // MessageLength
        1, 0, 0, 0,             // MessageType: request
        0x11, 0, 0, 0,          // RequestId
        0x5A,                   // pad: 64 is a whole number of packets
    };
    EXPECT_EQ(fake->writes[0], expected);

    // One message alone is no multiple of the packet size: no pad.
    Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<uint8_t*>(&first), sizeof first);
    ASSERT_TRUE(fake->waitWrites(2));
    EXPECT_EQ(fake->writes[1].size(), 20u);
    // The fake interface runs a write's completion before it shows the write to the test. Once the
    // second write is visible, the count of open writes must therefore be back at 0, with no
    // further waiting.
    EXPECT_EQ(device->UsbWriteCount.load(), 0);
}

TEST_F(ConnsvcUsbDevice, AMessageLongerThanATransferGoesAlone)
{
    {
        std::lock_guard<std::mutex> lock(device->ConfigurationLock);
        // Only the transfer size shrinks, below the 100 bytes of the first message. Both messages
        // are queued before the thread starts, so the batching sees them together.
        device->Configuration.UsbBufferSize = 32;
    }
    const std::vector<uint8_t> big = messageOf(5, 100, 1);
    const std::vector<uint8_t> small = messageOf(10, 20, 1);
    Connsvc_USB_WriteQueuePushWait(*device, big.data(), uint32_t(big.size()));
    Connsvc_USB_WriteQueuePushWait(*device, small.data(), uint32_t(small.size()));
    ASSERT_TRUE(Connsvc_USB_StartThreads(device));
    ASSERT_TRUE(fake->waitWrites(2));
    // The long message leaves whole instead of being cut or held back for ever, and the short one
    // does not join it even though both were waiting.
    EXPECT_EQ(fake->writes[0], big);
    EXPECT_EQ(fake->writes[1], small);
}

TEST_F(ConnsvcUsbDevice, ACompletionThatFindsTheReadQueueFullParksItsBytesInOrder)
{
    // With room for 64 bytes, one message of 40 fits and a second does not. The queue is made this
    // small after the setup, before any read is submitted.
    Connsvc_USB_QueuesResize(*device, g_ConnsvcGlobal.Settings.UsbWriteQueueSize, 64);
    ASSERT_EQ(Connsvc_USB_ReadSomeAsyncOnce(device, 2), 0);
    ASSERT_EQ(fake->reads.size(), 2u);
    const std::vector<uint8_t> a = messageOf(13, 40, 3, 0xA0);
    const std::vector<uint8_t> b = messageOf(13, 40, 3, 0xB0);
    const std::vector<uint8_t> c = messageOf(13, 40, 3, 0xC0);

    fake->completeRead(a); // queued, read issued again
    EXPECT_EQ(fake->readsSubmitted, 3);
    fake->completeRead(b); // 40 + 40 > 64: parked, no new read
    EXPECT_EQ(fake->readsSubmitted, 3);
    fake->completeRead({c.begin(), c.begin() + 10}); // would fit, but waits behind b
    EXPECT_EQ(fake->readsSubmitted, 3);
    // The messages here are not keep-alives; arriving bytes alone count as a sign of life, even
    // while some of them are parked.
    EXPECT_TRUE(device->KeepAliveReceived.load());

    std::vector<uint8_t> out(4095);
    uint32_t length = 0;
    ASSERT_EQ(Connsvc_USB_QueuePullMsg(*device, device->UsbReadQueue, device->UsbReadQueueLock, out.data(), 4095, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), a);
    // Taking the first message out freed its 40 bytes, so the parked 40 and the parked 10 now fit
    // together and leave 50 in the queue. Two reads are issued for them, which takes the count
    // from 3 to 5.
    EXPECT_TRUE(Connsvc_USB_ResumeParkedReads(device));
    EXPECT_EQ(fake->readsSubmitted, 5) << "both parked reads issued again";
    ASSERT_EQ(fake->reads.size(), 2u) << "two reads in flight again";
    fake->completeRead({c.begin() + 10, c.end()}); // 50 + 30 > 64: parked again
    // Pulling the second message leaves the 10 bytes that begin the third. The call that resumes
    // the reads then adds the parked 30, and the next pull finds all 40. Without it the third
    // message would stay incomplete.
    for (const auto& expected : {b, c}) {
        ASSERT_EQ(Connsvc_USB_QueuePullMsg(*device, device->UsbReadQueue, device->UsbReadQueueLock, out.data(), 4095,
                                           &length),
                  0);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + length), expected);
        Connsvc_USB_ResumeParkedReads(device);
    }
    // No read got lost on the way: two were started, and two are pending again after all the
    // parking.
    EXPECT_EQ(fake->reads.size(), 2u);
}

TEST_F(ConnsvcUsbDevice, DispatchAnswersThePhone)
{
    // A request the daemon does not take from a phone: Status 8 with its id and RequestId.
    std::vector<uint8_t> scan = messageOf(6, 20, 1);
    // The request id lies at offset 16, behind the signature, id, length and type of 4 bytes each.
    // Its four bytes all differ, so an echo in the wrong order would show.
    std::memcpy(scan.data() + 16, u32(0x11223344).data(), 4);
    // Cleared so that the check at the end proves that this message set it: a refused request
    // still counts as traffic.
    device->BusyIO = false;
    post(scan);
    const std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N',     // Signature
        6, 0, 0, 0,             // MessageId: DEVICESCAN
        24, 0, 0, 0,            // MessageLength
        2, 0, 0, 0,             // MessageType: response
        0x44, 0x33, 0x22, 0x11, // RequestId, echoed
        8, 0, 0, 0,             // Status: request not supported
    };
    EXPECT_EQ(nextAnswer(), expected);
    EXPECT_TRUE(device->BusyIO.load());
}

TEST_F(ConnsvcUsbDevice, ShortRequestsGetStatusOne)
{
    // With 16 bytes the message ends right after its type. The daemon must not read a request id
    // beyond the end, and the answer carries 0 in its place.
    post(messageOf(9, 16, 1));
    const std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N', // Signature
        9, 0, 0, 0,         // MessageId: GETDEVICEINFO
        24, 0, 0, 0,        // MessageLength
        2, 0, 0, 0,         // MessageType: response
        0, 0, 0, 0,         // RequestId: none to echo
        1, 0, 0, 0,         // Status: failure
    };
    EXPECT_EQ(nextAnswer(), expected);
}

TEST_F(ConnsvcUsbDevice, KeepAliveMessagesAreNoTraffic)
{
    // Both flags are cleared to see which one the message sets. A keep-alive proves that the link
    // lives but must not count as traffic, or the link would look busy just because it is being
    // probed.
    device->BusyIO = false;
    device->KeepAliveEchoed = false;
    std::vector<uint8_t> answer = messageOf(10, 24, 2);
    // No request with this id was sent. The answer counts as an echo all the same, so the flag
    // does not depend on matching ids.
    std::memcpy(answer.data() + 16, u32(987654).data(), 4); // any RequestId
    std::memset(answer.data() + 20, 0, 4);
    post(answer);
    EXPECT_TRUE(device->KeepAliveEchoed.load());
    EXPECT_FALSE(device->BusyIO.load());
    EXPECT_EQ(nextAnswer(), std::vector<uint8_t>{}) << "a response is never answered";

    std::vector<uint8_t> request = messageOf(10, 20, 1);
    std::memcpy(request.data() + 16, u32(5).data(), 4);
    // This flag stands for what the phone sends of its own accord, the other for its answers, so
    // each half of the test clears and checks its own.
    device->KeepAliveReceived = false;
    post(request);
    EXPECT_TRUE(device->KeepAliveReceived.load());
    EXPECT_FALSE(device->BusyIO.load());
    const std::vector<uint8_t> expected{
        'C', 'O', 'N', 'N', // Signature
        10, 0, 0, 0,        // MessageId: KEEPALIVE
        24, 0, 0, 0,        // MessageLength
        2, 0, 0, 0,         // MessageType: response
        5, 0, 0, 0,         // RequestId, echoed
        0, 0, 0, 0,         // Status: success
    };
    EXPECT_EQ(nextAnswer(), expected);

    post(messageOf(99, 24, 2)); // an unknown response: dropped, but traffic
    EXPECT_TRUE(device->BusyIO.load());
    EXPECT_EQ(nextAnswer(), std::vector<uint8_t>{});
}

TEST_F(ConnsvcUsbDevice, PhoneInitiatedExchangeKeepsTheTransferSizes)
{
    _CONN_CONFIGURATION phone{};
    phone.UsbDeviceOsType = 1;
    phone.KeepAliveTimeoutMS = 1000;
    phone.UsbBufferSize = 16384;
    phone.SocketBufferSize = 16384;
    // Slightly above the daemon's own 524288, so the marks worked out from it, 262145 and 131072,
    // can be told from the defaults at least in the higher one.
    phone.TcpSocketSendBufSize = 524290;
    _CONN_STACK_EXCHANGECONFIG_REQ request;
    ConnProtBuildExchangeConfigReq(&phone, &request);
    request.Head.RequestId = 0x31;
    post(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&request), reinterpret_cast<uint8_t*>(&request) + sizeof request));
    // The answer has 24 bytes up to its status, then 2 for the system type and 13 fields of 4
    // bytes, 78 in all. The phone's 1000 and 16384 do not come back, as a phone that starts the
    // exchange does not set these values.
    const std::vector<uint8_t> expected = concat({
        {'C', 'O', 'N', 'N'}, // Signature
        u32(22),              // MessageId: EXCHANGECONFIG
        u32(78),              // MessageLength
        u32(2),               // MessageType: response
        u32(0x31),            // RequestId, echoed
        u32(0),               // Status
        {2, 0},               // UsbDeviceOsType: the daemon's own
        u32(3000),            // KeepAliveTimeoutMS: not the phone's
        u32(4095),            // UsbBufferSize: the gadget transfer size
        u32(4095),            // SocketBufferSize
        u32(262080),          // UsbWriteQueueSize
        u32(65520),           // UsbReadQueueSize
        u32(524288),          // TcpSocketSendBufSize
        u32(524288),          // TcpSocketRecvBufSize
        u32(524288),          // UdpSocketSendBufSize
        u32(524288),          // UdpSocketRecvBufSize
        u32(262145),          // UsbTcpSendingBytesHigh: half the phone's send buffer
        u32(131072),          // UsbTcpSendingBytesLow: a quarter
        u32(262144),          // UsbUdpSendingBytesHigh
        u32(131072),          // UsbUdpSendingBytesLow
    });
    EXPECT_EQ(nextAnswer(), expected);

    // Too short to hold the configuration: Status 1.
    post(messageOf(22, 40, 1));
    // Offset 20 is the lowest byte of the status, after the 16 header bytes and the request id.
    // Should there be no answer, at throws and the test fails without reading past the end.
    EXPECT_EQ(nextAnswer().at(20), 1);
}

namespace {

// The messages in the bytes the daemon wrote to the phone, pads left out.
std::vector<std::vector<uint8_t>> messagesIn(const std::vector<std::vector<uint8_t>>& writes)
{
    // The same reassembly that the daemon uses for reading splits the writes here. A pad between
    // two messages is skipped as bytes without a signature, and one after the last message simply
    // stays in the ring.
    ConnsvcByteRing ring(65536);
    for (const auto& write : writes)
        ring.Push(write.data(), uint32_t(write.size()));
    std::vector<std::vector<uint8_t>> messages;
    std::vector<uint8_t> out(4095);
    uint32_t length = 0;
    while (Connsvc_USB_RingPullMsg(ring, out.data(), int(out.size()), &length) == 0)
        messages.emplace_back(out.begin(), out.begin() + length);
    return messages;
}

// A phone's link with its read and write threads: each piece completes one
// bulk-in read; the answer is what the daemon wrote back, message by message.
std::string answeredOverUsb(const std::vector<std::string_view>& pieces, size_t answers)
{
    // Everything is built anew for each run, the device included, so that nothing left over from
    // one way of cutting can help or disturb the next.
    Connsvc_Settings_ConfigRead(&g_ConnsvcGlobal.Settings);
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceNew("\\\\?\\USB#VID_3f7c&PID_4100&LID_0x01120000&INB_0x00&", &device) != 0)
        return "no device";
    Connsvc_USB_QueuesResize(*device, g_ConnsvcGlobal.Settings.UsbWriteQueueSize,
                             g_ConnsvcGlobal.Settings.UsbReadQueueSize);
    auto fake = std::make_shared<FakeInterface>();
    auto context = std::make_shared<_IOUSBInterfaceContext>();
    context->Interface = fake;
    device->hDevice = context;
    Connsvc_USB_StartThreads(device);
    // One read is enough because completeRead runs the completion on this thread: the next read is
    // submitted before the call returns. That holds while the read queue has room, and the
    // conversation is far smaller than its 65520 bytes.
    Connsvc_USB_ReadSomeAsyncOnce(device, 1);
    for (std::string_view piece : pieces)
        fake->completeRead(std::vector<uint8_t>(piece.begin(), piece.end()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<std::vector<uint8_t>> messages;
    // Polls until the expected number of messages is there or three seconds are over. After a
    // timeout it goes on with what it has, so a missing answer appears as a difference in the
    // returned text.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<std::vector<uint8_t>> writes;
        {
            // The write thread is still adding entries. Copying them under the lock keeps it
            // short, and the parsing is done on the copy.
            std::unique_lock<std::mutex> lock(fake->lock());
            writes = fake->writes;
        }
        messages = messagesIn(writes);
    } while (messages.size() < answers && std::chrono::steady_clock::now() < deadline);
    // The same order as in the fixture's end: the threads first, then the pending reads, which
    // still hold the device, and the interface last.
    Connsvc_USB_StopThreads(*device);
    fake->reads.clear();
    device->hDevice.reset();
    std::string outcome;
    // Two hexadecimal digits for each byte and a space after each message. How the answers were
    // grouped into transfers leaves no trace, which matters because the batching depends on
    // timing.
    for (const auto& message : messages) {
        for (uint8_t b : message)
            outcome += "0123456789abcdef"[b >> 4], outcome += "0123456789abcdef"[b & 15];
        outcome += ' ';
    }
    return outcome;
}

} // namespace

TEST(ConnsvcUsbLink, ThePhonesMessagesCutAnywhereByItsTransfersAreAnsweredAlike)
{
    // Writes the request id and the status only where the length has room for them, at 20 and at
    // 24 bytes. The message of 16 bytes gets neither, so its id argument has no effect.
    const auto request = [](uint32_t id, uint32_t length, uint32_t type, uint32_t requestId) {
        std::vector<uint8_t> bytes = messageOf(id, length, type);
        if (length >= 20)
            std::memcpy(bytes.data() + 16, u32(requestId).data(), 4);
        if (length >= 24)
            std::memset(bytes.data() + 20, 0, 4);
        return bytes;
    };
    streamcuts::Conversation c;
    c.addBytes(request(10, 20, 1, 5));          // KEEPALIVE
    // Lies between two messages as a stray byte that belongs to neither, and a cut may leave it
    // alone in a transfer. It must vanish without an answer.
    c.addBytes(std::vector<uint8_t>{0x5A});      // the phone's pad after a whole number of packets
    c.addBytes(request(6, 20, 1, 0x11223344));  // a request the daemon does not take from a phone
    c.addBytes(request(9, 16, 1, 0));           // too short: Status 1
    c.addBytes(request(99, 24, 2, 7));          // an unknown response: dropped
    c.addBytes(request(10, 20, 1, 6));
    // Five messages go in and four answers come out: two keep-alive answers, one refusal and one
    // status for the short request. The response 99 gets none.
    const std::string whole = answeredOverUsb({c.bytes}, 4);
    ASSERT_EQ(std::count(whole.begin(), whole.end(), ' '), 4) << whole;
    streamcuts::Options o;
    o.largestRandomPiece = 40;
    // Each cutting runs on a link of its own and must give the same text as the uncut
    // conversation, so only where the transfers end may differ.
    streamcuts::expectSameOutcome(c, whole, [&](const auto& pieces) { return answeredOverUsb(pieces, 4); }, o);
}

TEST_F(ConnsvcUsbDevice, ASynchronousRequestTakesOnlyItsOwnAnswerAndNoMoreThanItsRecord)
{
    struct Case {
        const char* name;
        uint32_t requestId;      // the request the daemon sends
        uint32_t capacity;       // the caller's record
        std::vector<std::pair<uint32_t, uint32_t>> answers; // MessageId and length the phone sends, in order
        uint32_t expectedLength;
    };
    // In the first case the 216-byte answer matches the request id but not the kind, so the id
    // alone must not be enough. In the second, 40 of the 96 bytes are kept, and 40 is also the
    // length reported back.
    const Case cases[] = {
        // A longer response of another kind naming the waiting request is
        // not its answer; the right one that follows is.
        {"another kind first", CONN_MSG_HOST_ATTACHED, 24, {{CONN_MSG_GETDEVICEINFO, 216}, {CONN_MSG_HOST_ATTACHED, 24}}, 24},
        {"longer than the caller's record", CONN_MSG_VERSION, 40, {{CONN_MSG_VERSION, 96}}, 40},
    };
    for (const Case& c : cases) {
        // The guard lies right behind the record, 352 bytes together. Should the 216-byte answer
        // be copied without regard to the capacity, it would end inside this structure, where it
        // can be seen, and not damage the stack.
        struct {
            uint8_t record[96];
            uint8_t guard[256];
        } out;
        // The pattern differs from the answers' fill of 0x41, so any byte written out of bounds
        // changes it.
        std::memset(&out, 0xEE, sizeof out);
        // This and the status of 77 start with values other than success, so a call that leaves
        // them unset does not pass.
        long result = 1;
        uint32_t length = 0;
        uint32_t status = 77;
        std::atomic<bool> answered{false};
        // The call waits for its answer, so it needs a thread of its own while the test plays the
        // phone. The plain variables it writes are read only after the join; the flag that is
        // polled earlier is atomic.
        std::thread caller([&] {
            std::vector<uint8_t> request = messageOf(c.requestId, 20, 1);
            std::memcpy(request.data() + 16, u32(0x5150).data(), 4);
            result = Connsvc_USB_MessageSend(device, request.data(), uint32_t(request.size()), out.record, c.capacity,
                                             &length, &status);
            answered = true;
        });
        std::vector<uint8_t> sent;
        // Gives the request about a second, 500 times 2 milliseconds, to reach the write queue. No
        // write thread runs here, so the test can take it out itself.
        for (int i = 0; i < 500 && sent.empty(); ++i) {
            sent = nextAnswer();
            if (sent.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(sent.empty()) << c.name;
        for (const auto& [id, size] : c.answers) {
            std::vector<uint8_t> answer = messageOf(id, size, 2, 0x41);
            // Copied from the bytes that were really sent and not from the 0x5150 given above, so
            // the test holds even if the daemon puts an id of its own there.
            std::memcpy(answer.data() + 16, sent.data() + 16, 4); // the request's RequestId
            std::memset(answer.data() + 20, 0, 4);                // Status
            post(answer);
            // A caller that took this answer has its result before the next one comes.
            for (int i = 0; i < 50 && !answered; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        caller.join();
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(status, 0u) << c.name;
        EXPECT_EQ(length, c.expectedLength) << c.name;
        EXPECT_EQ(out.record[4], c.requestId) << c.name << ": the answer of the request's own kind";
        // Checks from the end of the capacity, not of the record: with a capacity of 24, bytes 24
        // to 95 must be untouched too.
        EXPECT_TRUE(std::all_of(out.record + c.capacity, out.record + sizeof out.record, [](uint8_t b) { return b == 0xEE; })
                    && std::all_of(out.guard, out.guard + sizeof out.guard, [](uint8_t b) { return b == 0xEE; }))
            << c.name << ": nothing written past the caller's record";
    }
}

// The daemon's stack on a bus the test serves by hand, with 64-byte packets
// both ways: which packets end a read, and how writes go out.
TEST(ConnsvcUsbSimBus, ReadsEndOnAShortOrZeroLengthPacketOrAFullBufferAndWritesGoAsPackets)
{
    // The process id keeps runs at the same time apart. A socket file left by an earlier run with
    // the same id would make the bind fail, so it is removed first.
    const std::string path = "/tmp/connsvc-usb-packets-" + std::to_string(::getpid()) + ".sock";
    ::unlink(path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed as a whole, so the path copied below without its terminator is still followed by one.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the backend does, so its connection finds the socket and waits in
    // the backlog until it is accepted.
    ASSERT_EQ(::listen(listener, 4), 0);
    // Accepts the backend's next connection and reads its first frame.
    auto accepted = [&](uint8_t expectedKind, ConnsvcSimBusFrameReader& reader) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        uint8_t kind = 0;
        std::vector<uint8_t> body;
        EXPECT_TRUE(ConnsvcSimBus_ReadFrame(fd, reader, &kind, &body, 5000));
        EXPECT_EQ(kind, expectedKind);
        return fd;
    };
    auto send = [](int fd, uint8_t kind, const std::vector<uint8_t>& body) {
        return ConnsvcSimBus_WriteAll(fd, ConnsvcSimBus_Frame(kind, body.data(), body.size()), 5000);
    };

    std::unique_ptr<ConnsvcUsbBackend> backend = Connsvc_USB_SimBackendCreate(path);
    // Start needs the bus to answer, and this test is the bus, so the two have to run side by
    // side. On a single thread each would wait for the other.
    std::thread starting([&] { EXPECT_EQ(backend->Start(), 0); });
    ConnsvcSimBusFrameReader watchReader;
    const int watch = accepted(CONNSVC_SIMBUS_WATCH, watchReader);
    ConnsvcSimBusInterface interface;
    interface.VendorId = 0x3F7C;
    interface.Bus = 1;
    interface.PortCount = 1;
    interface.Ports[0] = 2;
    interface.BulkInMaxPacketSize = 64;
    interface.BulkOutMaxPacketSize = 64;
    // Joined before any assertion can return: a thread left joinable ends the run.
    const bool announced = send(watch, CONNSVC_SIMBUS_ARRIVED, ConnsvcSimBus_EncodeInterface(interface))
                           && send(watch, CONNSVC_SIMBUS_SNAPSHOT_END, {});
    starting.join();
    ASSERT_TRUE(announced);
    std::vector<ConnsvcUsbInterfaceEntry> entries;
    backend->Enumerate(0x3F7C, entries);
    ASSERT_EQ(entries.size(), 1u);

    std::shared_ptr<ConnsvcUsbInterface> pipe;
    // Opening waits for the reply sent below, which is why it has its own thread. The pipe it
    // stores is read here only after the join.
    std::thread opening([&] {
        long error = 0;
        pipe = backend->Open(entries[0].Key, &error);
    });
    ConnsvcSimBusFrameReader pipeReader;
    // The opened interface talks over a second connection of its own, while the first one stays
    // open for the news about devices.
    const int phone = accepted(CONNSVC_SIMBUS_OPEN, pipeReader);
    const bool opened = send(phone, CONNSVC_SIMBUS_OPENED, ConnsvcSimBus_EncodeStatus(0));
    opening.join();
    ASSERT_TRUE(opened);
    ASSERT_TRUE(pipe);

    struct Case {
        const char* name;
        uint32_t readLength;
        std::vector<size_t> packets;    // from the phone, in order; 0 a zero-length packet
        std::vector<int> completedAfter; // bytes each read got after the packet of the same index; -1 none yet
    };
    // The cases share one pipe and build on each other, so their order matters. The buffer of 100
    // takes 64 bytes and 36 of the next 64, and 28 are left over. The last case starts with those
    // 28 and ends with the short packet of 3, at 31 bytes.
    const std::vector<Case> cases = {
        {"a short packet ends it", 4096, {64, 10}, {-1, 74}},
        {"whole packets wait for the zero-length one", 4096, {64, 64, 0}, {-1, -1, 128}},
        {"a zero-length packet alone is an empty read", 4096, {0}, {0}},
        {"a full buffer ends it, the packet's rest starts the next read", 100, {64, 64}, {-1, 100}},
        {"and that rest, a full packet's end, waits for a short one", 4096, {3}, {31}},
    };
    uint8_t fill = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.readLength);
        // -1 means that the read is still open and -2 that it ended in some other way than
        // completed, so neither can be mistaken for a byte count, an empty read's 0 included.
        std::atomic<int> got{-1};
        ASSERT_EQ(pipe->ReadPipeAsync(buffer.data(), c.readLength,
                                      [&got](ConnsvcUsbTransferStatus status, uint32_t n) {
                                          got = status == ConnsvcUsbTransferStatus::Completed ? int(n) : -2;
                                      }),
                  0);
        for (size_t i = 0; i < c.packets.size(); ++i) {
            std::vector<uint8_t> packet(c.packets[i]);
            for (uint8_t& b : packet)
                b = ++fill;
            ASSERT_TRUE(send(phone, CONNSVC_SIMBUS_DATA, packet));
            const int expected = c.completedAfter[i];
            // A read still open is given time to end wrongly.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(expected < 0 ? 100 : 5000);
            // When the read should stay open, the whole 100 milliseconds pass, so a completion
            // that comes too early is caught. Otherwise the loop ends as soon as the expected
            // count is there, and the five seconds are just a limit.
            while ((expected < 0 || got.load() != expected) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(got.load(), expected) << c.name << ", after packet " << i;
        }
    }

    // Writes: cut at the packet size, no zero-length packet added, an empty write is one.
    for (const auto& [length, packets] : std::vector<std::pair<uint32_t, std::vector<size_t>>>{
             {130, {64, 64, 2}}, {128, {64, 64}}, {0, {0}}, {5, {5}}}) {
        std::vector<uint8_t> bytes(length, 0x33);
        std::atomic<bool> done{false};
        ASSERT_EQ(pipe->WritePipeAsync(bytes.data(), length,
                                       [&done](ConnsvcUsbTransferStatus, uint32_t) { done = true; }),
                  0);
        // 130 bytes go out as 64, 64 and 2. A write of 128 is two full packets with nothing behind
        // them, so marking the end of such a transfer is left to the caller, and an empty write
        // arrives as one empty frame.
        for (size_t expected : packets) {
            uint8_t kind = 0;
            std::vector<uint8_t> body;
            ASSERT_TRUE(ConnsvcSimBus_ReadFrame(phone, pipeReader, &kind, &body, 5000));
            EXPECT_EQ(kind, CONNSVC_SIMBUS_DATA);
            EXPECT_EQ(body.size(), expected) << "a write of " << length;
        }
        // The completion writes to a flag of this loop's scope, so it is given up to five seconds
        // to run before the flag and the written bytes go away.
        for (int i = 0; i < 2500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(done);
    }

    // The interface is closed before the backend that opened it is stopped, and the test's ends of
    // the connections stay open until both are done.
    pipe->Close();
    backend->Stop();
    ::close(phone);
    ::close(watch);
    ::close(listener);
    ::unlink(path.c_str());
}
