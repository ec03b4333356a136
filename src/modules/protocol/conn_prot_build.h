// Builders of every "CONN" message. Each zero-fills its record, fills the body
// and writes the header last. Request builders take the next request id and
// return it; response builders echo the request's id with the status to send.
// Text arguments with a length are copied with that many bytes, never more
// than their field holds.
#pragma once

#include "modules/protocol/conn_protocol.h"

void ConnProtBuildCommonRsp(uint32_t messageId, uint32_t requestId, uint32_t status,
                            __CONN_STACK_COMMON_RESPONSE* record);

uint32_t ConnProtBuildVersionReq(_CONN_STACK_VERSION_REQ* record);
uint32_t ConnProtBuildDeviceScanReq(_CONN_STACK_DEVICESCAN_REQ* record);
uint32_t ConnProtBuildDeviceInfoReq(_CONN_STACK_GETDEVICEINFO_REQ* record);
uint32_t ConnProtBuildKeepAliveReq(_CONN_STACK_KEEPALIVE_REQ* record);
uint32_t ConnProtBuildHostAttachedReq(_CONN_STACK_HOST_ATTACHED_REQ* record);
uint32_t ConnProtBuildActivateConfigReq(_CONN_STACK_ACTIVATECONFIG_REQ* record);

void ConnProtBuildDeviceScanRsp(uint32_t requestId, uint32_t status, _CONN_STACK_DEVICESCAN_RESP* record);
void ConnProtBuildSetModeRsp(uint32_t requestId, uint32_t status, _CONN_STACK_SETMODE_RESP* record);
void ConnProtBuildKeepAliveRsp(uint32_t requestId, uint32_t status, _CONN_STACK_KEEPALIVE_RESP* record);
void ConnProtBuildHostAttachedRsp(uint32_t requestId, uint32_t status, _CONN_STACK_HOST_ATTACHED_RESP* record);
void ConnProtBuildActivateConfigRsp(uint32_t requestId, uint32_t status, _CONN_STACK_ACTIVATECONFIG_RESP* record);
void ConnProtBuildConnectionCloseRsp(uint32_t requestId, uint32_t status, _CONN_STACK_CONNECTIONCLOSE_RESP* record);
void ConnProtBuildDisconnectRsp(uint32_t requestId, uint32_t status, _CONN_STACK_DISCONNECT_RESP* record);

uint32_t ConnProtBuildSetModeReq(uint32_t mode, _CONN_STACK_SETMODE_REQ* record);

void ConnProtBuildVersionRsp(uint32_t requestId, uint32_t status, uint32_t major, uint32_t minor,
                             const char* version, _CONN_STACK_VERSION_RESP* record);

void ConnProtBuildDeviceInfoRsp(uint32_t requestId, uint32_t status, const char* suid, uint32_t suidLength,
                                const char* modelName, uint32_t modelNameLength, const char* fileVersion,
                                uint32_t fileVersionLength, _CONN_STACK_GETDEVICEINFO_RESP* record);

uint32_t ConnProtBuildExchangeConfigReq(const _CONN_CONFIGURATION* config, _CONN_STACK_EXCHANGECONFIG_REQ* record);
void ConnProtBuildExchangeConfigRsp(uint32_t requestId, uint32_t status, const _CONN_CONFIGURATION* config,
                                    _CONN_STACK_EXCHANGECONFIG_RESP* record);

uint32_t ConnProtBuildConnectionOpenReq(uint32_t cfgId, const char* suid, uint32_t suidLength,
                                        const _CONN_CONNECTION_PARAM* param, _CONN_STACK_CONNECTIONOPEN_REQ* record);
void ConnProtBuildConnectionOpenRsp(uint32_t requestId, uint32_t status, uint32_t cfgId, uint32_t responsePort,
                                    uint32_t responseClientPort, _CONN_STACK_CONNECTIONOPEN_RESP* record);

// The Suid is copied up to 63 characters and always terminated; its length argument is not used.
uint32_t ConnProtBuildConnectionCloseReq(const char* suid, uint32_t suidLength, uint32_t cfgId,
                                         _CONN_STACK_CONNECTIONCLOSE_REQ* record);

uint32_t ConnProtBuildConnectReq(uint32_t cfgId, const char* ipAddr, uint32_t ipAddrLength, uint32_t port,
                                 _CONN_STACK_CONNECT_REQ* record);
uint32_t ConnProtBuildDisconnectReq(uint32_t cfgId, const char* ipAddr, uint32_t ipAddrLength, uint32_t port,
                                    _CONN_STACK_DISCONNECT_REQ* record);
void ConnProtBuildConnectRsp(uint32_t requestId, uint32_t status, int32_t nwError, uint32_t cfgId,
                             const char* ipAddr, uint32_t ipAddrLength, uint32_t port,
                             _CONN_STACK_CONNECT_RESP* record);

// The record must have room for DataLength bytes behind its 56-byte front. With
// no payload pointer the bytes at offset 56 stay as the caller placed them.
uint32_t ConnProtBuildDataReq(uint32_t protocol, uint32_t cfgId, uint32_t ipFamily, uint32_t srcPort,
                              uint32_t destPort, uint32_t requestPort, uint32_t responsePort, const void* payload,
                              uint32_t dataLength, _CONN_STACK_DATA_REQ* record);
void ConnProtBuildDataResp(uint32_t requestId, uint32_t status, int32_t nwError, uint32_t messageLength,
                           _CONN_STACK_DATA_RESP* record);

// The end-of-scan marker: MessageType 0 and zeros behind the header.
void ConnProtBuildDeviceAddInd(_CONN_STACK_DEVICEADD_IND* record);
void ConnProtBuildDeviceAddInd(const char* suid, uint32_t suidLength, const char* modelName,
                               uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                               _CONN_STACK_DEVICEADD_IND* record);
// devicePath points at a 256-byte field; without it the path, vendor and product ids stay zero.
void ConnProtBuildDeviceAddInd(const char* suid, uint32_t suidLength, const char* modelName,
                               uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                               const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId,
                               uint16_t productId, uint32_t usbDeviceSpeed, uint32_t bulkInMaxPacketSize,
                               uint32_t bulkOutMaxPacketSize, _CONN_STACK_DEVICEADD_IND* record);

void ConnProtBuildDeviceRemoveInd(const char* suid, uint32_t suidLength, const char* modelName,
                                  uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                                  _CONN_STACK_DEVICEREMOVE_IND* record);
void ConnProtBuildDeviceRemoveInd(const char* suid, uint32_t suidLength, const char* modelName,
                                  uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                                  const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId,
                                  uint16_t productId, _CONN_STACK_DEVICEREMOVE_IND* record);

// The 16-byte form of the USB link.
void ConnProtBuildDeviceAttachInd(_CONN_STACK_DEVICE_ATTACHED_IND* record);
// The 488-byte form for device-scan clients, in the DEVICEADD layout.
void ConnProtBuildDeviceAttachInd(const char* suid, uint32_t suidLength, const char* modelName,
                                  uint32_t modelNameLength, const char* serialNumber, uint32_t serialNumberLength,
                                  const char* devicePath, uint32_t id, uint32_t state, uint16_t vendorId,
                                  uint16_t productId, _CONN_STACK_DEVICEADD_IND* record);
