// The library's own records of stacks, device handles, connections, handle
// table entries, listed phones and queued notifications, and the device-scan state.
#pragma once

#include "modules/conn_lib_core/connlib_core_records.h"
#include "modules/event/conn_event.h"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CONNLIB_LINK_SOCKET;

enum : uint32_t {
    CONNLIB_ITEM_STACK = 1,
    CONNLIB_ITEM_DEVICE_HANDLE = 2,
    CONNLIB_ITEM_CONNECTION = 3,
};

// One tunnelled connection; allocated zero-filled. The ports and CfgId are
// written under the handle-table lock, where the getters read them.
struct _CONNECTION_ITEM {
    uint32_t ItemType = CONNLIB_ITEM_CONNECTION;
    long Self = 0;
    long Stack = 0;
    long hDevice = 0;
    _CONN_CONNECTION_PARAM Param = {};
    uint32_t RequestPort = 0;
    uint32_t ResponsePort = 0;
    uint32_t ResponseClientPort = 0;
    uint32_t CfgId = 0;
    // The phone it was opened for, kept to close it should its device handle go first.
    char Suid[65] = {};
};

// A stack's handle on one phone, named by the phone's Suid.
struct _DEVICEHANDLE_ITEM {
    uint32_t ItemType = CONNLIB_ITEM_DEVICE_HANDLE;
    char Suid[65] = {}; // up to 64 characters, always terminated
    long Self = 0;
    long Stack = 0;
    std::vector<_CONNECTION_ITEM*> pConnectionItemList;
};

// One client context of the caller. The notifier reads its registrations under the global lock.
struct _STACK_ITEM {
    uint32_t ItemType = CONNLIB_ITEM_STACK;
    long Self = 0;
    // Its own link to the daemon; both empty once the link is closed.
    std::shared_ptr<CONNLIB_LINK_SOCKET> ServiceSocket;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> ServiceEndpoint;
    std::vector<_DEVICEHANDLE_ITEM*> pDeviceHandleItemList;
    _CONN_NOTIFICATION_PARAM NotiParamUsb = {};
    _CONN_NOTIFICATION_PARAM NotiParamApp = {};
};

// One entry of the handle table: a handle and the item it names.
struct _HANDLETABLE_ENTRY {
    long handle = 0;
    void* item = nullptr;
    uint32_t ItemType = 0;
};

struct _CONNLIB_USB {
    std::string iSerialNumber;
    uint16_t UsbVendorId = 0;
    uint16_t UsbProductId = 0;
    std::string DevicePath;
    int UsbDeviceSpeed = 0;
    int UsbBulkInMaxPacketSize = 0;
    int UsbBulkOutMaxPacketSize = 0;
};

// One phone the daemon reported.
struct _DEVICE_ITEM {
    std::string Suid;
    std::string ModelName;
    _CONNLIB_USB Usb;
    std::vector<_DEVICEHANDLE_ITEM*> pDeviceHandleList;
    int State = 0;
    int Id = 0;
};

// One notification waiting for the notifier; zero-filled when made.
struct _NOTIFICATION_ITEM {
    uint32_t Type = 0;
    _CONN_DEVICE_INFO DeviceInfo = {};
    _CONN_APP_INFO AppInfo = {};
};

struct _CSLIB_DEVICESCAN {
    // Written by the completion thread, read by callers without a lock.
    std::atomic<int> bFirstScanDone{0};
    std::thread pNotifierThread;
    std::shared_ptr<CONNLIB_LINK_SOCKET> ServiceSocket;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> ServiceEndpoint;
    // In the order the phones were added; guarded by the global lock.
    std::vector<std::unique_ptr<_DEVICE_ITEM>> DeviceList;
    std::unique_ptr<_EVENT_ITEM> pDeviceNotifierEvent;
    std::atomic<bool> bNotifierRunning{false};
    std::deque<std::unique_ptr<_NOTIFICATION_ITEM>> NotificationQueue;
    std::mutex NotificationQueueLock;
};
