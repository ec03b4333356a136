// The USB stack under the daemon: enumeration, hot-plug events, the claim of
// an interface with its asynchronous bulk pipes, and the device properties.
// Two stacks provide it: libusb (the product) and a simulated bus for tests.
#pragma once

#include "modules/conn_daemon/connsvc_usb_util.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class ConnsvcUsbTransferStatus {
    Completed,
    Cancelled, // the interface was closed while the transfer was in flight
    NoDevice,  // the phone is gone: the end of the link's stream
    Failed,
};

// Runs on the stack's event thread (the daemon's completion run loop); it must not block.
using ConnsvcUsbCompletion = std::function<void(ConnsvcUsbTransferStatus status, uint32_t transferred)>;

// A claimed interface with its first bulk-in and bulk-out pipes.
class ConnsvcUsbInterface {
public:
    virtual ~ConnsvcUsbInterface() = default;
    // 0 when submitted; the completion then runs exactly once. A refused
    // submission returns a negative code and never runs the completion.
    virtual long ReadPipeAsync(uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) = 0;
    virtual long WritePipeAsync(const uint8_t* buffer, uint32_t length, ConnsvcUsbCompletion completion) = 0;
    // Cancels what is in flight and gives the interface back. When it returns,
    // every completion has run, or the stack failed to end them in time: they
    // then still run once each, later, after the interface may be gone. Later
    // submissions are refused. Never called on the event thread.
    virtual void Close() = 0;
    virtual uint8_t BulkInPipe() const = 0;
    virtual uint8_t BulkOutPipe() const = 0;
};

class ConnsvcUsbBackend {
public:
    // type 1 arrived, 2 removed. Called on the event thread: it only queues work.
    using HotplugHandler = std::function<void(uint32_t type, const ConnsvcUsbInterfaceEntry& entry)>;

    virtual ~ConnsvcUsbBackend() = default;
    // Starts the event thread. 0 or a negative code.
    virtual long Start() = 0;
    virtual void Stop() = 0;
    // Every interface of every device of the vendor, in the stack's order.
    virtual long Enumerate(uint16_t vendorId, std::vector<ConnsvcUsbInterfaceEntry>& entries) = 0;
    // Events for devices of the vendor that come or go from now on.
    virtual long RegisterHotplug(uint16_t vendorId, HotplugHandler handler) = 0;
    virtual void UnregisterHotplug() = 0;
    // Claims the interface for exclusive use; empty on failure with the code in *error.
    virtual std::shared_ptr<ConnsvcUsbInterface> Open(const ConnsvcUsbInterfaceKey& key, long* error) = 0;
    // 1 low, 2 full, 3 high, 4 super speed; 0 not known.
    virtual uint32_t DeviceSpeed(const ConnsvcUsbInterfaceKey& key) = 0;
    // Of the interface's first bulk pipe of that direction; 0 when there is none.
    virtual uint32_t MaxPacketSize(const ConnsvcUsbInterfaceKey& key, bool in) = 0;
    // The raw serial-number string descriptor in the device's first language.
    // 0 with the bytes; 5 when the device has no serial-number string; negative on failure.
    virtual long SerialNumberDescriptor(const ConnsvcUsbInterfaceKey& key, uint8_t* descriptor,
                                        uint32_t* received) = 0;
};

// The product's stack.
std::unique_ptr<ConnsvcUsbBackend> Connsvc_USB_LibusbBackendCreate();
// A simulated bus served on a Unix socket (tests only select it).
std::unique_ptr<ConnsvcUsbBackend> Connsvc_USB_SimBackendCreate(const std::string& socketPath);
