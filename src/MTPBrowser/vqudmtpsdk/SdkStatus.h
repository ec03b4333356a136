// How the phone's response codes and the user client's returns become SDK statuses.
#pragma once

#include "kernel/qxmtp/driver/IOReturn.h"

#include <cstdint>

namespace vqudmtp {

// 0x2001 is success; the standard and object-property codes map one to one
// onto the INTERNAL_ statuses; anything else is the general error.
std::uint32_t statusFromResponse(std::uint16_t code);
// A call that did not run: no phone is NO_DEVICE_ATTACHED, an abort a cancel.
std::uint32_t statusFromReturn(qxmtp::IOReturn result);

} // namespace vqudmtp
