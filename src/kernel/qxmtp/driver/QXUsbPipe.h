// One endpoint of the claimed interface as the driver uses it: asynchronous
// reads and writes with a completion, "synchronous" ones that wait for their
// completion (so an abort from another thread ends them), abort, stall status
// and clear-halt.
#pragma once

#include "kernel/qxmtp/driver/QXUsbBackend.h"

#include <atomic>
#include <memory>

namespace qxmtp {

class QXUsbPipe {
public:
    QXUsbPipe(std::shared_ptr<QXUsbInterfaceHandle> handle, const QXUsbEndpointInfo& endpoint);

    IOReturn Read(std::uint8_t* buffer, std::uint32_t length, QXUsbCompletion completion,
                  std::uint32_t timeoutMs = kQXNoTimeout);
    IOReturn Write(const std::uint8_t* buffer, std::uint32_t length, QXUsbCompletion completion,
                   std::uint32_t timeoutMs = kQXNoTimeout);
    // Wait for the transfer's end; *transferred also counts the bytes of a timed-out transfer.
    IOReturn ReadSync(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                      std::uint32_t* transferred);
    IOReturn WriteSync(const std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                       std::uint32_t* transferred = nullptr);

    void Abort();
    // kIOUSBPipeStalled from a transfer that ended stalled until the stall is cleared; else 0.
    IOReturn GetPipeStatus() const;
    IOReturn ClearPipeStall(bool withDeviceRequest);
    // Aborts the pipe's transfers and clears its stall.
    IOReturn Reset();

    std::uint8_t GetEndpointNumber() const { return m_endpoint.address & 0x0F; }
    std::uint8_t address() const { return m_endpoint.address; }
    std::uint16_t maxPacketSize() const { return m_endpoint.maxPacketSize; }

private:
    QXUsbCompletion watchStall(QXUsbCompletion completion);
    IOReturn waitFor(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                     std::uint32_t* transferred);

    std::shared_ptr<QXUsbInterfaceHandle> m_handle;
    QXUsbEndpointInfo m_endpoint;
    std::shared_ptr<std::atomic<bool>> m_stalled;
};

// A control request to the device of the interface, waited for like a synchronous transfer.
IOReturn QXDeviceRequest(QXUsbInterfaceHandle& handle, const QXUsbSetup& setup, std::uint8_t* data,
                         std::uint32_t timeoutMs, std::uint32_t* transferred);

} // namespace qxmtp
