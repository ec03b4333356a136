// A phone's link session: the daemon-initiated set-up (VERSION, GETDEVICEINFO,
// HOST_ATTACHED, EXCHANGECONFIG, ACTIVATECONFIG), the answers to the phone's
// own set-up requests, the configuration merge, and the keep-alive that resets
// and reopens a link that falls silent.
#pragma once

#include "modules/conn_daemon/connsvc_usb_device.h"

#include <boost/system/error_code.hpp>

#include <cstdint>
#include <memory>

// A phone's announced transfer or socket buffer size above this is not taken:
// the queues are sized from it, and a phone must not make the daemon reserve
// memory without bound.
constexpr uint32_t CONNSVC_USB_MAX_TRANSFER_SIZE = 65536;
// The largest send buffer of the phone's that its flow-control marks are taken
// from (eight times the daemon's own); a larger or negative one keeps the daemon's marks.
constexpr uint32_t CONNSVC_USB_MAX_PEER_SEND_BUFFER = 4u << 20;

// The daemon's defaults, at creation and after every reset.
void Connsvc_USB_InitDefaultConfiguration(_CONNSVC_USB_DEVICE& device);

long Connsvc_USB_DeviceInitiate(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_GetProtocolVersion(const ConnsvcUsbDevicePtr& device);
// Each text receives 64 bytes of the response.
long Connsvc_USB_GetDeviceInfo(const ConnsvcUsbDevicePtr& device, char* suid, char* modelName, char* version);
long Connsvc_USB_NoticeHostAttached(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DecideHostConfiguration(const ConnsvcUsbDevicePtr& device);
long Connsvc_USB_ExchangeConfiguration(const ConnsvcUsbDevicePtr& device, const _CONN_CONFIGURATION* own,
                                       _CONN_CONFIGURATION* peer);
long Connsvc_USB_ActivateConfigutaion(const ConnsvcUsbDevicePtr& device);

// The merge rules on plain records: after a daemon-initiated exchange, and the
// adoption after a phone-initiated one.
void Connsvc_USB_MergeHostConfiguration(_CONN_CONFIGURATION* config, const _CONN_CONFIGURATION* peer);
void Connsvc_USB_MergeDeviceConfiguration(_CONN_CONFIGURATION* config, const _CONN_CONFIGURATION* peer,
                                          uint32_t gadgetTransferSize);
void Connsvc_USB_UpdateHostConfiguration(_CONNSVC_USB_DEVICE* device, const _CONN_CONFIGURATION* peer);
void Connsvc_USB_UpdateDeviceConfiguration(_CONNSVC_USB_DEVICE* device, const _CONN_CONFIGURATION* peer);

// The phone's requests; each answers with the request's RequestId.
long Connsvc_USB_HostAttachedReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_GetVersionReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_GetDeviceInfoReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_KeepAliveReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_ExchangeConfigurationReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                 uint32_t length);
long Connsvc_USB_ActivateConfigurationReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                                 uint32_t length);
long Connsvc_USB_HostAttachedResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status);
long Connsvc_USB_GetVersionResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status);
long Connsvc_USB_GetDeviceInfoResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status);
long Connsvc_USB_KeepAliveResponse(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status);

// A steady timer on the USB timer loop, first due after the given time; empty when it cannot be made.
std::shared_ptr<boost::asio::steady_timer> Connsvc_USB_KeepaliveTimerCreate(uint32_t milliseconds);
void Connsvc_USB_OnKeepAliveSendTimer(const boost::system::error_code& error, const ConnsvcUsbDevicePtr& device,
                                      const std::shared_ptr<boost::asio::steady_timer>& timer);
void Connsvc_USB_OnKeepAliveCheckTimer(const boost::system::error_code& error, const ConnsvcUsbDevicePtr& device,
                                       const std::shared_ptr<boost::asio::steady_timer>& timer);
// Cancels the device's timer, if any, and forgets it; its handler then ends the chain.
void Connsvc_USB_KeepAliveTimerStop(_CONNSVC_USB_DEVICE& device);

// Queues the 16-byte DEVICE_ATTACHED indication for the phone.
long Connsvc_USB_NoticeDeviceAttached(const ConnsvcUsbDevicePtr& device);
// The phone's DEVICE_ATTACHED: a re-initiation on the job thread.
long Connsvc_USB_DeviceAttachedIndicationHandler(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceAttachNotificationThread(uint32_t type, const ConnsvcUsbDevicePtr& device);
