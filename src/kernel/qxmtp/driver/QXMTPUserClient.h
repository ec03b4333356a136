// The user client: one caller's connection to an MTP driver. Every request
// arrives as a selector with scalars and structures through externalMethod;
// multi-phase operations keep their results here between the caller's calls.
#pragma once

#include "kernel/qxmtp/driver/QXMTPDriver.h"
#include "kernel/qxmtp/driver/QXMTPEventQueue.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace qxmtp {

enum QXMTPUCSelector : std::uint32_t {
    kMTPOpenUserClient = 0,
    kMTPCloseUserClient = 1,
    kMTPOpenSession = 2,
    kMTPCloseSession = 3,
    kMTPGetDeviceInfoPrepare = 4,
    kMTPGetDeviceInfoSize = 5,
    kMTPGetDeviceInfoData = 6,
    kMTPGetObjectPropsSupportedPrepare = 7,
    kMTPGetObjectPropsSupportedSize = 8,
    kMTPGetObjectPropsSupportedData = 9,
    kMTPGetDevicePropDescPrepare = 10,
    kMTPGetDevicePropDescSize = 11,
    kMTPGetDevicePropDescData = 12,
    kMTPGetStorageIDsPrepare = 13,
    kMTPGetStorageIDsSize = 14,
    kMTPGetStorageIDsData = 15,
    kMTPGetStorageInfoPrepare = 16,
    kMTPGetStorageInfoSize = 17,
    kMTPGetStorageInfoData = 18,
    kMTPGetObjectHandlesPrepare = 19,
    kMTPGetObjectHandlesSize = 20,
    kMTPGetObjectHandlesData = 21,
    kMTPGetObjectInfoPrepare = 22,
    kMTPGetObjectInfoSize = 23,
    kMTPGetObjectInfoData = 24,
    kMTPSetDevicePropValuePrepare = 25,
    kMTPSetDevicePropValueSize = 26,
    kMTPSetDevicePropValueData = 27,
    kMTPDeleteObject = 28,
    kMTPSendObjectInfoPrepare = 29,
    kMTPSendObjectInfoSize = 30,
    kMTPSendObjectInfoData = 31,
    kMTPGetObjectPropValuePrepare = 32,
    kMTPGetObjectPropValueSize = 33,
    kMTPGetObjectPropValueData = 34,
    kMTPGetObjectPropDescPrepare = 35,
    kMTPGetObjectPropDescSize = 36,
    kMTPGetObjectPropDescData = 37,
    kMTPSetObjectPropValuePrepare = 38,
    kMTPSetObjectPropValueSize = 39,
    kMTPSetObjectPropValueData = 40,
    kMTPGetObjectPrepare = 41,
    kMTPGetObjectSize = 42,
    kMTPGetObjectData = 43,
    kMTPGetObjectResponse = 44,
    kMTPSendObjectPrepare = 45,
    kMTPSendObjectSize = 46,
    kMTPSendObjectData = 47,
    kMTPSendObjectResponse = 48,
    kMTPSendObjectPropListPrepare = 49,
    kMTPSendObjectPropListSize = 50,
    kMTPSendObjectPropListData = 51,
    kMTPGetDevicePropValuePrepare = 52,
    kMTPGetDevicePropValueSize = 53,
    kMTPGetDevicePropValueData = 54,
    kMTPSetObjectReferencesPrepare = 55,
    kMTPSetObjectReferencesSize = 56,
    kMTPSetObjectReferencesData = 57,
    kMTPGetObjectReferencesPrepare = 58,
    kMTPGetObjectReferencesSize = 59,
    kMTPGetObjectReferencesData = 60,
    kMTPGetObjectPropListPrepare = 61,
    kMTPGetObjectPropListSize = 62,
    kMTPGetObjectPropListData = 63,
    kMTPGetObjectPropListRelease = 64,
    kMTPSetObjectPropListPrepare = 65,
    kMTPSetObjectPropListSize = 66,
    kMTPSetObjectPropListData = 67,
    kMTPGetNumObjects = 68,
    kMTPIOCancelRequest = 69,
    kMTPIOCancelResponse = 70,
    kMTPIOCancelDataIn = 71,
    kMTPBroadcastApplicationEvent = 72,
    kMTPStopListenEventNotification = 73,
    kMTPGetTransactionID = 74,
    kMTPSendRequest = 75,
    kMTPSendData = 76,
    kMTPRecvData = 77,
    kMTPRecvResponse = 78,
    kMTPGetLocationID = 79,
    kMTPGetObjectSetSize = 80,
    kMTPCancelV2 = 81,
    kMTPSetTransactionDirection = 82,
    kMTPGetPipeMaxPacketSize = 83,
    kQXMTPUCSelectorCount = 84,
};

// A count of the method table that is not checked.
constexpr std::uint32_t kIOUCVariableStructureSize = 0xFFFFFFFFu;

using QXExternalMethodAction = IOReturn (*)(void* target, void* reference, ExternalMethodArguments* args);

struct IOExternalMethodDispatch {
    QXExternalMethodAction function;
    std::uint32_t checkScalarInputCount;
    std::uint32_t checkStructureInputSize;
    std::uint32_t checkScalarOutputCount;
    std::uint32_t checkStructureOutputSize;
};

// The process a connection belongs to.
using QXOwningTask = const void*;

class com_nortavo_driver_QXMTPUC : public std::enable_shared_from_this<com_nortavo_driver_QXMTPUC> {
public:
    com_nortavo_driver_QXMTPUC() = default;
    ~com_nortavo_driver_QXMTPUC();
    com_nortavo_driver_QXMTPUC(const com_nortavo_driver_QXMTPUC&) = delete;
    com_nortavo_driver_QXMTPUC& operator=(const com_nortavo_driver_QXMTPUC&) = delete;

    // Connection life cycle.
    bool initWithTask(QXOwningTask owningTask, void* securityToken, std::uint32_t type, const void* properties);
    bool start(const std::shared_ptr<QXMTPDriver>& provider);
    void stop(QXMTPDriver* provider);
    bool willTerminate(QXMTPDriver* provider, std::uint32_t options);
    bool didTerminate(QXMTPDriver* provider, std::uint32_t options, bool* defer);
    bool terminate(std::uint32_t options);
    void finalize(std::uint32_t options);
    IOReturn clientClose();
    IOReturn clientDied();
    bool isInactive() const { return m_inactive.load(); }

    // The one entry of every request. `dispatch` is ignored; `target` must be none.
    IOReturn externalMethod(std::uint32_t selector, ExternalMethodArguments* args,
                            IOExternalMethodDispatch* dispatch = nullptr, void* target = nullptr,
                            void* reference = nullptr);

    // Events: the caller's eventfd is signalled once per record queued; type 0
    // maps the queue itself.
    IOReturn registerNotificationPort(int eventFd, std::uint32_t type, std::uint32_t refCon);
    IOReturn clientMemoryForType(std::uint32_t type, std::uint32_t* options,
                                 std::shared_ptr<QXMTPEventQueue>* memory);

    // Operations reached through the method table.
    IOReturn openUserClient(ExternalMethodArguments* args);
    IOReturn closeUserClient();
    IOReturn GetPipeMaxPacketSize(ExternalMethodArguments* args);
    IOReturn getObjectPropsSupported(ExternalMethodArguments* args);
    IOReturn getDevicePropDesc(ExternalMethodArguments* args);
    IOReturn getStorageIDs(ExternalMethodArguments* args);
    IOReturn getStorageInfo(ExternalMethodArguments* args);
    IOReturn getObjectHandles(ExternalMethodArguments* args);
    IOReturn getObjectInfo(ExternalMethodArguments* args);
    IOReturn setDevicePropValue(ExternalMethodArguments* args);
    IOReturn deleteObject(ExternalMethodArguments* args);
    IOReturn sendObjectInfo(ExternalMethodArguments* args);
    IOReturn getObjectPropValue(ExternalMethodArguments* args);
    IOReturn getObjectPropDesc(ExternalMethodArguments* args);
    IOReturn setObjectPropValue(ExternalMethodArguments* args);
    IOReturn getObject(ExternalMethodArguments* args);
    IOReturn sendObject(ExternalMethodArguments* args);
    IOReturn sendObjectPropList(ExternalMethodArguments* args);
    IOReturn getDevicePropValue(ExternalMethodArguments* args);
    IOReturn setObjectReferences(ExternalMethodArguments* args);
    IOReturn getObjectReferences(ExternalMethodArguments* args);
    IOReturn getObjectPropList(ExternalMethodArguments* args);
    IOReturn setObjectPropList(ExternalMethodArguments* args);
    IOReturn IOCancel(ExternalMethodArguments* args);
    IOReturn getNumObjects(ExternalMethodArguments* args);
    IOReturn broadcastApplicationEvent(ExternalMethodArguments* args);
    IOReturn stopListenEventNotification(ExternalMethodArguments* args);
    IOReturn setTransactionDirection(ExternalMethodArguments* args);
    IOReturn cancelV2(ExternalMethodArguments* args);
    void StopNotification();
    void Dealloc_MemberArray();
    void initializeExternalMethodDispath();

    // The pass-through functions work on the driver object as their target.
    static IOReturn sGetTransactionID(void* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sSendRequest(void* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sSendData(void* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sRecvData(void* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sRecvResponse(void* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sGetLocationID(void* target, void* reference, ExternalMethodArguments* args);

    // The method table as this client holds it (sizes armed by the size phases).
    const IOExternalMethodDispatch& methodEntry(std::uint32_t selector) const { return m_Methods[selector]; }
    bool failureLatched() const { return m_bFailed.load(); }

private:
    friend std::shared_ptr<com_nortavo_driver_QXMTPUC> openConnection(std::uint32_t locationId);

    std::shared_ptr<QXMTPDriver> provider() const;
    bool driverOpenForThis(const std::shared_ptr<QXMTPDriver>& driver) const;
    IOReturn openDriverForThis(const std::shared_ptr<QXMTPDriver>& driver);
    void releaseEventQueue();
    void emptyCaches();

    // Steps shared by the phased operations.
    void beginPhase(const ExternalMethodArguments* args, const char* function);
    void latchResponse(std::uint16_t code);
    IOReturn unknownPhase(int level = kQXLogError);
    void arm(std::uint32_t selector, bool input, std::uint32_t size);

    // Phased operations' helpers (one file per family).
    IOReturn readList(ExternalMethodArguments* args, std::uint32_t elementSize, std::uint32_t dataSelector);
    IOReturn copyHandlesOut(ExternalMethodArguments* args);
    IOReturn writePropValue(ExternalMethodArguments* args, bool objectProperty);
    IOReturn writePropList(ExternalMethodArguments* args, bool sendList);
    IOReturn sendPropListInPieces(QXMTPDriver& driver, std::span<const std::uint8_t> list, std::uint32_t elementCount,
                                  std::uint16_t* code);
    IOReturn sizeObjectInfoField(ExternalMethodArguments* args);
    // Dataset and value reads: the prepare phase runs `operation` with the
    // response code to fill, sends the code out and latches it; a dataset read
    // then answers the size and data phases (the two selectors after its
    // prepare selector) with one field of the cache at a time.
    enum class DatasetLogs { None, Data, SizeAndData };
    template <typename Operation>
    IOReturn preparePhase(ExternalMethodArguments* args, Operation operation);
    template <typename Operation, typename FieldOf>
    IOReturn readDataset(ExternalMethodArguments* args, const char* function, std::uint32_t prepareSelector,
                         DatasetLogs logs, Operation operation, FieldOf fieldOf);
    void setObjectInfoField(std::uint32_t index, std::span<const std::uint8_t> input);

    mutable std::mutex m_providerLock;
    std::shared_ptr<QXMTPDriver> fProvider;
    std::atomic<bool> m_inactive{false};
    // One phased operation at a time, and none while termination empties the caches.
    std::mutex m_operationLock;
    std::array<IOExternalMethodDispatch, kQXMTPUCSelectorCount> m_Methods{};

    mutable std::mutex m_queueLock;
    std::shared_ptr<QXMTPEventQueue> m_EventQueue;

    std::atomic<bool> m_bFailed{false};
    std::uint8_t* m_pElement = nullptr;
    std::uint32_t m_ElementsSize = 0;
    std::uint32_t m_nElements = 0;
    MTP_STORAGE_INFO_EX m_StorageInfo{};
    MTP_OBJECT_INFO_EX m_ObjectInfo{};
    MTP_DEVICE_PROP_DESC m_DevicePropDesc{};
    MTP_OBJECT_PROP_DESC m_ObjectPropDesc{};
    MTP_VARIANT m_Variant{};
    std::vector<std::uint8_t> m_chunk; // a SendObject chunk the operation writes its header into
    std::uint16_t m_devicePropCode = 0;
    std::uint32_t m_reportedHandle = 0;
};

using QXMTPUserClient = com_nortavo_driver_QXMTPUC;

// Opens a connection on the driver of the phone at `locationId` (none when no
// driver is there). Dropping the last reference closes it: through the
// process-died path when selector 1 was skipped.
std::shared_ptr<com_nortavo_driver_QXMTPUC> openConnection(std::uint32_t locationId);

} // namespace qxmtp
