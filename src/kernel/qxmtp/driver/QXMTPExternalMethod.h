// The argument block of one user-client call: 64-bit scalars in and out, an
// inline structure in and out, and structures too large to pass inline as
// spans over the caller's memory.
#pragma once

#include <cstdint>
#include <span>

namespace qxmtp {

constexpr std::uint32_t kQXInlineStructureLimit = 4096;

struct ExternalMethodArguments {
    std::uint32_t selector = 0;
    const std::uint64_t* scalarInput = nullptr;
    std::uint32_t scalarInputCount = 0;
    const void* structureInput = nullptr;
    std::uint32_t structureInputSize = 0;
    std::span<const std::uint8_t> structureInputDescriptor; // above the inline limit
    std::uint64_t* scalarOutput = nullptr;
    std::uint32_t scalarOutputCount = 0;
    void* structureOutput = nullptr;
    std::uint32_t structureOutputSize = 0;
    std::span<std::uint8_t> structureOutputDescriptor; // above the inline limit

    std::uint64_t scalarIn(std::uint32_t index) const { return index < scalarInputCount ? scalarInput[index] : 0; }
    void setScalarOut(std::uint32_t index, std::uint64_t value) const
    {
        if (index < scalarOutputCount)
            scalarOutput[index] = value;
    }
};

} // namespace qxmtp
