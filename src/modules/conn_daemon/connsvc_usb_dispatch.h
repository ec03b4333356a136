// Between a phone's byte streams and the code that acts on its messages:
// dispatch of every received message by type and id on the read thread, the
// synchronous request that waits for its response, and the phone's
// APP_ATTACHED, passed on to the device-scan clients.
#pragma once

#include "modules/conn_daemon/connsvc_usb_device.h"

#include <cstdint>

// Sends a request and waits up to ResponseTimeoutMS for its response: one of
// the request's own MessageId with its RequestId, copied into the caller's
// buffer up to responseCapacity bytes. 0 when a response came; -4, -2, -7 or
// -1 otherwise. Never called on the device's read thread, which dispatches
// the response.
long Connsvc_USB_MessageSend(const ConnsvcUsbDevicePtr& device, const uint8_t* request, uint32_t requestLength,
                             uint8_t* response, uint32_t responseCapacity, uint32_t* responseLength,
                             uint32_t* status);

void Connsvc_USB_OnReadPost(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_MessageRequestHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_MessageResponseHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_MessageIndicationHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                          uint32_t length);

// A response that a synchronous request waits for: the first keptSize bytes go to its item.
long Connsvc_USB_SyncResponseHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length,
                                     uint32_t keptSize);
// A response whose request item carries a callback.
long Connsvc_USB_AsyncResponseHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);

// One handler per response id.
long Connsvc_USB_GetVersionRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_GetDeviceInfoRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_HostAttachedRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_ExchangeConfigurationRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                  uint32_t length);
long Connsvc_USB_ActivateConfiguationRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                 uint32_t length);
long Connsvc_USB_ConnectRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_DisconnectRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_DataRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_ConnectionOpenRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                           uint32_t length);
long Connsvc_USB_ConnectionCloseRespHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                            uint32_t length);

// Answers with Status 8 (request not supported).
long Connsvc_USB_UnknownMsgReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* request, uint32_t length);
// Answers a request too short for its record with Status 1.
long Connsvc_USB_ShortMsgReqHandler(const ConnsvcUsbDevicePtr& device, uint32_t messageId, uint32_t requestId);

// The phone's APP_ATTACHED: kept until the clients know the device, else passed on.
long Connsvc_USB_AppAttachedIndicationHandlerEx(const ConnsvcUsbDevicePtr& device, const uint8_t* indication,
                                                uint32_t length);
// Sends the indication, as a whole 336-byte record, to every device-scan client.
long Connsvc_USB_AppAttachedIndicationHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* indication,
                                              uint32_t length);
long Connsvc_USB_KeepAppAttachedIndication(const ConnsvcUsbDevicePtr& device, const uint8_t* indication,
                                           uint32_t length);
