// Argument blocks for the user client's selectors.
#include "MTPBrowser/vqudmtpsdk/SdkClient.h"

#include <algorithm>
#include <vector>

namespace vqudmtp {
namespace {

// Builds the argument block for one user client call and returns the status together with the
// scalar outputs. The public functions differ in how they form the scalar list and route the
// output, then meet in run, which takes the scalar counts from countsOf and not from the length of
// the caller's list. Structures are passed as pointers or spans over the caller's buffers, so
// those must stay valid during the call.
struct Counts {
    std::uint32_t scalarIn;
    std::uint32_t scalarOut;
};

// Selectors not listed announce ten scalars each way, so an operation with other counts needs its
// own case.
Counts countsOf(std::uint32_t selector)
{
    using namespace qxmtp;
    switch (selector) {
    case kMTPCloseUserClient:
    case kMTPBroadcastApplicationEvent:
    case kMTPStopListenEventNotification:
    case kMTPSendRequest:
    case kMTPRecvResponse: return {0, 0};
    case kMTPCloseSession: return {0, 1};
    default: return {10, 10};
    }
}

CallResult run(qxmtp::QXMTPUserClient& client, std::uint32_t selector, const std::vector<std::uint64_t>& scalars,
               std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool outputAsMemory = false)
{
    const Counts counts = countsOf(selector);
    std::array<std::uint64_t, 10> in{};
    // Slots left over stay zero and scalars past ten are dropped: three values travel as those
    // three and seven zeros.
    std::copy_n(scalars.begin(), std::min<std::size_t>(scalars.size(), in.size()), in.begin());
    CallResult result;
    qxmtp::ExternalMethodArguments args;
    args.selector = selector;
    args.scalarInput = in.data();
    args.scalarInputCount = counts.scalarIn;
    args.scalarOutput = result.out.data();
    args.scalarOutputCount = counts.scalarOut;
    // At most one input route is filled: a block exactly at the limit goes inline, one byte more
    // goes as a span, and an empty one sets neither.
    if (input.size() > qxmtp::kQXInlineStructureLimit) {
        args.structureInputDescriptor = input;
    } else if (!input.empty()) {
        args.structureInput = input.data();
        args.structureInputSize = std::uint32_t(input.size());
    }
    if (output.size() > qxmtp::kQXInlineStructureLimit || (outputAsMemory && !output.empty())) {
        args.structureOutputDescriptor = output;
    } else if (!output.empty()) {
        args.structureOutput = output.data();
        args.structureOutputSize = std::uint32_t(output.size());
    }
    result.ret = client.externalMethod(selector, &args);
    return result;
}

} // namespace

CallResult call(qxmtp::QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> in,
                std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    return run(client, selector, std::vector<std::uint64_t>(in), input, output);
}

CallResult phase(qxmtp::QXMTPUserClient& client, std::uint32_t selector, std::initializer_list<std::uint64_t> rest,
                 std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    // Braces make a vector holding the selector as its one element; parentheses would make that
    // many zeros.
    std::vector<std::uint64_t> scalars{selector};
    scalars.insert(scalars.end(), rest.begin(), rest.end());
    return run(client, selector, scalars, input, output);
}

CallResult phaseIntoMemory(qxmtp::QXMTPUserClient& client, std::uint32_t selector,
                           std::initializer_list<std::uint64_t> rest, std::span<std::uint8_t> output)
{
    std::vector<std::uint64_t> scalars{selector};
    scalars.insert(scalars.end(), rest.begin(), rest.end());
    return run(client, selector, scalars, {}, output, true);
}

} // namespace vqudmtp
