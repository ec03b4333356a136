// Device and app notifications of the local service. Lock order: the USB device
// list lock before ServiceConnectionListLock. Sends go through the client's
// ordered send queue, from the service thread or a USB event thread alike.
#include "modules/conn_daemon/connsvc_service_notify.h"

#include "modules/conn_daemon/connsvc_global.h"
#include "modules/conn_daemon/connsvc_usb_io.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The longest APP_ATTACHED a client may send: everything in front of Suid. The daemon fills in
// Suid itself, so a client cannot supply one.
constexpr uint32_t kClientAppAttachedLimit = offsetof(_CONN_STACK_APP_ATTACHED_IND, Suid);

_CONNSVC_SERVICE& service()
{
    return g_ConnsvcGlobal.Service;
}

// Gate for the device notifications: until a client has asked for a device scan, they are dropped
// before any record is built.
bool scanEnabled()
{
    if (!service().bDeviceScanEnabled) {
        CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_INFO, "Device scan is not enabled");
        return false;
    }
    return true;
}

// The caller holds ServiceConnectionListLock.
bool sendCopy(const SPIP_STREAM_SOCKET& socket, const uint8_t* message, uint32_t length)
{
    // Each recipient needs a buffer of its own, because a send owns its buffer until its write
    // completes; one record going to three clients is copied three times.
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    // A length over 4095 is refused before the copy, with the same trace and result as a failed
    // allocation. A buffer that was obtained is freed on return.
    if (!buffer || length > CONNSVC_SERVICE_BUFFER_SIZE) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Indication message allocation fail");
        return false;
    }
    std::memcpy(buffer.get(), message, length);
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0, int(length));
    return true;
}

struct DeviceTexts {
    char Suid[CONN_SUID_SIZE];
    char ModelName[CONN_NAME_SIZE];
};

// Copies both texts under a single hold of InfoLock, so they match each other, and releases it on
// return. The record is then built from the copies without holding the lock.
DeviceTexts textsOf(_CONNSVC_USB_DEVICE& device)
{
    DeviceTexts texts;
    std::lock_guard<std::mutex> lock(device.InfoLock);
    std::memcpy(texts.Suid, device.Suid, sizeof texts.Suid);
    std::memcpy(texts.ModelName, device.ModelName, sizeof texts.ModelName);
    return texts;
}

uint32_t onlineState(const _CONNSVC_USB_DEVICE& device)
{
    return uint32_t(Connsvc_Service_StructStateToOnlineState(int(device.DeviceState.load())));
}

} // namespace

// A client counts only when it is reading, has set the device scan mode and has a socket. One that
// is connected but has not set that mode gets no device notifications.
bool Connsvc_Service_IsDeviceScanClient(const _CONNSVC_SERVICE_CONNECTION& connection)
{
    return connection.ConnectionState.load() == CONNSVC_CONNECTION_STATE_READING
        && connection.ServiceMode.load() == CONN_SET_MODE_DEVICE_SCAN && connection.pClientSocket;
}

// Queues a copy for each scanning client under the list lock. The first failed copy ends the loop
// with CONN_ERROR_NO_MEMORY: clients earlier in the list keep their message, later ones get none.
// With no scanning client the result is success.
long Connsvc_Service_SendToDeviceScanClients(const uint8_t* message, uint32_t length)
{
    std::lock_guard<std::mutex> lock(service().ServiceConnectionListLock);
    for (const ConnsvcServiceConnectionPtr& connection : service().ServiceConnectionList) {
        if (!Connsvc_Service_IsDeviceScanClient(*connection))
            continue;
        if (!sendCopy(connection->pClientSocket, message, length))
            return CONN_ERROR_NO_MEMORY;
    }
    return CONN_STATUS_SUCCESS;
}

// Fills a DEVICEADD record from the phone's current state. Unlike the remove and attach records
// below, it also carries the USB speed and the bulk packet sizes.
void Connsvc_Service_BuildDeviceAdd(_CONNSVC_USB_DEVICE& device, _CONN_STACK_DEVICEADD_IND* record)
{
    const DeviceTexts texts = textsOf(device);
    ConnProtBuildDeviceAddInd(texts.Suid, CONN_SUID_SIZE, texts.ModelName, CONN_NAME_SIZE, device.iSerialNumber,
                              CONN_NAME_SIZE, device.devicePath, device.Id, onlineState(device), device.UsbVendorId,
                              device.UsbProductId, device.UsbDeviceSpeed, device.UsbBulkInMaxPacketSize,
                              device.UsbBulkOutMaxPacketSize, record);
}

void Connsvc_Service_BuildDeviceRemove(_CONNSVC_USB_DEVICE& device, _CONN_STACK_DEVICEREMOVE_IND* record)
{
    const DeviceTexts texts = textsOf(device);
    ConnProtBuildDeviceRemoveInd(texts.Suid, CONN_SUID_SIZE, texts.ModelName, CONN_NAME_SIZE, device.iSerialNumber,
                                 CONN_NAME_SIZE, device.devicePath, device.Id, onlineState(device),
                                 device.UsbVendorId, device.UsbProductId, record);
}

// Shares the record type of BuildDeviceAdd but goes through another builder, which is given
// neither speed nor packet sizes.
void Connsvc_Service_BuildDeviceAttach(_CONNSVC_USB_DEVICE& device, _CONN_STACK_DEVICEADD_IND* record)
{
    const DeviceTexts texts = textsOf(device);
    ConnProtBuildDeviceAttachInd(texts.Suid, CONN_SUID_SIZE, texts.ModelName, CONN_NAME_SIZE, device.iSerialNumber,
                                 CONN_NAME_SIZE, device.devicePath, device.Id, onlineState(device),
                                 device.UsbVendorId, device.UsbProductId, record);
}

long Connsvc_Service_DeviceScanReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_DEVICESCAN_REQ* request)
{
    if (!socket || !request) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // Set before the response is queued, so the gate in scanEnabled is already open when the
    // client learns that its request succeeded. The flag belongs to the service, not to this
    // client, and stays set even if the response fails.
    service().bDeviceScanEnabled = true;
    const long status = Connsvc_Service_DeviceScanResponse(socket, request->RequestId, CONN_MSG_STATUS_SUCCESS);
    if (status < 0)
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Connsvc_Service_DeviceScanResponse fail. Status : %ld",
                        status);
    return status;
}

long Connsvc_Service_DeviceScanResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status)
{
    if (!socket)
        return CONN_ERROR_INVALID_PARAMETER;
    ConnsvcBuffer buffer = Connsvc_Service_AllocBuffer();
    if (!buffer) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Buffer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildDeviceScanRsp(requestId, status, reinterpret_cast<_CONN_STACK_DEVICESCAN_RESP*>(buffer.get()));
    // The buffer is moved into the send and must not be used afterwards. Only the response's own
    // size is sent, not the whole 4095 bytes.
    Connsvc_Service_SendAsync(socket, std::move(buffer), CONNSVC_SERVICE_BUFFER_SIZE, 0,
                              sizeof(_CONN_STACK_DEVICESCAN_RESP));
    return CONN_STATUS_SUCCESS;
}

// Sends this client the phones already present. It must run after the response has been queued if
// the client is to see the response first, as sends leave in the order they were started.
long Connsvc_Service_DeviceScanResponseComplete(const SPIP_STREAM_SOCKET& socket)
{
    if (!socket)
        return CONN_ERROR_INVALID_PARAMETER;
    Connsvc_Service_NotificationDeviceArrivalAll(socket);
    return CONN_STATUS_SUCCESS;
}

void Connsvc_Service_NotificationDeviceArrivalAll(const SPIP_STREAM_SOCKET& socket)
{
    _CONNSVC_USB& usb = g_ConnsvcGlobal.Usb;
    // Held across the whole list, with the service list lock taken inside each call; this is the
    // order the file's lock rule asks for. A phone cannot join or leave the list halfway through.
    std::lock_guard<std::mutex> lock(usb.UsbDeviceListLock);
    for (const ConnsvcUsbDevicePtr& device : usb.UsbDeviceList)
        Connsvc_Service_NotificationDeviceArrival(device, socket);
    // The call without a device comes after the last phone and sends a record that names none.
    // With two phones the client receives three records, with no phones just this one.
    Connsvc_Service_NotificationDeviceArrival(nullptr, socket);
}

void Connsvc_Service_NotificationDeviceArrival(const ConnsvcUsbDevicePtr& device, const SPIP_STREAM_SOCKET& socket)
{
    if (!scanEnabled())
        return;
    _CONN_STACK_DEVICEADD_IND record;
    if (device)
        Connsvc_Service_BuildDeviceAdd(*device, &record);
    else
        ConnProtBuildDeviceAddInd(&record);
    std::lock_guard<std::mutex> lock(service().ServiceConnectionListLock);
    for (const ConnsvcServiceConnectionPtr& connection : service().ServiceConnectionList) {
        // The socket is looked up in the list instead of being used directly, so one that has
        // already been removed, or whose client is not in scan mode, gets nothing.
        if (connection->pClientSocket == socket && Connsvc_Service_IsDeviceScanClient(*connection)
            && !sendCopy(socket, reinterpret_cast<const uint8_t*>(&record), sizeof record))
            return;
    }
}

// Announces one phone to every scanning client. A null device is ignored here; the record without
// a device goes out only through the overload that takes a socket.
void Connsvc_Service_NotificationDeviceArrival(const ConnsvcUsbDevicePtr& device)
{
    if (!device || !scanEnabled())
        return;
    _CONN_STACK_DEVICEADD_IND record;
    Connsvc_Service_BuildDeviceAdd(*device, &record);
    Connsvc_Service_SendToDeviceScanClients(reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

void Connsvc_Service_NotificationDeviceRemoved(const ConnsvcUsbDevicePtr& device)
{
    if (!device) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "RemovedDevice is null");
        return;
    }
    if (!scanEnabled())
        return;
    _CONN_STACK_DEVICEREMOVE_IND record;
    Connsvc_Service_BuildDeviceRemove(*device, &record);
    Connsvc_Service_SendToDeviceScanClients(reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

void Connsvc_Service_NotificationDeviceAttach(const ConnsvcUsbDevicePtr& device)
{
    if (!device || !scanEnabled())
        return;
    _CONN_STACK_DEVICEADD_IND record;
    Connsvc_Service_BuildDeviceAttach(*device, &record);
    Connsvc_Service_SendToDeviceScanClients(reinterpret_cast<const uint8_t*>(&record), sizeof record);
}

// Completes a client's APP_ATTACHED with the daemon's own identity and passes it to each phone in
// the stable state. Success means the message was accepted: it is also returned when no phone is
// stable, and the result of a push is not looked at.
long Connsvc_Service_AppAttachedIndHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message, int length)
{
    if (!socket || !message || length < int(sizeof(_CONN_STACK_COMMON_INDICATION))) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // A message of exactly the limit is accepted. Together with the lower bound above, this
    // guarantees that the copy below fits the record and never reaches Suid.
    if (length > int(kClientAppAttachedLimit)) {
        CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "Message Length is invalid. size %d/%u", length,
                        kClientAppAttachedLimit);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    _CONN_STACK_APP_ATTACHED_IND record;
    // The client may send less than the limit, so the record is zeroed first and the bytes it left
    // out go to the phones as zeros.
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, message, size_t(length));
    // Ends the tag even if the client filled all CONN_APPTAG_SIZE bytes.
    record.AppTag[CONN_APPTAG_SIZE - 1] = '\0';
    std::memcpy(record.Suid, g_ConnsvcGlobal.SelfSuid, sizeof record.Suid);
    // The client's length covered only its shorter message; it now has to count the Suid added
    // behind it.
    record.Head.StackHeader.Header.MessageLength = sizeof record;

    // Pushed outside the device list lock: a phone that stops reading must not
    // hold up the close of every other phone.
    std::vector<ConnsvcUsbDevicePtr> stable;
    {
        _CONNSVC_USB& usb = g_ConnsvcGlobal.Usb;
        std::lock_guard<std::mutex> lock(usb.UsbDeviceListLock);
        for (const ConnsvcUsbDevicePtr& device : usb.UsbDeviceList) {
            if (!device) {
                CONN_TRACE_FAIL(CONNSVC_AREA_SERVICE, TRACE_LEVEL_ERROR, "UsbDevice in UsbDeviceList is NULL");
                continue;
            }
            const uint32_t state = device->DeviceState.load();
            if (state != CONNSVC_USB_DEVICE_STATE_STABLE) {
                CONN_TRACE(CONNSVC_AREA_SERVICE, TRACE_LEVEL_INFO, "Device's State is not STABLE. state: %u", state);
                continue;
            }
            // Copying the shared pointer keeps the phone object alive after the list lock is
            // released, even if the phone is taken off the list before its push.
            stable.push_back(device);
        }
    }
    for (const ConnsvcUsbDevicePtr& device : stable) {
        // A phone may have closed since it was collected, so its handle is checked again just
        // before the push.
        if (Connsvc_USB_DeviceHandle(*device))
            Connsvc_USB_WriteQueuePushWait(*device, reinterpret_cast<const uint8_t*>(&record), sizeof record);
    }
    return CONN_STATUS_SUCCESS;
}
