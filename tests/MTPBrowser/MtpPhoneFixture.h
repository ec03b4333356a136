// A simulated phone with a started MTP driver published where the SDK looks
// for drivers; the SDK's device list is released and the phone unplugged at
// the end of each test. Built with VQ_MTP_PHONE_OVER_SOCKET, the driver
// reaches the phone's bus as another process does: through the bus's socket.
#pragma once

#include "MtpBusServer.h"
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mtptest {

using namespace phonesim::mtp;

// Builds the chain a test needs from the bottom up: bus, plugged device, responder, driver,
// registry entry and last the SDK's device list, which can find the driver once it is published.
// Tests change the phone through the responder and call the SDK from the other side, so both ends
// can be compared. Files on the local side live in a folder named after the process and the test.
// TearDown takes the chain apart from the SDK's end.
class MtpPhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = makeMtpDevice();
        location = bus.plug(device, 1, {2, 3});
        responder = std::make_unique<MtpResponder>(bus, location, device);
        qxmtp::QXUsbBackend* stack = &bus;
#ifdef VQ_MTP_PHONE_OVER_SOCKET
        // The counter keeps the paths of several tests in one process apart, the process id those
        // of parallel runs.
        static int sockets = 0;
        const std::string socket = (std::filesystem::temp_directory_path()
                                    / ("vq-mtpbus-" + std::to_string(::getpid()) + "-" + std::to_string(++sockets)))
                                       .string();
        server = std::make_unique<MtpBusServer>(bus, 0x3F7C, socket, [](const std::string&) {});
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        remote = qxmtp::createSimBusBackend(socket);
        ASSERT_EQ(remote->start(), qxmtp::kIOReturnSuccess);
        stack = remote.get();
#endif
        driver = qxmtp::QXMTPDriver::create(qxmtp::QXMTPConfig{0x3F7C, {0x4100}});
        qxmtp::QXMTPProvider provider;
        // Calling front() on an empty list is undefined, so a bus without the interface has to end
        // SetUp here.
        ASSERT_FALSE(stack->enumerate(0x3F7C).empty());
        provider.interface = stack->enumerate(0x3F7C).front();
        provider.backend = stack;
        provider.workLoop = std::make_shared<qxmtp::QXWorkLoop>();
        provider.locationID = location;
        ASSERT_TRUE(driver->start(provider));
        // The sleeper does nothing, so the driver's pauses that go through it cost a test no time.
        driver->setSleeper([](std::chrono::milliseconds) {});
        qxmtp::QXMTPServiceRegistry::sharedInstance().publish(driver);
        mtpRefreshDeviceList();
        folder = std::filesystem::temp_directory_path() / ("vq-mtp-" + std::to_string(::getpid()) + "-"
                                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    // The driver holds a plain pointer to the backend, so it is removed before the remote backend
    // stops, and the server goes after its client. GoogleTest runs this even when an ASSERT ended
    // SetUp early, hence the null checks.
    void TearDown() override
    {
        mtpReleaseDeviceList();
        unplug();
        if (remote)
            remote->stop();
        if (server)
            server->stop();
        std::filesystem::remove_all(folder);
    }

    // The matcher's removal of the driver and its clients.
    void unplug()
    {
        // A test may unplug the phone itself; the reset pointer makes the later call from TearDown
        // do nothing.
        if (!driver)
            return;
        qxmtp::QXMTPMatcher::remove(*driver);
        driver.reset();
    }

    MTP_DEVICE_NODE* firstDevice()
    {
        MTP_DEVICE_NODE* node = nullptr;
        mtpGetConnectedDeviceListHead(&node);
        return node;
    }

    std::size_t commandCount() const { return responder->commands().size(); }

    std::uint32_t addFolder(const std::string& name, std::uint32_t parent = 0, std::uint32_t storage = 0x00010001)
    {
        MtpObject object;
        object.storage = storage;
        object.parent = parent;
        object.name = name;
        object.format = 0x3001;
        return responder->addObject(object);
    }

    std::uint32_t addFile(const std::string& name, std::vector<std::uint8_t> data, std::uint32_t parent = 0)
    {
        MtpObject object;
        object.parent = parent;
        object.name = name;
        object.data = std::move(data);
        return responder->addObject(object);
    }

    std::string writeLocal(const std::string& name, const std::vector<std::uint8_t>& data)
    {
        const std::filesystem::path path = folder / name;
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    std::streamsize(data.size()));
        return path.string();
    }

    static std::vector<std::uint8_t> readLocal(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The shifted term keeps the bytes from repeating every 256: with seed 3, byte 0 is 3 and byte
    // 2048 is 4. A lost or doubled block of 2 KiB therefore shows in a comparison.
    static std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t seed = 3)
    {
        std::vector<std::uint8_t> out(count);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(seed + i * 31 + (i >> 11));
        return out;
    }

    // Widens char by char, so the text must be ASCII.
    static std::u16string u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    // Declared first and so destroyed last, after the members built on it.
    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device;
    std::uint32_t location = 0;
    std::unique_ptr<MtpResponder> responder;
    std::unique_ptr<MtpBusServer> server;
    std::unique_ptr<qxmtp::QXUsbBackend> remote;
    std::shared_ptr<qxmtp::QXMTPDriver> driver;
    std::filesystem::path folder;
};

} // namespace mtptest
