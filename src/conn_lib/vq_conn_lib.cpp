// The fifteen exported functions of libvq_conn_lib.so; each forwards at once to
// the library's implementation of the same name.
#include "vq_conn_lib.h"

#include "modules/conn_lib_core/connlib_core.h"

extern "C" {

// Forms the C boundary of the library: each function hands its arguments unchanged to the core and
// passes back the core's result, if it has one. No argument is checked and no state or lock is
// kept here, so rules on handles and pointers have to be enforced by the core. Handles chain from
// call to call: a stack handle opens a device, and a device handle opens a connection.
long ConnlibStartup(void)
{
    return ConnLibCore_Startup();
}

void ConnlibCleanup(void)
{
    ConnLibCore_Cleanup();
}

long ConnlibGetDeviceList(CONN_DEVICE_INFO** DeviceInfo, int* Count)
{
    return ConnLibCore_GetDeviceList(DeviceInfo, Count);
}

long ConnlibGetDeviceListFree(CONN_DEVICE_INFO* DeviceInfo)
{
    return ConnLibCore_GetDeviceListFree(DeviceInfo);
}

long ConnlibStackOpen(long* hStack)
{
    return ConnLibCore_StackOpen(hStack);
}

long ConnlibStackClose(long hStack)
{
    return ConnLibCore_StackClose(hStack);
}

long ConnlibStackRegisterNotification(long hStack, CONN_NOTIFICATION_PARAM* Param)
{
    return ConnLibCore_StackRegisterNotification(hStack, Param);
}

long ConnlibDeviceOpen(long hStack, const unsigned char* Suid, long* hDevice)
{
    return ConnLibCore_DeviceOpen(hStack, Suid, hDevice);
}

// Returns nothing, unlike ConnlibStackClose, so the caller gets no status from closing a device.
void ConnlibDeviceClose(long hDevice)
{
    ConnLibCore_DeviceClose(hDevice);
}

long ConnlibConnectionOpen(long hDevice, CONN_CONNECTION_PARAM* Param, long* hConnection)
{
    return ConnLibCore_ConnectionOpen(hDevice, Param, hConnection);
}

void ConnlibConnectionClose(long hConnection)
{
    ConnLibCore_ConnectionClose(hConnection);
}

long ConnlibConnectionGetIpAddr(long hConnection, char* IpAddr)
{
    return ConnLibCore_ConnectionGetIpAddr(hConnection, IpAddr);
}

// The getters take the handle that ConnlibConnectionOpen stored in hConnection, not the device
// handle.
long ConnlibConnectionGetPort(long hConnection, int* Port)
{
    return ConnLibCore_ConnectionGetPort(hConnection, Port);
}

long ConnlibConnectionGetClientIpAddr(long hConnection, char* IpAddr)
{
    return ConnLibCore_ConnectionGetClientIpAddr(hConnection, IpAddr);
}

long ConnlibConnectionGetClientPort(long hConnection, int* Port)
{
    return ConnLibCore_ConnectionGetClientPort(hConnection, Port);
}

} // extern "C"
