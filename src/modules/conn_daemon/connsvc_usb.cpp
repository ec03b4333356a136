// The USB module: start-up enumeration, hot-plug events and the loops and
// threads of the USB side. Hot-plug callbacks of the USB stack only queue their
// event; device creation, with its initiation handshake, runs on the
// notification thread, one event at a time.
#include "modules/conn_daemon/connsvc_usb.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_service_notify.h"
#include "modules/conn_daemon/connsvc_usb_dispatch.h"
#include "modules/trace/qxtrace.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <exception>

#include <pthread.h>

namespace asio = boost::asio;

namespace {

// Upper bound of one start-up enumeration; the walk normally ends earlier, when
// Connsvc_USB_GetDevName runs out of names.
constexpr uint32_t kMaxEnumeratedDevices = 255;

_CONNSVC_USB& usb()
{
    return g_ConnsvcGlobal.Usb;
}

// Runs the loop until it is stopped; a handler that throws is traced and the loop goes on.
void runLoop(ConnsvcUsbLoop* loop, const char* name)
{
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "%s run", name);
    for (;;) {
        try {
            // With the work guard held, run() does not return for lack of work, so a normal return
            // means that the loop was stopped. After an exception run() may be entered again
            // without a restart().
            loop->IoService.run();
            return;
        } catch (const std::exception& e) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "%s handler failed : %s", name, e.what());
        }
    }
}

bool startLoop(ConnsvcUsbLoop& loop, const char* name)
{
    try {
        // An io_context that was stopped before returns from run() at once unless it is restarted.
        // The work guard has to exist before the thread starts, or run() could find an empty queue
        // and end the thread straight away.
        loop.IoService.restart();
        loop.Work = std::make_unique<ConnsvcWorkGuard>(loop.IoService.get_executor());
        loop.Thread = std::thread(runLoop, &loop, name);
        // Linux takes thread names of at most 15 characters; "connsvc-usb-tmr" uses all of them,
        // and a longer name would be refused.
        pthread_setname_np(loop.Thread.native_handle(), name);
    } catch (const std::exception&) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "%s create fail", name);
        loop.Work.reset();
        return false;
    }
    return true;
}

// Also accepts a loop that was never started, because the guard is then empty and the thread not
// joinable. It must not run on the loop's own thread, which would wait for itself. Handlers still
// queued do not run; the one in progress is waited for.
void stopLoop(ConnsvcUsbLoop& loop)
{
    loop.Work.reset();
    loop.IoService.stop();
    if (loop.Thread.joinable())
        loop.Thread.join();
}

bool isConfiguredProduct(uint16_t productId)
{
    const auto& ids = g_ConnsvcGlobal.Settings.UsbProductIds;
    return std::find(ids.begin(), ids.end(), productId) != ids.end();
}

} // namespace

bool Connsvc_USB_IsAcceptedInterface(const ConnsvcUsbInterfaceEntry& entry)
{
    return Connsvc_USB_Util_IsLinkInterface(entry, g_ConnsvcGlobal.Settings.UsbVendorId)
        && isConfiguredProduct(entry.Key.ProductId) && entry.Key.LocationId != 0;
}

long Connsvc_USB_Init()
{
    // Set before hot-plug is registered, because the notification thread drops events in states
    // other than STARTING and RUNNING. An event that comes in before the end of this function is
    // thus still handled.
    usb().UsbState = CONNSVC_USB_STATE_STARTING;
    if (Connsvc_USB_Prepare() < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "RunLoopHandle is invalid");
        // Preparation may have failed half-way; the teardown copes with loops that never started
        // and with an empty backend.
        Connsvc_USB_Deinit();
        return CONN_ERROR_FAILURE;
    }
    // Set before the enumeration, which draws from it: the first record gets id 1000, the next
    // 1001. A record whose creation fails later has used up its number.
    usb().DeviceId = 1000;
    Connsvc_USB_EnumDevice(); // a desktop without a phone starts all the same
    if (g_ConnsvcGlobal.UsbHotPlugEnabled)
        Connsvc_USB_RegisterNotification(true);
    usb().UsbState = CONNSVC_USB_STATE_RUNNING;
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_Prepare()
{
    // The timer and job loops run before the backend starts its event thread, and the notification
    // loop comes last. On failure what has started stays up, and the caller has to tear it down.
    if (!startLoop(usb().CompletionLoop, "connsvc-usb-tmr") || !startLoop(usb().JobLoop, "connsvc-usb-job"))
        return CONN_ERROR_FAILURE;
    const std::string& bus = g_ConnsvcGlobal.Settings.UsbSimulatedBusPath;
    usb().Backend = bus.empty() ? Connsvc_USB_LibusbBackendCreate() : Connsvc_USB_SimBackendCreate(bus);
    if (!usb().Backend || usb().Backend->Start() < 0)
        return CONN_ERROR_FAILURE;
    if (!startLoop(usb().NotificationLoop, "connsvc-usb-hp"))
        return CONN_ERROR_FAILURE;
    return CONN_STATUS_SUCCESS;
}

void Connsvc_USB_Deinit()
{
    // Changed first, so that hot-plug events already queued return without creating or closing a
    // device.
    usb().UsbState = CONNSVC_USB_STATE_STOPPING;
    if (usb().NotificationRegistered) {
        Connsvc_USB_RegisterNotification(false);
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "unregister notification done");
    }
    // No creation or re-initiation may run while the devices are closed.
    stopLoop(usb().NotificationLoop);
    stopLoop(usb().JobLoop);
    Connsvc_USB_DeviceCloseAll();
    // The devices are closed by now, and their keep-alive timers stopped, so this loop has no more
    // work to do for them. The backend stops last because closing an interface waits for cancelled
    // transfers, whose completions run on the backend's event thread.
    stopLoop(usb().CompletionLoop);
    if (usb().Backend)
        usb().Backend->Stop();
}

long Connsvc_USB_EnumDevice()
{
    uint32_t taken = 0;
    for (uint32_t index = 0; index < kMaxEnumeratedDevices; ++index) {
        std::string name;
        if (Connsvc_USB_GetDevName(index, &name) != CONN_STATUS_SUCCESS)
            break;
        // Counts names, not created devices: the not-found result below means that no accepted
        // interface was listed.
        ++taken;
        ConnsvcUsbDevicePtr device;
        if (Connsvc_USB_DeviceCreate(name.c_str(), &device) < 0) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_DeviceCreate fail, deviceName : %s",
                            name.c_str());
            break;
        }
        std::lock_guard<std::mutex> lock(device->AppAttachLock);
        device->AppAttachReady = 1;
    }
    // The name list clears itself only when the walk runs past its end; this covers the other ways
    // out of the loop.
    usb().EnumNames.clear();
    if (taken == 0) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "ends (not found)");
        return CONN_ERROR_NOT_FOUND;
    }
    return CONN_STATUS_SUCCESS;
}

// Index 0 takes a new snapshot and higher indexes read from it, so a caller starts at 0 and counts
// up. With two phones, 0 and 1 return names, and 2 clears the list and fails. The list has no
// lock: only one enumeration may run at a time.
long Connsvc_USB_GetDevName(uint32_t index, std::string* name)
{
    std::vector<std::string>& names = usb().EnumNames;
    if (index == 0) {
        names.clear();
        // The names are grouped by product id in the order of the settings, and the backend is
        // asked anew for each id. A failure for one id does not stop the others.
        for (uint16_t productId : g_ConnsvcGlobal.Settings.UsbProductIds)
            Connsvc_USB_EnumDevName(productId, &names);
        if (names.empty()) {
            CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "No device found");
            return CONN_ERROR_DEVICE_NOT_FOUND;
        }
    }
    if (index >= names.size()) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "No more devices %u/%u", index, unsigned(names.size()));
        names.clear();
        return CONN_ERROR_FAILURE;
    }
    *name = names[index];
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_EnumDevName(uint16_t productId, std::vector<std::string>* names)
{
    std::vector<ConnsvcUsbInterfaceEntry> entries;
    if (!usb().Backend || usb().Backend->Enumerate(g_ConnsvcGlobal.Settings.UsbVendorId, entries) < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "IOServiceGetMatchingServices failed : %ld",
                        CONN_ERROR_FAILURE);
        return CONN_ERROR_FAILURE;
    }
    // The list already holds the names of earlier product ids, so a match shows as growth, not as
    // a list that is not empty. With one name from before and none added, the size stays 1 and the
    // result is not found.
    const size_t before = names->size();
    for (const ConnsvcUsbInterfaceEntry& entry : entries) {
        if (entry.Key.ProductId == productId && Connsvc_USB_IsAcceptedInterface(entry))
            names->push_back(Connsvc_USB_Util_DevName(entry.Key));
    }
    if (names->size() == before) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "No Matching Device Key (pid %04x) found", unsigned(productId));
        return CONN_ERROR_NOT_FOUND;
    }
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_RegisterNotification(bool on)
{
    if (!usb().Backend)
        return CONN_ERROR_FAILURE;
    if (!on) {
        usb().Backend->UnregisterHotplug();
        usb().NotificationRegistered = false;
        return CONN_STATUS_SUCCESS;
    }
    const long status = usb().Backend->RegisterHotplug(
        g_ConnsvcGlobal.Settings.UsbVendorId,
        [](uint32_t type, const ConnsvcUsbInterfaceEntry& entry) { Connsvc_USB_DeviceNotificationEventHandler(type, entry); });
    // Connsvc_USB_Deinit unregisters only when this is set, so a failed registration is not
    // undone.
    usb().NotificationRegistered = status == CONN_STATUS_SUCCESS;
    return status;
}

void Connsvc_USB_DeviceNotificationEventHandler(uint32_t type, const ConnsvcUsbInterfaceEntry& entry)
{
    if (type != eventTypeDeviceAdd && type != eventTypeDeviceRemoved) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Unknown Device Event : %x", type);
        return;
    }
    if (!Connsvc_USB_IsAcceptedInterface(entry))
        return;
    const std::string name = Connsvc_USB_Util_DevName(entry.Key);
    // The lambda holds copies, since the entry is only lent for the call. Creating the device here
    // would block the event thread, on which the completions of the device's own reads have to
    // run.
    asio::post(usb().NotificationLoop.IoService, [type, name] { Connsvc_USB_DeviceNotificationThread(type, name); });
}

void Connsvc_USB_DeviceNotificationThread(uint32_t type, const std::string& name)
{
    // Checked again here because the event may have waited in the queue while the shut-down began.
    const uint32_t state = usb().UsbState.load();
    if (state != CONNSVC_USB_STATE_STARTING && state != CONNSVC_USB_STATE_RUNNING)
        return;
    switch (type) {
    case eventTypeDeviceRemoved:
        Connsvc_USB_DeviceRemovedEvent(name);
        break;
    case eventTypeDeviceAdd:
        Connsvc_USB_DeviceArrivalEvent(name);
        break;
    default:
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Notification Type Unknown Type : %u", type);
        break;
    }
}

void Connsvc_USB_DeviceArrivalEvent(const std::string& name)
{
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceCreate(name.c_str(), &device) < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_DeviceCreate fail, deviceName : %s",
                        name.c_str());
        return;
    }
    // The arrival is announced before a kept app-attached indication is handed on, so that clients
    // hear of the device first.
    Connsvc_Service_NotificationDeviceArrival(device);
    std::lock_guard<std::mutex> lock(device->AppAttachLock);
    device->AppAttachReady = 1;
    if (device->KeptAppAttached) {
        // Runs with AppAttachLock held; the handler must not take that lock again, as std::mutex
        // is not recursive.
        const long status = Connsvc_USB_AppAttachedIndicationHandler(device, device->KeptAppAttached.get(),
                                                                     sizeof(_CONN_STACK_APP_ATTACHED_IND));
        if (status < 0)
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_AppAttachedIndicationHandler failed. %ld",
                            status);
        device->KeptAppAttached.reset();
    } else {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Not exist saved app attach indication.");
    }
}

void Connsvc_USB_DeviceRemovedEvent(const std::string& name)
{
    // No record is found when creation had failed on arrival, for example. The local pointer keeps
    // the record alive after the close takes it off the list.
    ConnsvcUsbDevicePtr device = Connsvc_USB_DeviceFindByDevName(name.c_str());
    if (!device) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Can not find usb device, deviceName : %s", name.c_str());
        return;
    }
    // Sent while the record is still listed and its rules are still in place; the close then
    // clears both.
    Connsvc_Service_NotificationDeviceRemoved(device);
    Connsvc_USB_DeviceClose(device);
}
