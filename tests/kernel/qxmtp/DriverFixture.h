// A started driver on a simulated phone, with the driver's log lines captured.
#pragma once

#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace qxmtp::test {

using namespace phonesim::mtp;
using namespace std::chrono_literals;

// Collects the driver's log lines for the test.
class LogCapture {
public:
    LogCapture()
    {
        setLogWriter([this](int, std::string_view line) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lines.emplace_back(line);
        });
    }
    ~LogCapture()
    {
        setLogWriter({});
        setLogLevel(2);
        setLogType(1);
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lines;
    }
    // Whether some line ends with the text.
    bool has(const std::string& ending) const
    {
        for (const std::string& line : lines()) {
            std::string_view view(line);
            while (!view.empty() && view.back() == '\n')
                view.remove_suffix(1);
            if (view.size() >= ending.size() && view.substr(view.size() - ending.size()) == ending)
                return true;
        }
        return false;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.clear();
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// An event queue of fixed capacity in records.
class RecordQueue final : public QXDataQueue {
public:
    explicit RecordQueue(std::size_t capacity = 219) : m_capacity(capacity) {}
    bool enqueue(const void* data, std::uint32_t size) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_records.size() >= m_capacity)
            return false;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        m_records.emplace_back(bytes, bytes + size);
        return true;
    }
    std::vector<std::vector<std::uint8_t>> records() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }

private:
    std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::vector<std::vector<std::uint8_t>> m_records;
};

inline QXMTPConfig testConfig() { return QXMTPConfig{0x3F7C, {0x4100, 0x4101, 0x4102}}; }

class DriverTest : public ::testing::Test {
protected:
    // Plugs a phone and starts a driver on its MTP interface.
    bool startDriver(const SimMtpPhoneOptions& options = {})
    {
        device = makeMtpDevice(options);
        location = bus.plug(device, 1, {2, 3});
        responder = std::make_unique<MtpResponder>(bus, location, device);
        driver = QXMTPDriver::create(testConfig());
        provider.interface = bus.enumerate(options.vendorId).front();
        provider.backend = &bus;
        provider.workLoop = std::make_shared<QXWorkLoop>();
        provider.locationID = location;
        return driver->start(provider);
    }

    // The removal sequence of the matcher.
    void removeDriver()
    {
        if (!driver)
            return;
        driver->message(kIOMessageServiceIsTerminated, nullptr, nullptr);
        driver->terminate(0);
        driver->stop();
    }

    void TearDown() override
    {
        removeDriver();
        driver.reset();
    }

    LogCapture log;
    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device;
    std::uint32_t location = 0;
    std::unique_ptr<MtpResponder> responder;
    QXMTPProvider provider;
    std::shared_ptr<QXMTPDriver> driver;
};

inline std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int value : values)
        out.push_back(std::uint8_t(value));
    return out;
}

inline std::vector<std::uint8_t> pattern(std::size_t count, std::uint8_t seed = 1)
{
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::uint8_t(seed + i * 13);
    return out;
}

inline std::vector<std::uint8_t> takeRing(QXMTPDriver& driver)
{
    std::vector<std::uint8_t> out(UsedSpaceInQueue(&driver.fRxQueue));
    out.resize(RemoveFromQueue(&driver.fRxQueue, out.data(), out.size()));
    return out;
}

} // namespace qxmtp::test
