// Device records: creation, the platform queries that fill them, reset,
// reopen, close and the look-ups. Creation and close run on the hot-plug
// thread (or the main thread at start-up and shut-down).
#include "modules/conn_daemon/connsvc_usb_device.h"

#include "modules/conn_daemon/connsvc_data.h"
#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_service_notify.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/conn_daemon/connsvc_usb_session.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

_CONNSVC_USB& usb()
{
    return g_ConnsvcGlobal.Usb;
}

// Runs when the last reference goes. The threads are stopped first because they work on the record
// that is about to be deleted. After a regular close this is the second stop, so
// Connsvc_USB_StopThreads has to accept threads that have already ended.
void Connsvc_USB_DeviceFree(_CONNSVC_USB_DEVICE* device)
{
    Connsvc_USB_StopThreads(*device);
    delete device;
}

// Given to the shared pointer in Connsvc_USB_DeviceNew, so that dropping the last reference stops
// the threads before the memory goes.
struct ConnSvc_USB_Device_Deleter {
    void operator()(_CONNSVC_USB_DEVICE* device) const
    {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_VERBOSE, "ConnSvc_USB_Device_Deleter %p", static_cast<void*>(device));
        Connsvc_USB_DeviceFree(device);
    }
};

// A device whose creation failed after its threads started leaves nothing behind.
void discard(const ConnsvcUsbDevicePtr& device)
{
    // The state changes before anything is torn down, so that a concurrent reopen gives up. There
    // is no removal from the device list, as the record enters it only at the end of a successful
    // creation.
    device->DeviceState.exchange(CONNSVC_USB_DEVICE_STATE_CLOSING);
    Connsvc_USB_StopThreads(*device);
    Connsvc_USB_KeepAliveTimerStop(*device);
    ConnRequestItemListCleanup(&device->RequestItemList);
    ConnsvcUsbHandle handle;
    {
        std::lock_guard<std::mutex> lock(device->HandleLock);
        handle = std::move(device->hDevice);
        device->hDevice.reset();
    }
    if (handle)
        Connsvc_USB_HandleClose(handle);
}

bool keyOf(const char* name, ConnsvcUsbInterfaceKey* key)
{
    if (!Connsvc_USB_Util_ParseDevName(name, key)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Device name not understood : %s", name ? name : "");
        return false;
    }
    return true;
}

} // namespace

// Returns a copy taken under the lock, so the fields belong together even if the configuration
// changes meanwhile. Changes to the copy do not reach the device.
_CONN_CONFIGURATION Connsvc_USB_DeviceConfiguration(_CONNSVC_USB_DEVICE& device)
{
    std::lock_guard<std::mutex> lock(device.ConfigurationLock);
    return device.Configuration;
}

// Hands out a counted reference, so the context outlives a close or reopen on another thread;
// submissions on its closed interface are then refused. The result is empty when no interface is
// open.
ConnsvcUsbHandle Connsvc_USB_DeviceHandle(_CONNSVC_USB_DEVICE& device)
{
    std::lock_guard<std::mutex> lock(device.HandleLock);
    return device.hDevice;
}

long Connsvc_USB_DeviceCreate(const char* name, ConnsvcUsbDevicePtr* out)
{
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceNew(name, &device) < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_DeviceNew fail.");
        return CONN_ERROR_FAILURE;
    }
    // No thread runs and no interface is claimed yet, so a failure here needs no discard: the
    // record is freed as the local pointer goes out of scope.
    long status = Connsvc_USB_GetInfo(name, device.get());
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_GetInfo fail. status : %ld", status);
        return CONN_ERROR_FAILURE;
    }
    const _CONNSVC_SETTINGS& settings = g_ConnsvcGlobal.Settings;
    // The queues get their size before the threads that work on them start.
    Connsvc_USB_QueuesResize(*device, settings.UsbWriteQueueSize, settings.UsbReadQueueSize);
    if (!Connsvc_USB_StartThreads(device)) {
        discard(device);
        return CONN_ERROR_FAILURE;
    }
    ConnsvcUsbHandle handle = Connsvc_USB_HandleOpen(name);
    if (!handle) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_HandleOpen fail.");
        discard(device);
        return CONN_ERROR_FAILURE;
    }
    {
        std::lock_guard<std::mutex> lock(device->HandleLock);
        device->hDevice = std::move(handle);
    }
    // Two reads are submitted before the handshake below, because the phone's answer can only
    // arrive through a pending read.
    device->ReadsInFlightWanted = 2;
    status = Connsvc_USB_ReadSomeAsyncOnce(device, device->ReadsInFlightWanted);
    if (status < 0) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "multi read async failed, devname : %s )", name);
        discard(device);
        return status;
    }
    // A failed handshake does not undo the creation. The record is listed all the same, and
    // Connsvc_USB_DeviceAttachedEvent can run the handshake again later.
    status = Connsvc_USB_DeviceInitiate(device);
    if (status < 0)
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING,
                        "Connsvc_USB_DeviceInitiate failed but continue. status : %ld => Success", status);
    {
        // Listed only now, so the look-ups by name or suid do not find a device while its
        // handshake is still running.
        std::lock_guard<std::mutex> lock(usb().UsbDeviceListLock);
        usb().UsbDeviceList.push_back(device);
    }
    if (out)
        *out = device;
    return CONN_STATUS_SUCCESS;
}

long Connsvc_USB_DeviceNew(const char* name, ConnsvcUsbDevicePtr* out)
{
    if (!out) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "UsbDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!name || !*name) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "DevName length is 0");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnsvcUsbDevicePtr device(new (std::nothrow) _CONNSVC_USB_DEVICE, ConnSvc_USB_Device_Deleter());
    if (!device) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "malloc pUsbDevice fail");
        return CONN_ERROR_NO_MEMORY;
    }
    device->TcpConfigList.reserve(g_ConnsvcGlobal.Settings.TcpConnectionMaxCount);
    device->UdpConfigList.reserve(g_ConnsvcGlobal.Settings.UdpConnectionMaxCount);
    std::strncpy(device->DevName, name, sizeof device->DevName - 1);
    ConnsvcUsbInterfaceKey key;
    Connsvc_USB_Util_ParseDevName(name, &key);
    // The path is the location id as eight hexadecimal digits with leading zeros: 0x1a gives
    // "0000001a".
    std::snprintf(device->devicePath, sizeof device->devicePath, "%08x", unsigned(key.LocationId));
    device->DeviceState = CONNSVC_USB_DEVICE_STATE_NEW;
    device->Id = usb().DeviceId.fetch_add(1);
    // The events are initialised before Connsvc_USB_StartThreads runs, since the queues' users
    // wait on them.
    for (_EVENT_ITEM* event : {&device->UsbWriteQueueEvent, &device->UsbWriteQueueAvailableEvent,
                               &device->UsbReadQueueEvent, &device->UsbReadQueueAvailableEvent})
        ConnSvc_InitEvent(event);
    Connsvc_USB_InitDefaultConfiguration(*device);
    ConnRequestItemListInit(&device->RequestItemList, 1000);
    *out = std::move(device);
    return CONN_STATUS_SUCCESS;
}

// Only a missing or unreadable name fails. The speed and packet sizes are queried without claiming
// the interface, and a value that cannot be found out is stored as 0.
long Connsvc_USB_GetInfo(const char* name, _CONNSVC_USB_DEVICE* device)
{
    if (!device) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "UsbDevice is NULL.");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!name || !*name) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "DevName is empty.");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnsvcUsbInterfaceKey key;
    if (!keyOf(name, &key))
        return CONN_ERROR_INVALID_PARAMETER;
    device->UsbVendorId = key.VendorId;
    device->UsbProductId = key.ProductId;
    device->LocationId = key.LocationId;
    device->InterfaceNumber = key.InterfaceNumber;
    device->UsbDeviceSpeed = Connsvc_USB_Util_GetDeviceSpeed(name);
    device->UsbBulkInMaxPacketSize = Connsvc_USB_Util_GetMaxPacketSize(name, CONN_USB_PIPE_BULK_IN);
    device->UsbBulkOutMaxPacketSize = Connsvc_USB_Util_GetMaxPacketSize(name, CONN_USB_PIPE_BULK_OUT);
    // The result is ignored on purpose of a serial number being optional: the helper clears the
    // text first, so a device without one keeps an empty string.
    Connsvc_USB_Util_GetUSBSerialNumber(name, device->iSerialNumber);
    return CONN_STATUS_SUCCESS;
}

// Claims the interface and wraps it with its key and pipe numbers. An empty result stands for a
// bad name, a missing backend or a refused claim; the caller has to test for it.
ConnsvcUsbHandle Connsvc_USB_HandleOpen(const char* name)
{
    ConnsvcUsbInterfaceKey key;
    if (!keyOf(name, &key) || !usb().Backend)
        return {};
    long error = 0;
    std::shared_ptr<ConnsvcUsbInterface> interface = usb().Backend->Open(key, &error);
    if (!interface) {
        if (error == CONN_ERROR_DEVICE_NOT_FOUND)
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_Usb_Util_GetUsbInterface failed");
        else
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "USBInterfaceOpen failed %ld", error);
        return {};
    }
    auto context = std::make_shared<_IOUSBInterfaceContext>();
    context->Interface = std::move(interface);
    context->VendorId = key.VendorId;
    context->ProductId = key.ProductId;
    context->LocationId = key.LocationId;
    context->InterfaceNumber = key.InterfaceNumber;
    context->BulkOutPipeRef = context->Interface->BulkOutPipe();
    context->BulkInPipeRef = context->Interface->BulkInPipe();
    return context;
}

// Closes the interface but does not free the context, which lives on until its last holder lets
// go. An empty handle is accepted, as left behind by a failed reopen.
void Connsvc_USB_HandleClose(const ConnsvcUsbHandle& context)
{
    if (!context) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "hDevice is NULL");
        return;
    }
    context->Interface->Close();
}

long Connsvc_USB_HandleReopen(const ConnsvcUsbDevicePtr& device)
{
    {
        // The lock covers the close and the new claim, so no other thread picks up the old handle
        // in between. Connsvc_USB_DeviceClose sets its state before it takes this lock: either the
        // check below sees CLOSING, or the close comes later and finds the new handle to close.
        std::lock_guard<std::mutex> lock(device->HandleLock);
        if (device->DeviceState.load() == CONNSVC_USB_DEVICE_STATE_CLOSING)
            return CONN_ERROR_FAILURE; // the close owns the interface now
        ConnsvcUsbHandle previous = std::move(device->hDevice);
        device->hDevice.reset();
        // The old claim has to go first, because the backend opens an interface for exclusive use.
        Connsvc_USB_HandleClose(previous);
        device->hDevice = Connsvc_USB_HandleOpen(device->DevName);
        if (!device->hDevice) {
            CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_HandleOpen fail. connError %ld",
                            CONN_ERROR_FAILURE);
            return CONN_ERROR_FAILURE;
        }
    }
    // The reads in flight ended with the old interface, so reading is started anew. This happens
    // after the lock is released, as Connsvc_USB_DeviceHandle takes the same lock.
    Connsvc_USB_ReadPacket(device);
    return CONN_STATUS_SUCCESS;
}

// Brings the record back to its state before the handshake: no rules, empty queues, no keep-alive
// timer, no open requests, default configuration. The name, the id, the threads and the claimed
// interface stay, so a new handshake can follow on the same record.
void Connsvc_USB_DeviceReset(const ConnsvcUsbDevicePtr& device)
{
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Device Reset Start");
    Connsvc_Data_DeviceRulesCleanup(device);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Write Queue Cleanup");
    Connsvc_USB_QueueClear(*device, device->UsbWriteQueue, device->UsbWriteQueueLock);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Read Queue Cleanup");
    Connsvc_USB_ReadQueueClear(device);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Keepalive Cleanup");
    Connsvc_USB_KeepAliveTimerStop(*device);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "RequestItem Cleanup");
    ConnRequestItemListCleanup(&device->RequestItemList);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "Return Configuration to initialize value");
    Connsvc_USB_InitDefaultConfiguration(*device);
    const _CONNSVC_SETTINGS& settings = g_ConnsvcGlobal.Settings;
    // Goes back to the sizes used at creation, whatever the queues were resized to since.
    Connsvc_USB_QueuesResize(*device, settings.UsbWriteQueueSize, settings.UsbReadQueueSize);
}

void Connsvc_USB_DeviceClose(const ConnsvcUsbDevicePtr& device)
{
    // The record stays at 3 once closed, so that nothing queues on it again.
    device->DeviceState.exchange(CONNSVC_USB_DEVICE_STATE_CLOSING);
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "%p DeviceState %u use_count %ld",
               static_cast<void*>(device.get()), device->DeviceState.load(), device.use_count());
    {
        // Off the list first, so that no look-up returns a device that is being closed. The block
        // ends before the threads are joined, as the list lock must not be held during that wait.
        std::lock_guard<std::mutex> lock(usb().UsbDeviceListLock);
        Connsvc_USB_DeviceRemove(device);
    }
    // The threads end before the reset, so they no longer work on the queues while these are
    // cleared and resized.
    Connsvc_USB_StopThreads(*device);
    Connsvc_USB_DeviceReset(device);
    ConnsvcUsbHandle handle;
    {
        // Takes the handle out under the lock and closes it outside, so that
        // Connsvc_USB_DeviceHandle does not block while the close waits for cancelled transfers.
        std::lock_guard<std::mutex> lock(device->HandleLock);
        handle = std::move(device->hDevice);
        device->hDevice.reset();
    }
    Connsvc_USB_HandleClose(handle);
}

void Connsvc_USB_DeviceCloseAll()
{
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "close all begin");
    for (;;) {
        ConnsvcUsbDevicePtr first;
        {
            std::lock_guard<std::mutex> lock(usb().UsbDeviceListLock);
            if (usb().UsbDeviceList.empty())
                break;
            first = usb().UsbDeviceList.front();
        }
        // Called without the list lock, which the close takes itself. The close removes the
        // record, so each round shortens the list and the loop ends.
        Connsvc_USB_DeviceClose(first);
    }
    CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "close all end");
}

// The caller holds UsbDeviceListLock. A device that is no longer listed is simply not found, so a
// second removal changes nothing.
void Connsvc_USB_DeviceRemove(const ConnsvcUsbDevicePtr& device)
{
    auto& list = usb().UsbDeviceList;
    list.erase(std::remove(list.begin(), list.end(), device), list.end());
}

ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindByDevName(const char* name)
{
    if (!name || !*name) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "invalid parameter: devname=%s, length=%d",
                        name ? name : "", 0);
        return {};
    }
    std::lock_guard<std::mutex> lock(usb().UsbDeviceListLock);
    for (const ConnsvcUsbDevicePtr& device : usb().UsbDeviceList) {
        if (std::strncmp(device->DevName, name, sizeof device->DevName) == 0)
            return device;
    }
    return {};
}

ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindBySuid(const char* suid)
{
    // An empty suid is refused, since it would match a record whose own Suid is still empty.
    if (!suid || !*suid) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "invalid parameter: suid=%s, length=%d",
                        suid ? suid : "", 0);
        return {};
    }
    std::lock_guard<std::mutex> lock(usb().UsbDeviceListLock);
    for (const ConnsvcUsbDevicePtr& device : usb().UsbDeviceList) {
        // InfoLock is taken inside the list lock; code that holds InfoLock must not ask for the
        // list lock, or the two could wait for each other.
        std::lock_guard<std::mutex> info(device->InfoLock);
        if (std::strncmp(device->Suid, suid, sizeof device->Suid) == 0)
            return device;
    }
    return {};
}

void Connsvc_USB_DeviceAttachedEvent(const ConnsvcUsbDevicePtr& device)
{
    // The reset comes before the handshake, so that nothing of the previous session mixes with the
    // new one. If the handshake fails, the record stays listed but no attach notification goes
    // out.
    Connsvc_USB_DeviceReset(device);
    if (Connsvc_USB_DeviceInitiate(device) == CONN_STATUS_SUCCESS) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_WARNING, "Connsvc_USB_DeviceInitiate success, Device : %p",
                   static_cast<void*>(device.get()));
        Connsvc_Service_NotificationDeviceAttach(device);
    } else {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Connsvc_USB_DeviceInitiate fail, Device : %p",
                        static_cast<void*>(device.get()));
    }
}

uint32_t Connsvc_USB_Util_GetDeviceSpeed(const char* name)
{
    ConnsvcUsbInterfaceKey key;
    if (!keyOf(name, &key) || !usb().Backend)
        return 0;
    return usb().Backend->DeviceSpeed(key);
}

uint32_t Connsvc_USB_Util_GetMaxPacketSize(const char* name, uint32_t pipeType)
{
    if (pipeType != CONN_USB_PIPE_BULK_IN && pipeType != CONN_USB_PIPE_BULK_OUT) {
        CONN_TRACE_FAIL(CONNSVC_AREA_USB, TRACE_LEVEL_ERROR, "Invalid PipeType %u", pipeType);
        return 0;
    }
    ConnsvcUsbInterfaceKey key;
    if (!keyOf(name, &key) || !usb().Backend)
        return 0;
    return usb().Backend->MaxPacketSize(key, pipeType == CONN_USB_PIPE_BULK_IN);
}

long Connsvc_USB_Util_GetUSBSerialNumber(const char* name, char* text)
{
    if (!text)
        return CONN_ERROR_INVALID_PARAMETER;
    // The buffer must hold CONN_NAME_SIZE bytes. Clearing it before the first query leaves an
    // empty string on the later error returns.
    std::memset(text, 0, CONN_NAME_SIZE);
    ConnsvcUsbInterfaceKey key;
    if (!keyOf(name, &key) || !usb().Backend)
        return CONN_ERROR_FAILURE;
    uint8_t descriptor[CONN_USB_STRING_DESCRIPTOR_SIZE] = {};
    uint32_t received = 0;
    const long status = usb().Backend->SerialNumberDescriptor(key, descriptor, &received);
    // The code 5 is positive and is passed on, so a caller that tests for a negative status does
    // not take a missing serial number for an error.
    if (status == 5) {
        CONN_TRACE(CONNSVC_AREA_USB, TRACE_LEVEL_INFO, "USB Serial Number not exist serialnumberindex : %d", 0);
        return status;
    }
    if (status < 0)
        return status;
    Connsvc_USB_Util_SerialFromDescriptor(descriptor, received, text, CONN_NAME_SIZE);
    return CONN_STATUS_SUCCESS;
}
