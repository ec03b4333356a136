// The MTP driver object: one per claimed MTP interface of a phone. It owns
// the interface with its three pipes, the bulk pools and their gates, the
// receive ring and the event fan-out; the transaction engine and the user
// client build on its operations. Every operation returns an IOReturn.
#pragma once

#include "kernel/qxmtp/driver/IOReturn.h"
#include "kernel/qxmtp/driver/QXCirQueue.h"
#include "kernel/qxmtp/driver/QXCommandGate.h"
#include "kernel/qxmtp/driver/QXDataQueue.h"
#include "kernel/qxmtp/driver/QXMTPConfig.h"
#include "kernel/qxmtp/driver/QXMTPContainer.h"
#include "kernel/qxmtp/driver/QXMTPDatasets.h"
#include "kernel/qxmtp/driver/QXMTPExternalMethod.h"
#include "kernel/qxmtp/driver/QXMTPVariant.h"
#include "kernel/qxmtp/driver/QXMTPLog.h"
#include "kernel/qxmtp/driver/QXMemoryDescriptor.h"
#include "kernel/qxmtp/driver/QXUsbBackend.h"
#include "kernel/qxmtp/driver/QXUsbPipe.h"

#include <array>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace qxmtp {

constexpr std::uint32_t kQXPoolBufferSize = 81920;
constexpr std::uint32_t kQXIntrBufferSize = 256;
constexpr std::uint32_t kQXEventRecordSize = 24;
constexpr std::uint32_t kQXBulkTimeoutStarted = 0xFFFFFFFE;
// Completion time-outs of the synchronous transfers, in milliseconds.
constexpr std::uint32_t kQXSyncReadTimeoutMs = 3000;
constexpr std::uint32_t kQXFlushReadTimeoutMs = 1000;
constexpr std::uint32_t kQXDefaultControlTimeoutMs = 5000;
// The chain re-arms only while more than three pool buffers of ring space are free.
constexpr std::size_t kQXChainRoomLimit = 0x3C000;
constexpr std::uint32_t kQXFlushBufferSize = 0x40000;
constexpr std::uint64_t kQXFlushAsyncLimit = 0x3200000;
// A phone that goes on sending after a cancel would hold the synchronous flush,
// and every call the cancel shuts out, for ever: it gives up after as many
// bytes as the asynchronous one, or after this long.
constexpr std::chrono::milliseconds kQXFlushSyncTimeLimit{10000};

class com_nortavo_driver_QXMTP;

// What the matcher hands a driver: the interface, the stack that opens it,
// the provider's work loop and properties.
struct QXMTPProvider {
    QXUsbInterfaceInfo interface;
    QXUsbBackend* backend = nullptr;
    std::shared_ptr<QXWorkLoop> workLoop;
    std::optional<std::uint32_t> locationID;
    QXPropertyDictionary properties; // the initial "QXLogLevel" and "QXLogType"
};

// A completion handler of the driver and its parameter (a pool record).
using QXCompletionAction = void (com_nortavo_driver_QXMTP::*)(void* parameter, IOReturn status,
                                                               std::uint32_t transferred);
struct QXCompletionInfo {
    QXCompletionAction action = nullptr;
    void* parameter = nullptr;
};

struct InPipeBuffers {
    std::shared_ptr<QXBufferMemoryDescriptor> PipeMDP;
    std::uint8_t* PipeBuffer = nullptr;
    QXCompletionInfo Completion;
    std::uint8_t bUse = 0;
    std::uint8_t bDataReady = 0;
    std::uint64_t ReceivedSize = 0;
    std::uint64_t TotalSize = 0;
    std::unique_ptr<QXCommandGate> fPipeMDPGate;
    // Bytes the read in flight asked for; a completion with fewer ended on a short packet.
    std::uint32_t Requested = 0;
};

struct OutPipeBuffers {
    std::shared_ptr<QXBufferMemoryDescriptor> PipeMDP;
    std::uint8_t* PipeBuffer = nullptr;
    std::uint32_t Length = 0;
    QXCompletionInfo Completion;
    std::uint8_t bUse = 0;
    std::uint8_t bDead = 0;
    std::unique_ptr<QXCommandGate> fPipeMDPGate;
    // Each write waits for the wake-up of its own transfer and gets its status.
    std::uint64_t writeSerial = 0;
    std::uint64_t wokenSerial = 0;
    IOReturn Status = kIOReturnSuccess;
};

struct IntrPipeBuffers {
    std::shared_ptr<QXBufferMemoryDescriptor> PipeMDP;
    std::uint8_t* PipeBuffer = nullptr;
    QXCompletionInfo Completion;
};

// The 24-byte event record: an event container with room for three parameters.
struct USB_MTP_EVENT {
    std::uint32_t length;
    std::uint16_t type;
    std::uint16_t code;
    std::uint32_t transactionId;
    std::uint32_t params[3];
};
static_assert(sizeof(USB_MTP_EVENT) == kQXEventRecordSize);

class com_nortavo_driver_QXMTP : public std::enable_shared_from_this<com_nortavo_driver_QXMTP> {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    // A driver after init, with the host's vendor id and product list.
    static std::shared_ptr<com_nortavo_driver_QXMTP> create(const QXMTPConfig& config);
    ~com_nortavo_driver_QXMTP(); // free

    // Lifecycle (the matcher calls these in this order).
    bool probe(const QXMTPProvider& provider, std::int32_t* score);
    bool start(const QXMTPProvider& provider);
    IOReturn message(std::uint32_t type, const QXMTPProvider* provider, void* argument);
    bool terminate(std::uint32_t options);
    // The phases around the clients' withdrawal in a removal; they only trace.
    bool willTerminate(const QXMTPProvider* provider, std::uint32_t options);
    bool didTerminate(const QXMTPProvider* provider, std::uint32_t options, bool* defer);
    void stop();

    // Clients that hold the driver open.
    bool handleOpen(const void* client, std::uint32_t options, void* argument);
    void handleClose(const void* client, std::uint32_t options);
    bool handleIsOpen(const void* client) const;
    IOReturn setProperties(const QXPropertyDictionary* properties);
    void getLogLevel();

    bool CheckStopping(const char* caller) const;
    IOReturn CheckPipe(QXUsbPipe* pipe, bool force);
    void ShowPipeInfo(const char* name, QXUsbPipe* pipe);

    // Pools and gates.
    bool allocGateForPipeMDPs();
    bool addPipeMDPGateToEventSource();
    void removePipeMDPGateFromEventSource();
    void releaseWorkLoop();
    void releaseGateForPipeMDPs();
    void initPipeBuffers();
    void setCompletionInfo(QXCompletionInfo* completion, QXCompletionAction action, void* parameter);

    IOReturn SetInPoolFlags(void* bUse, void*, void* bDataReady, void*);
    IOReturn GetInPoolFlags(void* bUse, void*, void* bDataReady, void*);
    IOReturn SetOutPoolFlags(void* bUse, void* bDead, void*, void*);
    IOReturn ReleaseInPoolPipeMDP(void*, void*, void*, void*);
    IOReturn ReleaseOutPoolPipeMDP(void*, void*, void*, void*);
    IOReturn WakeupOUTGate(void* pool, void* dead, void* status, void*);
    static IOReturn SetInPoolFlagsAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn GetInPoolFlagsAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn SetOutPoolFlagsAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn ReleaseInPoolPipeMDPAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn ReleaseOutPoolPipeMDPAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn WakeupOUTGateAction(void* owner, void* a0, void* a1, void* a2, void* a3);

    // Bulk out.
    IOReturn Write(const std::uint8_t* data, std::uint32_t length, std::uint32_t* written, bool flag);
    IOReturn Write(const std::uint8_t* data, std::uint32_t length);
    IOReturn Write(QXMemoryDescriptor* buffer, std::uint32_t length);
    IOReturn WriteZLP();
    IOReturn WriteZLP(OutPipeBuffers* pool);
    IOReturn WriteZLP(QXMemoryDescriptor* buffer);
    IOReturn OutPipeAsyncWrite(void* data, void* length, void*, void*);
    IOReturn OutPipeAsyncWriteZLP(void*, void*, void*, void*);
    static IOReturn OutPipeAsyncWriteAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn OutPipeAsyncWriteZLPAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    void fnWriteComplete(void* parameter, IOReturn status, std::uint32_t transferred);

    // Bulk in and the receive ring.
    IOReturn SyncRead(std::uint32_t need);
    // A 12-byte transfer that is the response of the transaction just sent.
    bool isResponseOfSentTransaction(const std::uint8_t* bytes) const;
    IOReturn AsyncReadPolling(std::uint32_t need);
    IOReturn Read(std::uint8_t* buffer, std::uint32_t size, std::uint32_t* read);
    IOReturn Read(QXMemoryDescriptor* buffer, std::uint32_t size, std::uint32_t* read);
    IOReturn AsyncRead(std::uint32_t size);
    IOReturn startURB(void* need, void*, void*, void*);
    IOReturn InPipeAsyncRead(void* pool, void*, void*, void*);
    IOReturn InPipeSyncRead(void* count, void*, void*, void*);
    IOReturn AddBufferToQueue(void* pool, void* count, void*, void*);
    IOReturn AddBufferToQueueAfterCheckShortPacket(void* pool, void* count, void*, void*);
    static IOReturn startURBAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn InPipeAsyncReadAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn InPipeSyncReadAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn AddBufferToQueueAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    static IOReturn AddBufferToQueueAfterCheckShortPacketAction(void* owner, void* a0, void* a1, void* a2, void* a3);
    void ReadComplete(void* parameter, IOReturn status, std::uint32_t transferred);

    // Interrupt events and the queues of the user clients.
    void fnEvtReadComplete(void* parameter, IOReturn status, std::uint32_t transferred);
    void _broadcastEvent(const USB_MTP_EVENT* event);
    void registerUserClientNotifyQueue(const std::shared_ptr<QXDataQueue>& queue);
    void unregisterUserClientNotifyQueue(const QXDataQueue* queue);
    IOReturn broadcastApplicationEvent(const QXDataQueue* sender, const void* structureInput,
                                       std::uint32_t structureInputSize);

    // Class requests and the device-buffer flush.
    IOReturn GetDeviceSts(std::uint16_t* code);
    IOReturn ReadControl(std::uint16_t* code);
    IOReturn WriteCancel(const std::uint8_t* data, std::uint32_t length);
    IOReturn FlushDeviceBuffer();
    IOReturn FlushDeviceBufferAsync();
    IOReturn CompareToPipeMDPLength(void*, void* count, void*, void*);
    static IOReturn CompareToPipeMDPLengthAction(void* owner, void* a0, void* a1, void* a2, void* a3);

    // Settings of the bulk-in waits and the flush: the clock, and how long a wait lasts without a new byte.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setNoDataLimit(std::chrono::milliseconds limit) { m_noDataLimit = limit; }
    // The plain thread sleeps of the cancel procedure and the descriptor parser.
    void setSleeper(Sleeper sleeper) { m_sleeper = std::move(sleeper); }
    void sleepFor(std::chrono::milliseconds duration) { m_sleeper(duration); }

    // Command state and the container codec.
    void MTP_Clear();
    void MTP_SetOpCode(std::uint16_t code, std::uint32_t resetParams);
    IOReturn MTP_AddParam(std::uint32_t value);
    std::uint32_t MTP_GetNextTransactionId();
    void MTP_PrepareCommand(USB_MTP_COMMAND* command);
    void MTP_SetDataHeader(std::uint8_t* header, std::uint32_t totalLength);

    // Field readers and dataset parsers over the receive ring.
    int MTP_ParseNumber(std::uint32_t* consumed, std::uint32_t size, std::uint32_t destSize, void* dest);
    int MTP_ParseString(std::uint32_t* consumed, std::uint32_t room, std::uint8_t* length, std::uint16_t** text);
    std::uint16_t* MTP_AllocString(std::uint8_t count, std::uint32_t* bytes);
    int MTP_ParseNumbersArray(std::uint32_t* consumed, std::uint32_t room, std::uint32_t wireSize,
                              std::uint32_t elementSize, void** elements, std::uint32_t* count);
    int MTP_ParseRawDeviceInfoData(MTP_DEVICE_INFO_EX* info, std::uint32_t datasetLength);
    int MTP_ParseRawStorageInfoData(MTP_STORAGE_INFO_EX* info, std::uint32_t datasetLength);
    int MTP_ParseRawObjectInfoData(MTP_OBJECT_INFO_EX* info, std::uint32_t datasetLength);
    int MTP_WriteObjectInfoToBuffer(const MTP_OBJECT_INFO_EX* info, std::uint8_t* buffer, std::uint32_t room,
                                    std::uint32_t* written);

    // Typed values and property descriptions over the receive ring.
    int MTP_ParsePropValue(std::uint32_t* consumed, std::uint32_t room, std::uint16_t type, MTP_VARIANT* value);
    int MTP_ParseArrayPropValue(std::uint32_t* consumed, std::uint32_t room, std::uint16_t type, MTP_VARIANT* value);
    int MTP_ParsePropEnumValues(std::uint32_t* consumed, std::uint32_t room, std::uint16_t type, MTP_VARIANT** list,
                                std::uint32_t* count);
    int MTP_ParseRawDevicePropDescData(MTP_DEVICE_PROP_DESC* desc, std::uint32_t datasetLength);
    int MTP_ParseRawObjectPropDescData(MTP_OBJECT_PROP_DESC* desc, std::uint32_t datasetLength);

    // The transaction engine.
    IOReturn MTP_ExecuteSendRequest();
    IOReturn MTP_SendCommand(USB_MTP_COMMAND* command);
    IOReturn MTP_SendRequest(USB_MTP_COMMAND* command);
    IOReturn MTP_ExecuteSendData(const std::uint8_t* bytes, std::uint32_t length);
    // A whole data container, in pool-sized writes, ended as the bus needs.
    IOReturn MTP_ExecuteSendDataPhase(const std::uint8_t* container, std::uint32_t length);
    IOReturn MTP_ReadUsbHeader(std::uint16_t wantedType, USB_MTP_HEADER* header);
    IOReturn MTP_ReadDataHeader(std::uint32_t* payloadSize);
    IOReturn MTP_ReadResponse();
    void MTP_SetResponseCode(std::uint16_t code, std::uint32_t clearParams);
    IOReturn MTP_ExecuteReadContainerType(std::uint32_t* type);
    IOReturn MTP_ExecuteReadResponseContainer();
    IOReturn MTP_ExecuteReadDataContainer();
    IOReturn MTP_ExecuteCheckResponseCode(std::uint16_t* code);
    IOReturn MTP_ExecuteReadDataContainerContents(std::uint32_t* payloadSize);
    IOReturn MTP_ExecuteReadResponseCode(std::uint16_t* code);
    IOReturn ReadMTPHeader(const char* caller);
    IOReturn ReadMTPContents(std::uint32_t byteCount, const char* caller);
    IOReturn ReadMTPContentsAsync(std::uint32_t byteCount, const char* caller);
    IOReturn MTP_SendEvent(std::uint32_t transactionId);
    IOReturn MTP_ExecuteSendEvent();

    // Session and device information (selectors 2 to 6).
    IOReturn openSession(ExternalMethodArguments* args);
    IOReturn closeSession(ExternalMethodArguments* args);
    IOReturn getDeviceInfo(ExternalMethodArguments* args);
    static IOReturn sOpenSession(com_nortavo_driver_QXMTP* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sCloseSession(com_nortavo_driver_QXMTP* target, void* reference, ExternalMethodArguments* args);
    static IOReturn sGetDeviceInfo(com_nortavo_driver_QXMTP* target, void* reference, ExternalMethodArguments* args);
    std::uint32_t GetDeviceInfoField(std::uint32_t field, std::uint8_t* destination, std::uint32_t room);
    std::uint32_t DeviceInfoField(std::uint64_t size, const void* source, std::uint8_t* destination,
                                  std::uint32_t room, std::uint32_t elementCount, std::uint32_t elementSize,
                                  std::uint32_t stringLength);

    // Storages and objects.
    IOReturn GetStorageIDs(std::uint32_t** ids, std::uint32_t* count, std::uint16_t* code);
    IOReturn GetStorageInfo(std::uint32_t storageId, MTP_STORAGE_INFO_EX* info, std::uint16_t* code);
    IOReturn GetObjectHandles(std::uint32_t storageId, std::uint16_t format, std::uint32_t parent,
                              std::uint32_t** handles, std::uint32_t* count, std::uint16_t* code);
    IOReturn GetNumObjects(std::uint32_t storageId, std::uint32_t format, std::uint32_t parent,
                           std::uint32_t* number, std::uint16_t* code);
    IOReturn GetObjectInfo(std::uint32_t handle, MTP_OBJECT_INFO_EX* info, std::uint32_t sizeWidth,
                           std::uint16_t* code);
    IOReturn GetObjectReferences(std::uint32_t handle, std::uint32_t** handles, std::uint32_t* count,
                                 std::uint16_t* code);
    IOReturn SetObjectReferences(eMTPAction action, std::uint32_t handle, std::uint8_t* container,
                                 std::uint32_t payloadLength, std::uint16_t* code);
    IOReturn DeleteObject(std::uint32_t handle, std::uint32_t format, std::uint16_t* code);

    // Object transfers.
    IOReturn GetObject(eMTPAction action, std::uint32_t handle, std::uint8_t* buffer, std::uint32_t* length,
                       std::uint16_t* code);
    IOReturn GetMassObject(eMTPAction action, std::uint32_t handle, QXMemoryDescriptor* destination,
                           std::uint32_t* length, std::uint16_t* code);
    IOReturn SendObjectInfo(eMTPAction action, std::uint32_t storageId, std::uint32_t parent,
                            MTP_OBJECT_INFO_EX* info, std::uint32_t* newHandle, std::uint16_t* code);
    IOReturn SendObject(eMTPAction action, std::uint8_t* piece, std::uint32_t length, std::uint64_t nTotSize,
                        std::uint32_t bHeader, std::uint16_t* code);
    IOReturn SetObjectSizeToRead(std::uint64_t size);

    // Properties.
    IOReturn GetObjectPropsSupported(std::uint16_t format, std::uint16_t** codes, std::uint32_t* count,
                                     std::uint16_t* code);
    IOReturn GetDevicePropDesc(MTP_DEVICE_PROP_DESC* desc, std::uint16_t property, std::uint16_t* code);
    IOReturn GetObjectPropDesc(MTP_OBJECT_PROP_DESC* desc, std::uint16_t property, std::uint16_t format,
                               std::uint16_t* code);
    IOReturn GetDevicePropValue(std::uint16_t property, std::uint16_t dataType, MTP_VARIANT* value,
                                std::uint16_t* code);
    IOReturn GetObjectPropValue(std::uint32_t handle, std::uint16_t property, std::uint16_t dataType,
                                MTP_VARIANT* value, std::uint16_t* code);
    IOReturn GetObjectPropList(std::uint32_t handle, std::uint16_t format, std::uint16_t property,
                               std::uint32_t group, std::uint32_t depth, std::uint8_t** list,
                               std::uint32_t* listLength, std::uint32_t* elementCount, std::uint16_t* code);
    IOReturn SetDevicePropValue(eMTPAction action, std::uint16_t property, std::uint8_t* container,
                                std::uint32_t length, std::uint16_t* code);
    IOReturn SetObjectPropValue(eMTPAction action, std::uint32_t handle, std::uint16_t property,
                                std::uint8_t* container, std::uint32_t length, std::uint16_t* code);
    IOReturn SetObjectPropList(eMTPAction action, const std::uint8_t* list, std::uint32_t length,
                               std::uint32_t elementCount, std::uint32_t* result, std::uint16_t* code);
    IOReturn SendObjectPropList(eMTPAction action, const std::uint8_t* bytes, std::uint32_t length,
                                std::uint32_t elementCount, std::uint32_t* results, std::uint16_t* code);
    // Walkers of a raw list of `listLength` bytes; an element past its end gives kIOReturnUnderrun.
    IOReturn GetObjectPropListElementSize(const std::uint8_t* list, std::uint32_t listLength, std::uint32_t* handle,
                                          std::uint16_t* property, std::uint32_t index, std::uint32_t* size);
    IOReturn GetObjectPropListElement(const std::uint8_t* list, std::uint32_t listLength, std::uint32_t index,
                                      std::uint32_t* handle, std::uint16_t* property, std::uint8_t* destination,
                                      std::uint32_t length);

    // Cancels.
    IOReturn IOCancelAsync(eMTPAction action, std::uint16_t* status);
    IOReturn CancelV2(std::uint32_t transactionId, std::uint16_t* status);

    // State read by the transaction engine and the user client.
    std::atomic<std::uint8_t> fTerminated{0};
    std::atomic<std::uint8_t> fStopped{0};
    std::uint32_t fLocationID = 0;
    std::uint8_t readingContents = 0;
    std::atomic<std::uint8_t> cancelInProgress{0};
    CirQueue fRxQueue;
    InPipeBuffers fInPool;
    OutPipeBuffers fOutPool;
    IntrPipeBuffers fIntrPool;
    std::unique_ptr<QXUsbPipe> fInPipe;
    std::unique_ptr<QXUsbPipe> fOutPipe;
    std::unique_ptr<QXUsbPipe> fIntrPipe;
    std::uint32_t fInMaxPacketSize = 0;
    std::uint32_t fBulkTimeout = 0;
    std::uint32_t fOutMaxPacketSize = 0;
    std::atomic<std::int64_t> RemainedSizeToWrite{0};
    // Transaction state shared with the engine.
    std::uint32_t sessionId = 0;
    std::uint32_t nextTransactionId = 1;
    // The transaction a cancel names: a cancel may come from another thread
    // while a piece is read (MTP_SendEvent sets the three below there).
    std::atomic<std::uint32_t> sentTransactionId{0};
    std::atomic<std::uint32_t> zlpExpected{0};
    std::atomic<std::uint32_t> readingResponseHeader{0};
    std::uint16_t pendingOpCode = 0;
    std::uint32_t params[kMTPMaxParams] = {};
    std::uint32_t paramCount = 0;
    std::uint32_t commandTransactionId = 0;
    std::atomic<std::uint16_t> sentOpCode{0};
    std::uint16_t responseCode = 0;
    std::uint8_t savedHeader[kMTPHeaderSize] = {};
    std::atomic<std::uint8_t> savedHeaderPending{0};
    std::uint32_t objectSizeFieldWidth = 0;
    std::uint32_t objectInfoBytesParsed = 0;
    std::uint32_t transactionDirection = 0;
    MTP_DEVICE_INFO_EX deviceInfo{};
    std::uint32_t fieldElementCount = 0;
    std::uint32_t fieldElementSize = 0;
    std::uint32_t fieldStringLength = 0;

private:
    explicit com_nortavo_driver_QXMTP(const QXMTPConfig& config);
    void init();
    void cleanUpFailedStart();
    bool probeProduct(std::uint16_t productId) const;
    IOReturn armInterruptRead();
    QXUsbCompletion completionFor(const QXCompletionInfo& info);
    IOReturn runInGate(QXCommandGate::Action action, void* a0 = nullptr, void* a1 = nullptr, void* a2 = nullptr,
                       void* a3 = nullptr);
    IOReturn runOutGate(QXCommandGate::Action action, void* a0 = nullptr, void* a1 = nullptr, void* a2 = nullptr,
                        void* a3 = nullptr);
    bool stopping() const { return fTerminated.load() || fStopped.load(); }
    // Bytes a bulk-in read may ask for: the pool size, cut to the whole packets the ring can take.
    std::uint32_t inReadLength(std::size_t capacity) const;
    IOReturn rawRead(std::uint8_t* target, std::uint32_t size, std::uint32_t* received);
    IOReturn writeSync(const std::uint8_t* data, std::uint32_t length);
    IOReturn sendDeviceStatusRequest(std::uint16_t* code, std::uint32_t timeoutMs, std::uint32_t* replyLength);
    bool ringStartsWithResponse();
    // The in pool's buffer, taken under the in gate so that a release cannot pull it away.
    std::shared_ptr<QXBufferMemoryDescriptor> inPoolBuffer();
    IOReturn startChainRead();
    void endReadChain();
    void noteDataReady();

    QXMTPConfig m_config;
    QXPropertyDictionary m_properties;
    QXUsbBackend* m_backend = nullptr;
    std::shared_ptr<QXUsbInterfaceHandle> fDataInterface;
    bool m_interfaceOpen = false;
    std::shared_ptr<QXWorkLoop> fWorkLoop;
    std::shared_ptr<QXWorkLoop> m_providerWorkLoop;
    std::optional<std::set<const void*>> _clientSet;
    // The event queues with the lock around every walk and change of membership.
    mutable std::mutex m_queueSetLock;
    std::optional<std::vector<std::shared_ptr<QXDataQueue>>> _clientDataQueueSet;
    // The poller waits here for a completion that added bytes or ended the
    // chain; the count tells it whether one came since it last looked.
    std::mutex m_dataReadyLock;
    std::condition_variable m_dataReady;
    std::uint64_t m_dataReadyCount = 0;
    // While the poller waits for data contents, a completion that brings this
    // transaction's response instead (the phone ended its data phase early)
    // leaves the response alone in the ring and raises the second flag.
    std::atomic<bool> m_awaitingContents{false};
    std::atomic<bool> m_responseInsteadOfData{false};
    // Cancels begun so far. A bulk-in wait, and the engine's clean-up after a
    // failed data phase, give way to a cancel from another thread that began
    // since they counted, even one that has already returned.
    std::atomic<std::uint64_t> m_cancelCount{0};
    std::uint64_t cancelsSoFar() const { return m_cancelCount.load(); }
    // The count when the transaction's command went out: a read of its answer
    // gives way to a cancel that came after the command, even one that began
    // and ended before the read started.
    std::atomic<std::uint64_t> m_cancelsAtCommand{0};
    std::uint64_t cancelsSinceCommand() const { return std::min(m_cancelsAtCommand.load(), m_cancelCount.load()); }
    bool cancelledSince(std::uint64_t cancels) const
    {
        return cancelInProgress.load() || m_cancelCount.load() != cancels;
    }
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::milliseconds m_noDataLimit{60000};
    Sleeper m_sleeper = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };

    // Engine helpers: the response check that drops responses of other
    // transactions, and the one-shot dataset read's phases before parsing.
    IOReturn checkResponseOfThisTransaction(std::uint16_t* code, const char* caller);
    enum class DataPhase { Payload, ResponseOnly };
    IOReturn beginDatasetRead(std::uint16_t opCode, std::initializer_list<std::uint32_t> parameters,
                              const char* caller, std::uint16_t* code, std::uint32_t* payloadSize, DataPhase* phase);
    IOReturn sendCommand(std::uint16_t opCode, std::initializer_list<std::uint32_t> parameters);
    IOReturn readArray(std::uint16_t opCode, std::initializer_list<std::uint32_t> parameters, std::uint32_t width,
                       void** values, std::uint32_t* count, std::uint16_t* code, const char* parseMessage,
                       const char* caller);
    IOReturn sendContainerWithResponse(std::uint8_t* container, std::uint32_t length, std::uint16_t* code);
    IOReturn sendPropList(const std::uint8_t* list, std::uint32_t length, std::uint32_t elementCount,
                          std::uint16_t* code);
    // Ends a transaction whose data phase was refused or failed half-way, so
    // that the session goes on with an empty pipe; nothing when a cancel
    // began since `cancelsBefore` was counted.
    void abandonDataIn(const char* caller, std::uint64_t cancelsBefore);
    void dropRingBytes(std::uint32_t count);
    // Ends a dataset read begun by beginDatasetRead: what the parser left of
    // the payload is dropped and the response read, so a dataset that did not
    // parse, or had bytes after its last field, costs no later transaction.
    // kIOReturnUnformattedMedia when `parsed` is false and the response came.
    IOReturn endDatasetRead(std::uint32_t payloadSize, bool parsed, std::uint16_t* code);
    std::uint64_t datasetStart = 0; // the ring's count of bytes taken when the payload began
    bool wholeHeaderWaiting() const { return UsedSpaceInQueue(&fRxQueue) >= kMTPHeaderSize; }
};

using QXMTPDriver = com_nortavo_driver_QXMTP;

} // namespace qxmtp
