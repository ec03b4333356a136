// The client library's implementations behind its fifteen exported functions:
// the library's life cycle, the phone list, stacks, notification registrations,
// device handles and tunnelled connections, each checking the library's state
// and its arguments first.
#pragma once

#include "modules/conn_lib_core/connlib_core_records.h"

enum : int {
    CONNLIB_STATE_NOT_STARTED = 0,
    CONNLIB_STATE_STARTING = 1,
    CONNLIB_STATE_STARTED = 2,
    CONNLIB_STATE_CLEANING = 3,
    CONNLIB_STATE_CLEANED = 4,
};

long ConnLibCore_Startup();
void ConnLibCore_Cleanup();
long ConnLibCore_GetDeviceList(_CONN_DEVICE_INFO** deviceInfo, int* count);
long ConnLibCore_GetDeviceListFree(_CONN_DEVICE_INFO* deviceInfo);
long ConnLibCore_StackOpen(long* hStack);
long ConnLibCore_StackClose(long hStack);
long ConnLibCore_StackRegisterNotification(long hStack, const _CONN_NOTIFICATION_PARAM* param);
long ConnLibCore_DeviceOpen(long hStack, const unsigned char* suid, long* hDevice);
void ConnLibCore_DeviceClose(long hDevice);
long ConnLibCore_ConnectionOpen(long hDevice, const _CONN_CONNECTION_PARAM* param, long* hConnection);
void ConnLibCore_ConnectionClose(long hConnection);
long ConnLibCore_ConnectionGetIpAddr(long hConnection, char* ipAddr);
long ConnLibCore_ConnectionGetPort(long hConnection, int* port);
long ConnLibCore_ConnectionGetClientIpAddr(long hConnection, char* ipAddr);
long ConnLibCore_ConnectionGetClientPort(long hConnection, int* port);
