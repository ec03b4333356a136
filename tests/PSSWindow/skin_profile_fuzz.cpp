// Fuzzes the skin profile reader: a user may replace the profile file.
#include "PSSWindow/SkinProfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto models = SkinProfile::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (models)
        (void)SkinProfile::find(*models, QStringLiteral("Mobile(New)"));
    return 0;
}
