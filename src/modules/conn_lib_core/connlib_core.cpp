// The library's life cycle and the checks and locking of each exported call.
#include "modules/conn_lib_core/connlib_core.h"

#include "modules/conn_lib_core/connlib_core_devicescan.h"
#include "modules/conn_lib_core/connlib_core_handle.h"
#include "modules/protocol/conn_protocol.h"
#include "modules/trace/qxtrace.h"

#include <cstring>

namespace {

// Guards the calls a client program makes. A call tests the shared state, then its arguments, and
// takes GlobalLock while it changes the lists of stacks, device handles and connections; the scan,
// service and handle code does the work. Handles build on each other: a device handle names a
// stack, and a connection names a device handle. Start-up leads to the started state and cleanup
// to the cleaned one, from which a new start is possible.
constexpr uint8_t kRecordType = 1;
constexpr uint8_t kRecordRev = 1;

// Only state 2 passes, so a call made while start-up or cleanup is under way fails too. The state
// is loaded once, so the traced value is the one that was tested.
bool started()
{
    const int state = g_ConnLibCore.State.load();
    if (state == CONNLIB_STATE_STARTED)
        return true;
    CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Connectivity library not started state : %d", state);
    return false;
}

// A record handed in must be the library's own version of it.
bool sameHeader(uint8_t type, uint8_t rev, uint16_t size, uint16_t expectedSize)
{
    if (type == kRecordType && rev == kRecordRev && size == expectedSize)
        return true;
    CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Version mismatch");
    CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Lib Header Type : %d, Header Rev : %d, Header Size : %d",
                    int(kRecordType), int(kRecordRev), int(expectedSize));
    CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR,
                    "Application Header Type : %d, Header Rev : %d, Header Size : %d", int(type), int(rev), int(size));
    return false;
}

void ConnLibCore_GlobalsInit()
{
    g_ConnLibCore.HandleCounter = 1;
    g_ConnLibCore.RunningCompletionThreadCount = 0;
}

// Whatever start-up made, in reverse; ends in state 4.
void cleanup()
{
    // The state changes first, so that calls arriving from now on are turned away by started()
    // while the lists are taken apart.
    g_ConnLibCore.State = CONNLIB_STATE_CLEANING;
    // The completion thread runs the scan listener, so this comes before the scan's queue and
    // phone list are emptied.
    ConnLibCore_Socket_CompletionStop();
    ConnLibCore_DeviceScan_Deinit();
    ConnLibCore_DestroyAllStack();
    ConnLibCore_DeviceHandle_FreeRemaining();
    ConnLibCore_GlobalsDeinit();
    g_ConnLibCore.State = CONNLIB_STATE_CLEANED;
    CONN_TRACE(CONNLIB_AREA_GENERAL, TRACE_LEVEL_WARNING, "ConnLibCore_Cleanup ends(state %d)",
               g_ConnLibCore.State.load());
}

} // namespace

long ConnLibCore_Startup()
{
    DlSetDebugParameter("CSLIB", nullptr, nullptr, 0, 0, 0);
    const int state = g_ConnLibCore.State.load();
    // Only states 1 and 2 refuse a start. From state 4, after a cleanup or a failed start, the
    // whole sequence runs again.
    if (state == CONNLIB_STATE_STARTING || state == CONNLIB_STATE_STARTED) {
        CONN_TRACE(CONNLIB_AREA_GENERAL, TRACE_LEVEL_WARNING, "Connectivity library already started");
        return CONN_STATUS_ALREADY_STARTED;
    }
    CONN_TRACE(CONNLIB_AREA_GENERAL, TRACE_LEVEL_WARNING, "FILE VERSION: %s", CONN_FILE_VERSION);
    g_ConnLibCore.State = CONNLIB_STATE_STARTING;
    ConnLibCore_GlobalsInit();
    ConnLibCore_Settings_ConfigRead();
    // The handlers go in before the scan link is opened, as the daemon may send indications or
    // drop the link as soon as it exists.
    ConnLibCore_Socket_SetHandlers(ConnLibCore_DeviceScan_ListenHandler, ConnLibCore_Socket_BrokenLink);
    const long status = ConnLibCore_DeviceScan_Init();
    if (status < 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "ConnLibCore_Cleanup cleanup");
        // A failed Init can leave a notifier thread and an event behind; cleanup() ends them. It
        // finishes in state 4, so a following ConnLibCore_Cleanup returns at once and
        // ConnLibCore_Startup may be tried again.
        cleanup();
        return status;
    }
    g_ConnLibCore.State = CONNLIB_STATE_STARTED;
    return CONN_STATUS_SUCCESS;
}

void ConnLibCore_Cleanup()
{
    const int state = g_ConnLibCore.State.load();
    if (state == CONNLIB_STATE_CLEANING || state == CONNLIB_STATE_CLEANED) {
        CONN_TRACE(CONNLIB_AREA_GENERAL, TRACE_LEVEL_WARNING, "Connectivity library already cleanup (state %d)", state);
        return;
    }
    cleanup();
}

long ConnLibCore_GetDeviceList(_CONN_DEVICE_INFO** deviceInfo, int* count)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (!deviceInfo || !count) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_LIST, TRACE_LEVEL_ERROR, "DeviceInfo == NULL || Count == NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // The result can be 1, which is no failure: the first scan has not ended, the outputs were not
    // written, and the caller has to ask again.
    return ConnLibCore_DeviceScan_GetList(deviceInfo, count);
}

long ConnLibCore_GetDeviceListFree(_CONN_DEVICE_INFO* deviceInfo)
{
    // The started state is needed here too, so a list has to be given back before
    // ConnLibCore_Cleanup; afterwards the call returns without freeing it.
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (!deviceInfo) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_LIST, TRACE_LEVEL_ERROR, "DeviceInfo is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    return ConnLibCore_DeviceScan_ListFree(deviceInfo);
}

long ConnLibCore_StackOpen(long* hStack)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (!hStack) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "hStack == NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<_STACK_ITEM> stack = ConnLibCore_Stack_New();
    if (!stack)
        return CONN_ERROR_NO_MEMORY;
    // Open, version request and mode form a chain in which a negative status skips the later
    // steps. It runs without GlobalLock, so a slow daemon does not block other calls.
    long status = ConnLibCore_Service_Open(stack->ServiceSocket, stack->ServiceEndpoint);
    if (status >= 0)
        status = ConnLibCore_Service_GetVersion(stack->ServiceSocket);
    if (status >= 0)
        status = ConnLibCore_Service_SetMode(CONN_SET_MODE_STACK, stack->ServiceSocket);
    if (status < 0) {
        ConnLibCore_Service_Close(stack->ServiceSocket, stack->ServiceEndpoint);
        // Closing the link is not enough: the handle table would keep an entry for a handle the
        // caller never received.
        ConnLibCore_HandleTable_Withdraw(stack->Self);
        return status;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    // From here the notifier sees the stack. The caller's hStack is written only on this path, so
    // it keeps its old value when the open fails.
    ConnLibCore_Stack_Add(stack);
    *hStack = stack->Self;
    return CONN_STATUS_SUCCESS;
}

long ConnLibCore_StackClose(long hStack)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (hStack <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "Stack handle is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack);
    if (!stack) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "ConnLibCore_Stack_Find can not find stack item. StackHandle : %ld",
                        hStack);
        return CONN_ERROR_FAILURE;
    }
    // removed keeps the item alive after it has left the list, so the raw pointer stays valid for
    // the cleanup on the next line. The notifier walks StackList under the same lock, so no
    // callback of this stack is running meanwhile.
    std::shared_ptr<_STACK_ITEM> removed = ConnLibCore_Stack_Remove(stack);
    ConnLibCore_Stack_Cleanup(stack);
    ConnLibCore_Stack_Free(std::move(removed));
    return CONN_STATUS_SUCCESS;
}

long ConnLibCore_StackRegisterNotification(long hStack, const _CONN_NOTIFICATION_PARAM* param)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (hStack <= 0 || !param) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "Stackhandle or Param is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    _CONN_NOTIFICATION_PARAM copy;
    // After the copy, changes the caller makes to its record have no effect on the call. The full
    // structure is read before Size is tested, so param must point to that many bytes.
    std::memcpy(&copy, param, sizeof copy);
    if (!sameHeader(copy.Type, copy.Rev, copy.Size, sizeof(_CONN_NOTIFICATION_PARAM)))
        return CONN_ERROR_VERSION_MISMATCH;
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(hStack);
    if (!stack) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "Stack handle is invalid");
        return CONN_ERROR_NOT_FOUND;
    }
    // Each stack has one slot per category, so a second registration replaces the first. Another
    // category value selects no slot, and the call reports success without storing anything.
    _CONN_NOTIFICATION_PARAM* slot = copy.Category == CONN_NOTI_CATEGORY_DEVICE ? &stack->NotiParamUsb
        : copy.Category == CONN_NOTI_CATEGORY_APP                               ? &stack->NotiParamApp
                                                                                : nullptr;
    if (!slot)
        return CONN_STATUS_SUCCESS;
    // Only the value 1 registers; any other clears the slot. deliver() reads the slots and runs
    // the callbacks under GlobalLock, so once a clearing call returns, the old callback is no
    // longer running through this slot.
    if (copy.bRegister == 1)
        *slot = copy;
    else
        std::memset(slot, 0, sizeof *slot);
    return CONN_STATUS_SUCCESS;
}

long ConnLibCore_DeviceOpen(long hStack, const unsigned char* suid, long* hDevice)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (hStack <= 0 || !suid) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "hStack or Suid is invalid value");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!hDevice) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "hDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_New(hStack, reinterpret_cast<const char*>(suid));
    if (!device)
        return CONN_ERROR_NO_MEMORY;
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    ConnLibCore_DeviceHandle_Add(device);
    *hDevice = device->Self;
    return CONN_STATUS_SUCCESS;
}

void ConnLibCore_DeviceClose(long hDevice)
{
    if (!started())
        return;
    if (hDevice <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "Device handle is invalid value");
        return;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    // The handle may already be gone, since removing or re-attaching a phone releases the handles
    // opened on it; a late close then ends in the trace below.
    _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(hDevice);
    if (!device) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR,
                        "ConnLibCore_DeviceHandle_Find can not find device handle item. Devicehandle : %ld", hDevice);
        return;
    }
    // Unlisting, cleanup and freeing happen under one hold of GlobalLock, so another holder does
    // not find a half-closed handle.
    ConnLibCore_DeviceHandle_Remove(device);
    ConnLibCore_DeviceHandle_Cleanup(device);
    ConnLibCore_DeviceHandle_Free(device);
}

long ConnLibCore_ConnectionOpen(long hDevice, const _CONN_CONNECTION_PARAM* param, long* hConnection)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (hDevice <= 0 || !param) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "hDevice or Param is invalid value");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!hConnection) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "hConnection is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    _CONN_CONNECTION_PARAM copy;
    std::memcpy(&copy, param, sizeof copy);
    if (!sameHeader(copy.Type, copy.Rev, copy.Size, sizeof(_CONN_CONNECTION_PARAM)))
        return CONN_ERROR_VERSION_MISMATCH;
    // A bidirectional forward needs UDP and a client port: UDP with client port 5000 passes, while
    // another protocol, or UDP with port 0, is refused before an item is made.
    if (copy.Operation == CONN_OPERATION_BIDIRECTIONAL && (copy.Protocol != CONN_PROTOCOL_UDP || copy.ClientPort == 0)) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                        "Bidirectino must be UDP protocol and have clientport. operation : %u, protocol : %u, "
                        "clientport : %u",
                        copy.Operation, copy.Protocol, copy.ClientPort);
        return CONN_ERROR_NOT_SUPPORTED;
    }
    _CONNECTION_ITEM* connection = nullptr;
    {
        // The lock covers only the making of the item. The open below waits for the daemon, and
        // under GlobalLock that would hold up the listener and the notifier.
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        connection = ConnLibCore_Connection_New(hDevice, &copy);
    }
    if (!connection)
        return CONN_ERROR_NO_MEMORY;
    const long status = ConnLibCore_Connection_Open(connection);
    if (status < 0) {
        // The table entry goes first: ConnLibCore_ConnectionGetPort follows entries to their item,
        // so one left behind would point to freed memory.
        ConnLibCore_HandleTable_Withdraw(connection->Self);
        ConnLibCore_Connection_Free(connection);
        return status;
    }
    ConnLibCore_SocketPtr link;
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        // Adding can fail, because the lock was free during the open and the device handle may
        // have gone since. Once it succeeds the item is listed, so this function must not free it.
        if (ConnLibCore_Connection_Add(connection)) {
            *hConnection = connection->Self;
            return CONN_STATUS_SUCCESS;
        }
        // The shared pointer copied here keeps the link object alive after the lock is released.
        // If the stack is gone too, link stays empty and no close is sent.
        if (const _STACK_ITEM* stack = ConnLibCore_Stack_Find(connection->Stack))
            link = stack->ServiceSocket;
        ConnLibCore_HandleTable_Withdraw(connection->Self);
    }
    // Its device handle went while the daemon set the forward up: no handle
    // could close it later, so the daemon is told now and the open fails.
    if (link) {
        const long closed = ConnLibCore_Connection_Close(link, connection->Suid, connection->CfgId);
        if (closed < 0)
            CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                            "ConnLibCore_Connection_Close fail  status : %ld", closed);
    }
    ConnLibCore_Connection_Free(connection);
    return CONN_ERROR_FAILURE;
}

void ConnLibCore_ConnectionClose(long hConnection)
{
    if (!started())
        return;
    if (hConnection <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Connection handle is invalid");
        return;
    }
    _CONNECTION_ITEM* connection = nullptr;
    ConnLibCore_SocketPtr link;
    char suid[sizeof _DEVICEHANDLE_ITEM::Suid] = {};
    uint32_t cfgId = 0;
    long status = CONN_STATUS_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        connection = ConnLibCore_Connection_Find(hConnection);
        if (!connection) {
            CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                            "ConnLibCore_Connection_Find can not find Connection Item Handle : %ld", hConnection);
            return;
        }
        // After the removal this call alone is responsible for the item and frees it at the end,
        // whatever the daemon answers.
        ConnLibCore_Connection_Remove(connection);
        const _STACK_ITEM* stack = ConnLibCore_Stack_Find(connection->Stack);
        const _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(connection->hDevice);
        // Without the stack there is no link, and without the device handle no Suid, so the daemon
        // is not asked; the failure is traced and the item still freed.
        if (!stack || !device) {
            status = CONN_ERROR_FAILURE;
        } else {
            // What the close message needs is copied out, because other threads may free the stack
            // and device items as soon as the lock is released.
            link = stack->ServiceSocket;
            std::memcpy(suid, device->Suid, sizeof suid);
            cfgId = connection->CfgId;
        }
    }
    if (status == CONN_STATUS_SUCCESS)
        status = ConnLibCore_Connection_Close(link, suid, cfgId);
    if (status < 0)
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "ConnLibCore_Connection_Close fail  status : %ld",
                        status);
    ConnLibCore_Connection_Free(connection);
}

long ConnLibCore_ConnectionGetIpAddr(long hConnection, char* ipAddr)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (hConnection <= 0 || !ipAddr) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Receive invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!ConnLibCore_Connection_Find(hConnection))
        return CONN_ERROR_FAILURE;
    const std::string& address = g_ConnLibCore.ServiceIpAddress;
    // The copy includes the closing zero and no buffer size is passed, so ipAddr must have room
    // for the text plus one: 10 bytes for 127.0.0.1.
    std::memcpy(ipAddr, address.c_str(), address.size() + 1);
    return CONN_STATUS_SUCCESS;
}

long ConnLibCore_ConnectionGetClientIpAddr(long hConnection, char* ipAddr)
{
    return ConnLibCore_ConnectionGetIpAddr(hConnection, ipAddr);
}

long ConnLibCore_ConnectionGetPort(long hConnection, int* port)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (hConnection == 0 || !port) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Receive invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // Read under the handle-table lock alone, so that a notification callback may ask.
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    for (const std::unique_ptr<_HANDLETABLE_ENTRY>& entry : g_ConnLibCore.HandleTable) {
        // The type is tested before the cast, since the table also holds stacks, whose items have
        // another layout.
        if (entry->handle == hConnection && entry->ItemType == CONNLIB_ITEM_CONNECTION) {
            *port = int(static_cast<const _CONNECTION_ITEM*>(entry->item)->ResponsePort);
            return CONN_STATUS_SUCCESS;
        }
    }
    *port = 0;
    return CONN_ERROR_FAILURE;
}

long ConnLibCore_ConnectionGetClientPort(long hConnection, int* port)
{
    if (!started())
        return CONN_ERROR_NOT_STARTED;
    if (!port) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Receive invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // port was tested on its own above, so that a bad handle can still set it to 0.
    if (hConnection <= 0) {
        *port = 0;
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    for (const std::unique_ptr<_HANDLETABLE_ENTRY>& entry : g_ConnLibCore.HandleTable) {
        if (entry->handle == hConnection && entry->ItemType == CONNLIB_ITEM_CONNECTION) {
            *port = int(static_cast<const _CONNECTION_ITEM*>(entry->item)->ResponseClientPort);
            return CONN_STATUS_SUCCESS;
        }
    }
    *port = 0;
    return CONN_ERROR_FAILURE;
}
