// Device scan of the client library. The listener runs on the completion
// thread and takes the queue lock and the global lock one after the other,
// never both; the notifier calls the callbacks under the global lock alone.
// Indications are read through a zero-filled copy of their record, so a short
// one never exposes bytes of an earlier message.
#include "modules/conn_lib_core/connlib_core_devicescan.h"
#include "modules/conn_lib_core/connlib_core_handle.h"

#include "modules/protocol/conn_prot_build.h"
#include "modules/trace/qxtrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

#include <pthread.h>

namespace {

// Keeps the library's list of phones in step with the daemon and tells registered stacks about
// changes. An indication enters through the listen handler, is copied into a record and turned
// into ConnLibCore_DeviceFields, which feed a queued notification and the DeviceList. The notifier
// thread, woken by the event, empties the queue into the callbacks. Until the end-of-scan marker
// sets bFirstScanDone, notifications only gather and the list is not given out. Init sets up the
// link, the event and the thread in that order, and Deinit has to run afterwards, also when Init
// failed.
constexpr unsigned long kArea = CONNLIB_AREA_DEVICE_SCAN;
constexpr uint32_t kDeviceRecordLength = sizeof(_CONN_STACK_DEVICEADD_IND);            // 488
constexpr uint32_t kDeviceRecordWithoutUsb = sizeof(_CONN_STACK_DEVICEREMOVE_IND);     // 476

_CSLIB_DEVICESCAN& scan()
{
    return g_ConnLibCore.DeviceScan;
}

std::string textOf(const char* field, size_t size)
{
    // A field may be full and have no zero byte; strnlen stops at its size, so the text does not
    // run into the next field.
    return std::string(field, strnlen(field, size));
}

void copyText(char* field, size_t size, const std::string& text)
{
    // Longer text is cut to keep room for the zero: 10 characters into an 8-byte field give 7,
    // with the zero at index 7. size must be at least 1, or size - 1 wraps.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

ConnLibCore_DeviceFields fieldsOf(const _CONN_STACK_DEVICEADD_IND& record, bool withUsb)
{
    ConnLibCore_DeviceFields f;
    f.Suid = textOf(record.Suid, sizeof record.Suid);
    f.ModelName = textOf(record.ModelName, sizeof record.ModelName);
    f.iSerialNumber = textOf(record.iSerialNumber, sizeof record.iSerialNumber);
    f.UsbVendorId = record.UsbVendorId;
    f.UsbProductId = record.UsbProductId;
    f.DevicePath = textOf(record.DevicePath, sizeof record.DevicePath);
    f.State = int(record.State);
    f.Id = int(record.Id);
    // Set only when the message really carried these three values; otherwise they keep the
    // defaults of ConnLibCore_DeviceFields.
    if (withUsb) {
        f.UsbDeviceSpeed = int(record.UsbDeviceSpeed);
        f.UsbBulkInMaxPacketSize = int(record.UsbBulkInMaxPacketSize);
        f.UsbBulkOutMaxPacketSize = int(record.UsbBulkOutMaxPacketSize);
    }
    return f;
}

void fillDeviceInfo(_CONN_DEVICE_INFO& info, const ConnLibCore_DeviceFields& f)
{
    // Clearing first leaves no stray memory in the unused tails of the text fields, as the record
    // goes out to client code.
    std::memset(&info, 0, sizeof info);
    info.Type = 1;
    info.Rev = 3;
    info.Size = sizeof info;
    copyText(info.Suid, sizeof info.Suid, f.Suid);
    copyText(info.ModelName, sizeof info.ModelName, f.ModelName);
    copyText(info.iSerialNumber, sizeof info.iSerialNumber, f.iSerialNumber);
    info.UsbVendorId = f.UsbVendorId;
    info.UsbProductId = f.UsbProductId;
    copyText(info.DevicePath, sizeof info.DevicePath, f.DevicePath);
    info.State = f.State;
    info.Id = f.Id;
    info.UsbDeviceSpeed = f.UsbDeviceSpeed;
    info.UsbBulkInMaxPacketSize = f.UsbBulkInMaxPacketSize;
    info.UsbBulkOutMaxPacketSize = f.UsbBulkOutMaxPacketSize;
}

ConnLibCore_DeviceFields fieldsOf(const _DEVICE_ITEM& item)
{
    ConnLibCore_DeviceFields f;
    f.Suid = item.Suid;
    f.ModelName = item.ModelName;
    f.iSerialNumber = item.Usb.iSerialNumber;
    f.UsbVendorId = item.Usb.UsbVendorId;
    f.UsbProductId = item.Usb.UsbProductId;
    f.DevicePath = item.Usb.DevicePath;
    f.State = item.State;
    f.Id = item.Id;
    f.UsbDeviceSpeed = item.Usb.UsbDeviceSpeed;
    f.UsbBulkInMaxPacketSize = item.Usb.UsbBulkInMaxPacketSize;
    f.UsbBulkOutMaxPacketSize = item.Usb.UsbBulkOutMaxPacketSize;
    return f;
}

// Only once the first scan has ended; before, notifications gather in the queue.
void wakeNotifier()
{
    if (scan().bFirstScanDone.load() == 1 && scan().pDeviceNotifierEvent)
        ConnSvc_WakeupSignal(scan().pDeviceNotifierEvent.get());
}

bool readDeviceRecord(uint32_t messageId, const uint8_t* message, uint32_t length, _CONN_STACK_DEVICEADD_IND* record)
{
    // 476 bytes is the least a phone record may have. A message of that length passes and leaves
    // the last 12 bytes of the 488-byte record zero; a longer one is cut at 488.
    if (length < kDeviceRecordWithoutUsb) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Indication too short. MessageId : %u, MessageLength : %u",
                        messageId, length);
        return false;
    }
    std::memset(record, 0, sizeof *record);
    std::memcpy(record, message, std::min<uint32_t>(length, sizeof *record));
    return true;
}

void queueDevice(uint32_t type, const ConnLibCore_DeviceFields& fields)
{
    // When there is no memory for the item, the notification is dropped with the trace from the
    // New function, and the callers still go on to update the phone list.
    if (std::unique_ptr<_NOTIFICATION_ITEM> item = ConnLibCore_DeviceScan_NotificationItemNew(type, fields))
        ConnLibCore_DeviceScan_NotificationItemAdd(std::move(item));
}

void onDeviceAdd(const uint8_t* message, uint32_t length)
{
    _CONN_STACK_DEVICEADD_IND record;
    if (!readDeviceRecord(CONN_MSG_DEVICEADD, message, length, &record))
        return;
    if (record.Id == 0) {
        // The end-of-scan marker: what gathered so far goes out now.
        int expected = 0;
        // The exchange changes 0 to 1 and leaves a flag that is already 1 alone. It must come
        // before the wake, because wakeNotifier does nothing while the flag is 0.
        scan().bFirstScanDone.compare_exchange_strong(expected, 1);
        wakeNotifier();
        return;
    }
    // Only a length of exactly 488 counts as carrying the USB values. A 476-byte message still
    // lists the phone, without speed and packet sizes from the daemon.
    const bool withUsb = length == kDeviceRecordLength;
    if (!withUsb)
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "service is not supported(usbDeviceSpeed, BulkEndpointsMaxPacketSize");
    const ConnLibCore_DeviceFields fields = fieldsOf(record, withUsb);
    // Queueing takes the queue lock and gives it back before GlobalLock is taken below, so the two
    // are not held together. The wake follows once the phone is listed.
    queueDevice(CONN_NOTI_TYPE_DEVICE_ADD, fields);
    std::unique_ptr<_DEVICE_ITEM> item = ConnLibCore_DeviceScan_DeviceItemNew(fields);
    if (!item) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Device Item new failed");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        ConnLibCore_DeviceScan_DeviceItemAdd(std::move(item));
    }
    wakeNotifier();
}

void onDeviceRemove(const uint8_t* message, uint32_t length)
{
    _CONN_STACK_DEVICEADD_IND record;
    if (!readDeviceRecord(CONN_MSG_DEVICEREMOVE, message, length, &record))
        return;
    const ConnLibCore_DeviceFields fields = fieldsOf(record, false);
    queueDevice(CONN_NOTI_TYPE_DEVICE_REMOVE, fields);
    {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        // A removal goes by Suid, while a re-attach goes by Id. The cleanup releases the device
        // handles opened on the phone, so it stays under the same hold of GlobalLock as the
        // removal.
        if (_DEVICE_ITEM* item = ConnLibCore_DeviceScan_DeviceItemFind(fields.Suid)) {
            std::unique_ptr<_DEVICE_ITEM> removed = ConnLibCore_DeviceScan_DeviceItemRemove(item);
            ConnLibCore_DeviceScan_DeviceItemCleanup(removed.get());
            ConnLibCore_DeviceScan_DeviceItemFree(std::move(removed));
        } else {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Device Item not found");
            return;
        }
    }
    wakeNotifier();
}

void onAppAttached(const uint8_t* message, uint32_t length)
{
    _CONN_STACK_APP_ATTACHED_IND record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(&record, message, std::min<uint32_t>(length, sizeof record));
    // No least length is asked for, as the zeroed record makes missing text empty. An AppTag that
    // fills its field loses its last byte to this zero, which is needed because the tag is passed
    // on as a C string.
    record.AppTag[sizeof record.AppTag - 1] = '\0';
    if (std::unique_ptr<_NOTIFICATION_ITEM> item = ConnLibCore_DeviceScan_NotificationItemNew(
            CONN_NOTI_TYPE_APP_ATTACHED, record.AppTag, textOf(record.Suid, sizeof record.Suid).c_str()))
        ConnLibCore_DeviceScan_NotificationItemAdd(std::move(item));
    wakeNotifier();
}

void onDeviceAttached(const uint8_t* message, uint32_t length)
{
    _CONN_STACK_DEVICEADD_IND record;
    if (!readDeviceRecord(CONN_MSG_DEVICE_ATTACHED, message, length, &record))
        return;
    ConnLibCore_DeviceFields fields = fieldsOf(record, false);
    if (length == kDeviceRecordLength) {
        // The speed and packet sizes of the phone's DEVICEADD, not the message's zeros.
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        // Looked up by Id, because a re-attached phone may come with another Suid. This has to
        // precede the queueing, as the notification copies the fields when it is made.
        if (const _DEVICE_ITEM* listed = ConnLibCore_DeviceScan_DeviceItemFind(fields.Id)) {
            fields.UsbDeviceSpeed = listed->Usb.UsbDeviceSpeed;
            fields.UsbBulkInMaxPacketSize = listed->Usb.UsbBulkInMaxPacketSize;
            fields.UsbBulkOutMaxPacketSize = listed->Usb.UsbBulkOutMaxPacketSize;
        } else {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Find preview DeviceItem failed. id %d", fields.Id);
        }
    } else {
        CONN_TRACE(kArea, TRACE_LEVEL_WARNING, "service is not supported(usbDeviceSpeed, BulkEndpointsMaxPacketSize)");
    }
    queueDevice(CONN_NOTI_TYPE_DEVICE_ATTACHED, fields);
    {
        // A second, separate hold of GlobalLock: queueDevice takes the queue lock in between, and
        // the two must not overlap.
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        const long status = ConnLibCore_DeviceScan_DeviceItemUpdate(fields);
        if (status < 0)
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "ConnLibCore_DeviceScan_DeviceItemUpdate failed. status %ld",
                            status);
    }
    wakeNotifier();
}

void deliver(const _NOTIFICATION_ITEM& item)
{
    // Callbacks run with GlobalLock held, so a stack or its registration cannot vanish during the
    // call. The mutex is not recursive: a callback must not call a function that takes it, such as
    // ConnLibCore_GetDeviceList, and a slow callback holds up the listener and other calls.
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    for (const std::shared_ptr<_STACK_ITEM>& stack : g_ConnLibCore.StackList) {
        const bool app = item.Type == CONN_NOTI_TYPE_APP_ATTACHED;
        const _CONN_NOTIFICATION_PARAM& param = app ? stack->NotiParamApp : stack->NotiParamUsb;
        if (param.bRegister == 0 || !param.NotiCallback) {
            if (app)
                CONN_TRACE(kArea, TRACE_LEVEL_INFO,
                           "CONN_NOTI_CATEGORY_APP Notification: NOT registered(bRegister %d, callback %p",
                           int(param.bRegister), reinterpret_cast<void*>(param.NotiCallback));
            else
                CONN_TRACE(kArea, TRACE_LEVEL_INFO,
                           "CONN_NOTI_CATEGORY_DEVICE Notification: NOT registered(bRegister %d, callback %p",
                           int(param.bRegister), reinterpret_cast<void*>(param.NotiCallback));
            continue;
        }
        // The callback gets a pointer into the item, which the notifier frees after delivery, so
        // the callback must copy what it wants to keep.
        if (app)
            param.NotiCallback(CONN_NOTI_CATEGORY_APP, item.Type, &item.AppInfo);
        else
            param.NotiCallback(CONN_NOTI_CATEGORY_DEVICE, item.Type, &item.DeviceInfo);
    }
}

// Closes the device-scan link and empties its slot, under the global lock as
// the completion thread does when the daemon closes it.
void closeLink()
{
    _CSLIB_DEVICESCAN& s = scan();
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    ConnLibCore_Service_Close(s.ServiceSocket, s.ServiceEndpoint);
}

} // namespace

long ConnLibCore_DeviceScan_Init()
{
    _CSLIB_DEVICESCAN& s = scan();
    // The flag goes back to 0 at each start, so that wakes and ConnLibCore_DeviceScan_GetList wait
    // for this scan's own end marker and not one from an earlier run.
    s.bFirstScanDone = 0;
    s.bNotifierRunning = false;
    ConnLibCore_Socket_SetListenHandler(ConnLibCore_DeviceScan_ListenHandler);
    // Set up on a copy of its own: the completion thread empties the shared
    // slot, under the global lock, when the daemon closes the link meanwhile.
    ConnLibCore_SocketPtr link;
    ConnLibCore_EndpointPtr endpoint;
    long status = ConnLibCore_Service_Open(link, endpoint);
    if (status >= 0) {
        std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
        // The shared slot is filled at once, so that the link can be closed through it; the steps
        // below go on with the local copy, which no other thread can empty.
        s.ServiceSocket = link;
        s.ServiceEndpoint = endpoint;
    }
    if (status >= 0)
        status = ConnLibCore_Service_GetVersion(link);
    if (status >= 0)
        status = ConnLibCore_Service_SetMode(CONN_SET_MODE_DEVICE_SCAN, link);
    if (status >= 0) {
        // After an earlier run the event object is still there and only needs initialising again.
        if (!s.pDeviceNotifierEvent)
            s.pDeviceNotifierEvent.reset(new (std::nothrow) _EVENT_ITEM);
        if (!s.pDeviceNotifierEvent) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pDeviceNotifierEvent allocation fail");
            status = CONN_ERROR_NO_MEMORY;
        } else {
            ConnSvc_InitEvent(s.pDeviceNotifierEvent.get());
        }
    }
    if (status >= 0) {
        // Set before the thread exists: the thread tests it after each wait and would leave at the
        // first wake if it were still false.
        s.bNotifierRunning = true;
        try {
            s.pNotifierThread = std::thread(ConnLibCore_DeviceScan_NotifierThread);
            pthread_setname_np(s.pNotifierThread.native_handle(), "connlib-notify");
        } catch (const std::system_error&) {
            CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pNotifierThread allocation fail");
            s.bNotifierRunning = false;
            status = CONN_ERROR_NO_MEMORY;
        }
    }
    // The request goes out last, when the event and the thread are ready for the indications it
    // brings. The end marker, and not this return, opens the list to callers.
    if (status >= 0)
        status = ConnLibCore_DeviceScan_DeviceScan(link);
    if (status < 0) {
        // Both are closed because the completion thread may already have emptied the shared slot,
        // leaving only the local copy. A notifier thread that was started is not ended here;
        // Deinit, run by the start-up's cleanup, joins it.
        closeLink();
        ConnLibCore_Service_Close(link, endpoint);
        return status;
    }
    return CONN_STATUS_SUCCESS;
}

void ConnLibCore_DeviceScan_Deinit()
{
    _CSLIB_DEVICESCAN& s = scan();
    closeLink();
    // Cleared before the wake, or the thread would find it true and wait again, and the join would
    // not return.
    s.bNotifierRunning = false;
    s.bFirstScanDone = 0;
    if (s.pNotifierThread.joinable()) {
        if (s.pDeviceNotifierEvent)
            ConnSvc_WakeupAllSignal(s.pDeviceNotifierEvent.get());
        // The join must happen without GlobalLock: the thread may be inside deliver(), which needs
        // that lock to finish. A drain under way is completed before the thread ends.
        s.pNotifierThread.join();
    }
    {
        std::lock_guard<std::mutex> lock(s.NotificationQueueLock);
        s.NotificationQueue.clear();
    }
    // The event stays for the next start: a wake from a listener call still under way finds it.
    if (s.pDeviceNotifierEvent)
        ConnSvc_DestEvent(s.pDeviceNotifierEvent.get());
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    while (!s.DeviceList.empty()) {
        std::unique_ptr<_DEVICE_ITEM> first = ConnLibCore_DeviceScan_DeviceItemRemove(s.DeviceList.front().get());
        ConnLibCore_DeviceScan_DeviceItemCleanup(first.get());
        ConnLibCore_DeviceScan_DeviceItemFree(std::move(first));
    }
}

long ConnLibCore_DeviceScan_DeviceScan(const ConnLibCore_SocketPtr& link)
{
    if (!link) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Socket is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnLibCore_Block request = ConnLibCore_WriteBlockAlloc();
    ConnLibCore_Block response = ConnLibCore_ReadBlockAlloc();
    if (!request || !response) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    // Built before the send, since std::move hands the block over and request is empty afterwards.
    ConnProtBuildDeviceScanReq(reinterpret_cast<_CONN_STACK_DEVICESCAN_REQ*>(request.get()));
    uint32_t responseLength = 0;
    uint32_t status = 0;
    const long result = ConnLibCore_Service_MessageSend(link, std::move(request), sizeof(_CONN_STACK_DEVICESCAN_REQ),
                                                        response.get(), &responseLength, &status);
    if (result < 0)
        return result;
    // Two separate outcomes: result tells whether the exchange worked, while status is the
    // daemon's answer and has to be mapped to one of the library's own codes.
    if (status != CONN_MSG_STATUS_SUCCESS) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Devicescan Response failed. Receive Status:%u", status);
        return ConnProtoMessageStatusToConnError(status);
    }
    return CONN_STATUS_SUCCESS;
}

void ConnLibCore_DeviceScan_ListenHandler(uint32_t messageId, const uint8_t* message, uint32_t messageLength)
{
    if (!message)
        return;
    switch (messageId) {
    case CONN_MSG_DEVICEADD:
        onDeviceAdd(message, messageLength);
        break;
    case CONN_MSG_DEVICEREMOVE:
        onDeviceRemove(message, messageLength);
        break;
    case CONN_MSG_APP_ATTACHED:
        onAppAttached(message, messageLength);
        break;
    case CONN_MSG_DEVICE_ATTACHED:
        onDeviceAttached(message, messageLength);
        break;
    default:
        break;
    }
}

void ConnLibCore_DeviceScan_NotifierThread()
{
    _CSLIB_DEVICESCAN& s = scan();
    for (;;) {
        // One wake may stand for several notifications, so the loop below runs until the queue is
        // empty. The stop flag is read only after a wait, so a drain that has begun is finished
        // first.
        ConnSvc_WaitSignal(s.pDeviceNotifierEvent.get());
        if (!s.bNotifierRunning) {
            CONN_TRACE(kArea, TRACE_LEVEL_INFO, "interrupted");
            return;
        }
        // Never the queue lock and the global lock together.
        while (std::unique_ptr<_NOTIFICATION_ITEM> item = ConnLibCore_DeviceScan_NotificationItemRemove()) {
            deliver(*item);
            ConnLibCore_DeviceScan_NotificationItemFree(std::move(item));
        }
    }
}

long ConnLibCore_DeviceScan_GetList(_CONN_DEVICE_INFO** list, int* count)
{
    if (!count || !list) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "pCount is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    // An empty list here would tell the caller that no phone is connected, so 1 is returned
    // instead, with both outputs untouched.
    if (scan().bFirstScanDone.load() == 0) {
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Device Item List not ready, retry again");
        return 1;
    }
    std::lock_guard<std::mutex> lock(g_ConnLibCore.GlobalLock);
    const std::vector<std::unique_ptr<_DEVICE_ITEM>>& phones = scan().DeviceList;
    *count = int(phones.size());
    if (phones.empty()) {
        CONN_TRACE(kArea, TRACE_LEVEL_INFO, "Device Item List Count is 0");
        *list = nullptr;
        return CONN_STATUS_SUCCESS;
    }
    // One block holds all the records, so a single std::free in ConnLibCore_DeviceScan_ListFree
    // releases them; the two functions must keep using the same allocator. On failure count has
    // already been written, but list has not.
    auto* block = static_cast<_CONN_DEVICE_INFO*>(std::calloc(phones.size(), sizeof(_CONN_DEVICE_INFO)));
    if (!block) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Device Item Allocation fail ListCount:%d", *count);
        return CONN_ERROR_NO_MEMORY;
    }
    for (size_t i = 0; i < phones.size(); ++i)
        fillDeviceInfo(block[i], fieldsOf(*phones[i]));
    *list = block;
    return CONN_STATUS_SUCCESS;
}

long ConnLibCore_DeviceScan_ListFree(_CONN_DEVICE_INFO* list)
{
    if (!list) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "DeviceInfo is null");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::free(list);
    return CONN_STATUS_SUCCESS;
}

std::unique_ptr<_DEVICE_ITEM> ConnLibCore_DeviceScan_DeviceItemNew(const ConnLibCore_DeviceFields& f)
{
    std::unique_ptr<_DEVICE_ITEM> item(new (std::nothrow) _DEVICE_ITEM);
    if (!item)
        return {};
    item->Suid = f.Suid;
    item->ModelName = f.ModelName;
    item->Usb.iSerialNumber = f.iSerialNumber;
    item->Usb.UsbVendorId = f.UsbVendorId;
    item->Usb.UsbProductId = f.UsbProductId;
    item->Usb.DevicePath = f.DevicePath;
    item->Usb.UsbDeviceSpeed = f.UsbDeviceSpeed;
    item->Usb.UsbBulkInMaxPacketSize = f.UsbBulkInMaxPacketSize;
    item->Usb.UsbBulkOutMaxPacketSize = f.UsbBulkOutMaxPacketSize;
    item->State = f.State;
    item->Id = f.Id;
    return item;
}

void ConnLibCore_DeviceScan_DeviceItemAdd(std::unique_ptr<_DEVICE_ITEM> item)
{
    // The daemon reports a phone once; an earlier item with the same Suid or Id is not looked for.
    scan().DeviceList.push_back(std::move(item));
}

// The caller holds GlobalLock, and the pointer is good only for that long, as a removal on another
// thread frees the item.
_DEVICE_ITEM* ConnLibCore_DeviceScan_DeviceItemFind(int id)
{
    for (const std::unique_ptr<_DEVICE_ITEM>& item : scan().DeviceList) {
        if (item->Id == id)
            return item.get();
    }
    return nullptr;
}

_DEVICE_ITEM* ConnLibCore_DeviceScan_DeviceItemFind(const std::string& suid)
{
    for (const std::unique_ptr<_DEVICE_ITEM>& item : scan().DeviceList) {
        if (item->Suid == suid)
            return item.get();
    }
    return nullptr;
}

std::unique_ptr<_DEVICE_ITEM> ConnLibCore_DeviceScan_DeviceItemRemove(_DEVICE_ITEM* item)
{
    auto& list = scan().DeviceList;
    // The pointer is only compared, not followed, so one that is no longer listed gives an empty
    // result.
    auto it = std::find_if(list.begin(), list.end(), [item](const std::unique_ptr<_DEVICE_ITEM>& i) { return i.get() == item; });
    if (it == list.end())
        return {};
    // Moved out before the erase, which would otherwise destroy the item along with its place in
    // the list.
    std::unique_ptr<_DEVICE_ITEM> removed = std::move(*it);
    list.erase(it);
    return removed;
}

void ConnLibCore_DeviceScan_DeviceItemCleanup(_DEVICE_ITEM* item)
{
    if (!item)
        return;
    std::vector<_DEVICEHANDLE_ITEM*> handles;
    // The swap empties the phone's own list first. Should releasing a handle try to unlink it,
    // ConnLibCore_DeviceScan_DeviceHandleUnlink finds nothing here, and the vector being walked
    // does not change.
    handles.swap(item->pDeviceHandleList);
    for (_DEVICEHANDLE_ITEM* device : handles)
        ConnLibCore_DeviceHandle_Release(device);
}

bool ConnLibCore_DeviceScan_DeviceHandleUnlink(const _DEVICEHANDLE_ITEM* device)
{
    // A re-attach may have given another listed phone this handle's Suid:
    // the pointer, not the Suid, names the list.
    for (const std::unique_ptr<_DEVICE_ITEM>& item : scan().DeviceList) {
        auto& handles = item->pDeviceHandleList;
        auto it = std::find(handles.begin(), handles.end(), device);
        if (it != handles.end()) {
            handles.erase(it);
            return true;
        }
    }
    return false;
}

long ConnLibCore_DeviceScan_DeviceItemUpdate(const ConnLibCore_DeviceFields& f)
{
    // The Id is what ties a re-attach to its listed phone; the Suid is among the values replaced.
    // Speed and packet sizes are not touched, so those stored when the phone was added stay.
    _DEVICE_ITEM* item = ConnLibCore_DeviceScan_DeviceItemFind(f.Id);
    if (!item) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_WARNING, "Find DeviceItem failed. id %d", f.Id);
        return CONN_ERROR_NOT_FOUND;
    }
    item->Suid = f.Suid;
    item->ModelName = f.ModelName;
    item->Usb.iSerialNumber = f.iSerialNumber;
    item->Usb.UsbVendorId = f.UsbVendorId;
    item->Usb.UsbProductId = f.UsbProductId;
    item->Usb.DevicePath = f.DevicePath;
    item->State = f.State;
    // Handles opened on the phone's earlier link are not valid on the new one.
    ConnLibCore_DeviceScan_DeviceItemCleanup(item);
    return CONN_STATUS_SUCCESS;
}

void ConnLibCore_DeviceScan_DeviceItemFree(std::unique_ptr<_DEVICE_ITEM> item)
{
    item.reset();
}

std::unique_ptr<_NOTIFICATION_ITEM> ConnLibCore_DeviceScan_NotificationItemNew(uint32_t type,
                                                                             const ConnLibCore_DeviceFields& fields)
{
    std::unique_ptr<_NOTIFICATION_ITEM> item(new (std::nothrow) _NOTIFICATION_ITEM);
    if (!item) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Notification item allocation failed");
        return {};
    }
    item->Type = type;
    // The values are copied into the item, so the notification stays correct when the phone is
    // changed or removed before the notifier gets to it.
    fillDeviceInfo(item->DeviceInfo, fields);
    return item;
}

std::unique_ptr<_NOTIFICATION_ITEM> ConnLibCore_DeviceScan_NotificationItemNew(uint32_t type, const char* appTag,
                                                                             const char* suid)
{
    std::unique_ptr<_NOTIFICATION_ITEM> item(new (std::nothrow) _NOTIFICATION_ITEM);
    if (!item) {
        CONN_TRACE_FAIL(kArea, TRACE_LEVEL_ERROR, "Notification item allocation failed");
        return {};
    }
    item->Type = type;
    item->AppInfo.Type = 1;
    item->AppInfo.Rev = 1;
    item->AppInfo.Size = sizeof item->AppInfo;
    // A null tag or Suid becomes empty text, and a text longer than its field is cut.
    copyText(item->AppInfo.AppTag, sizeof item->AppInfo.AppTag,
             textOf(appTag ? appTag : "", sizeof item->AppInfo.AppTag));
    copyText(item->AppInfo.Suid, sizeof item->AppInfo.Suid, textOf(suid ? suid : "", sizeof item->AppInfo.Suid));
    return item;
}

void ConnLibCore_DeviceScan_NotificationItemAdd(std::unique_ptr<_NOTIFICATION_ITEM> item)
{
    // Callers must not hold GlobalLock here, or the two locks would be nested. Adding does not
    // wake the notifier; the listener does that as a separate step.
    std::lock_guard<std::mutex> lock(scan().NotificationQueueLock);
    scan().NotificationQueue.push_back(std::move(item));
}

std::unique_ptr<_NOTIFICATION_ITEM> ConnLibCore_DeviceScan_NotificationItemRemove()
{
    std::lock_guard<std::mutex> lock(scan().NotificationQueueLock);
    // The empty result ends the notifier's drain loop. Items leave from the front, so callbacks
    // get them in the order they were queued, and the queue lock is free again before a callback
    // runs.
    if (scan().NotificationQueue.empty())
        return {};
    std::unique_ptr<_NOTIFICATION_ITEM> first = std::move(scan().NotificationQueue.front());
    scan().NotificationQueue.pop_front();
    return first;
}

void ConnLibCore_DeviceScan_NotificationItemFree(std::unique_ptr<_NOTIFICATION_ITEM> item)
{
    item.reset();
}
