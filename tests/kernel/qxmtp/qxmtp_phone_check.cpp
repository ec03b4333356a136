// Manual check with a real phone (docs/qxmtp-phone-check.md): matches the
// phones on the real bus through libusb, and on each driver sends a
// GetDeviceInfo command, reads its data and response into the receive ring,
// then prints the interrupt events that arrive for a while.
// Usage: qxmtp_phone_check [--vendor 0x3F7C] [--products 0x4100-0x41FF] [--seconds 20]
#include "kernel/qxmtp/driver/QXMTPMatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace qxmtp;

namespace {

class PrintingQueue final : public QXDataQueue {
public:
    bool enqueue(const void* data, std::uint32_t size) override
    {
        USB_MTP_EVENT event{};
        std::memcpy(&event, data, size < sizeof event ? size : sizeof event);
        std::printf("event 0x%04x tid %u params 0x%x 0x%x 0x%x\n", event.code, event.transactionId, event.params[0],
                    event.params[1], event.params[2]);
        return true;
    }
};

void checkDeviceInfo(QXMTPDriver& driver)
{
    // Command container: length 12, type 1, GetDeviceInfo, transaction id 0 (no session).
    const std::uint8_t command[12] = {12, 0, 0, 0, 1, 0, 0x01, 0x10, 0, 0, 0, 0};
    IOReturn result = driver.Write(command, sizeof command, nullptr, false);
    std::printf("  command write: 0x%08x\n", unsigned(result));
    if (result != kIOReturnSuccess)
        return;
    result = driver.SyncRead(12);
    std::uint8_t header[12] = {};
    PeekFromQueue(&driver.fRxQueue, header, sizeof header);
    std::uint32_t length = 0;
    std::memcpy(&length, header, 4);
    std::printf("  first container: length %u type %u code 0x%02x%02x (read 0x%08x)\n", length, header[4], header[7],
                header[6], unsigned(result));
    if (result == kIOReturnSuccess && length >= 12 && length < kQXRingSize - 12) {
        result = driver.SyncRead(length + 12); // the data and the response behind it
        std::printf("  data and response: %zu bytes in the ring (read 0x%08x)\n",
                    UsedSpaceInQueue(&driver.fRxQueue), unsigned(result));
    }
    std::uint16_t status = 0;
    result = driver.GetDeviceSts(&status);
    std::printf("  device status: 0x%04x (0x%08x)\n", status, unsigned(result));
    ClearQueue(&driver.fRxQueue);
}

std::uint32_t number(const char* text) { return std::uint32_t(std::strtoul(text, nullptr, 0)); }

} // namespace

int main(int argc, char** argv)
{
    QXMTPConfig config{0x3F7C, {}};
    std::uint32_t first = 0x4100;
    std::uint32_t last = 0x41FF;
    int seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--vendor") == 0)
            config.vendorId = std::uint16_t(number(argv[i + 1]));
        else if (std::strcmp(argv[i], "--products") == 0 && std::strchr(argv[i + 1], '-')) {
            first = number(argv[i + 1]);
            last = number(std::strchr(argv[i + 1], '-') + 1);
        } else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = int(number(argv[i + 1]));
    }
    for (std::uint32_t product = first; product <= last && product <= 0xFFFF; ++product)
        config.productIds.push_back(product);

    std::unique_ptr<QXUsbBackend> backend = createLibusbBackend();
    if (backend->start() != kIOReturnSuccess) {
        std::fprintf(stderr, "libusb did not start\n");
        return 1;
    }
    QXMTPMatcher matcher(*backend, config, QXMTPMatcher::propertiesFromEnvironment());
    const std::uint64_t before = matcher.passes();
    matcher.start();
    matcher.waitForPass(before, std::chrono::seconds(10));
    auto queue = std::make_shared<PrintingQueue>();
    const std::vector<std::uint32_t> locations = matcher.locations();
    std::printf("%zu MTP interface(s) matched\n", locations.size());
    for (std::uint32_t location : locations) {
        std::shared_ptr<QXMTPDriver> driver = matcher.driverAt(location);
        if (!driver)
            continue;
        std::printf("location 0x%08x: bulk-in packet %u, bulk-out packet %u\n", location, driver->fInMaxPacketSize,
                    driver->fOutMaxPacketSize);
        checkDeviceInfo(*driver);
        driver->registerUserClientNotifyQueue(queue);
    }
    std::printf("waiting %d s for events (unplug or change the USB mode to see removal)\n", seconds);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::printf("%zu MTP interface(s) matched at the end\n", matcher.locations().size());
    matcher.stop();
    backend->stop();
    return 0;
}
