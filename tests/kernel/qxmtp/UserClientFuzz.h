// The fuzz phone's driver published, with one open user client on it, and a
// call that passes structures above 4096 bytes as the caller's own memory.
#pragma once

#include "FuzzPhone.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

#include <vector>

namespace qxmtp::fuzz {

inline QXMTPUserClient& fuzzClient()
{
    static std::shared_ptr<QXMTPUserClient>* connection = [] {
        FuzzPhone& phone = FuzzPhone::instance();
        phone.driver->setSleeper([](std::chrono::milliseconds) {});
        QXMTPServiceRegistry::sharedInstance().publish(phone.driver);
        auto* opened = new std::shared_ptr<QXMTPUserClient>(openConnection(phone.location));
        if (!*opened)
            __builtin_trap();
        return opened; // lives for the whole process
    }();
    return **connection;
}

inline IOReturn fuzzCall(QXMTPUserClient& client, std::uint32_t selector, const std::uint64_t* scalars,
                         std::uint32_t scalarCount, std::span<const std::uint8_t> input, std::size_t outputSize,
                         std::uint32_t outputScalars = 10)
{
    std::vector<std::uint8_t> output(outputSize);
    std::uint64_t out[16] = {};
    ExternalMethodArguments args;
    args.selector = selector;
    args.scalarInput = scalars;
    args.scalarInputCount = scalarCount;
    if (input.size() > kQXInlineStructureLimit) {
        args.structureInputDescriptor = input;
    } else if (!input.empty()) {
        args.structureInput = input.data();
        args.structureInputSize = std::uint32_t(input.size());
    }
    args.scalarOutput = out;
    args.scalarOutputCount = std::min<std::uint32_t>(outputScalars, 16);
    if (outputSize > kQXInlineStructureLimit)
        args.structureOutputDescriptor = std::span<std::uint8_t>(output);
    else if (outputSize != 0) {
        args.structureOutput = output.data();
        args.structureOutputSize = std::uint32_t(outputSize);
    }
    return client.externalMethod(selector, &args);
}

} // namespace qxmtp::fuzz
