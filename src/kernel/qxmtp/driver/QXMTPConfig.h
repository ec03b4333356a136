// What the host tells the driver about the maker's phones: the USB vendor id
// and the product ids of phones with an MTP interface to claim.
#pragma once

#include <cstdint>
#include <vector>

namespace qxmtp {

struct QXMTPConfig {
    std::uint16_t vendorId = 0;
    std::vector<std::uint32_t> productIds;
};

} // namespace qxmtp
