// mtpGetFile and mtpSendFile of one file (256 MiB unless --megabytes says
// otherwise) against the user client's own GetObject and SendObject chunk
// loops moving the same file on the SDK's own connection and session, in the
// same run. The two roads take turns for --rounds rounds (4 unless said), the
// first of each round alternating, so neither always runs on a colder or a
// more loaded machine; each round's wall-clock and CPU times are printed, and
// the ratios of the medians, reference / SDK (goal: 0.9 or more).
// Usage: mtp_sdk_bench [--megabytes N] [--rounds N]
#include "MtpResponder.h"
#include "SimUsbBus.h"
#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"
#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"
#include "kernel/qxmtp/driver/QXMTPMatcher.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace qxmtp;
using namespace phonesim::mtp;

namespace {

constexpr std::uint32_t kReadChunk = 1024 * 1024;
// referenceSend writes this same value out as the little-endian bytes 01 00 01 00, so the two must
// change together.
constexpr std::uint32_t kStorage = 0x00010001;

// Ten scalars each way, the shape every selector takes.
ExternalMethodArguments scalarArguments(const std::uint64_t* in, std::uint64_t* out)
{
    // The struct is handed the callers' arrays by pointer, so both arrays must hold ten elements
    // and outlive the call made with it.
    ExternalMethodArguments args;
    args.scalarInput = in;
    args.scalarInputCount = 10;
    args.scalarOutput = out;
    args.scalarOutputCount = 10;
    return args;
}

// Makes one user client call and hands back its first output scalar. The selector goes both into
// the call and into in[0]; the values in rest follow from in[1], so there may be at most nine, and
// unused slots stay zero. The flag behind ok is cleared on failure and never set, so a run of
// calls can share one flag that starts out true.
std::uint64_t select(QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> rest,
                     std::span<const std::uint8_t> input = {}, std::span<std::uint8_t> output = {}, bool* ok = nullptr,
                     std::uint64_t* second = nullptr)
{
    std::uint64_t in[10] = {selector};
    std::size_t i = 1;
    for (std::uint64_t value : rest)
        in[i++] = value;
    std::uint64_t out[10] = {};
    ExternalMethodArguments args = scalarArguments(in, out);
    // A buffer above the inline limit travels as a descriptor, one of exactly the limit or less as
    // pointer and size. An empty span sets neither, which is how calls without a data block are
    // made.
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
    // The call stands first in the condition so that it is made even when the caller passes no
    // flag.
    if (client.externalMethod(selector, &args) != kIOReturnSuccess && ok)
        *ok = false;
    if (second)
        *second = out[1];
    return out[0];
}

// The reference read: GetObject in 1 MiB chunks straight into the file.
bool referenceGet(QXMTPUserClient& client, std::uint32_t handle, const std::string& path)
{
    bool ok = true;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Prepare answers with the object's size, which drives the loop below and is handed straight
    // back through SetSize.
    const std::uint64_t size = select(client, kMTPGetObjectPrepare, {handle}, {}, {}, &ok);
    select(client, kMTPGetObjectSetSize, {size}, {}, {}, &ok);
    std::vector<std::uint8_t> chunk(kReadChunk);
    for (std::uint64_t at = 0; ok && at < size;) {
        // The minimum is taken in 64 bits and narrowed afterwards, so a remainder of 4 GiB or more
        // is not cut before the comparison. A 2.5 MiB object is read as 1048576, 1048576 and
        // 524288 bytes.
        const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kReadChunk, size - at));
        select(client, kMTPGetObjectSize, {want}, {}, {}, &ok);
        // The size announced just before, the span's length and the count returned must all agree;
        // a short chunk ends the loop through ok.
        ok = ok && select(client, kMTPGetObjectData, {}, {}, {chunk.data(), want}, &ok) == want;
        ok = ok && write(fd, chunk.data(), want) == ssize_t(want);
        at += want;
    }
    // 0x2001 is MTP's OK response code. The response is asked for only when the whole data phase
    // went through.
    ok = ok && select(client, kMTPGetObjectResponse, {}, {}, {}, &ok) == 0x2001;
    close(fd);
    return ok;
}

// The reference send: SendObjectInfo, then SendObject in pool-sized chunks
// read from the file. The new object's handle, or 0.
std::uint32_t referenceSend(QXMTPUserClient& client, const std::string& path, std::uint64_t size)
{
    bool ok = true;
    // 0xFFFFFFFF as the parent places the new object in the root of the storage.
    select(client, kMTPSendObjectInfoPrepare, {kStorage, 0xFFFFFFFF}, {}, {}, &ok);
    const std::uint8_t storage[4] = {0x01, 0x00, 0x01, 0x00};
    const std::uint8_t format[2] = {0x00, 0x30};
    // Little-endian, with the upper four bytes left at zero: 256 MiB (0x10000000) becomes 00 00 00
    // 10 00 00 00 00.
    std::uint8_t length[8] = {};
    for (int i = 0; i < 4; ++i)
        length[i] = std::uint8_t(size >> (8 * i));
    const std::uint8_t name[] = {'r', 0, 'e', 0, 'f', 0, 0, 0};
    // Each field takes two calls, first its index and byte count, then the same index with the
    // bytes. The indexes follow the order of MTP's ObjectInfo dataset: 0 storage, 1 format, 3
    // object size, 15 file name. The name is UTF-16 with its terminating zero, hence 8 bytes for
    // three letters.
    select(client, kMTPSendObjectInfoSize, {0, 4}, {}, {}, &ok);
    select(client, kMTPSendObjectInfoData, {0, 0}, storage, {}, &ok);
    select(client, kMTPSendObjectInfoSize, {1, 2}, {}, {}, &ok);
    select(client, kMTPSendObjectInfoData, {1, 0}, format, {}, &ok);
    select(client, kMTPSendObjectInfoSize, {3, 8}, {}, {}, &ok);
    select(client, kMTPSendObjectInfoData, {3, 0}, length, {}, &ok);
    select(client, kMTPSendObjectInfoSize, {15, sizeof name}, {}, {}, &ok);
    std::uint64_t handle = 0;
    // The 1 beside index 15 is set on the last field alone, and this call's outputs are read as
    // the response code and, in the second scalar, the new object's handle.
    ok = ok && select(client, kMTPSendObjectInfoData, {15, 1}, name, {}, &ok, &handle) == 0x2001;
    const int fd = open(path.c_str(), O_RDONLY);
    select(client, kMTPSendObjectPrepare, {}, {}, {}, &ok);
    std::vector<std::uint8_t> chunk(kQXPoolBufferSize);
    std::uint64_t done = 0;
    // The test on first lets an empty file through once, so the data phase still sends its head.
    for (bool first = true; ok && (first || done < size); first = false) {
        // The first transfer keeps 12 bytes, the length of an MTP USB container header, free ahead
        // of the file's bytes. It therefore carries 12 fewer file bytes than a full later one.
        const std::size_t head = first ? 12 : 0;
        const std::size_t count = std::size_t(std::min<std::uint64_t>(chunk.size() - head, size - done));
        ok = read(fd, chunk.data() + head, count) == ssize_t(count);
        // The announced size counts the head as well, while done below counts file bytes only;
        // mixing the two would end the loop 12 bytes early.
        select(client, kMTPSendObjectSize, {head + count}, {}, {}, &ok);
        select(client, kMTPSendObjectData, {0, size, first ? 1u : 0u}, {chunk.data(), head + count}, {}, &ok);
        done += count;
    }
    close(fd);
    ok = ok && select(client, kMTPSendObjectResponse, {}, {}, {}, &ok) == 0x2001;
    return ok ? std::uint32_t(handle) : 0;
}

// Samples the phone's generated bytes in a file copied from it.
bool holdsGenerated(const std::string& path, std::uint64_t size)
{
    const int fd = open(path.c_str(), O_RDONLY);
    struct stat facts {};
    // The order matters: fstat runs only on an open descriptor, and facts is read only after fstat
    // has filled it. The exact size is checked first because the samples alone would not notice
    // extra bytes at the end.
    bool ok = fd >= 0 && fstat(fd, &facts) == 0 && std::uint64_t(facts.st_size) == size;
    // The step is 250039 bytes, so a 256 MiB file is checked at 1074 places. Being odd, it lands
    // at shifting offsets within the 1 MiB chunks instead of the same one each time.
    for (std::uint64_t at = 0; ok && at < size; at += 4099 * 61) {
        std::uint8_t byte = 0;
        ok = pread(fd, &byte, 1, off_t(at)) == 1 && byte == generatedByte(at);
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

// Wall-clock and process CPU time of one road, or negative times when it failed.
// The CPU time counts every thread (the SDK's or the caller's, the driver's
// and the simulated phone's); unlike the wall clock it barely moves with the
// load other programs put on the machine.
struct Times {
    // Negative defaults mean failure; Road::add looks at wall alone to tell.
    double wall = -1;
    double cpu = -1;
};

double cpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

Times timed(const std::function<bool()>& road)
{
    // The CPU readings enclose the wall-clock ones, and both clocks are read outside the road
    // itself.
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = road();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuNow() - cpuStart;
    // A failed road loses its times, so one that gave up early cannot pass for a fast one.
    return ok ? Times{wall, cpu} : Times{};
}

// Takes a copy because it sorts, which leaves the caller's values in round order. The list must
// not be empty; main runs at least one round. {3, 1, 2} gives 2, and {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Road {
    explicit Road(const char* label) : name(label) {}
    const char* name;
    // One entry per round in each list, pushed together by add, so equal indexes belong to the
    // same round.
    std::vector<double> sdkWall, sdkCpu, referenceWall, referenceCpu;
    bool failed = false;

    void add(Times sdk, Times reference)
    {
        // Once set, the mark stays for the whole run. Failed times are still pushed as -1, which
        // keeps the lists equally long, and report then prints 0 for the ratios.
        failed = failed || sdk.wall < 0 || reference.wall < 0;
        sdkWall.push_back(sdk.wall);
        sdkCpu.push_back(sdk.cpu);
        referenceWall.push_back(reference.wall);
        referenceCpu.push_back(reference.cpu);
        std::printf("  %-12s round %zu  sdk %.3f s (cpu %.3f s)  user client %.3f s (cpu %.3f s)\n", name,
                    sdkWall.size(), sdk.wall, sdk.cpu, reference.wall, reference.cpu);
    }
    void report(double mib) const
    {
        // Reference over SDK: 0.9 s against 1.0 s gives 0.90, and a value above 1 means the SDK
        // was faster.
        const double wall = failed ? 0.0 : median(referenceWall) / median(sdkWall);
        const double cpu = failed ? 0.0 : median(referenceCpu) / median(sdkCpu);
        std::printf("%-12s %5.0f MiB  median sdk %.3f s (cpu %.3f s)  user client %.3f s (cpu %.3f s)  "
                    "ratio %.2f (cpu %.2f)%s\n",
                    name, mib, median(sdkWall), median(sdkCpu), median(referenceWall), median(referenceCpu), wall, cpu,
                    failed ? "  (a road failed)" : "");
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::uint64_t megabytes = 256;
    int rounds = 4;
    // Stopping one short of argc guarantees that argv[i + 1] exists; an option in last place
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoull(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::uint64_t bytes = megabytes << 20;
    const std::string folder = "/tmp/mtp_sdk_bench." + std::to_string(getpid());
    const std::string fromPhone = folder + "-get.bin";
    const std::string toPhone = folder + "-send.bin";

    // The order of the setup matters: plug yields the location that the responder and the provider
    // need, and the device must be on the bus before enumerate(...).front() can return an
    // interface.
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

    MTP_DEVICE_NODE* phone = nullptr;
    MTP_STORAGE_NODE* storage = nullptr;
    MTP_FILE_NODE* file = nullptr;
    mtpGetConnectedDeviceListHead(&phone);
    mtpGetStorageListHead(phone, &storage);
    mtpGetFileListHead(&storage->Common, &file, nullptr, nullptr);
    vqudmtp::Device* record = phone ? vqudmtp::findDevice(phone) : nullptr;
    // This is the client the SDK itself holds, shared rather than opened anew, so the reference
    // loops need no session of their own.
    std::shared_ptr<QXMTPUserClient> client = record ? record->clientRef() : nullptr;
    if (!file || !client)
        return 1;
    // Widening byte by byte is right only for ASCII, which holds for this /tmp path. The SDK calls
    // are given size() + 1 to count the terminating zero.
    const std::u16string target(fromPhone.begin(), fromPhone.end());
    const std::u16string source(toPhone.begin(), toPhone.end());

    Road get{"mtpGetFile"};
    Road send{"mtpSendFile"};
    for (int round = 0; round < rounds; ++round) {
        const bool sdkFirst = round % 2 == 0;
        Times sdkTime;
        Times refTime;
        for (int turn = 0; turn < 2; ++turn) {
            // Each road gets exactly one of the two turns: in round 0 the SDK has turn 0, in round
            // 1 it has turn 1. Both times are thus fresh in every round.
            if ((turn == 0) == sdkFirst) {
                sdkTime = timed([&] {
                    return mtpGetFile(file, reinterpret_cast<const uint16_t*>(target.c_str()),
                                      std::uint32_t(target.size() + 1), nullptr, nullptr)
                        == 0;
                });
                // The check runs after the clock has stopped, so reading the copy back costs
                // neither road any time.
                if (!holdsGenerated(fromPhone, bytes))
                    sdkTime = {};
            } else {
                refTime = timed([&] { return referenceGet(*client, handle, fromPhone); });
                if (!holdsGenerated(fromPhone, bytes))
                    refTime = {};
            }
            // The last copy becomes the file the sends take to the phone.
            std::rename(fromPhone.c_str(), toPhone.c_str());
        }
        get.add(sdkTime, refTime);

        MTP_FILE_NODE* sent = nullptr;
        std::uint32_t sentHandle = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == sdkFirst) {
                sdkTime = timed([&] {
                    return mtpSendFile(reinterpret_cast<const uint16_t*>(source.c_str()),
                                       std::uint32_t(source.size() + 1), &storage->Common, &sent, nullptr, nullptr)
                        == 0;
                });
                // Testing sent first keeps a failed send from being dereferenced. The object the
                // phone now holds is compared by length only.
                if (!sent || responder.object(sent->Common.ID)->data.size() != bytes)
                    sdkTime = {};
            } else {
                refTime = timed([&] { return (sentHandle = referenceSend(*client, toPhone, bytes)) != 0; });
                if (!sentHandle || responder.object(sentHandle)->data.size() != bytes)
                    refTime = {};
            }
        }
        send.add(sdkTime, refTime);
        // The phone lets go of both copies before the next round.
        if (sent)
            mtpDeleteNode(&sent->Common);
        // The reference send yields a bare handle and no SDK node, so its copy is deleted by a
        // direct command whose result is ignored.
        if (sentHandle)
            select(*client, kMTPDeleteObject, {sentHandle, 0});
        responder.forgetDataPhases();
    }
    // The borrowed client is let go before the SDK releases its device list, and the driver is
    // removed last.
    client.reset();
    mtpReleaseDeviceList();
    std::remove(fromPhone.c_str());
    std::remove(toPhone.c_str());
    QXMTPMatcher::remove(*driver);

    const double mib = double(bytes) / (1 << 20);
    get.report(mib);
    send.report(mib);
    // The exit status reports failed transfers only; a ratio below the goal still exits with 0.
    return get.failed || send.failed ? 1 : 0;
}
