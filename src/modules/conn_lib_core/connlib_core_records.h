// The records the client library hands across its boundary: the notification
// registration, one phone, one phone's app, and the notification callback.
// Packed and little-endian, each with a Type, Rev, Size header.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CONN_NOTI_CATEGORY_DEVICE = 1;
constexpr uint32_t CONN_NOTI_CATEGORY_APP = 2;

constexpr uint32_t CONN_NOTI_TYPE_DEVICE_ADD = 1;
constexpr uint32_t CONN_NOTI_TYPE_DEVICE_REMOVE = 2;
constexpr uint32_t CONN_NOTI_TYPE_APP_ATTACHED = 3;
constexpr uint32_t CONN_NOTI_TYPE_DEVICE_ATTACHED = 4;

using ConnLibCore_NotiCallback = void (*)(unsigned long category, unsigned long type, const void* param);

#pragma pack(push, 1)

struct _CONN_NOTIFICATION_PARAM {
    uint8_t Type;
    uint8_t Rev;
    uint16_t Size;
    uint32_t bRegister;
    uint32_t Category;
    uint32_t Reserved;
    ConnLibCore_NotiCallback NotiCallback;
};

struct _CONN_DEVICE_INFO {
    uint8_t Type;
    uint8_t Rev;
    uint16_t Size;
    char Suid[64];
    char ModelName[64];
    char iSerialNumber[64];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[256];
    int32_t State;
    int32_t Id;
    int32_t UsbDeviceSpeed;
    int32_t UsbBulkInMaxPacketSize;
    int32_t UsbBulkOutMaxPacketSize;
};

struct _CONN_APP_INFO {
    uint8_t Type;
    uint8_t Rev;
    uint16_t Size;
    char AppTag[256];
    char Suid[64];
};

#pragma pack(pop)

static_assert(sizeof(_CONN_NOTIFICATION_PARAM) == 24);
static_assert(offsetof(_CONN_NOTIFICATION_PARAM, NotiCallback) == 16);
static_assert(sizeof(_CONN_DEVICE_INFO) == 476);
static_assert(offsetof(_CONN_DEVICE_INFO, DevicePath) == 200);
static_assert(offsetof(_CONN_DEVICE_INFO, State) == 456);
static_assert(sizeof(_CONN_APP_INFO) == 324);
static_assert(offsetof(_CONN_APP_INFO, Suid) == 260);
