// Get Device Status replies of any length and content; a raw read that
// succeeds never reports more bytes than its buffer holds.
#include "FuzzPhone.h"

using namespace qxmtp;
using namespace qxmtp::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzPhone& phone = FuzzPhone::instance();
    const std::vector<std::uint8_t> reply(data, data + size);
    phone.device->onControl = [reply](const QXUsbSetup&, const std::vector<std::uint8_t>&) {
        SimControlAnswer answer;
        answer.data = reply;
        return answer;
    };
    std::uint16_t code = 0;
    phone.driver->GetDeviceSts(&code);
    phone.driver->ReadControl(&code);
    std::uint32_t read = 0;
    std::uint8_t buffer[64];
    phone.bus.setScriptedTimeouts(phone.location, kSimBulkIn, 1 << 20);
    if (phone.driver->Read(buffer, sizeof buffer, &read) == kIOReturnSuccess && read > sizeof buffer)
        __builtin_trap();
    return 0;
}
