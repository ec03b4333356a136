// Bulk-in throughput of the driver's read chain and receive ring against the
// simulated bus reading straight into the destination, in the same run.
// Usage: qxmtp_chain_bench [--megabytes N]
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qxmtp;
using namespace phonesim::mtp;

namespace {

constexpr std::uint32_t kConsumerChunk = 512 * 1024;

std::uint8_t patternByte(std::uint64_t offset) { return std::uint8_t((offset * 31 + 7) & 0xFF); }

void fill(std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = patternByte(offset + i);
}

bool verify(const std::vector<std::uint8_t>& data)
{
    for (std::size_t i = 0; i < data.size(); i += 4099)
        if (data[i] != patternByte(i))
            return false;
    return true;
}

struct Phone {
    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device = makeMtpDevice();
    std::uint32_t location = bus.plug(device, 1, {1});
    QXUsbInterfaceInfo interface = bus.enumerate(0x3F7C).front();
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The bus alone: 81920-byte synchronous reads straight into the destination.
double direct(std::vector<std::uint8_t>& destination)
{
    Phone phone;
    IOReturn error = kIOReturnSuccess;
    std::shared_ptr<QXUsbInterfaceHandle> handle = phone.bus.open(phone.interface, &error);
    QXUsbPipe pipe(handle, phone.interface.endpoints[0]);
    phone.bus.sendInStream(phone.location, kSimBulkIn, destination.size(), fill, SimInEnd::ZeroLengthPacket);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < destination.size();) {
        std::uint32_t got = 0;
        const std::uint32_t want = std::uint32_t(std::min<std::size_t>(kQXPoolBufferSize, destination.size() - at));
        if (pipe.ReadSync(destination.data() + at, want, kQXNoTimeout, &got) != kIOReturnSuccess || got == 0)
            return -1;
        at += got;
    }
    const double elapsed = seconds(start);
    handle->close();
    return elapsed;
}

// The driver: the read chain fills the ring, the consumer takes it out in chunks.
double chain(std::vector<std::uint8_t>& destination)
{
    Phone phone;
    MtpResponder responder(phone.bus, phone.location, phone.device);
    std::shared_ptr<QXMTPDriver> driver = QXMTPDriver::create(QXMTPConfig{0x3F7C, {0x4100}});
    QXMTPProvider provider;
    provider.interface = phone.interface;
    provider.backend = &phone.bus;
    provider.workLoop = std::make_shared<QXWorkLoop>();
    provider.locationID = phone.location;
    provider.properties = QXMTPMatcher::propertiesFromEnvironment();
    if (!driver->start(provider))
        return -1;
    driver->fInPool.ReceivedSize = 0;
    driver->fInPool.TotalSize = destination.size();
    phone.bus.sendInStream(phone.location, kSimBulkIn, destination.size(), fill, SimInEnd::ZeroLengthPacket);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < destination.size();) {
        const std::uint32_t want = std::uint32_t(std::min<std::size_t>(kConsumerChunk, destination.size() - at));
        if (driver->AsyncReadPolling(want) != kIOReturnSuccess)
            break;
        at += RemoveFromQueue(&driver->fRxQueue, destination.data() + at, want);
    }
    const double elapsed = driver->fInPool.ReceivedSize >= destination.size() ? seconds(start) : -1;
    driver->message(kIOMessageServiceIsTerminated, nullptr, nullptr);
    driver->terminate(0);
    driver->stop();
    return elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t megabytes = 256;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoul(argv[i + 1], nullptr, 10);
    const std::size_t bytes = megabytes * 1024 * 1024;
    std::vector<std::uint8_t> destination(bytes);

    const double directSeconds = direct(destination);
    const bool directOk = directSeconds > 0 && verify(destination);
    std::memset(destination.data(), 0, destination.size());
    const double chainSeconds = chain(destination);
    const bool chainOk = chainSeconds > 0 && verify(destination);
    if (!directOk || !chainOk) {
        std::fprintf(stderr, "transfer failed (direct %s, chain %s)\n", directOk ? "ok" : "failed",
                     chainOk ? "ok" : "failed");
        return 1;
    }
    const double mib = double(bytes) / (1024.0 * 1024.0);
    std::printf("bytes              %zu MiB\n", megabytes);
    std::printf("direct (bus)       %.0f MiB/s\n", mib / directSeconds);
    std::printf("chain and ring     %.0f MiB/s\n", mib / chainSeconds);
    std::printf("ratio              %.2f (goal >= 0.50)\n", directSeconds / chainSeconds);
    return 0;
}
