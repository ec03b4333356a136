// mtpGetFile and mtpSendFile of one file (256 MiB unless --megabytes says
// otherwise) against the user client's own GetObject and SendObject chunk
// loops moving the same file in the same run; prints each time and the ratio
// reference / SDK (goal: 0.9 or more).
// Usage: mtp_sdk_bench [--megabytes N]
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qxmtp;
using namespace phonesim::mtp;

namespace {

constexpr std::uint32_t kReadChunk = 1024 * 1024;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Ten scalars each way, the shape every selector takes.
ExternalMethodArguments scalarArguments(const std::uint64_t* in, std::uint64_t* out)
{
    ExternalMethodArguments args;
    args.scalarInput = in;
    args.scalarInputCount = 10;
    args.scalarOutput = out;
    args.scalarOutputCount = 10;
    return args;
}

std::uint64_t select(QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> rest,
                     std::span<const std::uint8_t> input = {}, std::span<std::uint8_t> output = {}, bool* ok = nullptr)
{
    std::uint64_t in[10] = {selector};
    std::size_t i = 1;
    for (std::uint64_t value : rest)
        in[i++] = value;
    std::uint64_t out[10] = {};
    ExternalMethodArguments args = scalarArguments(in, out);
    if (input.size() > kQXInlineStructureLimit)
        args.structureInputDescriptor = input;
    else if (!input.empty()) {
        args.structureInput = input.data();
        args.structureInputSize = std::uint32_t(input.size());
    }
    if (output.size() > kQXInlineStructureLimit)
        args.structureOutputDescriptor = output;
    else if (!output.empty()) {
        args.structureOutput = output.data();
        args.structureOutputSize = std::uint32_t(output.size());
    }
    if (client.externalMethod(selector, &args) != kIOReturnSuccess && ok)
        *ok = false;
    return out[0];
}

// The reference read: GetObject in 1 MiB chunks straight into the file.
bool referenceGet(QXMTPUserClient& client, std::uint32_t handle, const std::string& path)
{
    bool ok = true;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::uint64_t size = select(client, kMTPGetObjectPrepare, {handle}, {}, {}, &ok);
    select(client, kMTPGetObjectSetSize, {size}, {}, {}, &ok);
    std::vector<std::uint8_t> chunk(kReadChunk);
    for (std::uint64_t at = 0; ok && at < size;) {
        const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kReadChunk, size - at));
        select(client, kMTPGetObjectSize, {want}, {}, {}, &ok);
        ok = ok && select(client, kMTPGetObjectData, {}, {}, {chunk.data(), want}, &ok) == want;
        ok = ok && write(fd, chunk.data(), want) == ssize_t(want);
        at += want;
    }
    ok = ok && select(client, kMTPGetObjectResponse, {}, {}, {}, &ok) == 0x2001;
    close(fd);
    return ok;
}

// The reference send: SendObjectInfo, then SendObject in pool-sized chunks read from the file.
bool referenceSend(QXMTPUserClient& client, const std::string& path, std::uint64_t size)
{
    bool ok = true;
    select(client, kMTPSendObjectInfoPrepare, {0x00010001, 0xFFFFFFFF}, {}, {}, &ok);
    const std::uint8_t storage[4] = {0x01, 0x00, 0x01, 0x00};
    const std::uint8_t format[2] = {0x00, 0x30};
    std::uint8_t length[8] = {};
    for (int i = 0; i < 4; ++i)
        length[i] = std::uint8_t(size >> (8 * i));
    const std::uint8_t name[] = {'r', 0, 'e', 0, 'f', 0, 0, 0};
    select(client, kMTPSendObjectInfoSize, {0, 4}, {}, {}, &ok);
    select(client, kMTPSendObjectInfoData, {0, 0}, storage, {}, &ok);
    select(client, kMTPSendObjectInfoSize, {1, 2}, {}, {}, &ok);
    select(client, kMTPSendObjectInfoData, {1, 0}, format, {}, &ok);
    select(client, kMTPSendObjectInfoSize, {3, 8}, {}, {}, &ok);
    select(client, kMTPSendObjectInfoData, {3, 0}, length, {}, &ok);
    select(client, kMTPSendObjectInfoSize, {15, sizeof name}, {}, {}, &ok);
    ok = ok && select(client, kMTPSendObjectInfoData, {15, 1}, name, {}, &ok) == 0x2001;
    const int fd = open(path.c_str(), O_RDONLY);
    select(client, kMTPSendObjectPrepare, {}, {}, {}, &ok);
    std::vector<std::uint8_t> chunk(kQXPoolBufferSize);
    std::uint64_t done = 0;
    for (bool first = true; ok && (first || done < size); first = false) {
        const std::size_t head = first ? 12 : 0;
        const std::size_t count = std::size_t(std::min<std::uint64_t>(chunk.size() - head, size - done));
        ok = read(fd, chunk.data() + head, count) == ssize_t(count);
        select(client, kMTPSendObjectSize, {head + count}, {}, {}, &ok);
        select(client, kMTPSendObjectData, {0, size, first ? 1u : 0u}, {chunk.data(), head + count}, {}, &ok);
        done += count;
    }
    close(fd);
    return ok && select(client, kMTPSendObjectResponse, {}, {}, {}, &ok) == 0x2001;
}

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t megabytes = 256;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoull(argv[i + 1], nullptr, 10);
    const std::uint64_t bytes = megabytes << 20;
    const std::string folder = "/tmp/mtp_sdk_bench." + std::to_string(getpid());
    const std::string fromPhone = folder + "-get.bin";
    const std::string toPhone = folder + "-send.bin";

    SimUsbBus bus;
    std::shared_ptr<SimUsbDevice> device = makeMtpDevice();
    const std::uint32_t location = bus.plug(device, 1, {1});
    MtpResponder responder(bus, location, device);
    MtpObject big;
    big.name = "big.bin";
    big.generatedSize = bytes;
    const std::uint32_t handle = responder.addObject(big);
    std::shared_ptr<QXMTPDriver> driver = QXMTPDriver::create(QXMTPConfig{0x3F7C, {0x4100}});
    QXMTPProvider provider;
    provider.interface = bus.enumerate(0x3F7C).front();
    provider.backend = &bus;
    provider.workLoop = std::make_shared<QXWorkLoop>();
    provider.locationID = location;
    provider.properties = QXMTPMatcher::propertiesFromEnvironment();
    if (!driver->start(provider))
        return 1;
    QXMTPServiceRegistry::sharedInstance().publish(driver);

    // The SDK's roads.
    MTP_DEVICE_NODE* phone = nullptr;
    MTP_STORAGE_NODE* storage = nullptr;
    MTP_FILE_NODE* file = nullptr;
    mtpGetConnectedDeviceListHead(&phone);
    mtpGetStorageListHead(phone, &storage);
    mtpGetFileListHead(&storage->Common, &file, nullptr, nullptr);
    const std::u16string target(fromPhone.begin(), fromPhone.end());
    auto start = std::chrono::steady_clock::now();
    const bool sdkGot = file && mtpGetFile(file, reinterpret_cast<const uint16_t*>(target.c_str()),
                                           std::uint32_t(target.size() + 1), nullptr, nullptr) == 0;
    const double sdkGet = since(start);
    std::rename(fromPhone.c_str(), toPhone.c_str());
    const std::u16string source(toPhone.begin(), toPhone.end());
    MTP_FILE_NODE* sent = nullptr;
    start = std::chrono::steady_clock::now();
    const bool sdkSent = mtpSendFile(reinterpret_cast<const uint16_t*>(source.c_str()), std::uint32_t(source.size() + 1),
                                     &storage->Common, &sent, nullptr, nullptr) == 0;
    const double sdkSend = since(start);
    mtpReleaseDeviceList();

    // The user client's own loops on the same file.
    double refGet = -1;
    double refSend = -1;
    {
        std::shared_ptr<QXMTPUserClient> client = openConnection(location);
        bool ok = client != nullptr;
        if (ok) {
            select(*client, kMTPOpenUserClient, {}, {}, {}, &ok);
            std::uint64_t in[10] = {1};
            std::uint64_t out[10] = {};
            ExternalMethodArguments args = scalarArguments(in, out);
            client->externalMethod(kMTPOpenSession, &args);
            start = std::chrono::steady_clock::now();
            if (referenceGet(*client, handle, fromPhone))
                refGet = since(start);
            start = std::chrono::steady_clock::now();
            if (referenceSend(*client, toPhone, bytes))
                refSend = since(start);
        }
    }
    std::remove(fromPhone.c_str());
    std::remove(toPhone.c_str());
    driver->message(kIOMessageServiceIsTerminated, nullptr, nullptr);
    QXMTPServiceRegistry::sharedInstance().withdraw(driver.get());
    driver->terminate(0);
    driver->stop();

    const double mib = double(bytes) / (1 << 20);
    std::printf("mtpGetFile   %7.0f MiB  sdk %.3f s  user client %.3f s  ratio %.2f%s\n", mib, sdkGet, refGet,
                sdkGot && refGet > 0 ? refGet / sdkGet : 0.0, sdkGot ? "" : "  (sdk failed)");
    std::printf("mtpSendFile  %7.0f MiB  sdk %.3f s  user client %.3f s  ratio %.2f%s\n", mib, sdkSend, refSend,
                sdkSent && refSend > 0 ? refSend / sdkSend : 0.0, sdkSent ? "" : "  (sdk failed)");
    return sdkGot && sdkSent && refGet > 0 && refSend > 0 ? 0 : 1;
}
