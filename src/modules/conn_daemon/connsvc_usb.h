// The daemon's USB module: finds the phones' link interfaces at start-up and
// on hot-plug, keeps one device record per interface, and owns the threads and
// event loops the USB side runs on.
#pragma once

#include "modules/conn_daemon/connsvc_usb_backend.h"
#include "modules/conn_daemon/connsvc_usb_device.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum : uint32_t {
    CONNSVC_USB_STATE_NOT_STARTED = 0,
    CONNSVC_USB_STATE_STARTING = 1,
    CONNSVC_USB_STATE_RUNNING = 2,
    CONNSVC_USB_STATE_STOPPING = 3,
};

using ConnsvcWorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

// An event loop with its one dispatcher thread.
struct ConnsvcUsbLoop {
    boost::asio::io_context IoService;
    std::unique_ptr<ConnsvcWorkGuard> Work;
    std::thread Thread;
};

struct _CONNSVC_USB {
    std::atomic<uint32_t> UsbState{CONNSVC_USB_STATE_NOT_STARTED};
    // In creation order. Never held while a device's threads are joined.
    std::vector<ConnsvcUsbDevicePtr> UsbDeviceList;
    std::mutex UsbDeviceListLock;
    // Keep-alive timers (Connsvc_USB_CompletionDispatcherThread).
    ConnsvcUsbLoop CompletionLoop;
    // Jobs of the phone's DEVICE_ATTACHED (Connsvc_USB_IoDispatcherThread).
    ConnsvcUsbLoop JobLoop;
    // Hot-plug events, one at a time, with device creation and close.
    ConnsvcUsbLoop NotificationLoop;
    // The USB stack; its event thread runs every transfer completion.
    std::unique_ptr<ConnsvcUsbBackend> Backend;
    std::atomic<uint32_t> DeviceId{0};
    std::atomic<bool> NotificationRegistered{false};
    // Names of one enumeration (Connsvc_USB_GetDevName).
    std::vector<std::string> EnumNames;
};

long Connsvc_USB_Init();
void Connsvc_USB_Deinit();
long Connsvc_USB_Prepare();
long Connsvc_USB_EnumDevice();
long Connsvc_USB_GetDevName(uint32_t index, std::string* name);
long Connsvc_USB_EnumDevName(uint16_t productId, std::vector<std::string>* names);
long Connsvc_USB_RegisterNotification(bool on);
// The USB stack's hot-plug callback: it only queues the event.
void Connsvc_USB_DeviceNotificationEventHandler(uint32_t type, const ConnsvcUsbInterfaceEntry& entry);
void Connsvc_USB_DeviceNotificationThread(uint32_t type, const std::string& name);
void Connsvc_USB_DeviceArrivalEvent(const std::string& name);
void Connsvc_USB_DeviceRemovedEvent(const std::string& name);

// The interface key of a device name the module accepts: a configured product
// id and a location id other than 0.
bool Connsvc_USB_IsAcceptedInterface(const ConnsvcUsbInterfaceEntry& entry);
