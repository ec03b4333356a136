/* The MTP SDK: the phone's MTP interface as a C interface over the qxmtp user
 * client. Every function answers a 32-bit status, 0 for success. Nodes are the
 * SDK's records, valid until their list is released or refreshed. */
#ifndef VQUDMTPSDK_H
#define VQUDMTPSDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QXSTATUS_SUCCESS 0x00000000u
#define QXSTATUS_MORE_DATA 0x00000001u
#define QXSTATUS_NO_MORE_DATA 0x00000002u
#define QXSTATUS_UNSUCCESSFUL 0x10000001u
#define QXSTATUS_INVALID_PARAMETER 0x10000002u
#define QXSTATUS_NODE_IS_NOT_EXISTED 0x10000004u
#define QXSTATUS_NODE_FILE_DUPNAME_EXISTED 0x10000005u
#define QXSTATUS_NODE_FOLDER_DUPNAME_EXISTED 0x10000006u
#define QXSTATUS_IO_CANCEL 0x10000007u
#define QXSTATUS_IO_CANCEL_SUCCESS 0x10000008u
#define QXSTATUS_IO_CANCEL_FAILED 0x10000009u
#define QXSTATUS_STORAGE_FULL 0x1000000Au
#define QXSTATUS_INVALID_SIGNATURE 0x1000000Cu
#define QXSTATUS_IGNORED_SUCCESS 0x10000014u
#define QXSTATUS_FILE_OPEN_FAILED 0x11000001u
#define QXSTATUS_FILE_WRITE_FAILED 0x11000003u
#define QXSTATUS_FILE_READ_FAILED 0x11000004u
#define QXSTATUS_FILE_INVALID_CHAR 0x11000005u
#define QXSTATUS_NO_DEVICE_ATTACHED 0x12000001u
#define QXSTATUS_NO_STORAGE_ATTACHED 0x12000002u
#define QXSTATUS_DEVICE_OPEN_FAILED 0x12000003u
#define QXSTATUS_INSUFFICIENT_RESOURCE 0x13000001u
#define QXSTATUS_INTERNAL_SIZE_MISMATCH 0x13000005u
#define QXSTATUS_INTERNAL_DEVICE_NOT_RESPONSE 0x13000008u
#define QXSTATUS_INTERNAL_DRIVER_READ_ERROR 0x13000009u
#define QXSTATUS_INTERNAL_GENERALERROR 0x13100000u
#define QXSTATUS_INTERNAL_STOREFULL 0x1310000Au

/* Node kinds (the Signature of a common node). */
#define MTP_SIGNATURE_DEVICE 1
#define MTP_SIGNATURE_STORAGE 2
#define MTP_SIGNATURE_FOLDER 3
#define MTP_SIGNATURE_FILE 4

/* Vendor pass-through directions. */
#define MTP_VENDOR_DIRECTION_OUT_COMMAND 0x00004u
#define MTP_VENDOR_DIRECTION_OUT_DATA 0x10004u
#define MTP_VENDOR_DIRECTION_IN_COMMAND 0x00002u
#define MTP_VENDOR_DIRECTION_IN_DATA 0x10002u

/* Events the callback hears. */
#define MTP_EVENT_OBJECT_ADDED 0x4002u
#define MTP_EVENT_OBJECT_REMOVED 0x4003u
#define MTP_EVENT_STORE_ADDED 0x4004u
#define MTP_EVENT_STORE_REMOVED 0x4005u

#pragma pack(push, 4)

/* A UTF-16 text the SDK owns: NUL-terminated, Length in units without the NUL. */
typedef struct _MTP_TEXT {
    const uint16_t* String;
    uint32_t Length;
} MTP_TEXT;

typedef struct _MTP_COMMON_NODE {
    uint32_t ID;          /* storage id or object handle; 0 for a device */
    int32_t Signature;    /* MTP_SIGNATURE_* */
    uint32_t LocationID;  /* the phone's USB location id */
} MTP_COMMON_NODE;

typedef struct _MTP_DEVICE_NODE {
    MTP_COMMON_NODE Common;
    uint32_t Reserved;
} MTP_DEVICE_NODE;

typedef struct _MTP_STORAGE_NODE {
    MTP_COMMON_NODE Common;
    MTP_TEXT Label;       /* StorageDescription */
    MTP_TEXT Description; /* VolumeIdentifier */
    uint64_t MaxCapacity;
    uint64_t UsedSize;
} MTP_STORAGE_NODE;

typedef struct _MTP_FOLDER_NODE {
    MTP_COMMON_NODE Common;
    uint32_t ParentID;    /* 0 at the storage's top */
    MTP_TEXT Name;
    MTP_TEXT DateCreated;
    MTP_TEXT DateModified;
} MTP_FOLDER_NODE;

typedef struct _MTP_FILE_NODE {
    MTP_COMMON_NODE Common;
    uint32_t ParentID;
    uint64_t Size;
    MTP_TEXT Name;
    MTP_TEXT DateCreated;
    MTP_TEXT DateModified;
} MTP_FILE_NODE;

typedef struct _MTP_PARAMETER {
    uint32_t Parameters[5];
    uint32_t Count;
} MTP_PARAMETER;

typedef struct _MTP_DEVICE_INFO_VENDOR_EXT {
    uint32_t ID;
    uint16_t Version;
    uint16_t Description[255];
    uint8_t Length; /* units of Description */
} MTP_DEVICE_INFO_VENDOR_EXT;

/* One event as the phone posted it, with the device it came from. */
typedef struct _MTP_EVENT_DATA {
    MTP_DEVICE_NODE* Device;
    uint16_t Code;
    uint32_t TransactionID;
    uint32_t Parameters[3];
} MTP_EVENT_DATA;

#pragma pack(pop)

/* Progress of a copy: done and total bytes. Answer 0 to go on, QXSTATUS_IO_CANCEL to stop. */
typedef uint32_t (*MTP_PROGRESS_CALLBACK)(uint64_t done, uint64_t total, void* context);
/* One event; the node is the added or removed object or storage, or none. Answer 0. */
typedef uint32_t (*MTP_EVENT_CALLBACK)(uint32_t code, MTP_COMMON_NODE* node, MTP_EVENT_DATA* data, void* context);
/* Unused by this SDK's list functions; kept for their signature. */
typedef uint32_t (*MTP_LIST_CALLBACK)(MTP_COMMON_NODE* node, void* context);

uint32_t mtpRefreshDeviceList(void);
uint32_t mtpGetConnectedDeviceListHead(MTP_DEVICE_NODE** first);
uint32_t mtpGetNextDevice(MTP_DEVICE_NODE* device, MTP_DEVICE_NODE** next);
uint32_t mtpReleaseDeviceList(void);

/* No buffer: answers QXSTATUS_MORE_DATA and the size in bytes with the NUL. */
uint32_t mtpGetFriendlyName(MTP_DEVICE_NODE* device, uint16_t* buffer, uint32_t* bytes);
uint32_t mtpGetSerialNumber(MTP_DEVICE_NODE* device, uint16_t* buffer, uint32_t* bytes);
uint32_t mtpGetModelName(MTP_DEVICE_NODE* device, uint16_t* buffer, uint32_t* bytes);

uint32_t mtpGetStorageListHead(MTP_DEVICE_NODE* device, MTP_STORAGE_NODE** storage);
uint32_t mtpGetNextStorageNode(MTP_STORAGE_NODE* storage, MTP_STORAGE_NODE** next);

uint32_t mtpGetFolderListHead(MTP_STORAGE_NODE* storage, MTP_FOLDER_NODE* parent, MTP_FOLDER_NODE** folder,
                              MTP_LIST_CALLBACK callback, void* context);
uint32_t mtpGetNextSiblingFolderNode(MTP_FOLDER_NODE* folder, MTP_FOLDER_NODE** next);
/* QXSTATUS_NO_MORE_DATA and no node for a folder at its storage's top. */
uint32_t mtpGetParentFolderNode(MTP_FOLDER_NODE* folder, MTP_FOLDER_NODE** parent);

/* folderOrStorage is a folder or a storage node. 0, QXSTATUS_NO_MORE_DATA when
 * empty, or QXSTATUS_IGNORED_SUCCESS when only folders are there. */
uint32_t mtpGetFileListHead(MTP_COMMON_NODE* folderOrStorage, MTP_FILE_NODE** file, MTP_LIST_CALLBACK callback,
                            void* context);
uint32_t mtpGetNextFileNode(MTP_FILE_NODE* file, MTP_FILE_NODE** next);

uint32_t mtpGetFile(MTP_FILE_NODE* file, const uint16_t* targetPath, uint32_t units, MTP_PROGRESS_CALLBACK callback,
                    void* context);
/* target is a folder or storage node. */
uint32_t mtpSendFile(const uint16_t* sourcePath, uint32_t units, MTP_COMMON_NODE* target, MTP_FILE_NODE** node,
                     MTP_PROGRESS_CALLBACK callback, void* context);

uint32_t mtpCreateFolderNode(MTP_COMMON_NODE* parent, const uint16_t* name, uint32_t bytes, MTP_FOLDER_NODE** folder);
uint32_t mtpRenameNode(MTP_COMMON_NODE* node, const uint16_t* name, uint32_t bytes);
uint32_t mtpDeleteNode(MTP_COMMON_NODE* node);

/* A callback registers (or replaces) the device's listener; none withdraws it
 * and returns only after a running callback has ended. */
uint32_t mtpRequestEventNotifyEx(MTP_DEVICE_NODE* device, MTP_EVENT_CALLBACK callback, void* context);
/* Brings the lists up to an object event: the added node joins its parent's
 * list, a removed one leaves it (kept readable, marked removed). */
uint32_t mtpApplyOperationNotification(MTP_EVENT_DATA* data, MTP_COMMON_NODE** node, MTP_COMMON_NODE** parent);

uint32_t mtpGetDeviceInfoVendorExt(MTP_DEVICE_NODE* device, MTP_DEVICE_INFO_VENDOR_EXT* info);
uint32_t mtpVendorExtSendCommand(MTP_DEVICE_NODE* device, uint16_t code, MTP_PARAMETER* parameters,
                                 uint64_t* length, uint32_t direction);
uint32_t mtpVendorExtSendData(MTP_DEVICE_NODE* device, uint8_t* buffer, uint64_t* length, uint32_t direction);
uint32_t mtpVendorExtSendResponse(MTP_DEVICE_NODE* device, MTP_PARAMETER* parameters, uint16_t* code);
uint32_t mtpVendorExtCancel(MTP_DEVICE_NODE* device);

#ifdef __cplusplus
}
#endif

#endif
