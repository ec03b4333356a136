// Whether a phone of the maker is attached: any USB device with the configured vendor id.
#pragma once

#include <cstdint>

namespace AttachedPhoneProbe {

bool isDeviceWithVendorAttached(std::uint16_t vendorId);

} // namespace AttachedPhoneProbe
