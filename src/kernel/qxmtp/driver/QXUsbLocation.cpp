// The USB location id of a device from its bus and port path.
#include "kernel/qxmtp/driver/QXUsbBackend.h"

namespace qxmtp {

std::uint32_t usbLocationId(std::uint8_t bus, const std::uint8_t* ports, int portCount)
{
    constexpr int kMaxPortLevels = 6;
    std::uint32_t id = std::uint32_t(bus) << 24;
    for (int i = 0; ports && i < portCount && i < kMaxPortLevels; ++i)
        id |= std::uint32_t(ports[i] & 0x0F) << (20 - 4 * i);
    return id;
}

} // namespace qxmtp
