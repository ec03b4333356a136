// What the local service tells its device-scan clients: the answer to
// DEVICESCAN with one DEVICEADD per phone and the end-of-scan marker, then
// DEVICEADD, DEVICEREMOVE and DEVICE_ATTACHED as phones come, go and come back,
// and APP_ATTACHED passed between clients and phones.
#pragma once

#include "modules/conn_daemon/connsvc_service.h"
#include "modules/conn_daemon/connsvc_usb_device.h"

#include <cstdint>

long Connsvc_Service_DeviceScanReqHandler(const SPIP_STREAM_SOCKET& socket, const _CONN_STACK_DEVICESCAN_REQ* request);
long Connsvc_Service_DeviceScanResponse(const SPIP_STREAM_SOCKET& socket, uint32_t requestId, uint32_t status);
// Runs once the DEVICESCAN response has been written to the client.
long Connsvc_Service_DeviceScanResponseComplete(const SPIP_STREAM_SOCKET& socket);
void Connsvc_Service_NotificationDeviceArrivalAll(const SPIP_STREAM_SOCKET& socket);
// To one client: the phone's DEVICEADD, or the end-of-scan marker without a phone.
void Connsvc_Service_NotificationDeviceArrival(const ConnsvcUsbDevicePtr& device, const SPIP_STREAM_SOCKET& socket);
// To every device-scan client.
void Connsvc_Service_NotificationDeviceArrival(const ConnsvcUsbDevicePtr& device);
void Connsvc_Service_NotificationDeviceRemoved(const ConnsvcUsbDevicePtr& device);
void Connsvc_Service_NotificationDeviceAttach(const ConnsvcUsbDevicePtr& device);
long Connsvc_Service_AppAttachedIndHandler(const SPIP_STREAM_SOCKET& socket, const uint8_t* message, int length);

// A device-scan client: read by the server, in device-scan mode.
bool Connsvc_Service_IsDeviceScanClient(const _CONNSVC_SERVICE_CONNECTION& connection);
// Sends a copy of the message to every device-scan client; -2 when a buffer cannot be had.
long Connsvc_Service_SendToDeviceScanClients(const uint8_t* message, uint32_t length);

// The records sent for a phone.
void Connsvc_Service_BuildDeviceAdd(_CONNSVC_USB_DEVICE& device, _CONN_STACK_DEVICEADD_IND* record);
void Connsvc_Service_BuildDeviceRemove(_CONNSVC_USB_DEVICE& device, _CONN_STACK_DEVICEREMOVE_IND* record);
void Connsvc_Service_BuildDeviceAttach(_CONNSVC_USB_DEVICE& device, _CONN_STACK_DEVICEADD_IND* record);
