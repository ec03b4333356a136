/* Public C interface of the connection client library: the application's only
 * way to the USB connection daemon. Records are packed and little-endian. */
#ifndef VQ_CONN_LIB_H
#define VQ_CONN_LIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CONNLIB_API __attribute__((visibility("default")))
#else
#define CONNLIB_API
#endif

/* Results: 0 success, the two positive answers below, otherwise a negative
 * connection status shared by the library, the daemon and the protocol. In C++
 * the codes are long, the type every function returns. */
#ifdef __cplusplus
enum CONN_STATUS : long {
#else
enum CONN_STATUS {
#endif
    CONN_STATUS_SUCCESS = 0,
    CONN_STATUS_NOT_READY = 1,       /* ConnlibGetDeviceList: the first scan has not ended */
    CONN_STATUS_ALREADY_STARTED = 4, /* ConnlibStartup: started or starting already */

    CONN_ERROR_FAILURE = -1,
    CONN_ERROR_NO_MEMORY = -2,
    CONN_ERROR_INVALID_PARAMETER = -4,
    CONN_ERROR_NO_HANDLE = -5,
    CONN_ERROR_UNKNOWN_MESSAGE_TYPE = -6,
    CONN_ERROR_TIMEOUT = -7,
    CONN_ERROR_UNSUPPORTED = -8,
    CONN_ERROR_NETWORK = -10,
    CONN_ERROR_DEVICE_STATE = -11,
    CONN_ERROR_NOT_FOUND = -12,
    CONN_ERROR_DEVICE_NOT_FOUND = -13,
    CONN_ERROR_NOT_STARTED = -14,
    CONN_ERROR_PEER_STATUS_2 = -15,
    CONN_ERROR_PEER_STATUS_5 = -16,
    CONN_ERROR_NOT_SUPPORTED = -17,
    CONN_ERROR_VERSION_MISMATCH = -18,
    CONN_ERROR_QUEUE_FULL = -19,
    CONN_ERROR_PEER_CLOSED = -20,
    CONN_ERROR_SOCKET_OPEN = -21,
    CONN_ERROR_SOCKET_OPTION = -22,
    CONN_ERROR_SOCKET_BIND = -23,
    CONN_ERROR_SOCKET_LISTEN = -24,
    CONN_ERROR_PORT_IN_USE = -25,
    CONN_ERROR_SOCKET_BUFFER = -26
};

enum CONN_NOTI_CATEGORY {
    CONN_NOTI_CATEGORY_DEVICE = 1,
    CONN_NOTI_CATEGORY_APP = 2
};

enum CONN_NOTI_TYPE {
    CONN_NOTI_TYPE_DEVICE_ADD = 1,
    CONN_NOTI_TYPE_DEVICE_REMOVE = 2,
    CONN_NOTI_TYPE_APP_ATTACHED = 3,
    CONN_NOTI_TYPE_DEVICE_ATTACHED = 4
};

/* Operation of a tunnelled connection. */
enum CONN_OPERATION {
    CONN_OPERATION_LISTEN = 1,       /* the phone connects to a listener on this side */
    CONN_OPERATION_CONNECT = 2,      /* this side connects through a local endpoint */
    CONN_OPERATION_BIDIRECTIONAL = 3 /* UDP both ways between a phone port and a client port */
};

enum CONN_PROTOCOL {
    CONN_PROTOCOL_TCP = 6,
    CONN_PROTOCOL_UDP = 17
};

#define CONN_IP_FAMILY_V4 4
#define CONN_RECORD_TYPE 1
#define CONN_SUID_LENGTH 64
#define CONN_MODEL_NAME_LENGTH 64
#define CONN_SERIAL_NUMBER_LENGTH 64
#define CONN_DEVICE_PATH_LENGTH 256
#define CONN_APP_TAG_LENGTH 256
#define CONN_IP_ADDRESS_LENGTH 16

/* Called on the library's notifier thread while the library holds its global
 * lock; the record is valid only during the call. */
typedef void (*CONN_NOTI_CALLBACK)(unsigned long Category, unsigned long Type, const void* Param);

#pragma pack(push, 1)

typedef struct _CONN_CONNECTION_PARAM {
    uint8_t Type;  /* 1 */
    uint8_t Rev;   /* 1 */
    uint16_t Size; /* 28 */
    uint32_t Operation;
    uint32_t IpFamily;
    uint32_t Protocol;
    uint32_t Port;
    uint32_t DynamicPort;
    uint32_t ClientPort;
} CONN_CONNECTION_PARAM;

typedef struct _CONN_NOTIFICATION_PARAM {
    uint8_t Type;  /* 1 */
    uint8_t Rev;   /* 1 */
    uint16_t Size; /* 24 */
    uint32_t bRegister;
    uint32_t Category;
    uint32_t Reserved;
    CONN_NOTI_CALLBACK NotiCallback;
} CONN_NOTIFICATION_PARAM;

typedef struct _CONN_DEVICE_INFO {
    uint8_t Type;  /* 1 */
    uint8_t Rev;   /* 3 */
    uint16_t Size; /* 476 */
    char Suid[CONN_SUID_LENGTH];
    char ModelName[CONN_MODEL_NAME_LENGTH];
    char iSerialNumber[CONN_SERIAL_NUMBER_LENGTH];
    uint16_t UsbVendorId;
    uint16_t UsbProductId;
    char DevicePath[CONN_DEVICE_PATH_LENGTH]; /* the USB location id as hexadecimal text */
    int32_t State;                            /* 0 not ready */
    int32_t Id;
    int32_t UsbDeviceSpeed;
    int32_t UsbBulkInMaxPacketSize;
    int32_t UsbBulkOutMaxPacketSize;
} CONN_DEVICE_INFO;

typedef struct _CONN_APP_INFO {
    uint8_t Type;  /* 1 */
    uint8_t Rev;   /* 1 */
    uint16_t Size; /* 324 */
    char AppTag[CONN_APP_TAG_LENGTH];
    char Suid[CONN_SUID_LENGTH];
} CONN_APP_INFO;

#pragma pack(pop)

#ifdef __cplusplus
#define CONNLIB_STATIC_ASSERT static_assert
#else
#define CONNLIB_STATIC_ASSERT _Static_assert
#endif

CONNLIB_STATIC_ASSERT(sizeof(long) == 8 && sizeof(void*) == 8, "handles and callback pointers are 64-bit");
CONNLIB_STATIC_ASSERT(sizeof(CONN_CONNECTION_PARAM) == 28, "connection record is 28 bytes");
CONNLIB_STATIC_ASSERT(offsetof(CONN_CONNECTION_PARAM, ClientPort) == 24, "ClientPort at 24");
CONNLIB_STATIC_ASSERT(sizeof(CONN_NOTIFICATION_PARAM) == 24, "notification record is 24 bytes");
CONNLIB_STATIC_ASSERT(offsetof(CONN_NOTIFICATION_PARAM, NotiCallback) == 16, "callback at 16");
CONNLIB_STATIC_ASSERT(sizeof(CONN_DEVICE_INFO) == 476, "device record is 476 bytes");
CONNLIB_STATIC_ASSERT(offsetof(CONN_DEVICE_INFO, DevicePath) == 200, "DevicePath at 200");
CONNLIB_STATIC_ASSERT(offsetof(CONN_DEVICE_INFO, State) == 456, "State at 456");
CONNLIB_STATIC_ASSERT(offsetof(CONN_DEVICE_INFO, Id) == 460, "Id at 460");
CONNLIB_STATIC_ASSERT(sizeof(CONN_APP_INFO) == 324, "app record is 324 bytes");
CONNLIB_STATIC_ASSERT(offsetof(CONN_APP_INFO, Suid) == 260, "app Suid at 260");

/* Starts the library and its device scan: 0, or 4 when it runs already. */
CONNLIB_API long ConnlibStartup(void);
/* Stops everything the library runs and frees every stack; a second call does nothing. */
CONNLIB_API void ConnlibCleanup(void);

/* 1 while the first scan has not ended (outputs untouched); with 0 the list
 * (null for a count of 0) belongs to the caller, who frees it below. */
CONNLIB_API long ConnlibGetDeviceList(CONN_DEVICE_INFO** DeviceInfo, int* Count);
CONNLIB_API long ConnlibGetDeviceListFree(CONN_DEVICE_INFO* DeviceInfo);

CONNLIB_API long ConnlibStackOpen(long* hStack);
CONNLIB_API long ConnlibStackClose(long hStack);
CONNLIB_API long ConnlibStackRegisterNotification(long hStack, CONN_NOTIFICATION_PARAM* Param);

/* Suid points at a zero-filled field of 64 bytes. */
CONNLIB_API long ConnlibDeviceOpen(long hStack, const unsigned char* Suid, long* hDevice);
CONNLIB_API void ConnlibDeviceClose(long hDevice);

/* Blocks until the daemon answers (at most its response time-out); the record stays the caller's. */
CONNLIB_API long ConnlibConnectionOpen(long hDevice, CONN_CONNECTION_PARAM* Param, long* hConnection);
CONNLIB_API void ConnlibConnectionClose(long hConnection);
/* IpAddr holds at least 16 bytes. */
CONNLIB_API long ConnlibConnectionGetIpAddr(long hConnection, char* IpAddr);
CONNLIB_API long ConnlibConnectionGetPort(long hConnection, int* Port);
CONNLIB_API long ConnlibConnectionGetClientIpAddr(long hConnection, char* IpAddr);
CONNLIB_API long ConnlibConnectionGetClientPort(long hConnection, int* Port);

#ifdef __cplusplus
}
#endif

#endif /* VQ_CONN_LIB_H */
