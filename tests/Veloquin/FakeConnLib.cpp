/*
 * Answers the Connlib C functions from one in-memory state, so that callers meet scripted results
 * and leave a record of their calls. Tests put results, device lists and hooks into state() and
 * read counters, handles and raw records back from it. Callbacks stored by
 * ConnlibStackRegisterNotification are run by fire() on a thread of its own. A connection gets its
 * port when it opens and loses it when it closes, and the address and port queries depend on that
 * entry. Access inside the functions is guarded by g_lock; reset() starts over with a new state.
 */
#include "FakeConnLib.h"

#include "Veloquin/ConnlibWorker.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace fakeconnlib {

namespace {
State g_state;
// Stands for the library's global lock: held around every call and every callback.
std::recursive_mutex g_lock;
} // namespace

// The reference comes without the lock, so use it while no library call is running, for instance
// after the worker was drained.
State& state() { return g_state; }

// The drain comes before the lock: queued jobs need the lock themselves, and holding it here would
// stall them until the ten seconds are over.
void reset()
{
    // What the application's library worker was given still calls the double.
    ConnlibWorker::shared().drain(std::chrono::seconds(10));
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_state = State();
}

// Returns once the callback has finished, because the thread is joined. The calling thread must
// not hold g_lock, or the notifier could never take it and the join would not end.
void fire(unsigned long category, unsigned long type, const void* record)
{
    std::thread notifier([&] {
        // Held during the callback too. The mutex is recursive, so a callback may call library
        // functions on this thread without deadlock.
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        const auto it = g_state.callbacks.find(static_cast<unsigned>(category));
        if (it != g_state.callbacks.end() && it->second)
            it->second(category, type, record);
    });
    notifier.join();
}

CONN_DEVICE_INFO makeDeviceInfo(const char* suid, const char* model, const char* serial, const char* devicePath,
                                int state, int id)
{
    // Zero-filled first, and each copy stops one byte short of its field, so longer text is cut
    // and still ends in a zero.
    CONN_DEVICE_INFO info{};
    info.Type = 1;
    info.Rev = 3;
    info.Size = sizeof(CONN_DEVICE_INFO);
    std::strncpy(info.Suid, suid, sizeof(info.Suid) - 1);
    std::strncpy(info.ModelName, model, sizeof(info.ModelName) - 1);
    std::strncpy(info.iSerialNumber, serial, sizeof(info.iSerialNumber) - 1);
    std::strncpy(info.DevicePath, devicePath, sizeof(info.DevicePath) - 1);
    info.State = state;
    info.Id = id;
    return info;
}

CONN_APP_INFO makeAppInfo(const char* suid, const char* appTag)
{
    CONN_APP_INFO info{};
    info.Type = 1;
    info.Rev = 1;
    info.Size = sizeof(CONN_APP_INFO);
    std::strncpy(info.AppTag, appTag, sizeof(info.AppTag) - 1);
    std::strncpy(info.Suid, suid, sizeof(info.Suid) - 1);
    return info;
}

} // namespace fakeconnlib

using fakeconnlib::bytesOf;
using fakeconnlib::g_lock;
using fakeconnlib::g_state;

extern "C" {

namespace {
// Copies the hook under the lock but runs it outside, so a hook that blocks holds up its own
// caller and not the other library calls or fire().
void waitForDaemonAnswers()
{
    std::function<void()> answers;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        answers = g_state.daemonAnswers;
    }
    if (answers)
        answers();
}
} // namespace

long ConnlibStartup(void)
{
    waitForDaemonAnswers();
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Counted after the wait, so a startup still held by the hook does not show yet.
    ++g_state.startupCalls;
    return g_state.startupResult;
}

void ConnlibCleanup(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ++g_state.cleanupCalls;
    // After this, fire() finds no receiver until a category is registered again.
    g_state.callbacks.clear();
}

long ConnlibGetDeviceList(CONN_DEVICE_INFO** DeviceInfo, int* Count)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ++g_state.getDeviceListCalls;
    if (!DeviceInfo || !Count)
        return CONN_ERROR_INVALID_PARAMETER;
    fakeconnlib::DeviceListAnswer answer;
    // Each call uses up one queued answer; with the queue empty, a default-constructed one
    // applies.
    if (!g_state.deviceListAnswers.empty()) {
        answer = g_state.deviceListAnswers.front();
        g_state.deviceListAnswers.pop_front();
    }
    if (answer.status != 0) {
        // Puts a junk pointer and a count of 3 into the outputs, which exposes a caller that reads
        // or frees them after a failure. Positive statuses leave the outputs untouched.
        if (answer.status < 0 && g_state.scribbleOnFailedList) {
            *DeviceInfo = reinterpret_cast<CONN_DEVICE_INFO*>(std::uintptr_t(0xdeadbeef));
            *Count = 3;
        }
        return answer.status;
    }
    *Count = static_cast<int>(answer.devices.size());
    // An empty list has no block, so there is nothing to free.
    if (answer.devices.empty()) {
        *DeviceInfo = nullptr;
        return 0;
    }
    // The block belongs to the caller and comes from malloc because ConnlibGetDeviceListFree
    // releases it with free.
    auto* block = static_cast<CONN_DEVICE_INFO*>(std::malloc(answer.devices.size() * sizeof(CONN_DEVICE_INFO)));
    std::memcpy(block, answer.devices.data(), answer.devices.size() * sizeof(CONN_DEVICE_INFO));
    *DeviceInfo = block;
    return 0;
}

long ConnlibGetDeviceListFree(CONN_DEVICE_INFO* DeviceInfo)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!DeviceInfo)
        return CONN_ERROR_INVALID_PARAMETER;
    // Null was turned away above, so this counts real blocks and can be compared with the lists
    // handed out.
    ++g_state.freedLists;
    std::free(DeviceInfo);
    return 0;
}

long ConnlibStackOpen(long* hStack)
{
    waitForDaemonAnswers();
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ++g_state.stackOpenCalls;
    if (g_state.stackOpenResult != 0)
        return g_state.stackOpenResult;
    *hStack = g_state.stackHandle;
    return 0;
}

long ConnlibStackClose(long hStack)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Only the handle is noted; registered callbacks remain in place.
    g_state.stackCloseCalls.push_back(hStack);
    return 0;
}

long ConnlibStackRegisterNotification(long hStack, CONN_NOTIFICATION_PARAM* Param)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (hStack <= 0 || !Param)
        return CONN_ERROR_INVALID_PARAMETER;
    // Recorded before the scripted result is looked up, so refused registrations appear as well.
    g_state.registerRecords.push_back(bytesOf(*Param));
    const auto result = g_state.registerResults.find(Param->Category);
    if (result != g_state.registerResults.end() && result->second != 0)
        return result->second;
    // One callback per category: registering again replaces it, and a value other than 1 removes
    // it.
    if (Param->bRegister == 1)
        g_state.callbacks[Param->Category] = Param->NotiCallback;
    else
        g_state.callbacks.erase(Param->Category);
    return 0;
}

long ConnlibDeviceOpen(long hStack, const unsigned char* Suid, long* hDevice)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // Copies the full fixed length, zeros included, so the caller's buffer must be that long.
    g_state.deviceOpenSuids.push_back(QByteArray(reinterpret_cast<const char*>(Suid), CONN_SUID_LENGTH));
    if (g_state.deviceOpenResult != 0)
        return g_state.deviceOpenResult;
    *hDevice = g_state.nextDeviceHandle++;
    return 0;
}

void ConnlibDeviceClose(long hDevice)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_state.deviceCloseCalls.push_back(hDevice);
}

long ConnlibConnectionOpen(long hDevice, CONN_CONNECTION_PARAM* Param, long* hConnection)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_state.connectionOpenRecords.push_back(bytesOf(*Param));
    g_state.connectionOpenDeviceHandles.push_back(hDevice);
    // The script sees the parameters and can refuse one connection while accepting another.
    // Without a script the open succeeds.
    const long result = g_state.connectionOpenResult ? g_state.connectionOpenResult(*Param) : 0;
    if (result != 0)
        return result;
    *hConnection = g_state.nextConnectionHandle++;
    // Handle 7 gives port 40007, so each open connection can be told by its port.
    g_state.portsByConnection[*hConnection] = 40000 + static_cast<int>(*hConnection);
    return 0;
}

void ConnlibConnectionClose(long hConnection)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    g_state.connectionCloseCalls.push_back(hConnection);
    // From here on, address and port queries for this handle fail.
    g_state.portsByConnection.erase(hConnection);
}

long ConnlibConnectionGetIpAddr(long hConnection, char* IpAddr)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (g_state.getIpAddrResult != 0)
        return g_state.getIpAddrResult;
    if (!g_state.portsByConnection.count(hConnection))
        return CONN_ERROR_FAILURE;
    std::memcpy(IpAddr, "127.0.0.1", 9); // no terminator: the caller's buffer is zero-filled
    return 0;
}

long ConnlibConnectionGetPort(long hConnection, int* Port)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (g_state.getPortResult != 0)
        return g_state.getPortResult;
    const auto it = g_state.portsByConnection.find(hConnection);
    // An unknown or closed handle also sets the port to 0, whereas a scripted failure leaves it as
    // it was.
    if (it == g_state.portsByConnection.end()) {
        *Port = 0;
        return CONN_ERROR_FAILURE;
    }
    *Port = it->second;
    return 0;
}

long ConnlibConnectionGetClientIpAddr(long hConnection, char* IpAddr) { return ConnlibConnectionGetIpAddr(hConnection, IpAddr); }

// Fails for every connection, with the port set to 0.
long ConnlibConnectionGetClientPort(long hConnection, int* Port)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    *Port = 0;
    return CONN_ERROR_FAILURE;
}

} // extern "C"
