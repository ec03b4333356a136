// The user client's two hot roads against the same MTP transfers moved on the
// simulated bus without the driver, in one run: an object read through
// selectors 41 to 44 in 1 MiB chunks, and the enumeration of 10,000 objects
// (the handle list, then each ObjectInfo and its Filename).
// Usage: qxmtp_user_client_bench [--megabytes N] [--objects N]
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qxmtp;
using namespace phonesim::mtp;

namespace {

constexpr std::uint32_t kChunk = 1024 * 1024;
constexpr std::uint16_t kOpGetObjectHandles = 0x1007;
constexpr std::uint16_t kOpGetObjectInfo = 0x1008;
constexpr std::uint16_t kOpGetObject = 0x1009;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool verify(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; i += 4099)
        if (data[i] != generatedByte(i))
            return false;
    return true;
}

struct Phone {
    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device = makeMtpDevice();
    std::uint32_t location = bus.plug(device, 1, {1});
    QXUsbInterfaceInfo interface = bus.enumerate(0x3F7C).front();
    MtpResponder responder{bus, location, device};
    std::uint32_t bigObject = 0;
    std::vector<std::uint32_t> handles;

    Phone(std::size_t bytes, std::size_t objects)
    {
        MtpObject big;
        big.name = "big.bin";
        big.generatedSize = bytes;
        bigObject = responder.addObject(big);
        for (std::size_t i = 0; i < objects; ++i) {
            MtpObject object;
            object.name = "IMG_" + std::to_string(10000 + i) + ".jpg";
            handles.push_back(responder.addObject(object));
        }
    }
};

// MTP on the bare pipes: a command out, then bulk-in transfers until the response container.
class RawMtp {
public:
    explicit RawMtp(Phone& phone)
    {
        IOReturn error = kIOReturnSuccess;
        m_handle = phone.bus.open(phone.interface, &error);
        m_in = std::make_unique<QXUsbPipe>(m_handle, phone.interface.endpoints[0]);
        m_out = std::make_unique<QXUsbPipe>(m_handle, phone.interface.endpoints[1]);
        m_buffer.resize(kQXPoolBufferSize);
    }
    ~RawMtp() { m_handle->close(); }

    // Runs one transaction; the data phase lands in `data` (header included) when given.
    bool transact(std::uint16_t code, std::initializer_list<std::uint32_t> params, std::uint8_t* data = nullptr,
                  std::size_t room = 0)
    {
        std::uint8_t command[32] = {};
        const std::uint32_t length = 12 + 4 * std::uint32_t(params.size());
        MTP_PutU32(command, length);
        MTP_PutU16(command + 4, 1);
        MTP_PutU16(command + 6, code);
        MTP_PutU32(command + 8, ++m_transaction);
        std::uint32_t at = 12;
        for (std::uint32_t value : params) {
            MTP_PutU32(command + at, value);
            at += 4;
        }
        if (m_out->WriteSync(command, length, 5000) != kIOReturnSuccess)
            return false;
        std::size_t stored = 0;
        std::uint64_t dataLeft = 0;
        for (;;) {
            std::uint8_t* target = data && stored + kQXPoolBufferSize <= room ? data + stored : m_buffer.data();
            std::uint32_t got = 0;
            if (m_in->ReadSync(target, kQXPoolBufferSize, 5000, &got) != kIOReturnSuccess)
                return false;
            if (got == 0)
                continue; // the zero-length packet after a data phase
            if (dataLeft == 0) {
                const std::uint16_t type = MTP_GetU16(target + 4);
                if (type == 3)
                    return true;
                dataLeft = MTP_GetU32(target);
            }
            dataLeft -= std::min<std::uint64_t>(dataLeft, got);
            if (target != m_buffer.data())
                stored += got;
        }
    }

private:
    std::shared_ptr<QXUsbInterfaceHandle> m_handle;
    std::unique_ptr<QXUsbPipe> m_in;
    std::unique_ptr<QXUsbPipe> m_out;
    std::vector<std::uint8_t> m_buffer;
    std::uint32_t m_transaction = 0;
};

// One selector call with the caller's memory for structures above the inline limit.
std::uint64_t select(QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> rest,
                     std::uint8_t* output = nullptr, std::size_t outputSize = 0, bool* ok = nullptr)
{
    std::uint64_t in[10] = {selector};
    std::size_t i = 1;
    for (std::uint64_t value : rest)
        in[i++] = value;
    std::uint64_t out[10] = {};
    ExternalMethodArguments args;
    args.scalarInput = in;
    args.scalarInputCount = 10;
    args.scalarOutput = out;
    args.scalarOutputCount = 10;
    if (outputSize > kQXInlineStructureLimit) {
        args.structureOutputDescriptor = std::span<std::uint8_t>(output, outputSize);
    } else if (outputSize != 0) {
        args.structureOutput = output;
        args.structureOutputSize = std::uint32_t(outputSize);
    }
    const IOReturn result = client.externalMethod(selector, &args);
    if (ok)
        *ok = *ok && result == kIOReturnSuccess;
    return out[0];
}

struct Figures {
    double readSeconds = -1;
    double enumerateSeconds = -1;
};

Figures throughDriver(Phone& phone, std::vector<std::uint8_t>& destination)
{
    Figures figures;
    std::shared_ptr<QXMTPDriver> driver = QXMTPDriver::create(QXMTPConfig{0x3F7C, {0x4100}});
    QXMTPProvider provider;
    provider.interface = phone.interface;
    provider.backend = &phone.bus;
    provider.workLoop = std::make_shared<QXWorkLoop>();
    provider.locationID = phone.location;
    provider.properties = QXMTPMatcher::propertiesFromEnvironment();
    if (!driver->start(provider))
        return figures;
    QXMTPServiceRegistry::sharedInstance().publish(driver);
    {
        std::shared_ptr<QXMTPUserClient> client = openConnection(phone.location);
        bool ok = client != nullptr;
        if (ok) {
            select(*client, kMTPOpenUserClient, {}, nullptr, 0, &ok);
            std::uint64_t in[10] = {1};
            std::uint64_t out[10] = {};
            ExternalMethodArguments args;
            args.scalarInput = in;
            args.scalarInputCount = 10;
            args.scalarOutput = out;
            args.scalarOutputCount = 10;
            ok = ok && client->externalMethod(kMTPOpenSession, &args) == kIOReturnSuccess;
        }
        auto start = std::chrono::steady_clock::now();
        const std::uint64_t size = ok ? select(*client, kMTPGetObjectPrepare, {phone.bigObject}, nullptr, 0, &ok) : 0;
        // The object's size keeps the read chain going from one chunk to the next.
        select(*client, kMTPGetObjectSetSize, {size}, nullptr, 0, &ok);
        for (std::size_t at = 0; ok && at < size;) {
            const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kChunk, size - at));
            select(*client, kMTPGetObjectSize, {want}, nullptr, 0, &ok);
            const std::uint64_t got = select(*client, kMTPGetObjectData, {}, destination.data() + at, want, &ok);
            ok = ok && got == want;
            at += want;
        }
        ok = ok && select(*client, kMTPGetObjectResponse, {}, nullptr, 0, &ok) == 0x2001;
        if (ok && size == destination.size() && verify(destination.data(), destination.size()))
            figures.readSeconds = seconds(start);

        start = std::chrono::steady_clock::now();
        select(*client, kMTPGetObjectHandlesPrepare, {0xFFFFFFFF, 0, 0}, nullptr, 0, &ok);
        std::uint64_t out[10] = {};
        {
            std::uint64_t in[10] = {kMTPGetObjectHandlesSize};
            ExternalMethodArguments args;
            args.scalarInput = in;
            args.scalarInputCount = 10;
            args.scalarOutput = out;
            args.scalarOutputCount = 10;
            ok = ok && client->externalMethod(kMTPGetObjectHandlesSize, &args) == kIOReturnSuccess;
        }
        std::vector<std::uint8_t> list(out[1]);
        select(*client, kMTPGetObjectHandlesData, {}, list.data(), list.size(), &ok);
        std::size_t names = 0;
        std::uint8_t name[512];
        for (std::uint64_t i = 0; ok && i < out[0]; ++i) {
            select(*client, kMTPGetObjectInfoPrepare, {MTP_GetU32(list.data() + 4 * i), 4}, nullptr, 0, &ok);
            const std::uint64_t bytes = select(*client, kMTPGetObjectInfoSize, {15}, nullptr, 0, &ok);
            select(*client, kMTPGetObjectInfoData, {15}, name, std::size_t(bytes), &ok);
            names += bytes != 0;
        }
        if (ok && names == phone.handles.size() + 1)
            figures.enumerateSeconds = seconds(start);
        if (client) {
            ExternalMethodArguments close;
            client->externalMethod(kMTPCloseUserClient, &close);
        }
    }
    QXMTPMatcher::remove(*driver);
    return figures;
}

Figures withoutDriver(Phone& phone, std::vector<std::uint8_t>& destination)
{
    Figures figures;
    RawMtp raw(phone);
    std::vector<std::uint8_t> landing(destination.size() + kQXPoolBufferSize + 12);
    auto start = std::chrono::steady_clock::now();
    if (raw.transact(kOpGetObject, {phone.bigObject}, landing.data(), landing.size())
        && verify(landing.data() + 12, destination.size()))
        figures.readSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    bool ok = raw.transact(kOpGetObjectHandles, {0xFFFFFFFF, 0, 0}) && raw.transact(kOpGetObjectInfo, {phone.bigObject});
    for (std::uint32_t handle : phone.handles)
        ok = ok && raw.transact(kOpGetObjectInfo, {handle});
    if (ok)
        figures.enumerateSeconds = seconds(start);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t megabytes = 256;
    std::size_t objects = 10000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--objects") == 0)
            objects = std::strtoul(argv[i + 1], nullptr, 10);
    }
    std::vector<std::uint8_t> destination(megabytes * 1024 * 1024);
    Figures raw;
    {
        Phone phone(destination.size(), objects);
        raw = withoutDriver(phone, destination);
    }
    Figures driver;
    {
        Phone phone(destination.size(), objects);
        driver = throughDriver(phone, destination);
    }
    if (raw.readSeconds < 0 || raw.enumerateSeconds < 0 || driver.readSeconds < 0 || driver.enumerateSeconds < 0) {
        std::fprintf(stderr, "transfer failed (raw read %.3f, raw list %.3f, driver read %.3f, driver list %.3f)\n",
                     raw.readSeconds, raw.enumerateSeconds, driver.readSeconds, driver.enumerateSeconds);
        return 1;
    }
    const double mib = double(destination.size()) / (1024.0 * 1024.0);
    std::printf("object read        %zu MiB in 1 MiB chunks\n", megabytes);
    std::printf("  raw pipes        %.0f MiB/s\n", mib / raw.readSeconds);
    std::printf("  user client      %.0f MiB/s\n", mib / driver.readSeconds);
    std::printf("  ratio            %.2f (goal >= 0.50)\n", raw.readSeconds / driver.readSeconds);
    std::printf("enumeration        %zu objects\n", objects);
    std::printf("  raw pipes        %.0f objects/s\n", double(objects) / raw.enumerateSeconds);
    std::printf("  user client      %.0f objects/s\n", double(objects) / driver.enumerateSeconds);
    std::printf("  ratio            %.2f (goal >= 0.50)\n", raw.enumerateSeconds / driver.enumerateSeconds);
    return 0;
}
