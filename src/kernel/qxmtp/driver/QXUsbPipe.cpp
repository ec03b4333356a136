// Synchronous transfers wait on their own completion, outside any gate.
#include "kernel/qxmtp/driver/QXUsbPipe.h"

#include "kernel/qxmtp/driver/QXCommandGate.h"

#include <condition_variable>
#include <mutex>

namespace qxmtp {
namespace {

struct Waiter {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    IOReturn status = kIOReturnSuccess;
    std::uint32_t transferred = 0;
};

template <typename Submit> IOReturn submitAndWait(Submit submit, std::uint32_t* transferred)
{
    auto waiter = std::make_shared<Waiter>();
    const IOReturn started = submit([waiter](IOReturn status, std::uint32_t count) {
        std::lock_guard<std::mutex> lock(waiter->lock);
        waiter->status = status;
        waiter->transferred = count;
        waiter->finished = true;
        waiter->done.notify_all();
    });
    if (started != kIOReturnSuccess) {
        if (transferred)
            *transferred = 0;
        return started;
    }
    QXGateRelease release;
    std::unique_lock<std::mutex> lock(waiter->lock);
    waiter->done.wait(lock, [&] { return waiter->finished; });
    if (transferred)
        *transferred = waiter->transferred;
    return waiter->status;
}

} // namespace

QXUsbPipe::QXUsbPipe(std::shared_ptr<QXUsbInterfaceHandle> handle, const QXUsbEndpointInfo& endpoint)
    : m_handle(std::move(handle)), m_endpoint(endpoint), m_stalled(std::make_shared<std::atomic<bool>>(false))
{
}

QXUsbCompletion QXUsbPipe::watchStall(QXUsbCompletion completion)
{
    return [stalled = m_stalled, completion = std::move(completion)](IOReturn status, std::uint32_t count) {
        if (status == kIOUSBPipeStalled)
            stalled->store(true);
        completion(status, count);
    };
}

IOReturn QXUsbPipe::Read(std::uint8_t* buffer, std::uint32_t length, QXUsbCompletion completion,
                         std::uint32_t timeoutMs)
{
    return m_handle->transfer(m_endpoint.address, buffer, length, timeoutMs, watchStall(std::move(completion)));
}

IOReturn QXUsbPipe::Write(const std::uint8_t* buffer, std::uint32_t length, QXUsbCompletion completion,
                          std::uint32_t timeoutMs)
{
    // The stack only reads an outgoing transfer's buffer.
    return m_handle->transfer(m_endpoint.address, const_cast<std::uint8_t*>(buffer), length, timeoutMs,
                              watchStall(std::move(completion)));
}

IOReturn QXUsbPipe::waitFor(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                            std::uint32_t* transferred)
{
    return submitAndWait(
        [&](QXUsbCompletion done) {
            return m_handle->transfer(m_endpoint.address, buffer, length, timeoutMs, watchStall(std::move(done)));
        },
        transferred);
}

IOReturn QXUsbPipe::ReadSync(std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                             std::uint32_t* transferred)
{
    return waitFor(buffer, length, timeoutMs, transferred);
}

IOReturn QXUsbPipe::WriteSync(const std::uint8_t* buffer, std::uint32_t length, std::uint32_t timeoutMs,
                              std::uint32_t* transferred)
{
    return waitFor(const_cast<std::uint8_t*>(buffer), length, timeoutMs, transferred);
}

void QXUsbPipe::Abort() { m_handle->abort(m_endpoint.address); }

IOReturn QXUsbPipe::GetPipeStatus() const { return m_stalled->load() ? kIOUSBPipeStalled : kIOReturnSuccess; }

IOReturn QXUsbPipe::ClearPipeStall(bool withDeviceRequest)
{
    // The stack always clears the device's halt too; the host side is reset with it.
    (void)withDeviceRequest;
    const IOReturn result = m_handle->clearHalt(m_endpoint.address);
    if (result == kIOReturnSuccess)
        m_stalled->store(false);
    return result;
}

IOReturn QXUsbPipe::Reset()
{
    Abort();
    return ClearPipeStall(true);
}

IOReturn QXDeviceRequest(QXUsbInterfaceHandle& handle, const QXUsbSetup& setup, std::uint8_t* data,
                         std::uint32_t timeoutMs, std::uint32_t* transferred)
{
    return submitAndWait([&](QXUsbCompletion done) { return handle.control(setup, data, timeoutMs, std::move(done)); },
                         transferred);
}

} // namespace qxmtp
