// The phone's own forwarding requests, run by dispatch on its read thread:
// CONNECTIONOPEN and CONNECTIONCLOSE of rules, CONNECT and DISCONNECT of
// streams, and DATA into the desktop's local sockets. Every request is checked
// for its record's length before a field is read; a phone reaches only the
// desktop ports of the settings' PhoneForwardPorts.
#pragma once

#include "modules/conn_daemon/connsvc_data.h"

#include <cstdint>

long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_ConnectionOpenTcpReqHandler(const ConnsvcUsbDevicePtr& device,
                                             const _CONN_STACK_CONNECTIONOPEN_REQ* request, uint32_t* cfgId,
                                             uint32_t* responsePort, uint32_t* responseClientPort);
long Connsvc_USB_ConnectionOpenUdpReqHandler(const ConnsvcUsbDevicePtr& device,
                                             const _CONN_STACK_CONNECTIONOPEN_REQ* request, uint32_t* cfgId,
                                             uint32_t* responsePort, uint32_t* responseClientPort);

long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message,
                                           uint32_t length);
long Connsvc_USB_ConnectionCloseTcpReqHandler(const ConnsvcUsbDevicePtr& device, const ConnsvcTcpConfigPtr& config,
                                              const _CONN_STACK_CONNECTIONCLOSE_REQ* request);
long Connsvc_USB_ConnectionCloseUdpReqHandler(const ConnsvcUsbDevicePtr& device, const ConnsvcUdpConfigPtr& config,
                                              const _CONN_STACK_CONNECTIONCLOSE_REQ* request);

long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_ConnectResponseSend(const ConnsvcUsbDevicePtr& device, const _CONN_STACK_CONNECT_REQ* request,
                                     uint32_t status, int32_t networkError, const char* address, uint32_t port);

long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_DisconnectResponseSend(const ConnsvcUsbDevicePtr& device, uint32_t requestId, uint32_t status);

long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& device, const uint8_t* message, uint32_t length);
long Connsvc_USB_DataTcpReqHandler(const ConnsvcUsbDevicePtr& device, ConnsvcDataBuffer request, uint32_t length);
long Connsvc_USB_DataUdpReqHandler(const ConnsvcUsbDevicePtr& device, ConnsvcDataBuffer request, uint32_t length);

// A desktop port a phone may open a forward to.
bool Connsvc_USB_PhoneForwardPortAllowed(uint32_t port);
