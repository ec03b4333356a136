// Tells the phone file browser its phone is gone: a USB removal reported as
// "DEVICE_CHANGED" is passed on as "RQLUMO_NOTI_DEVICE_NOTIFIER" with the
// location id in decimal and event type 2.
#pragma once

class MTPDeviceDetachBridge {
public:
    MTPDeviceDetachBridge();
    ~MTPDeviceDetachBridge();
    MTPDeviceDetachBridge(const MTPDeviceDetachBridge&) = delete;
    MTPDeviceDetachBridge& operator=(const MTPDeviceDetachBridge&) = delete;
};
