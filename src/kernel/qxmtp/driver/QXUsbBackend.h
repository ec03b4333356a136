// The USB stack under the driver: enumeration and hot-plug of the maker's
// devices, the claim of one interface, and asynchronous bulk, interrupt and
// control transfers with pipe abort and clear-halt. libusb provides it in the
// product, a simulated bus in tests.
#pragma once

#include "kernel/qxmtp/driver/IOReturn.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qxmtp {

enum class QXUsbTransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct QXUsbEndpointInfo {
    std::uint8_t address = 0; // bit 7 set for direction in
    QXUsbTransferType type = QXUsbTransferType::Bulk;
    std::uint16_t maxPacketSize = 0;

    bool isIn() const { return (address & 0x80) != 0; }
};

// One interface of a device as the stack describes it before anyone claims it.
struct QXUsbInterfaceInfo {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint32_t locationId = 0;
    std::uint8_t interfaceNumber = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::string name; // the interface's string descriptor, empty when it has none
    std::vector<QXUsbEndpointInfo> endpoints;
};

// The eight bytes of a control request's set-up stage.
struct QXUsbSetup {
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;
};

// Runs exactly once per accepted transfer, on the stack's completion thread.
// `transferred` counts the bytes moved, also for a transfer that timed out.
using QXUsbCompletion = std::function<void(IOReturn status, std::uint32_t transferred)>;

// Time-outs in milliseconds; 0 waits for ever.
constexpr std::uint32_t kQXNoTimeout = 0;

// A claimed interface. Completions never run inside the submitting call.
class QXUsbInterfaceHandle {
public:
    virtual ~QXUsbInterfaceHandle() = default;
    // Bulk or interrupt transfer on one of the interface's endpoints, by its type.
    // 0 when accepted; a refusal never runs the completion.
    virtual IOReturn transfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t length,
                              std::uint32_t timeoutMs, QXUsbCompletion completion) = 0;
    // Control transfer to the device; `data` holds wLength bytes of the data stage.
    virtual IOReturn control(const QXUsbSetup& setup, std::uint8_t* data, std::uint32_t timeoutMs,
                             QXUsbCompletion completion) = 0;
    // Ends the endpoint's transfers with kIOReturnAborted; returns once their
    // completions have run (unless called from a completion).
    virtual void abort(std::uint8_t endpoint) = 0;
    // Clears a halt on the device and resets the host's side of the endpoint.
    virtual IOReturn clearHalt(std::uint8_t endpoint) = 0;
    // Aborts everything and gives the interface back; later transfers are refused.
    virtual void close() = 0;
};

class QXUsbBackend {
public:
    // A device of the vendor arrived at, or left, a location. Called on the
    // stack's thread: it only hands the news on.
    using HotplugHandler = std::function<void(bool arrived, std::uint32_t locationId)>;

    virtual ~QXUsbBackend() = default;
    // Starts the completion thread. 0 or the failure.
    virtual IOReturn start() = 0;
    virtual void stop() = 0;
    // Every interface of every present device of the vendor.
    virtual std::vector<QXUsbInterfaceInfo> enumerate(std::uint16_t vendorId) = 0;
    // News of the vendor's devices from now on.
    virtual IOReturn setHotplugHandler(std::uint16_t vendorId, HotplugHandler handler) = 0;
    // Claims the interface for this process; empty with the failure in *error.
    virtual std::shared_ptr<QXUsbInterfaceHandle> open(const QXUsbInterfaceInfo& interface, IOReturn* error) = 0;
};

// Bus number in the top byte, then one nibble per port from the root hub, at
// most six levels: the rule the application and the connection daemon use.
std::uint32_t usbLocationId(std::uint8_t bus, const std::uint8_t* ports, int portCount);

// The product's stack over libusb.
std::unique_ptr<QXUsbBackend> createLibusbBackend();

// A simulated bus served on a Unix socket (QXUsbSimBus.h) in place of the
// machine's USB: for tests and for trying the program without a phone.
std::unique_ptr<QXUsbBackend> createSimBusBackend(const std::string& socketPath);

} // namespace qxmtp
