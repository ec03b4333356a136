// Handles, stacks, device handles and connections of the client library.
#include "modules/conn_lib_core/connlib_core_handle.h"

#include "modules/conn_lib_core/connlib_core_devicescan.h"
#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Drops every occurrence, so no pointer to the item stays behind even if it was listed twice:
// erasing A from A, B, A leaves B. An item that is not listed changes nothing.
void eraseAll(std::vector<_CONNECTION_ITEM*>& list, const _CONNECTION_ITEM* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Drops the first match only, keeps the order of the rest, and tells the caller whether the item
// was listed at all.
bool eraseOne(std::vector<_DEVICEHANDLE_ITEM*>& list, const _DEVICEHANDLE_ITEM* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// The table stores untyped pointers, so the kind has to match before a caller casts the result. A
// connection's handle passed to ConnLibCore_Stack_Find ends here as null instead of being read as
// a stack.
void* findOfKind(long handle, uint32_t itemType)
{
    _HANDLETABLE_ENTRY entry;
    if (!ConnLibCore_HandleTable_ItemFind(handle, &entry) || entry.ItemType != itemType)
        return nullptr;
    return entry.item;
}

} // namespace

// Enters the item in the table without taking ownership of it. On failure the item still belongs
// to the caller, who must free it; the callers here take any result of 0 or below as failure.
long ConnLibCore_HandleTable_HandleGenerate(void* item, uint32_t itemType)
{
    if (!item) {
        CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Item Parameter is Null");
        return CONN_ERROR_NO_HANDLE;
    }
    // The counter is atomic, so the number is drawn without the table lock. It starts at 1, which
    // keeps 0 free to mean no handle, and a number whose entry then fails is not used again.
    const long handle = g_ConnLibCore.HandleCounter.fetch_add(1);
    std::unique_ptr<_HANDLETABLE_ENTRY> entry(new (std::nothrow) _HANDLETABLE_ENTRY{handle, item, itemType});
    if (!entry) {
        CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Handle Table mallocation fail");
        return CONN_ERROR_NO_HANDLE;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    try {
        // If the vector cannot grow, the entry is still owned by this function and is freed on
        // return.
        g_ConnLibCore.HandleTable.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Handle Table mallocation fail");
        return CONN_ERROR_NO_HANDLE;
    }
    return handle;
}

// Copies the entry out under the table lock, so the result stays readable if the table changes
// afterwards. The copy does not keep the item itself alive: a caller that uses the pointer needs
// something else, such as the global lock, to hold off its removal. When nothing matches, the
// output is left as it was.
bool ConnLibCore_HandleTable_ItemFind(long handle, _HANDLETABLE_ENTRY* found)
{
    if (handle == 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_GENERAL, TRACE_LEVEL_ERROR, "Item handle is invalid (Handle %08lx)", handle);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    for (const std::unique_ptr<_HANDLETABLE_ENTRY>& entry : g_ConnLibCore.HandleTable) {
        if (entry->handle == handle) {
            *found = *entry;
            return true;
        }
    }
    return false;
}

// Does not lock; the caller must hold HandleTableLock, as ConnLibCore_HandleTable_Withdraw does.
// An unknown handle is ignored, so withdrawing twice does no harm. Only the entry is destroyed,
// not the item it points to.
void ConnLibCore_HandleTable_HandleToTrash(long handle)
{
    auto& table = g_ConnLibCore.HandleTable;
    auto it = std::find_if(table.begin(), table.end(),
                           [handle](const std::unique_ptr<_HANDLETABLE_ENTRY>& e) { return e->handle == handle; });
    if (it != table.end())
        table.erase(it);
}

// Must come before the item is freed, otherwise a lookup could still return its pointer. It takes
// the table lock itself, and since std::mutex is not recursive, the caller must not already hold
// it.
void ConnLibCore_HandleTable_Withdraw(long handle)
{
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    ConnLibCore_HandleTable_HandleToTrash(handle);
}

_STACK_ITEM* ConnLibCore_Stack_Find(long handle)
{
    // Negative values are refused along with 0, so an error code passed on as a handle never
    // reaches the table.
    if (handle <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "Stack handle is invalid");
        return nullptr;
    }
    return static_cast<_STACK_ITEM*>(findOfKind(handle, CONNLIB_ITEM_STACK));
}

_DEVICEHANDLE_ITEM* ConnLibCore_DeviceHandle_Find(long handle)
{
    if (handle <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "Device handle is invalid value");
        return nullptr;
    }
    return static_cast<_DEVICEHANDLE_ITEM*>(findOfKind(handle, CONNLIB_ITEM_DEVICE_HANDLE));
}

_CONNECTION_ITEM* ConnLibCore_Connection_Find(long handle)
{
    if (handle <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Connection handle is invalid");
        return nullptr;
    }
    return static_cast<_CONNECTION_ITEM*>(findOfKind(handle, CONNLIB_ITEM_CONNECTION));
}

// The stack has a handle but is not on StackList until ConnLibCore_Stack_Add. The table keeps only
// a raw pointer, so whoever gives up the last reference must withdraw the handle first.
std::shared_ptr<_STACK_ITEM> ConnLibCore_Stack_New()
{
    std::shared_ptr<_STACK_ITEM> stack;
    try {
        stack = std::make_shared<_STACK_ITEM>();
    } catch (const std::bad_alloc&) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "pDeviceHandleItemList allocation failed.");
        return {};
    }
    const long handle = ConnLibCore_HandleTable_HandleGenerate(stack.get(), CONNLIB_ITEM_STACK);
    if (handle <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_STACK, TRACE_LEVEL_ERROR, "Stack handle generation failed. handle : %ld", handle);
        return {};
    }
    stack->Self = handle;
    return stack;
}

// Takes no lock of its own; the caller holds GlobalLock, which guards the list.
void ConnLibCore_Stack_Add(const std::shared_ptr<_STACK_ITEM>& stack)
{
    g_ConnLibCore.StackList.push_back(stack);
}

_STACK_ITEM* ConnLibCore_Stack_FindBySocket(const ConnLibCore_SocketPtr& socket)
{
    for (const std::shared_ptr<_STACK_ITEM>& stack : g_ConnLibCore.StackList) {
        // Without the check for null, a null argument would match the first stack that has no
        // socket.
        if (socket && stack->ServiceSocket == socket) {
            CONN_TRACE(CONNLIB_AREA_STACK, TRACE_LEVEL_INFO, "Find matched item with socket");
            return stack.get();
        }
    }
    return nullptr;
}

// Withdraws the handle even when the stack is not listed. The returned reference keeps the stack
// alive for the cleanup that follows, and is empty if the stack was not on the list.
std::shared_ptr<_STACK_ITEM> ConnLibCore_Stack_Remove(_STACK_ITEM* stack)
{
    ConnLibCore_HandleTable_Withdraw(stack->Self);
    auto& list = g_ConnLibCore.StackList;
    auto it = std::find_if(list.begin(), list.end(),
                           [stack](const std::shared_ptr<_STACK_ITEM>& s) { return s.get() == stack; });
    if (it == list.end())
        return {};
    std::shared_ptr<_STACK_ITEM> removed = *it;
    list.erase(it);
    return removed;
}

void ConnLibCore_Stack_Cleanup(_STACK_ITEM* stack)
{
    while (!stack->pDeviceHandleItemList.empty()) {
        _DEVICEHANDLE_ITEM* device = stack->pDeviceHandleItemList.front();
        // Taken off here and not left to ConnLibCore_DeviceHandle_Remove, which finds the stack by
        // its handle. After ConnLibCore_Stack_Remove that handle is gone, so the freed device
        // would stay at the front and the loop would pick it up again.
        stack->pDeviceHandleItemList.erase(stack->pDeviceHandleItemList.begin());
        // The order matters: the handle and the phone's link go first, then the connections, then
        // the memory they were listed in.
        ConnLibCore_DeviceHandle_Remove(device);
        ConnLibCore_DeviceHandle_Cleanup(device);
        ConnLibCore_DeviceHandle_Free(device);
    }
    ConnLibCore_Service_Close(stack->ServiceSocket, stack->ServiceEndpoint);
}

// Drops the socket and endpoint at once; the stack itself goes only when no other reference is
// left.
void ConnLibCore_Stack_Free(std::shared_ptr<_STACK_ITEM> stack)
{
    if (!stack)
        return;
    stack->ServiceSocket.reset();
    stack->ServiceEndpoint.reset();
}

void ConnLibCore_DestroyAllStack()
{
    // Held over the whole teardown, because the stack list, the phone list and their items all
    // change together. The calls below therefore must not take GlobalLock again.
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    while (!g_ConnLibCore.StackList.empty()) {
        _STACK_ITEM* first = g_ConnLibCore.StackList.front().get();
        CONN_TRACE(CONNLIB_AREA_STACK, TRACE_LEVEL_INFO, "stack destroy %p", static_cast<void*>(first));
        // This reference must outlive the cleanup, since first is only a raw pointer and the list
        // may have held the last owner.
        std::shared_ptr<_STACK_ITEM> removed = ConnLibCore_Stack_Remove(first);
        ConnLibCore_Stack_Cleanup(first);
        ConnLibCore_Stack_Free(std::move(removed));
    }
}

// Makes the item and its handle but links it to nothing; ConnLibCore_DeviceHandle_Add does that.
// The stack handle is stored without checking that it exists.
_DEVICEHANDLE_ITEM* ConnLibCore_DeviceHandle_New(long stack, const char* suid)
{
    if (stack == 0 || !suid) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "Invalid parameter");
        return nullptr;
    }
    auto* device = new (std::nothrow) _DEVICEHANDLE_ITEM;
    if (!device) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "Device Handle Item allocation failed");
        return nullptr;
    }
    // Copies at most one byte less than the field holds, and no terminator, so the field has to be
    // zeroed beforehand to be read as a string.
    std::memcpy(device->Suid, suid, strnlen(suid, sizeof device->Suid - 1));
    device->Stack = stack;
    const long handle = ConnLibCore_HandleTable_HandleGenerate(device, CONNLIB_ITEM_DEVICE_HANDLE);
    if (handle <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_ERROR, "ConnLibCore_HandleTable_HandleGenerate failed");
        delete device;
        return nullptr;
    }
    device->Self = handle;
    return device;
}

// Links the device to its phone first and then to its stack, with GlobalLock held by the caller.
// With no such phone it joins neither list; with no such stack it is on the phone's list only. In
// both cases its handle stays in the table.
void ConnLibCore_DeviceHandle_Add(_DEVICEHANDLE_ITEM* device)
{
    _DEVICE_ITEM* phone = ConnLibCore_DeviceScan_DeviceItemFind(std::string(device->Suid));
    if (!phone) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_WARNING, "Can not find Device Item");
        return;
    }
    phone->pDeviceHandleList.push_back(device);
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(device->Stack);
    if (!stack) {
        CONN_TRACE_FAIL(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_WARNING, "Can not find Stack Item");
        return;
    }
    stack->pDeviceHandleItemList.push_back(device);
}

// Undoes the links on both sides but frees nothing; ConnLibCore_DeviceHandle_Cleanup and
// ConnLibCore_DeviceHandle_Free follow. A missing phone or stack is only traced, as either may
// have been removed earlier.
void ConnLibCore_DeviceHandle_Remove(_DEVICEHANDLE_ITEM* device)
{
    ConnLibCore_HandleTable_Withdraw(device->Self);
    if (!ConnLibCore_DeviceScan_DeviceHandleUnlink(device))
        CONN_TRACE(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_INFO, "Can not find Device Item. Suid : %s", device->Suid);
    _STACK_ITEM* stack = ConnLibCore_Stack_Find(device->Stack);
    if (!stack || !eraseOne(stack->pDeviceHandleItemList, device))
        CONN_TRACE(CONNLIB_AREA_DEVICE_HANDLE, TRACE_LEVEL_INFO, "Can not find Stack Item. StackHandle : %ld",
                   device->Stack);
}

void ConnLibCore_DeviceHandle_Cleanup(_DEVICEHANDLE_ITEM* device)
{
    // Taken off the list here: the device handle's own handle may be withdrawn already.
    std::vector<_CONNECTION_ITEM*> connections;
    // Leaves the device with an empty list before the first connection is freed, so it holds no
    // pointer to freed memory.
    connections.swap(device->pConnectionItemList);
    for (_CONNECTION_ITEM* connection : connections) {
        // Withdrawn before the free, so a later lookup finds nothing. No close request goes to the
        // daemon from here.
        ConnLibCore_HandleTable_Withdraw(connection->Self);
        ConnLibCore_Connection_Free(connection);
    }
}

void ConnLibCore_DeviceHandle_Free(_DEVICEHANDLE_ITEM* device)
{
    delete device;
}

// Does the whole removal in one call except for the phone's list, which it leaves alone. The
// caller must already have taken the device off that list, or a dangling pointer remains there.
void ConnLibCore_DeviceHandle_Release(_DEVICEHANDLE_ITEM* device)
{
    ConnLibCore_HandleTable_Withdraw(device->Self);
    if (_STACK_ITEM* stack = ConnLibCore_Stack_Find(device->Stack))
        eraseOne(stack->pDeviceHandleItemList, device);
    ConnLibCore_DeviceHandle_Cleanup(device);
    ConnLibCore_DeviceHandle_Free(device);
}

// Sweeps up the device handles that are still in the table, including those on no list, by going
// through the table and not the stacks. It leaves the phones' and stacks' lists as they are, so
// these must no longer be used with the freed devices.
void ConnLibCore_DeviceHandle_FreeRemaining()
{
    // Gathered first and freed after the lock is released, because the cleanup withdraws each
    // connection's handle. That takes the same lock and erases entries, which would also upset a
    // loop over the table.
    std::vector<_DEVICEHANDLE_ITEM*> devices;
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
        for (const std::unique_ptr<_HANDLETABLE_ENTRY>& entry : g_ConnLibCore.HandleTable) {
            if (entry->ItemType == CONNLIB_ITEM_DEVICE_HANDLE)
                devices.push_back(static_cast<_DEVICEHANDLE_ITEM*>(entry->item));
        }
    }
    for (_DEVICEHANDLE_ITEM* device : devices) {
        ConnLibCore_DeviceHandle_Cleanup(device);
        ConnLibCore_DeviceHandle_Free(device);
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    // Drops the entries whose devices were just freed, together with those of other kinds; the
    // items of the other kinds are not freed here.
    g_ConnLibCore.HandleTable.clear();
}

// Prepares a connection without contacting the daemon or listing it on the device.
// ConnLibCore_Connection_Open and ConnLibCore_Connection_Add do those steps, and until it is added
// the caller is the one who must free it.
_CONNECTION_ITEM* ConnLibCore_Connection_New(long hDevice, const _CONN_CONNECTION_PARAM* param)
{
    if (hDevice <= 0 || !param) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "hDevice or ConnectionParam is invalid");
        return nullptr;
    }
    auto* connection = new (std::nothrow) _CONNECTION_ITEM;
    if (!connection)
        return nullptr;
    const long handle = ConnLibCore_HandleTable_HandleGenerate(connection, CONNLIB_ITEM_CONNECTION);
    if (handle <= 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                        "ConnLibCore_HandleTable_HandleGenerate handle invalid value. Handle : %ld", handle);
        delete connection;
        return nullptr;
    }
    connection->Self = handle;
    const _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(hDevice);
    if (!device) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                        "ConnLibCore_HandleTable_ItemFind can not find device handle item. DeviceHandle : %ld",
                        hDevice);
        // The connection is in the table by now, so its entry has to go before the memory does.
        ConnLibCore_HandleTable_Withdraw(handle);
        delete connection;
        return nullptr;
    }
    connection->Stack = device->Stack;
    connection->hDevice = hDevice;
    connection->Param = *param;
    // Keeps the port that was asked for apart from ResponsePort, which is filled in from the
    // daemon's answer.
    connection->RequestPort = param->Port;
    return connection;
}

// Copies what the request needs under the global lock, sends it unlocked, then stores the answer
// in the connection. The caller must not hold GlobalLock and must keep the connection alive
// throughout. Failure leaves the connection for the caller to remove and free.
long ConnLibCore_Connection_Open(_CONNECTION_ITEM* connection)
{
    ConnLibCore_SocketPtr link;
    char suid[sizeof _DEVICEHANDLE_ITEM::Suid] = {};
    _CONN_CONNECTION_PARAM param;
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        const _STACK_ITEM* stack = ConnLibCore_Stack_Find(connection->Stack);
        if (!stack) {
            CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                            "ConnLibCore_Stack_Find can't find stack item StackHandle:%ld", connection->Stack);
            return CONN_ERROR_FAILURE;
        }
        const _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(connection->hDevice);
        if (!device) {
            CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR,
                            "ConnLibCore_DeviceHandle_Find can't find device handle item DeviceHandle:%ld",
                            connection->hDevice);
            return CONN_ERROR_FAILURE;
        }
        // The copied link keeps the socket object alive after the lock is released, even if the
        // stack drops its own reference meanwhile.
        link = stack->ServiceSocket;
        // A private copy, because the device may be freed once the lock is released.
        std::memcpy(suid, device->Suid, sizeof suid);
        std::memcpy(connection->Suid, device->Suid, sizeof connection->Suid);
        param = connection->Param;
    }
    ConnLibCore_Block request = ConnLibCore_WriteBlockAlloc();
    ConnLibCore_Block response = ConnLibCore_ReadBlockAlloc();
    if (!request || !response) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildConnectionOpenReq(0, suid, uint32_t(strnlen(suid, CONN_SUID_SIZE)), &param,
                                   reinterpret_cast<_CONN_STACK_CONNECTIONOPEN_REQ*>(request.get()));
    uint32_t length = 0;
    uint32_t status = 0;
    // The request block is handed over with the move and must not be touched again; the response
    // block stays owned here. Waiting without GlobalLock lets others work meanwhile, such as
    // ConnLibCore_Socket_BrokenLink, which needs that lock.
    const long result = ConnLibCore_Service_MessageSend(link, std::move(request), sizeof(_CONN_STACK_CONNECTIONOPEN_REQ),
                                                        response.get(), &length, &status);
    // A negative result means that the exchange itself failed, so status is not looked at.
    // Otherwise the daemon's own verdict is in status and is turned into a library error.
    if (result < 0) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "ConnLibCore_Service_MessageSend failed  status:%ld",
                        result);
        return result;
    }
    if (status != CONN_MSG_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Response data return failure status:%u", status);
        return ConnProtoMessageStatusToConnError(status);
    }
    // A success without the ports is no answer to forward by.
    if (length < sizeof(_CONN_STACK_CONNECTIONOPEN_RESP)) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Response too short. MessageLength : %u", length);
        return CONN_ERROR_FAILURE;
    }
    // The three values are written under one lock, so a reader holding it sees all of them or
    // none.
    std::lock_guard<std::mutex> lock(g_ConnLibCore.HandleTableLock);
    connection->CfgId = ConnProtReadU32(response.get(), offsetof(_CONN_STACK_CONNECTIONOPEN_RESP, CfgId));
    connection->ResponsePort = ConnProtReadU32(response.get(), offsetof(_CONN_STACK_CONNECTIONOPEN_RESP, ResponsePort));
    connection->ResponseClientPort =
        ConnProtReadU32(response.get(), offsetof(_CONN_STACK_CONNECTIONOPEN_RESP, ResponseClientPort));
    return CONN_STATUS_SUCCESS;
}

// Works from plain values and not from a connection item, so it does not depend on the item still
// existing. It changes neither the table nor any list; those are left to
// ConnLibCore_Connection_Remove. Only the status of the answer counts, so its length is not
// checked.
long ConnLibCore_Connection_Close(const ConnLibCore_SocketPtr& link, const char* suid, uint32_t cfgId)
{
    ConnLibCore_Block request = ConnLibCore_WriteBlockAlloc();
    ConnLibCore_Block response = ConnLibCore_ReadBlockAlloc();
    if (!request || !response) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildConnectionCloseReq(suid, uint32_t(strnlen(suid, CONN_SUID_SIZE)), cfgId,
                                    reinterpret_cast<_CONN_STACK_CONNECTIONCLOSE_REQ*>(request.get()));
    uint32_t length = 0;
    uint32_t status = 0;
    const long result = ConnLibCore_Service_MessageSend(link, std::move(request),
                                                        sizeof(_CONN_STACK_CONNECTIONCLOSE_REQ), response.get(),
                                                        &length, &status);
    if (result < 0)
        return result;
    if (status != CONN_MSG_STATUS_SUCCESS)
        return ConnProtoMessageStatusToConnError(status);
    return CONN_STATUS_SUCCESS;
}

// False means the device handle has gone and the connection is on no list, so the caller still has
// to dispose of it. On success the device's cleanup will free it.
bool ConnLibCore_Connection_Add(_CONNECTION_ITEM* connection)
{
    _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(connection->hDevice);
    if (!device) {
        CONN_TRACE_FAIL(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_WARNING,
                        "ConnLibCore_HandleTable_ItemFind can not find device handle item. Devicehandle : %ld",
                        connection->hDevice);
        return false;
    }
    device->pConnectionItemList.push_back(connection);
    return true;
}

// Unlinks without freeing; ConnLibCore_Connection_Free comes after. If the device handle cannot be
// found, there is no list to take the connection off and only its handle is withdrawn.
void ConnLibCore_Connection_Remove(_CONNECTION_ITEM* connection)
{
    ConnLibCore_HandleTable_Withdraw(connection->Self);
    _DEVICEHANDLE_ITEM* device = ConnLibCore_DeviceHandle_Find(connection->hDevice);
    if (!device) {
        CONN_TRACE(CONNLIB_AREA_CONNECTION, TRACE_LEVEL_INFO, "Device handle is gone. Devicehandle : %ld",
                   connection->hDevice);
        return;
    }
    eraseAll(device->pConnectionItemList, connection);
}

void ConnLibCore_Connection_Free(_CONNECTION_ITEM* connection)
{
    delete connection;
}

// Closes whichever owner's link has broken, trying the device scan first. A stack stays on its
// list with a valid handle, as only its link is closed. A null or unknown link does nothing. It
// takes GlobalLock, so callers must not hold it.
void ConnLibCore_Socket_BrokenLink(const ConnLibCore_SocketPtr& link)
{
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    _CSLIB_DEVICESCAN& scan = g_ConnLibCore.DeviceScan;
    if (link && link == scan.ServiceSocket) {
        ConnLibCore_Service_Close(scan.ServiceSocket, scan.ServiceEndpoint);
        return;
    }
    if (_STACK_ITEM* stack = ConnLibCore_Stack_FindBySocket(link))
        ConnLibCore_Service_Close(stack->ServiceSocket, stack->ServiceEndpoint);
}
