// The library's device scan: the device-scan link to the daemon, the list of
// phones it reports, the notifications of phones and apps queued for the
// notifier thread, which calls the stacks' callbacks once the first scan ended.
#pragma once

#include "modules/conn_lib_core/connlib_core_service.h"

#include <cstdint>
#include <memory>
#include <string>

long ConnLibCore_DeviceScan_Init();
void ConnLibCore_DeviceScan_Deinit();
long ConnLibCore_DeviceScan_DeviceScan(const ConnLibCore_SocketPtr& link);
// The daemon's DEVICEADD, DEVICEREMOVE, APP_ATTACHED and DEVICE_ATTACHED, on the completion thread.
void ConnLibCore_DeviceScan_ListenHandler(uint32_t messageId, const uint8_t* message, uint32_t messageLength);
void ConnLibCore_DeviceScan_NotifierThread();
// 1 before the first scan ended; 0 with a block of *count records (none for 0) that ListFree gives back.
long ConnLibCore_DeviceScan_GetList(_CONN_DEVICE_INFO** list, int* count);
long ConnLibCore_DeviceScan_ListFree(_CONN_DEVICE_INFO* list);

// What one device indication says of a phone.
struct ConnLibCore_DeviceFields {
    std::string Suid;
    std::string ModelName;
    std::string iSerialNumber;
    uint16_t UsbVendorId = 0;
    uint16_t UsbProductId = 0;
    std::string DevicePath;
    int State = 0;
    int Id = 0;
    int UsbDeviceSpeed = 0;
    int UsbBulkInMaxPacketSize = 0;
    int UsbBulkOutMaxPacketSize = 0;
};

// Phone items; the callers hold the global lock.
std::unique_ptr<_DEVICE_ITEM> ConnLibCore_DeviceScan_DeviceItemNew(const ConnLibCore_DeviceFields& fields);
void ConnLibCore_DeviceScan_DeviceItemAdd(std::unique_ptr<_DEVICE_ITEM> item);
_DEVICE_ITEM* ConnLibCore_DeviceScan_DeviceItemFind(int id);
_DEVICE_ITEM* ConnLibCore_DeviceScan_DeviceItemFind(const std::string& suid);
std::unique_ptr<_DEVICE_ITEM> ConnLibCore_DeviceScan_DeviceItemRemove(_DEVICE_ITEM* item);
// Lets go of every device handle on the phone's list.
void ConnLibCore_DeviceScan_DeviceItemCleanup(_DEVICE_ITEM* item);
// Takes the device handle off the list of the phone that holds it, whatever
// Suid that phone carries now; false when no listed phone holds it.
bool ConnLibCore_DeviceScan_DeviceHandleUnlink(const _DEVICEHANDLE_ITEM* device);
// Takes the message's texts, ids, path and state; -12 when no phone has the id.
long ConnLibCore_DeviceScan_DeviceItemUpdate(const ConnLibCore_DeviceFields& fields);
void ConnLibCore_DeviceScan_DeviceItemFree(std::unique_ptr<_DEVICE_ITEM> item);

// Notification items.
std::unique_ptr<_NOTIFICATION_ITEM> ConnLibCore_DeviceScan_NotificationItemNew(uint32_t type,
                                                                             const ConnLibCore_DeviceFields& fields);
std::unique_ptr<_NOTIFICATION_ITEM> ConnLibCore_DeviceScan_NotificationItemNew(uint32_t type, const char* appTag,
                                                                             const char* suid);
void ConnLibCore_DeviceScan_NotificationItemAdd(std::unique_ptr<_NOTIFICATION_ITEM> item);
std::unique_ptr<_NOTIFICATION_ITEM> ConnLibCore_DeviceScan_NotificationItemRemove();
void ConnLibCore_DeviceScan_NotificationItemFree(std::unique_ptr<_NOTIFICATION_ITEM> item);
