// The driver object's lifecycle: matching by vendor and product, the start
// sequence with its clean-up, termination on removal, the clients that hold
// it open, the provider's messages and the log settings.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <algorithm>
#include <cstring>
#include <sys/utsname.h>

namespace qxmtp {
namespace {

std::optional<std::int64_t> numberProperty(const QXPropertyDictionary& properties, const char* key)
{
    auto it = properties.find(key);
    if (it == properties.end())
        return std::nullopt;
    if (const std::int64_t* number = std::get_if<std::int64_t>(&it->second))
        return *number;
    return std::nullopt;
}

void kernelVersion(int* major, int* minor)
{
    *major = *minor = 0;
    utsname name{};
    if (uname(&name) == 0)
        std::sscanf(name.release, "%d.%d", major, minor);
}

const char* messageName(std::uint32_t type)
{
    switch (type) {
    case kIOMessageServiceIsTerminated: return "kIOMessageServiceIsTerminated";
    case kIOMessageServiceIsSuspended: return "kIOMessageServiceIsSuspended";
    case kIOMessageServiceIsResumed: return "kIOMessageServiceIsResumed";
    case kIOMessageServiceIsRequestingClose: return "kIOMessageServiceIsRequestingClose";
    case kIOMessageServiceWasClosed: return "kIOMessageServiceWasClosed";
    case kIOMessageServiceBusyStateChange: return "kIOMessageServiceBusyStateChange";
    case kIOMessageServicePropertyChange: return "kIOMessageServicePropertyChange";
    case kIOMessageCanDevicePowerOff: return "kIOMessageCanDevicePowerOff";
    case kIOMessageDeviceWillPowerOff: return "kIOMessageDeviceWillPowerOff";
    case kIOMessageDeviceWillNotPowerOff: return "kIOMessageDeviceWillNotPowerOff";
    case kIOMessageDeviceHasPoweredOn: return "kIOMessageDeviceHasPoweredOn";
    case kIOMessageCanSystemPowerOff: return "kIOMessageCanSystemPowerOff";
    case kIOMessageSystemWillPowerOff: return "kIOMessageSystemWillPowerOff";
    case kIOMessageSystemWillNotPowerOff: return "kIOMessageSystemWillNotPowerOff";
    case kIOMessageCanSystemSleep: return "kIOMessageCanSystemSleep";
    case kIOMessageSystemWillSleep: return "kIOMessageSystemWillSleep";
    case kIOMessageSystemWillNotSleep: return "kIOMessageSystemWillNotSleep";
    case kIOMessageSystemHasPoweredOn: return "kIOMessageSystemHasPoweredOn";
    case kIOMessageSystemWillRestart: return "kIOMessageSystemWillRestart";
    case kIOMessageSystemWillPowerOn: return "kIOMessageSystemWillPowerOn";
    default: return nullptr;
    }
}

// The first endpoint of a type and direction on the interface.
const QXUsbEndpointInfo* findPipe(const QXUsbInterfaceInfo& interface, QXUsbTransferType type, bool in)
{
    for (const QXUsbEndpointInfo& endpoint : interface.endpoints)
        if (endpoint.type == type && endpoint.isIn() == in)
            return &endpoint;
    return nullptr;
}

} // namespace

std::shared_ptr<com_nortavo_driver_QXMTP> com_nortavo_driver_QXMTP::create(const QXMTPConfig& config)
{
    std::shared_ptr<com_nortavo_driver_QXMTP> driver(new com_nortavo_driver_QXMTP(config));
    driver->init();
    return driver;
}

com_nortavo_driver_QXMTP::com_nortavo_driver_QXMTP(const QXMTPConfig& config) : m_config(config) {}

void com_nortavo_driver_QXMTP::init()
{
    fInPipe.reset();
    fOutPipe.reset();
    fIntrPipe.reset();
    fDataInterface.reset();
    fWorkLoop.reset();
    fIntrPool = IntrPipeBuffers{};
    initPipeBuffers();
    sessionId = 0;
    zlpExpected = 0;
    readingResponseHeader = 0;
    RemainedSizeToWrite = 0;
    cancelInProgress = 0;
    nextTransactionId = 1;
}

com_nortavo_driver_QXMTP::~com_nortavo_driver_QXMTP()
{
    QXLOG_ENTER();
    MTP_DeviceInfoDestructor(&deviceInfo);
    if (fDataInterface) {
        fDataInterface->close();
        fDataInterface.reset();
    }
    FreeRingBuffer(&fRxQueue);
    fIntrPool.PipeMDP.reset();
    fIntrPool.PipeBuffer = nullptr;
    removePipeMDPGateFromEventSource();
    releaseWorkLoop();
    releaseGateForPipeMDPs();
    _clientSet.reset();
    std::lock_guard<std::mutex> lock(m_queueSetLock);
    _clientDataQueueSet.reset();
}

bool com_nortavo_driver_QXMTP::probeProduct(std::uint16_t productId) const
{
    return std::find(m_config.productIds.begin(), m_config.productIds.end(), std::uint32_t(productId))
        != m_config.productIds.end();
}

bool com_nortavo_driver_QXMTP::probe(const QXMTPProvider& provider, std::int32_t* score)
{
    const std::uint16_t vendor = provider.interface.vendorId;
    const std::uint16_t product = provider.interface.productId;
    if (vendor != m_config.vendorId) {
        if (score)
            *score = 0;
        QXIOLOG_ERRO("Current vid (0x%04x) and expected vid (0x%04x) is not matched", unsigned(vendor),
                     unsigned(m_config.vendorId));
        return false;
    }
    if (!probeProduct(product)) {
        if (score)
            *score = 0;
        QXIOLOG_ERRO("Current pid (0x%04x) is not expected", unsigned(product));
        return false;
    }
    return true;
}

bool com_nortavo_driver_QXMTP::start(const QXMTPProvider& provider)
{
    fTerminated = 0;
    fStopped = 0;
    m_backend = provider.backend;
    m_providerWorkLoop = provider.workLoop;
    m_properties = provider.properties;
    if (!m_backend || !m_providerWorkLoop) {
        QXIOLog("super failed\n");
        return false;
    }
    _clientSet.emplace();
    {
        std::lock_guard<std::mutex> lock(m_queueSetLock);
        _clientDataQueueSet.emplace();
        _clientDataQueueSet->reserve(64);
    }

    if (!allocGateForPipeMDPs() || !addPipeMDPGateToEventSource()) {
        cleanUpFailedStart();
        return false;
    }
    getLogLevel();

    IOReturn opened = kIOReturnSuccess;
    fDataInterface = m_backend->open(provider.interface, &opened);
    if (!fDataInterface) {
        QXLOG_ERRO("DINTF OPEN F");
        cleanUpFailedStart();
        return false;
    }
    m_interfaceOpen = true;

    const QXUsbEndpointInfo* in = findPipe(provider.interface, QXUsbTransferType::Bulk, true);
    if (!in) {
        QXLOG_ERRO("NO BLK IN PIPE");
        cleanUpFailedStart();
        return false;
    }
    fInPipe = std::make_unique<QXUsbPipe>(fDataInterface, *in);
    ShowPipeInfo("In", fInPipe.get());
    fInPipe->ClearPipeStall(true);
    fInMaxPacketSize = in->maxPacketSize;
    fInPool.PipeMDP = QXBufferMemoryDescriptor::withCapacity(kQXPoolBufferSize);
    if (!fInPool.PipeMDP) {
        QXLOG_ERRO("IN MDP ALOC F");
        cleanUpFailedStart();
        return false;
    }
    fInPool.PipeBuffer = fInPool.PipeMDP->bytes();

    const QXUsbEndpointInfo* out = findPipe(provider.interface, QXUsbTransferType::Bulk, false);
    if (!out) {
        QXLOG_ERRO("NO BLK OUT PIPE");
        cleanUpFailedStart();
        return false;
    }
    fOutPipe = std::make_unique<QXUsbPipe>(fDataInterface, *out);
    ShowPipeInfo("Out", fOutPipe.get());
    fOutPipe->ClearPipeStall(true);
    fOutMaxPacketSize = out->maxPacketSize;
    fOutPool.PipeMDP = QXBufferMemoryDescriptor::withCapacity(kQXPoolBufferSize);
    if (!fOutPool.PipeMDP) {
        QXLOG_ERRO("OUT MTP ALOC F");
        cleanUpFailedStart();
        return false;
    }
    fOutPool.PipeBuffer = fOutPool.PipeMDP->bytes();
    setCompletionInfo(&fOutPool.Completion, &com_nortavo_driver_QXMTP::fnWriteComplete, &fOutPool);

    const QXUsbEndpointInfo* interrupt = findPipe(provider.interface, QXUsbTransferType::Interrupt, true);
    if (!interrupt) {
        QXLOG_ERRO("NO INTR PIPE");
        cleanUpFailedStart();
        return false;
    }
    fIntrPipe = std::make_unique<QXUsbPipe>(fDataInterface, *interrupt);
    ShowPipeInfo("Intr", fIntrPipe.get());
    fIntrPipe->ClearPipeStall(true);
    fIntrPool.PipeMDP = QXBufferMemoryDescriptor::withCapacity(kQXIntrBufferSize);
    if (!fIntrPool.PipeMDP) {
        QXLOG_ERRO("INTR MTP ALLOC F");
        cleanUpFailedStart();
        return false;
    }
    fIntrPool.PipeBuffer = fIntrPool.PipeMDP->bytes();

    if (!AllocateRingBuffer(&fRxQueue)) {
        QXLOG_ERRO("RX Q ALOC F");
        cleanUpFailedStart();
        return false;
    }

    if (provider.locationID)
        fLocationID = *provider.locationID;
    else
        QXLOG_ERRO("Get DEVLOCAT F");

    setCompletionInfo(&fIntrPool.Completion, &com_nortavo_driver_QXMTP::fnEvtReadComplete, &fIntrPool);
    const IOReturn armed = armInterruptRead();
    if (armed != kIOReturnSuccess) {
        QXLOG_ERRO("EVT RD F %x", unsigned(armed));
        cleanUpFailedStart();
        return false;
    }

    fBulkTimeout = kQXBulkTimeoutStarted;
    QXIOLog("MTP Driver Started (Addr %p)\n", static_cast<void*>(this));
    return true;
}

void com_nortavo_driver_QXMTP::cleanUpFailedStart()
{
    fIntrPool = IntrPipeBuffers{};
    fOutPool.PipeMDP.reset();
    fOutPool.PipeBuffer = nullptr;
    fOutPool.Length = 0;
    fOutPool.Completion = {};
    fOutPool.bUse = fOutPool.bDead = 0;
    fInPool.PipeMDP.reset();
    fInPool.PipeBuffer = nullptr;
    fInPool.ReceivedSize = fInPool.TotalSize = 0;
    fInPool.Completion = {};
    fInPool.bUse = fInPool.bDataReady = 0;
    fInPipe.reset();
    fOutPipe.reset();
    fIntrPipe.reset();
    if (fDataInterface) {
        if (m_interfaceOpen)
            fDataInterface->close();
        m_interfaceOpen = false;
        fDataInterface.reset();
    }
    removePipeMDPGateFromEventSource();
    releaseWorkLoop();
    releaseGateForPipeMDPs();
    _clientSet.reset();
    {
        std::lock_guard<std::mutex> lock(m_queueSetLock);
        _clientDataQueueSet.reset();
    }
    terminate(0);
    stop();
}

IOReturn com_nortavo_driver_QXMTP::armInterruptRead()
{
    std::shared_ptr<QXBufferMemoryDescriptor> buffer = fIntrPool.PipeMDP;
    if (!fIntrPipe || !buffer)
        return kIOReturnNoResources;
    // Zeroed so that a short event leaves no bytes of an earlier one in its record.
    std::memset(buffer->bytes(), 0, buffer->capacity());
    return fIntrPipe->Read(buffer->bytes(), kQXIntrBufferSize, completionFor(fIntrPool.Completion));
}

QXUsbCompletion com_nortavo_driver_QXMTP::completionFor(const QXCompletionInfo& info)
{
    // The completion holds the driver (and with it the pool buffers) until it has run.
    return [self = shared_from_this(), info](IOReturn status, std::uint32_t transferred) {
        (self.get()->*info.action)(info.parameter, status, transferred);
    };
}

bool com_nortavo_driver_QXMTP::willTerminate(const QXMTPProvider* provider, std::uint32_t options)
{
    QXLOG_ENTER();
    QXLOG_VERB("provider %p, options 0x%08x", static_cast<const void*>(provider), unsigned(options));
    return true;
}

bool com_nortavo_driver_QXMTP::didTerminate(const QXMTPProvider* provider, std::uint32_t options, bool* defer)
{
    QXLOG_ENTER();
    QXLOG_VERB("provider %p, options 0x%08x, defer addr %p", static_cast<const void*>(provider), unsigned(options),
               static_cast<void*>(defer));
    return true;
}

void com_nortavo_driver_QXMTP::stop()
{
    QXLOG_ENTER();
    fStopped = 1;
    noteDataReady();
}

bool com_nortavo_driver_QXMTP::terminate(std::uint32_t options)
{
    QXLOG_ENTER();
    if (fInPipe)
        fInPipe->Abort();
    if (fOutPipe)
        fOutPipe->Abort();
    if (fIntrPipe)
        fIntrPipe->Abort();
    if (fDataInterface && m_interfaceOpen) {
        fDataInterface->close();
        m_interfaceOpen = false;
    }
    runInGate(&ReleaseInPoolPipeMDPAction);
    std::uint8_t dead = 1;
    runOutGate(&WakeupOUTGateAction, &fOutPool, &dead);
    runOutGate(&ReleaseOutPoolPipeMDPAction);
    noteDataReady();
    return true;
}

IOReturn com_nortavo_driver_QXMTP::message(std::uint32_t type, const QXMTPProvider*, void*)
{
    if (const char* name = messageName(type))
        QXLOG_VERB("%s", name);
    else
        QXLOG_VERB("default");
    if (type == kIOMessageServiceIsTerminated) {
        fTerminated = 1;
        noteDataReady();
    }
    return kIOReturnSuccess;
}

bool com_nortavo_driver_QXMTP::handleOpen(const void* client, std::uint32_t, void*)
{
    QXLOG_ENTER();
    if (stopping()) {
        QXLOG_ERRO("OffLine");
        return false;
    }
    QXLOG_VERB("MTP_SessionId is %d", int(sessionId));
    if (!_clientSet)
        return false;
    return _clientSet->insert(client).second;
}

void com_nortavo_driver_QXMTP::handleClose(const void* client, std::uint32_t)
{
    QXLOG_ENTER();
    if (!_clientSet)
        return;
    _clientSet->erase(client);
    if (_clientSet->empty())
        ClearQueue(&fRxQueue);
}

bool com_nortavo_driver_QXMTP::handleIsOpen(const void* client) const
{
    const bool open = client && _clientSet && _clientSet->count(client) != 0;
    QXLOG_VERB("CLIENT CONT %d", int(open));
    return open;
}

void com_nortavo_driver_QXMTP::getLogLevel()
{
    const std::optional<std::int64_t> level = numberProperty(m_properties, kQXLogLevelKey);
    const std::optional<std::int64_t> type = numberProperty(m_properties, kQXLogTypeKey);
    setLogLevel(level ? int(std::uint32_t(*level)) : 2);
    setLogType(type ? int(std::uint32_t(*type)) : 1);
    int major = 0;
    int minor = 0;
    kernelVersion(&major, &minor);
    QXIOLog("Dbg Lev %d, Type %d, OS MJ %d MN %d\n", logLevel(), logType(), major, minor);
    QXLOG_BUGS("Enabled");
    QXLOG_ERRO("Enabled");
    QXLOG_WARN("Enabled");
    QXLOG_NOTI("Enabled");
    QXLOG_INFO("Enabled");
    QXLOG_VERB("Enabled");
}

IOReturn com_nortavo_driver_QXMTP::setProperties(const QXPropertyDictionary* properties)
{
    QXIOLog("%s()\n", "setProperties");
    if (!properties) {
        QXIOLog("propDict NULL\n");
        return kIOReturnUnsupported;
    }
    if (std::optional<std::int64_t> level = numberProperty(*properties, kQXLogLevelKey)) {
        m_properties[kQXLogLevelKey] = *level;
        setLogLevel(int(std::uint32_t(*level)));
        QXIOLog("Level Changed to %x", unsigned(*level));
        return kIOReturnSuccess;
    }
    if (std::optional<std::int64_t> type = numberProperty(*properties, kQXLogTypeKey)) {
        m_properties[kQXLogTypeKey] = *type;
        setLogType(int(std::uint32_t(*type)));
        QXIOLog("Type Changed to %x", unsigned(*type));
        return kIOReturnSuccess;
    }
    return kIOReturnUnsupported;
}

bool com_nortavo_driver_QXMTP::CheckStopping(const char* caller) const
{
    if (!fStopped.load())
        return false;
    if (logLevelEnabled(kQXLogVerbose))
        logLine(kQXLogVerbose, __FILE__, caller, __LINE__, "", "Already Stopped");
    return true;
}

IOReturn com_nortavo_driver_QXMTP::CheckPipe(QXUsbPipe* pipe, bool force)
{
    QXLOG_ENTER();
    if (!pipe)
        return kIOReturnBadArgument;
    if (!force) {
        const IOReturn status = pipe->GetPipeStatus();
        if (status != kIOUSBPipeStalled) {
            QXLOG_VERB("Pipe not stalled");
            return status;
        }
    }
    const IOReturn result = pipe->ClearPipeStall(true);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("ClearPipeStall (EP %d) F %x", int(pipe->GetEndpointNumber()), unsigned(result));
    return result;
}

void com_nortavo_driver_QXMTP::ShowPipeInfo(const char*, QXUsbPipe*) { QXLOG_ENTER(); }

void com_nortavo_driver_QXMTP::noteDataReady()
{
    std::lock_guard<std::mutex> lock(m_dataReadyLock);
    ++m_dataReadyCount;
    m_dataReady.notify_all();
}

} // namespace qxmtp
