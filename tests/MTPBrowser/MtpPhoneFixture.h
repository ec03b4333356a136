// A simulated phone with a started MTP driver published where the SDK looks
// for drivers; the SDK's device list is released and the phone unplugged at
// the end of each test.
#pragma once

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

class MtpPhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = makeMtpDevice();
        location = bus.plug(device, 1, {2, 3});
        responder = std::make_unique<MtpResponder>(bus, location, device);
        driver = qxmtp::QXMTPDriver::create(qxmtp::QXMTPConfig{0x3F7C, {0x4100}});
        qxmtp::QXMTPProvider provider;
        provider.interface = bus.enumerate(0x3F7C).front();
        provider.backend = &bus;
        provider.workLoop = std::make_shared<qxmtp::QXWorkLoop>();
        provider.locationID = location;
        ASSERT_TRUE(driver->start(provider));
        driver->setSleeper([](std::chrono::milliseconds) {});
        qxmtp::QXMTPServiceRegistry::sharedInstance().publish(driver);
        mtpRefreshDeviceList();
        folder = std::filesystem::temp_directory_path() / ("vq-mtp-" + std::to_string(::getpid()) + "-"
                                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }

    void TearDown() override
    {
        mtpReleaseDeviceList();
        unplug();
        std::filesystem::remove_all(folder);
    }

    // The matcher's removal: clients first, then the driver.
    void unplug()
    {
        if (!driver)
            return;
        driver->message(qxmtp::kIOMessageServiceIsTerminated, nullptr, nullptr);
        qxmtp::QXMTPServiceRegistry::sharedInstance().withdraw(driver.get());
        driver->terminate(0);
        driver->stop();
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
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                    std::streamsize(data.size()));
        return path.string();
    }

    static std::vector<std::uint8_t> readLocal(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t seed = 3)
    {
        std::vector<std::uint8_t> out(count);
        for (std::size_t i = 0; i < count; ++i)
            out[i] = std::uint8_t(seed + i * 31 + (i >> 11));
        return out;
    }

    static std::u16string u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device;
    std::uint32_t location = 0;
    std::unique_ptr<MtpResponder> responder;
    std::shared_ptr<qxmtp::QXMTPDriver> driver;
    std::filesystem::path folder;
};

} // namespace mtptest
