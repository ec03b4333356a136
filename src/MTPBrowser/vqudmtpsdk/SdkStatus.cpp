// Response codes and user-client returns as SDK statuses.
#include "MTPBrowser/vqudmtpsdk/SdkStatus.h"

#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

namespace vqudmtp {

// Translates the phone's response codes and the user client's return values into SDK statuses,
// with a catch-all status in each function for values not listed.
std::uint32_t statusFromResponse(std::uint16_t code)
{
    if (code == 0x2001)
        return QXSTATUS_SUCCESS;
    // Consecutive codes become consecutive statuses: 0x2009 gives 0x13100001 + 6 = 0x13100007, and
    // 0x2020 gives 0x1310001E, one below where the next range starts.
    if (code >= 0x2003 && code <= 0x2020)
        return 0x13100001u + (code - 0x2003u);
    if (code >= 0xA801 && code <= 0xA804)
        return 0x1310001Fu + (code - 0xA801u);
    if (code == 0xA806)
        return 0x13100023u;
    if (code == 0xA809)
        return 0x13100024u;
    return QXSTATUS_INTERNAL_GENERALERROR;
}

std::uint32_t statusFromReturn(qxmtp::IOReturn result)
{
    switch (result) {
    case qxmtp::kIOReturnSuccess: return QXSTATUS_SUCCESS;
    case qxmtp::kIOReturnNotAttached:
    case qxmtp::kIOReturnNoDevice: return QXSTATUS_NO_DEVICE_ATTACHED;
    case qxmtp::kIOReturnAborted: return QXSTATUS_IO_CANCEL;
    case qxmtp::kIOReturnNoMemory: return QXSTATUS_INSUFFICIENT_RESOURCE;
    default: return QXSTATUS_INTERNAL_DEVICE_NOT_RESPONSE;
    }
}

} // namespace vqudmtp
