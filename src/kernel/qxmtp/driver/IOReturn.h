// Status codes of the driver's operations and the provider messages it
// answers. The numbers are those the driver's callers compare against.
#pragma once

#include <cstdint>

namespace qxmtp {

using IOReturn = std::int32_t;

constexpr IOReturn ioReturnCode(std::uint32_t code) { return static_cast<IOReturn>(0xE0000000u | code); }

constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnInvalid = ioReturnCode(0x001);
constexpr IOReturn kIOReturnError = ioReturnCode(0x2BC);
constexpr IOReturn kIOReturnNoMemory = ioReturnCode(0x2BD);
constexpr IOReturn kIOReturnNoResources = ioReturnCode(0x2BE);
constexpr IOReturn kIOReturnNoDevice = ioReturnCode(0x2C0);
constexpr IOReturn kIOReturnBadArgument = ioReturnCode(0x2C2);
constexpr IOReturn kIOReturnExclusiveAccess = ioReturnCode(0x2C5);
constexpr IOReturn kIOReturnBadMessageID = ioReturnCode(0x2C6);
constexpr IOReturn kIOReturnUnsupported = ioReturnCode(0x2C7);
constexpr IOReturn kIOReturnVMError = ioReturnCode(0x2C8);
constexpr IOReturn kIOReturnIOError = ioReturnCode(0x2CA);
constexpr IOReturn kIOReturnNotOpen = ioReturnCode(0x2CD);
constexpr IOReturn kIOReturnNotAligned = ioReturnCode(0x2D0);
constexpr IOReturn kIOReturnTimeout = ioReturnCode(0x2D6);
constexpr IOReturn kIOReturnNotAttached = ioReturnCode(0x2D9);
constexpr IOReturn kIOReturnNoSpace = ioReturnCode(0x2DB);
constexpr IOReturn kIOReturnUnformattedMedia = ioReturnCode(0x2E5);
constexpr IOReturn kIOReturnUnsupportedMode = ioReturnCode(0x2E6);
constexpr IOReturn kIOReturnUnderrun = ioReturnCode(0x2E7);
constexpr IOReturn kIOReturnOverrun = ioReturnCode(0x2E8);
constexpr IOReturn kIOReturnAborted = ioReturnCode(0x2EB);
constexpr IOReturn kIOReturnNotFound = ioReturnCode(0x2F0);

// USB family codes.
constexpr IOReturn kIOUSBPipeStalled = ioReturnCode(0x404F);
constexpr IOReturn kIOUSBTransactionTimeout = ioReturnCode(0x4051);

// A raw bulk-in attempt to be repeated (vendor-specific code over kIOReturnError);
// the user client's own retry code follows it.
constexpr IOReturn kQXReturnRetryRead = static_cast<IOReturn>(0xE3FF82BCu);
constexpr IOReturn kQXReturnRetryUserClient = static_cast<IOReturn>(0xE3FF82BDu);

// Messages a provider sends its driver.
enum : std::uint32_t {
    kIOMessageServiceIsTerminated = 0xE0000010,
    kIOMessageServiceIsSuspended = 0xE0000020,
    kIOMessageServiceIsResumed = 0xE0000030,
    kIOMessageServiceIsRequestingClose = 0xE0000100,
    kIOMessageServiceWasClosed = 0xE0000110,
    kIOMessageServiceBusyStateChange = 0xE0000120,
    kIOMessageServicePropertyChange = 0xE0000130,
    kIOMessageCanDevicePowerOff = 0xE0000200,
    kIOMessageDeviceWillPowerOff = 0xE0000210,
    kIOMessageDeviceWillNotPowerOff = 0xE0000220,
    kIOMessageDeviceHasPoweredOn = 0xE0000230,
    kIOMessageCanSystemPowerOff = 0xE0000240,
    kIOMessageSystemWillPowerOff = 0xE0000250,
    kIOMessageSystemWillNotPowerOff = 0xE0000260,
    kIOMessageCanSystemSleep = 0xE0000270,
    kIOMessageSystemWillSleep = 0xE0000280,
    kIOMessageSystemWillNotSleep = 0xE0000290,
    kIOMessageSystemHasPoweredOn = 0xE0000300,
    kIOMessageSystemWillRestart = 0xE0000310,
    kIOMessageSystemWillPowerOn = 0xE0000320,
};

} // namespace qxmtp
