// The structures of one user-client call as byte spans: the memory the
// caller passed for a structure above the inline limit, else the inline one.
#pragma once

#include "kernel/qxmtp/driver/QXMTPExternalMethod.h"

#include <span>

namespace qxmtp {

inline std::span<const std::uint8_t> inputBytes(const ExternalMethodArguments& args)
{
    if (args.structureInputDescriptor.data())
        return args.structureInputDescriptor;
    if (!args.structureInput)
        return {};
    return {static_cast<const std::uint8_t*>(args.structureInput), args.structureInputSize};
}

inline std::span<std::uint8_t> outputBytes(const ExternalMethodArguments& args)
{
    if (args.structureOutputDescriptor.data())
        return args.structureOutputDescriptor;
    if (!args.structureOutput)
        return {};
    return {static_cast<std::uint8_t*>(args.structureOutput), args.structureOutputSize};
}

inline bool inputIsDescriptor(const ExternalMethodArguments& args)
{
    return args.structureInputDescriptor.data() != nullptr;
}

inline bool outputIsDescriptor(const ExternalMethodArguments& args)
{
    return args.structureOutputDescriptor.data() != nullptr;
}

} // namespace qxmtp
