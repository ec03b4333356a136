// Selector arguments as a caller may send them: any selector, scalar values
// and counts, structure sizes, against a phone that answers normally. Nothing
// may read or write past the caller's structures.
#include "UserClientFuzz.h"

using namespace qxmtp;
using namespace qxmtp::fuzz;

namespace {

std::uint64_t take64(const std::uint8_t*& data, std::size_t& size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8 && size > 0; ++i, ++data, --size)
        value |= std::uint64_t(*data) << (8 * i);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    FuzzPhone& phone = FuzzPhone::instance();
    QXMTPUserClient& client = fuzzClient();
    const std::uint32_t selector = data[0] % 90;
    const std::uint32_t scalarCount = data[1] % 12;
    const std::uint32_t outputScalars = data[2] % 12;
    const std::size_t outputSize = std::size_t(data[3]) * 40; // up to 10200: both the inline and the descriptor form
    data += 4;
    size -= 4;
    // Raw bulk-in reads wait on the pipe itself: the bulk-in fuzz target covers them.
    if (selector == kMTPRecvData || selector == kMTPRecvResponse)
        return 0;
    std::uint64_t scalars[11] = {};
    for (std::uint32_t i = 0; i < 11; ++i)
        scalars[i] = take64(data, size);
    // Phased selectors mostly get their own phase, so that the later phases run.
    if (scalars[1] & 1)
        scalars[0] = selector;
    // A phase waiting for bytes the phone never sends gives up at once.
    phone.bus.setScriptedTimeouts(phone.location, kSimBulkIn, 1 << 20);
    fuzzCall(client, selector, scalars, scalarCount, std::span<const std::uint8_t>(data, size), outputSize,
             outputScalars);
    ClearQueue(&phone.driver->fRxQueue);
    phone.driver->savedHeaderPending = 0;
    phone.driver->cancelInProgress = 0;
    return 0;
}
