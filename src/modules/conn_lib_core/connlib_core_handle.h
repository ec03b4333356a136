// The library's handles and the items they name: the handle table, stacks
// with their own link to the daemon, device handles on a phone's Suid, and
// connections with their CONNECTIONOPEN and CONNECTIONCLOSE exchanges. The
// global lock comes before the handle-table lock; no lock is held while an
// exchange waits for the daemon.
#pragma once

#include "modules/conn_lib_core/connlib_core_service.h"

#include <cstdint>
#include <memory>

// Handle table.
// A new handle for the item, after its entry was appended; -5 without an item or an entry.
long ConnLibCore_HandleTable_HandleGenerate(void* item, uint32_t itemType);
// The entry with that handle (a copy), or none. Takes the handle-table lock.
bool ConnLibCore_HandleTable_ItemFind(long handle, _HANDLETABLE_ENTRY* found);
// The caller holds the handle-table lock.
void ConnLibCore_HandleTable_HandleToTrash(long handle);
// Takes the handle-table lock.
void ConnLibCore_HandleTable_Withdraw(long handle);

// Finding by kind: a handle that is not positive, or names another kind, finds nothing.
_STACK_ITEM* ConnLibCore_Stack_Find(long handle);
_DEVICEHANDLE_ITEM* ConnLibCore_DeviceHandle_Find(long handle);
_CONNECTION_ITEM* ConnLibCore_Connection_Find(long handle);

// Stacks.
std::shared_ptr<_STACK_ITEM> ConnLibCore_Stack_New();
// The caller holds the global lock.
void ConnLibCore_Stack_Add(const std::shared_ptr<_STACK_ITEM>& stack);
// The open stack whose link uses that socket; the caller holds the global lock.
_STACK_ITEM* ConnLibCore_Stack_FindBySocket(const ConnLibCore_SocketPtr& socket);
// The caller holds the global lock for these three.
std::shared_ptr<_STACK_ITEM> ConnLibCore_Stack_Remove(_STACK_ITEM* stack);
void ConnLibCore_Stack_Cleanup(_STACK_ITEM* stack);
void ConnLibCore_Stack_Free(std::shared_ptr<_STACK_ITEM> stack);
// Every stack, as ConnlibStackClose closes one.
void ConnLibCore_DestroyAllStack();

// Device handles; the callers of Add, Remove and Release hold the global lock.
_DEVICEHANDLE_ITEM* ConnLibCore_DeviceHandle_New(long stack, const char* suid);
void ConnLibCore_DeviceHandle_Add(_DEVICEHANDLE_ITEM* device);
void ConnLibCore_DeviceHandle_Remove(_DEVICEHANDLE_ITEM* device);
void ConnLibCore_DeviceHandle_Cleanup(_DEVICEHANDLE_ITEM* device);
void ConnLibCore_DeviceHandle_Free(_DEVICEHANDLE_ITEM* device);
// A device handle its phone lets go of: its handle withdrawn, off its stack's
// list, its connections and itself freed. The phone's own list is its caller's.
void ConnLibCore_DeviceHandle_Release(_DEVICEHANDLE_ITEM* device);
// Every device handle still in the table, with its connections; the table ends empty.
void ConnLibCore_DeviceHandle_FreeRemaining();

// Connections.
_CONNECTION_ITEM* ConnLibCore_Connection_New(long hDevice, const _CONN_CONNECTION_PARAM* param);
long ConnLibCore_Connection_Open(_CONNECTION_ITEM* connection);
// The exchange alone, with the link and values copied under the global lock.
long ConnLibCore_Connection_Close(const ConnLibCore_SocketPtr& link, const char* suid, uint32_t cfgId);
// The caller holds the global lock. False when its device handle is gone.
bool ConnLibCore_Connection_Add(_CONNECTION_ITEM* connection);
void ConnLibCore_Connection_Remove(_CONNECTION_ITEM* connection);
void ConnLibCore_Connection_Free(_CONNECTION_ITEM* connection);

// A broken link: the device-scan link or a stack's is closed and dropped.
void ConnLibCore_Socket_BrokenLink(const ConnLibCore_SocketPtr& link);
