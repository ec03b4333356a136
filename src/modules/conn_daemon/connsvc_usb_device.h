// One claimed phone interface: its record, and its life from creation
// (interface claimed, reads started, link initiated) through reset and reopen
// to close, with the look-ups by name and by Suid.
#pragma once

#include "modules/conn_daemon/connsvc_usb_backend.h"
#include "modules/conn_daemon/connsvc_usb_ring.h"
#include "modules/event/conn_event.h"
#include "modules/protocol/conn_protocol.h"
#include "modules/request_item/request_item.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum : uint32_t {
    CONNSVC_USB_DEVICE_STATE_UNSTABLE = 0,
    CONNSVC_USB_DEVICE_STATE_NEW = 1,
    CONNSVC_USB_DEVICE_STATE_STABLE = 2,
    CONNSVC_USB_DEVICE_STATE_CLOSING = 3,
};

enum CONN_USB_PIPE_TYPE : uint32_t {
    CONN_USB_PIPE_BULK_IN = 1,
    CONN_USB_PIPE_BULK_OUT = 2,
};

// What the USB module reports and queues: a phone added, removed, attached again.
enum CONNSVC_USB_EVENT_TYPE : uint32_t {
    eventTypeDeviceAdd = 1,
    eventTypeDeviceRemoved = 2,
    eventTypeDeviceAttached = 4,
};

// The opened interface.
struct _IOUSBInterfaceContext {
    std::shared_ptr<ConnsvcUsbInterface> Interface;
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    uint32_t LocationId = 0;
    uint8_t InterfaceNumber = 0;
    uint8_t BulkOutPipeRef = 0;
    uint8_t BulkInPipeRef = 0;
};
using ConnsvcUsbHandle = std::shared_ptr<_IOUSBInterfaceContext>;

// The phone's forwarding rules (connsvc_data.h).
struct _CONNSVC_DATA_TCP_CONFIG;
struct _CONNSVC_DATA_UDP_CONFIG;

// A transfer buffer: it belongs to its transfer until the completion.
using ConnsvcUsbBuffer = std::shared_ptr<uint8_t[]>;

// A bulk-in completion that found the read queue full: its bytes wait here,
// in arrival order, and its read is issued again once they are queued.
struct ConnsvcParkedRead {
    std::shared_ptr<ConnsvcUsbInterface> Interface;
    ConnsvcUsbBuffer Buffer;
    uint32_t Size = 0;
    uint32_t Offset = 0;
    uint32_t Transferred = 0;
};

struct _CONNSVC_USB_DEVICE {
    _CONNSVC_USB_DEVICE() = default;
    _CONNSVC_USB_DEVICE(const _CONNSVC_USB_DEVICE&) = delete;
    _CONNSVC_USB_DEVICE& operator=(const _CONNSVC_USB_DEVICE&) = delete;

    // The phone's identity, rewritten by each set-up while clients are told of it.
    char Suid[CONN_SUID_SIZE] = {};
    char ModelName[CONN_NAME_SIZE] = {};
    char Version[CONN_NAME_SIZE] = {};
    std::mutex InfoLock;
    char iSerialNumber[CONN_NAME_SIZE] = {};
    char DevName[CONN_PATH_SIZE] = {};
    char devicePath[CONN_PATH_SIZE] = {};
    // Replaced by a reopen on the timer thread while the I/O threads read it.
    ConnsvcUsbHandle hDevice;
    std::mutex HandleLock;
    std::atomic<uint32_t> DeviceState{CONNSVC_USB_DEVICE_STATE_NEW};
    std::shared_ptr<boost::asio::steady_timer> pKeepAliveTimer;
    std::mutex KeepAliveTimerLock;
    std::atomic<bool> KeepAliveEchoed{false};
    std::atomic<bool> KeepAliveReceived{false};
    std::atomic<bool> BusyIO{false};
    uint32_t Id = 0;
    uint16_t UsbVendorId = 0;
    uint16_t UsbProductId = 0;
    uint32_t LocationId = 0;
    uint8_t InterfaceNumber = 0;

    std::thread UsbWriteThread;
    ConnsvcByteRing UsbWriteQueue;
    std::mutex UsbWriteQueueLock;
    _EVENT_ITEM UsbWriteQueueEvent;
    _EVENT_ITEM UsbWriteQueueAvailableEvent;
    std::atomic<int32_t> UsbWriteCount{0};
    std::atomic<bool> UsbWriteThreadInterrupted{false};

    std::thread UsbReadThread;
    ConnsvcByteRing UsbReadQueue;
    std::mutex UsbReadQueueLock;
    _EVENT_ITEM UsbReadQueueEvent;
    _EVENT_ITEM UsbReadQueueAvailableEvent;
    std::atomic<int32_t> UsbReadCount{0};
    std::atomic<bool> UsbReadThreadInterrupted{false};

    std::atomic<int32_t> ReadingStarted{0};
    std::mutex ReadingStartedLock;
    // Taken before UsbReadQueueLock, never after it.
    std::deque<ConnsvcParkedRead> ParkedReads;
    std::mutex ParkedReadsLock;

    _REQUEST_ITEM_LIST RequestItemList;
    uint32_t UsbDeviceSpeed = 0;
    uint32_t UsbBulkInMaxPacketSize = 0;
    uint32_t UsbBulkOutMaxPacketSize = 0;
    // The link configuration; read through Connsvc_USB_DeviceConfiguration.
    _CONN_CONFIGURATION Configuration = {};
    std::mutex ConfigurationLock;

    // Its forwarding rules; each list's mutex is taken before any rule's own.
    std::vector<std::shared_ptr<_CONNSVC_DATA_TCP_CONFIG>> TcpConfigList;
    std::mutex TcpConfigListLock;
    std::vector<std::shared_ptr<_CONNSVC_DATA_UDP_CONFIG>> UdpConfigList;
    std::mutex UdpConfigListLock;
    // Streams the phone's CONNECTs opened that still hold their socket.
    std::atomic<uint32_t> PhoneStreamCount{0};

    uint32_t AppAttachReady = 0;
    std::mutex AppAttachLock;
    std::unique_ptr<uint8_t[]> KeptAppAttached;
    uint32_t ReadsInFlightWanted = 0;
};
using ConnsvcUsbDevicePtr = std::shared_ptr<_CONNSVC_USB_DEVICE>;

// A copy of the device's current link configuration.
_CONN_CONFIGURATION Connsvc_USB_DeviceConfiguration(_CONNSVC_USB_DEVICE& device);

long Connsvc_USB_DeviceCreate(const char* name, ConnsvcUsbDevicePtr* device);
long Connsvc_USB_DeviceNew(const char* name, ConnsvcUsbDevicePtr* device);
long Connsvc_USB_GetInfo(const char* name, _CONNSVC_USB_DEVICE* device);
ConnsvcUsbHandle Connsvc_USB_HandleOpen(const char* name);
void Connsvc_USB_HandleClose(const ConnsvcUsbHandle& context);
long Connsvc_USB_HandleReopen(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceReset(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceClose(const ConnsvcUsbDevicePtr& device);
void Connsvc_USB_DeviceCloseAll();
// The caller holds the device list lock.
void Connsvc_USB_DeviceRemove(const ConnsvcUsbDevicePtr& device);
ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindByDevName(const char* name);
ConnsvcUsbDevicePtr Connsvc_USB_DeviceFindBySuid(const char* suid);
void Connsvc_USB_DeviceAttachedEvent(const ConnsvcUsbDevicePtr& device);

// The device's current interface, or none while it is closed.
ConnsvcUsbHandle Connsvc_USB_DeviceHandle(_CONNSVC_USB_DEVICE& device);

// Queries of the platform, each finding the interface again from its name.
uint32_t Connsvc_USB_Util_GetDeviceSpeed(const char* name);
uint32_t Connsvc_USB_Util_GetMaxPacketSize(const char* name, uint32_t pipeType);
// 0 with the text; 5 when the device has no serial number (text empty); negative on failure.
long Connsvc_USB_Util_GetUSBSerialNumber(const char* name, char* text);
