// The simulated bus's messages byte for byte; the driver's stack over it
// against a bus the test plays by hand (what the bus gets wrong is dropped, a
// transfer whose answer does not fit ends with an I/O error, and a bus that
// goes away ends what is pending as a device that left); and the matcher
// seeing phones come and go on the simulated phone's bus through its socket.
#include "DriverFixture.h"

#include "MtpBusServer.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXUsbSimBus.h"
#include "modules/conn_daemon/connsvc_usb_simbus.h"

#include <condition_variable>
#include <cstring>
#include <future>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qxmtp::test {
namespace {

using namespace qxmtp::simbus;
using Bytes = std::vector<std::uint8_t>;

TEST(SimBusWire, TransferFrameImage)
{
    TransferRequest request;
    request.handle = 7;
    request.transfer = 0x0102;
    request.endpoint = 0x02;
    request.length = 3;
    request.timeoutMs = 5000;
    request.data = {0xAA, 0xBB, 0xCC};
    const Bytes expected = bytesOf({
        0x15, 0x00, 0x00, 0x00, // frame length: kind and body
        0x07,                   // kind: Transfer
        0x07, 0x00, 0x00, 0x00, // handle
        0x02, 0x01, 0x00, 0x00, // transfer id
        0x02,                   // endpoint (out)
        0x03, 0x00, 0x00, 0x00, // length
        0x88, 0x13, 0x00, 0x00, // time-out 5000 ms
        0xAA, 0xBB, 0xCC,       // the bytes going out
    });
    EXPECT_EQ(frame(simbus::Transfer, encodeTransfer(request)), expected);
    TransferRequest back;
    ASSERT_TRUE(decodeTransfer(Bytes(expected.begin() + 5, expected.end()), &back));
    EXPECT_EQ(back.handle, 7u);
    EXPECT_EQ(back.transfer, 0x0102u);
    EXPECT_EQ(back.timeoutMs, 5000u);
    EXPECT_EQ(back.data, request.data);
}

TEST(SimBusWire, DoneBodyImage)
{
    DoneReply done;
    done.transfer = 9;
    done.status = kIOUSBPipeStalled;
    done.transferred = 2;
    done.data = {0x10, 0x20};
    const Bytes expected = bytesOf({
        0x09, 0x00, 0x00, 0x00, // transfer id
        0x4F, 0x40, 0x00, 0xE0, // status: pipe stalled
        0x02, 0x00, 0x00, 0x00, // transferred
        0x10, 0x20,             // the bytes that came in
    });
    EXPECT_EQ(encodeDone(done), expected);
    DoneReply back;
    ASSERT_TRUE(decodeDone(expected, &back));
    EXPECT_EQ(back.status, kIOUSBPipeStalled);
    EXPECT_EQ(back.data, done.data);
}

TEST(SimBusWire, InterfaceBodyImage)
{
    QXUsbInterfaceInfo interface;
    interface.vendorId = 0x3F7C;
    interface.productId = 0x4100;
    interface.locationId = 0x01140000;
    interface.interfaceNumber = 0;
    interface.interfaceClass = 0xFF;
    interface.interfaceSubClass = 0xFF;
    interface.name = "MTP";
    interface.endpoints = {{0x83, QXUsbTransferType::Interrupt, 28}};
    const Bytes expected = bytesOf({
        0x7C, 0x3F,             // vendor
        0x00, 0x41,             // product
        0x00, 0x00, 0x14, 0x01, // location
        0x00,                   // interface number
        0xFF, 0xFF, 0x00,       // class, subclass, protocol
        0x03, 'M', 'T', 'P',    // name
        0x01,                   // one endpoint:
        0x83, 0x03, 0x1C, 0x00, //   address, interrupt, max packet 28
    });
    EXPECT_EQ(encodeInterface(interface), expected);
    QXUsbInterfaceInfo back;
    ASSERT_TRUE(decodeInterface(expected, &back));
    EXPECT_EQ(back.name, "MTP");
    EXPECT_EQ(back.locationId, 0x01140000u);
    ASSERT_EQ(back.endpoints.size(), 1u);
    EXPECT_EQ(back.endpoints[0].type, QXUsbTransferType::Interrupt);
    EXPECT_EQ(back.endpoints[0].maxPacketSize, 28);
}

TEST(SimBusWire, DecodersRefuseWhatDoesNotFit)
{
    TransferRequest transfer;
    DoneReply done;
    QXUsbInterfaceInfo interface;
    ControlRequest control;
    StatusReply status;
    const Bytes head = bytesOf({1, 0, 0, 0, 2, 0, 0, 0});
    const auto with = [&](std::initializer_list<int> tail) {
        Bytes out = head;
        const Bytes more = bytesOf(tail);
        out.insert(out.end(), more.begin(), more.end());
        return out;
    };
    struct Case {
        const char* name;
        bool decoded;
    };
    const Case cases[] = {
        {"a transfer in carrying bytes", decodeTransfer(with({0x81, 1, 0, 0, 0, 0, 0, 0, 0, 0x55}), &transfer)},
        {"a transfer out short of its length", decodeTransfer(with({0x02, 2, 0, 0, 0, 0, 0, 0, 0, 0x55}), &transfer)},
        {"a transfer past the largest frame", decodeTransfer(with({0x81, 0, 0, 0x10, 0, 0, 0, 0, 0}), &transfer)},
        {"more bytes in than transferred", decodeDone(bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 7, 8}), &done)},
        {"an endpoint count past the end", decodeInterface(bytesOf({0x7C, 0x3F, 0, 0x41, 0, 0, 0, 1, 0, 6, 1, 1, 0, 2,
                                                                    0x81, 2, 0, 2}),
                                                           &interface)},
        {"a name past the end", decodeInterface(bytesOf({0x7C, 0x3F, 0, 0x41, 0, 0, 0, 1, 0, 6, 1, 1, 9, 'M'}), &interface)},
        {"an unknown transfer type", decodeInterface(bytesOf({0x7C, 0x3F, 0, 0x41, 0, 0, 0, 1, 0, 6, 1, 1, 0, 1,
                                                              0x81, 9, 0, 2}),
                                                     &interface)},
        {"a control out short of wLength", decodeControl(with({0x21, 0x64, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 1, 2}), &control)},
        {"a status with a byte to spare", decodeStatus(bytesOf({1, 0, 0, 0, 0, 0, 0, 0, 0}), &status)},
        {"a truncated status", decodeStatus(bytesOf({1, 0, 0}), &status)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.decoded) << c.name;
}

// A bus played by the test on a Unix socket: it takes the stack's watch,
// shows one MTP interface and then reads and writes frames as told.
class HandPlayedBus {
public:
    static constexpr std::uint32_t kLocation = 0x01140000;

    HandPlayedBus()
    {
        m_path = "/tmp/vq-simbus-test-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count);
        ::unlink(m_path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listen, 1), 0);
        // The stack waits for the device list in its start: the handshake runs beside it.
        serve();
    }
    // Takes the stack's next watch and lists the MTP interface; after a
    // hang-up, as the next phone's program on the cable does.
    void serve()
    {
        m_handshake = std::async(std::launch::async, [this] {
            m_fd = ::accept(m_listen, nullptr, nullptr);
            m_reader = ConnsvcSimBusFrameReader();
            std::uint8_t kind = 0;
            Bytes body;
            if (m_fd < 0 || !ConnsvcSimBus_ReadFrame(m_fd, m_reader, &kind, &body, 5000) || kind != simbus::Watch)
                return false;
            return send(simbus::Arrived, encodeInterface(mtpInterface())) && send(simbus::SnapshotEnd, {});
        });
    }
    ~HandPlayedBus()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // A handshake still waiting for the stack gives up.
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        ::unlink(m_path.c_str());
    }

    static QXUsbInterfaceInfo mtpInterface()
    {
        QXUsbInterfaceInfo interface;
        interface.vendorId = 0x3F7C;
        interface.productId = 0x4100;
        interface.locationId = kLocation;
        interface.interfaceClass = 0xFF;
        interface.interfaceSubClass = 0xFF;
        interface.name = "MTP";
        interface.endpoints = {{0x81, QXUsbTransferType::Bulk, 512}, {0x02, QXUsbTransferType::Bulk, 512},
                               {0x83, QXUsbTransferType::Interrupt, 28}};
        return interface;
    }

    const std::string& path() const { return m_path; }
    bool handshook() { return m_handshake.wait_for(10s) == std::future_status::ready && m_handshake.get(); }
    bool send(std::uint8_t kind, const Bytes& body)
    {
        return ConnsvcSimBus_WriteAll(m_fd, ConnsvcSimBus_Frame(kind, body.data(), body.size()), 5000);
    }
    bool sendRaw(const Bytes& bytes) { return ConnsvcSimBus_WriteAll(m_fd, bytes, 5000); }
    bool next(std::uint8_t* kind, Bytes* body) { return ConnsvcSimBus_ReadFrame(m_fd, m_reader, kind, body, 5000); }
    void hangUp()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    static inline int s_count = 0;
    std::string m_path;
    int m_listen = -1;
    int m_fd = -1;
    ConnsvcSimBusFrameReader m_reader;
    std::future<bool> m_handshake;
};

// One transfer's end as the stack reports it.
struct Ended {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    IOReturn status = kIOReturnSuccess;
    std::uint32_t transferred = 0;

    QXUsbCompletion completion()
    {
        return [this](IOReturn s, std::uint32_t n) {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            status = s;
            transferred = n;
            changed.notify_all();
        };
    }
    bool wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 5s, [this] { return done; });
    }
};

// The stack started on a hand-played bus with the MTP interface claimed.
struct Connected {
    HandPlayedBus bus;
    std::unique_ptr<QXUsbBackend> stack;
    std::shared_ptr<QXUsbInterfaceHandle> interface;
    std::uint32_t handleId = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<bool, std::uint32_t>> news;

    ~Connected()
    {
        // The bus goes first, so the close does not wait for an answer that never comes.
        bus.hangUp();
        interface.reset();
        if (stack)
            stack->stop();
    }

    // Submits a bulk-in transfer and reads the request the bus got.
    TransferRequest read(std::uint8_t* buffer, std::uint32_t length, Ended& ended)
    {
        EXPECT_EQ(interface->transfer(0x81, buffer, length, kQXNoTimeout, ended.completion()), kIOReturnSuccess);
        std::uint8_t kind = 0;
        Bytes body;
        TransferRequest request;
        EXPECT_TRUE(bus.next(&kind, &body));
        EXPECT_EQ(kind, simbus::Transfer);
        EXPECT_TRUE(decodeTransfer(body, &request));
        return request;
    }

    bool departed() { return heard(false); }
    bool heard(bool arrived)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 5s, [&] {
            return std::find(news.begin(), news.end(), std::make_pair(arrived, HandPlayedBus::kLocation)) != news.end();
        });
    }
};

// The stack opens the bus's one phone, the bus answering.
void openThePhone(Connected& c)
{
    const std::vector<QXUsbInterfaceInfo> present = c.stack->enumerate(0x3F7C);
    ASSERT_EQ(present.size(), 1u);
    // The stack's open waits for the bus's answer.
    auto opened = std::async(std::launch::async, [&] {
        IOReturn error = kIOReturnError;
        auto handle = c.stack->open(present.front(), &error);
        return std::make_pair(handle, error);
    });
    std::uint8_t kind = 0;
    Bytes body;
    ASSERT_TRUE(c.bus.next(&kind, &body));
    OpenRequest open;
    ASSERT_EQ(kind, simbus::Open);
    ASSERT_TRUE(decodeOpen(body, &open));
    EXPECT_EQ(open.location, HandPlayedBus::kLocation);
    ASSERT_TRUE(c.bus.send(simbus::Opened, encodeStatus({open.request, kIOReturnSuccess})));
    auto [handle, error] = opened.get();
    ASSERT_EQ(error, kIOReturnSuccess);
    c.interface = handle;
    c.handleId = open.request;
}

void connect(Connected& c)
{
    c.stack = createSimBusBackend(c.bus.path());
    ASSERT_EQ(c.stack->start(), kIOReturnSuccess);
    ASSERT_TRUE(c.bus.handshook());
    c.stack->setHotplugHandler(0x3F7C, [&c](bool arrived, std::uint32_t location) {
        std::lock_guard<std::mutex> guard(c.lock);
        c.news.emplace_back(arrived, location);
        c.changed.notify_all();
    });
    ASSERT_NO_FATAL_FAILURE(openThePhone(c));
}

TEST(SimBusStack, WrongFramesAreDroppedAndAnAnswerThatDoesNotFitEndsItsTransfer)
{
    Connected c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    std::uint8_t buffer[16] = {};
    Ended first;
    const TransferRequest request = c.read(buffer, sizeof buffer, first);
    EXPECT_EQ(request.handle, c.handleId);
    EXPECT_EQ(request.endpoint, 0x81);
    EXPECT_EQ(request.length, 16u);

    // None of these ends the transfer or the connection.
    ASSERT_TRUE(c.bus.send(simbus::Done, encodeDone({request.transfer + 1000, kIOReturnSuccess, 1, {9}})));
    ASSERT_TRUE(c.bus.send(99, bytesOf({1, 2, 3})));
    ASSERT_TRUE(c.bus.send(simbus::Arrived, bytesOf({0x7C, 0x3F})));
    ASSERT_TRUE(c.bus.send(simbus::Done, bytesOf({1, 2})));
    ASSERT_TRUE(c.bus.send(simbus::Answer, encodeStatus({4242, kIOReturnSuccess})));
    // More bytes than the transfer asked for.
    ASSERT_TRUE(c.bus.send(simbus::Done, encodeDone({request.transfer, kIOReturnSuccess, 20, Bytes(20, 0x77)})));
    ASSERT_TRUE(first.wait());
    EXPECT_EQ(first.status, kIOReturnIOError);
    EXPECT_EQ(first.transferred, 0u);
    EXPECT_EQ(buffer[0], 0) << "bytes of an answer that did not fit reached the caller";
    EXPECT_EQ(c.stack->enumerate(0x3F7C).size(), 1u);

    // The connection still works.
    Ended second;
    const TransferRequest again = c.read(buffer, sizeof buffer, second);
    ASSERT_TRUE(c.bus.send(simbus::Done, encodeDone({again.transfer, kIOReturnSuccess, 5, bytesOf({1, 2, 3, 4, 5})})));
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.status, kIOReturnSuccess);
    EXPECT_EQ(second.transferred, 5u);
    EXPECT_EQ(Bytes(buffer, buffer + 5), bytesOf({1, 2, 3, 4, 5}));
}

TEST(SimBusStack, ABusThatGoesAwayEndsWhatIsPendingAsADeviceThatLeft)
{
    struct Case {
        const char* name;
        std::function<void(HandPlayedBus&)> end;
    };
    const Case cases[] = {
        {"the bus closes its socket", [](HandPlayedBus& b) { b.hangUp(); }},
        {"a frame of length 0", [](HandPlayedBus& b) { b.sendRaw(bytesOf({0, 0, 0, 0, 9})); }},
        {"a frame above the largest", [](HandPlayedBus& b) { b.sendRaw(bytesOf({0, 0, 0x20, 0, 9})); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Connected c;
        ASSERT_NO_FATAL_FAILURE(connect(c));
        std::uint8_t buffer[8] = {};
        Ended pending;
        c.read(buffer, sizeof buffer, pending);
        k.end(c.bus);
        ASSERT_TRUE(pending.wait());
        EXPECT_EQ(pending.status, kIOReturnNoDevice);
        EXPECT_TRUE(c.departed());
        EXPECT_TRUE(c.stack->enumerate(0x3F7C).empty());
        Ended refused;
        EXPECT_EQ(c.interface->transfer(0x81, buffer, sizeof buffer, kQXNoTimeout, refused.completion()),
                  kIOReturnNoDevice);
    }
}

// The phone's program that served the bus ended (a pulled cable), and the
// next phone's program serves it again: the stack watches it again and its
// phone arrives as a plugged one, open to transfers.
TEST(SimBusStack, ABusThatServesAgainIsWatchedAgain)
{
    Connected c;
    ASSERT_NO_FATAL_FAILURE(connect(c));
    c.bus.hangUp();
    ASSERT_TRUE(c.departed());
    c.bus.serve();
    ASSERT_TRUE(c.bus.handshook()) << "the stack did not watch the bus again";
    ASSERT_TRUE(c.heard(true)) << "the phone on the bus served again did not arrive";
    ASSERT_NO_FATAL_FAILURE(openThePhone(c));
    EXPECT_NE(c.interface, nullptr);
}

TEST(SimBusStack, TheMatcherSeesPhonesComeAndGoThroughTheSocket)
{
    LogCapture log;
    SimUsbBus bus;
    const std::uint32_t present = bus.plug(makeMtpDevice(), 2, {1});
    const std::string socket = "/tmp/vq-simbus-match-" + std::to_string(::getpid());
    MtpBusServer server(bus, 0x3F7C, socket, [](const std::string&) {});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const std::unique_ptr<QXUsbBackend> stack = createSimBusBackend(socket);
    ASSERT_EQ(stack->start(), kIOReturnSuccess);
    QXMTPMatcher matcher(*stack, testConfig(), {});
    std::uint64_t passes = matcher.passes();
    ASSERT_EQ(matcher.start(), kIOReturnSuccess);
    ASSERT_TRUE(matcher.waitForPass(passes, 10s));
    EXPECT_NE(matcher.driverAt(present), nullptr);

    passes = matcher.passes();
    const std::uint32_t arrived = bus.plug(makeMtpDevice(), 2, {2, 1});
    ASSERT_TRUE(matcher.waitForPass(passes, 10s));
    const std::shared_ptr<QXMTPDriver> driver = matcher.driverAt(arrived);
    ASSERT_NE(driver, nullptr);

    passes = matcher.passes();
    bus.unplug(arrived);
    ASSERT_TRUE(matcher.waitForPass(passes, 10s));
    EXPECT_EQ(matcher.driverAt(arrived), nullptr);
    EXPECT_TRUE(driver->fTerminated.load());
    EXPECT_NE(matcher.driverAt(present), nullptr);
    matcher.stop();
    stack->stop();
    server.stop();
}

} // namespace
} // namespace qxmtp::test
