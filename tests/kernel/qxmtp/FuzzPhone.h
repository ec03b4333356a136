// One driver on a simulated phone, started once per fuzz process; the clock
// jumps ahead on every look so that the bulk-in waits give up quickly.
#pragma once

#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <atomic>

namespace qxmtp::fuzz {

using namespace phonesim::mtp;

struct FuzzPhone {
    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device = makeMtpDevice();
    std::uint32_t location = bus.plug(device, 1, {1});
    MtpResponder responder{bus, location, device};
    std::shared_ptr<QXMTPDriver> driver = QXMTPDriver::create(QXMTPConfig{0x3F7C, {0x4100}});
    std::atomic<std::int64_t> seconds{0};

    FuzzPhone()
    {
        setLogWriter([](int, std::string_view) {});
        QXMTPProvider provider;
        provider.interface = bus.enumerate(0x3F7C).front();
        provider.backend = &bus;
        provider.workLoop = std::make_shared<QXWorkLoop>();
        provider.locationID = location;
        if (!driver->start(provider))
            __builtin_trap();
        setLogLevel(7); // the hex dumps and leveled lines are formatted too
        driver->setClock([this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds += 10)); });
    }

    static FuzzPhone& instance()
    {
        static FuzzPhone* phone = new FuzzPhone; // lives for the whole process
        return *phone;
    }
};

} // namespace qxmtp::fuzz
