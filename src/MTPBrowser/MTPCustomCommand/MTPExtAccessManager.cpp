// The vendor exchanges and their watchdog.
#include "MTPBrowser/MTPCustomCommand/MTPExtAccessManager.h"

#include "platform/Log.h"

#include <atomic>
#include <iomanip>
#include <thread>

namespace {

// Runs vendor exchanges with a phone, one blocking call each. The static methods build a manager
// for a single exchange; all sends end in dataOut and all receives in dataIn. Both clear m_isDone,
// start a watchdog thread, go through command, data and response, then call finish to wake the
// watchdog. If the time runs out first, the watchdog cancels the exchange on the device from its
// own thread. Failures are logged and show only in a response left partly or wholly at its
// defaults.
constexpr const char* kTag = "MTPExtAccessManager";
constexpr std::uint32_t kDirectionOutCommand = 4;
constexpr std::uint32_t kDirectionOutData = 0x10004;
constexpr std::uint32_t kDirectionInCommand = 2;
constexpr std::uint32_t kDirectionInData = 0x10002;
constexpr std::uint32_t kNoDevice = 0x12000001;

// Process-wide values in milliseconds, atomic because setTimeouts may run while other threads
// start exchanges.
std::atomic<long long> g_controlMs{10000};
std::atomic<long long> g_transferMs{60000};

void logStatus(const char* text, std::uint32_t status)
{
    VQ_LOG_ERROR(kTag) << text << std::hex << status;
}

// Joins the watchdog when the exchange ends, whichever way it ends.
class Watchdog {
public:
    explicit Watchdog(std::thread thread) : m_thread(std::move(thread)) {}
    // The thread uses the manager's members, so it must end before the manager does. Joining also
    // keeps std::thread's destructor from terminating the program.
    ~Watchdog()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace

MTPExtAccessManager::MTPExtAccessManager(MTP_DEVICE_NODE* deviceNode) : m_device(deviceNode) {}

std::chrono::milliseconds MTPExtAccessManager::controlTimeout() { return std::chrono::milliseconds(g_controlMs.load()); }

std::chrono::milliseconds MTPExtAccessManager::transferTimeout()
{
    return std::chrono::milliseconds(g_transferMs.load());
}

// An exchange already running keeps the time-out it was started with.
void MTPExtAccessManager::setTimeouts(std::chrono::milliseconds control, std::chrono::milliseconds transfer)
{
    g_controlMs = control.count();
    g_transferMs = transfer.count();
}

MTPExtResponse MTPExtAccessManager::sendControlToDevice(MTPExtRequest& request, MTP_DEVICE_NODE* device)
{
    // A manager on the stack is enough, since sendControl returns only after its watchdog has been
    // joined.
    MTPExtAccessManager manager(device);
    return manager.sendControl(request);
}

MTPExtResponse MTPExtAccessManager::sendControl(MTPExtRequest& request)
{
    // Replaces whatever the caller had put in data, which is why the request is not const.
    request.data = request.info.data();
    // Empty can only mean an overlong text: a message with no text still has 12 bytes of numbers
    // and 3 of packed string.
    if (request.data.isEmpty()) {
        VQ_LOG_ERROR(kTag) << "control message refused: its text is longer than "
                           << PackString::kMaxUnits << " units";
        return {};
    }
    return dataOut(kOpControl, request, controlTimeout());
}

MTPExtResponse MTPExtAccessManager::sendToDevice(const MTPExtRequest& request, MTP_DEVICE_NODE* device)
{
    return sendToDeviceWithTimeout(request, device, transferTimeout());
}

MTPExtResponse MTPExtAccessManager::sendToDeviceWithTimeout(const MTPExtRequest& request, MTP_DEVICE_NODE* device,
                                                            std::chrono::milliseconds timeout)
{
    MTPExtAccessManager manager(device);
    return manager.sendWithTimeout(request, timeout);
}

MTPExtResponse MTPExtAccessManager::sendWithTimeout(const MTPExtRequest& request, std::chrono::milliseconds timeout)
{
    return dataOut(kOpSendData, request, timeout);
}

MTPExtResponse MTPExtAccessManager::recvFromDevice(MTP_DEVICE_NODE* device)
{
    return recvFromDeviceWithTimeout(device, transferTimeout());
}

MTPExtResponse MTPExtAccessManager::recvFromDeviceWithTimeout(MTP_DEVICE_NODE* device,
                                                              std::chrono::milliseconds timeout)
{
    MTPExtAccessManager manager(device);
    return manager.recv(timeout);
}

MTPExtResponse MTPExtAccessManager::recv(std::chrono::milliseconds timeout) { return dataIn(timeout); }

MTPExtResponse MTPExtAccessManager::dataOut(std::uint16_t code, const MTPExtRequest& request,
                                            std::chrono::milliseconds timeout)
{
    MTPExtResponse response;
    // Parameters is filled by index below, so a sixth value must not get that far. Returning here
    // is also before the watchdog starts, so there is no thread to wake.
    if (request.opParams.size() > 5) {
        VQ_LOG_ERROR(kTag) << "request refused: " << request.opParams.size() << " operation parameters, five fit";
        return response;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Must be cleared before the watchdog starts. A true left from an earlier exchange on this
        // manager would make the new watchdog leave at once.
        m_isDone = false;
    }
    // One time-out covers all three phases together, not each of them.
    Watchdog watchdog(std::thread([this, timeout] { timeoutCancelThread(timeout); }));
    MTP_PARAMETER params{};
    for (qsizetype i = 0; i < request.opParams.size(); ++i)
        params.Parameters[i] = request.opParams[i];
    params.Count = std::uint32_t(request.opParams.size());
    std::uint64_t length = std::uint64_t(request.data.size());
    std::uint32_t status = kNoDevice;
    if (!m_device) {
        // Without a device no call is made; the preset kNoDevice is what gets logged.
        logStatus("Send Command Fail = ", status);
    } else if ((status = m_control.vendorMTPExtSendCommand(m_device, code, &params, &length, kDirectionOutCommand))
               != 0) {
        logStatus("Send Command Fail = ", status);
    } else if ((status = m_control.vendorMTPExtSendData(
                    m_device, reinterpret_cast<std::uint8_t*>(const_cast<char*>(request.data.constData())), &length,
                    kDirectionOutData))
               != 0) {
        logStatus("Send Data Fail = ", status);
    } else {
        readResponse("Send Response Fail = ", response);
    }
    // Every branch must reach this before the return. The watchdog's destructor joins its thread,
    // which would otherwise sleep out the full time-out and then cancel.
    finish();
    return response;
}

MTPExtResponse MTPExtAccessManager::dataIn(std::chrono::milliseconds timeout)
{
    MTPExtResponse response;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_isDone = false;
    }
    Watchdog watchdog(std::thread([this, timeout] { timeoutCancelThread(timeout); }));
    MTP_PARAMETER params{};
    // The command phase fills this in with the size the buffer is then made for.
    std::uint64_t length = 0;
    std::uint32_t status = kNoDevice;
    if (!m_device) {
        logStatus("Receive Command Fail = ", status);
    } else if ((status = m_control.vendorMTPExtSendCommand(m_device, kOpReceiveData, &params, &length,
                                                           kDirectionInCommand))
               != 0) {
        logStatus("Receive Command Fail = ", status);
    } else {
        QByteArray buffer(qsizetype(length), '\0');
        if ((status = m_control.vendorMTPExtSendData(m_device, reinterpret_cast<std::uint8_t*>(buffer.data()), &length,
                                                     kDirectionInData))
            != 0) {
            logStatus("Receive Data Fail = ", status);
        } else {
            // The data phase rewrites length, so the buffer is cut to it: 4096 announced and 1000
            // received leaves 1000 bytes.
            buffer.truncate(qsizetype(length));
            // Stored before the response phase, so the data stays in the result even if that phase
            // fails.
            response.data = buffer;
            readResponse("Response Data Fail = ", response);
        }
    }
    finish();
    return response;
}

void MTPExtAccessManager::readResponse(const char* failText, MTPExtResponse& response)
{
    MTP_PARAMETER answer{};
    std::uint16_t responseCode = 0;
    const std::uint32_t status = m_control.vendorMTPExtSendResponse(m_device, &answer, &responseCode);
    if (status != 0) {
        logStatus(failText, status);
        return;
    }
    // Count comes from the device, so it is capped at the five parameters: a Count of 9 still
    // reads five.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(answer.Count, 5); ++i)
        response.responseParams.append(answer.Parameters[i]);
    // Reached only when the response phase worked; otherwise errorCode keeps its default.
    response.errorCode = responseCode;
}

void MTPExtAccessManager::finish()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Set under the lock so that the watchdog cannot miss the wake-up between testing the flag and
    // going to sleep.
    m_isDone = true;
    m_done.notify_all();
}

void MTPExtAccessManager::timeoutCancelThread(std::chrono::milliseconds timeout)
{
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate covers a finish that came before the wait and spurious wake-ups; false
        // means the time ran out.
        done = m_done.wait_for(lock, timeout, [this] { return m_isDone; });
    }
    if (done || !m_device)
        return;
    // Called without m_lock, so finish is not held up while the cancel runs.
    const std::uint32_t status = m_control.vendorMTPExtCancel(m_device);
    VQ_LOG_WARN(kTag) << "Raise timeout : " << std::hex << status;
}
