// A connection's life: set up on the driver of one location, opened and
// closed by the caller, closed and unbound when the caller goes away or the
// phone is removed. Closing never sends anything to the phone.
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

namespace qxmtp {
namespace {

// Every connection of this process has the same owner.
const char kThisProcess = 0;

} // namespace

// The list buffer, the cached datasets and the variant are held without smart pointers, so they
// are freed here by hand. The queue and the driver are shared pointers and let go of themselves.
com_nortavo_driver_QXMTPUC::~com_nortavo_driver_QXMTPUC()
{
    emptyCaches();
    CBronTelMTPVariantMangager::MTP_VariantClear(&m_Variant);
}

// Brings the connection back to an empty, unbound state. It must run before start(), because it
// drops fProvider. A null owningTask is refused before anything has been changed.
bool com_nortavo_driver_QXMTPUC::initWithTask(QXOwningTask owningTask, void*, std::uint32_t, const void*)
{
    if (!owningTask) {
        QXLOG_RAW(kQXLogError, ":[ERRO]owningTask is NULL");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_providerLock);
        fProvider.reset();
    }
    releaseEventQueue();
    emptyCaches();
    CBronTelMTPVariantMangager::MTP_VariantClear(&m_Variant);
    m_bFailed = false;
    m_devicePropCode = 0;
    m_reportedHandle = 0;
    return true;
}

bool com_nortavo_driver_QXMTPUC::start(const std::shared_ptr<QXMTPDriver>& provider)
{
    QXLOG_VERB(" Enter");
    if (!provider) {
        QXLOG_RAW(kQXLogError, ":[ERRO]fProvider is NULL");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_providerLock);
        fProvider = provider;
    }
    initializeExternalMethodDispath();
    return true;
}

// Unbinds the driver, after which provider() returns null.
void com_nortavo_driver_QXMTPUC::stop(QXMTPDriver*)
{
    QXLOG_VERB(" Enter");
    // Needs both the driver, to detach the queue from it, and the queue, to post the stop record
    // into it. So it comes before either is let go.
    StopNotification();
    releaseEventQueue();
    // Waits for a call holding this lock to finish before the driver is unbound. The list reads
    // use provider() without a null test, so clearing fProvider under them would crash.
    std::lock_guard<std::mutex> operation(m_operationLock);
    std::lock_guard<std::mutex> lock(m_providerLock);
    fProvider.reset();
}

bool com_nortavo_driver_QXMTPUC::willTerminate(QXMTPDriver* provider, std::uint32_t options)
{
    QXLOG_VERB("provider %p, options 0x%08x", static_cast<void*>(provider), unsigned(options));
    return true;
}

bool com_nortavo_driver_QXMTPUC::didTerminate(QXMTPDriver* provider, std::uint32_t options, bool* defer)
{
    QXLOG_VERB("provider %p, options 0x%08x, defer addr %p", static_cast<void*>(provider), unsigned(options),
               static_cast<void*>(defer));
    QXLOG_VERB("try to Call closeUserClient");
    // Done before m_operationLock is taken, so the reader gets its stop record without waiting for
    // a running call. The result is dropped: a connection that was never opened just answers
    // kIOReturnNotOpen.
    closeUserClient();
    if (defer)
        *defer = false;
    // A call still running ends soon: the driver's removal already stopped its waits.
    std::lock_guard<std::mutex> lock(m_operationLock);
    // Freed only under the lock, since a running list read may still be copying from m_pElement.
    emptyCaches();
    return true;
}

bool com_nortavo_driver_QXMTPUC::terminate(std::uint32_t)
{
    QXLOG_VERB("called");
    // From here on openUserClient() and GetPipeMaxPacketSize() answer kIOReturnNotAttached, even
    // while fProvider is still set.
    m_inactive = true;
    QXMTPServiceRegistry::sharedInstance().detachClient(this);
    return true;
}

void com_nortavo_driver_QXMTPUC::finalize(std::uint32_t) { QXLOG_VERB("called"); }

// Closes the driver if this client has it open, then leaves the registry. It reports success even
// when there was nothing to close.
IOReturn com_nortavo_driver_QXMTPUC::clientClose()
{
    QXLOG_VERB(" Enter");
    QXLOG_VERB("try to closeUserClient");
    closeUserClient();
    if (!terminate(0))
        QXLOG_ERRO("terminate() failed");
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTPUC::clientDied()
{
    QXLOG_ERRO("user process terminated unexpectedly");
    return clientClose();
}

// Scalar 0 returns the driver's location id, or 0 when the open fails. Opening again while already
// open succeeds and returns the same id.
IOReturn com_nortavo_driver_QXMTPUC::openUserClient(ExternalMethodArguments* args)
{
    QXLOG_VERB(" Enter");
    const std::shared_ptr<QXMTPDriver> driver = provider();
    IOReturn result = kIOReturnSuccess;
    if (!driver || isInactive()) {
        args->setScalarOut(0, 0);
        result = kIOReturnNotAttached;
    } else if ((result = openDriverForThis(driver)) != kIOReturnSuccess) {
        args->setScalarOut(0, 0);
    } else {
        args->setScalarOut(0, driver->fLocationID);
        QXLOG_VERB("Location Id 0x%08x", unsigned(driver->fLocationID));
        m_bFailed = false;
    }
    QXLOG_INFO("nRet %x", unsigned(result));
    return result;
}

// Ends notification, drops the queue and gives up the driver, in that order. The driver stays
// bound, so the caller may open it again unless terminate() has run.
IOReturn com_nortavo_driver_QXMTPUC::closeUserClient()
{
    QXLOG_VERB(" Enter");
    const std::shared_ptr<QXMTPDriver> driver = provider();
    IOReturn result = kIOReturnSuccess;
    if (!driver) {
        QXLOG_INFO("fProvider is NULL.");
        result = kIOReturnNotAttached;
    } else if (!driverOpenForThis(driver)) {
        QXLOG_INFO("return kIOReturnNotOpen");
        result = kIOReturnNotOpen;
    } else {
        // StopNotification() checks through driverOpenForThis() that the driver is still open for
        // this client, and that check takes openCloseLock. It must therefore run before
        // handleClose() and outside the locked block below, or the thread would lock the same
        // mutex twice.
        StopNotification();
        releaseEventQueue();
        {
            std::lock_guard<std::mutex> lock(QXMTPServiceRegistry::sharedInstance().openCloseLock());
            driver->handleClose(this, 0);
        }
        m_bFailed = false;
        QXLOG_VERB("Properly Closed");
    }
    QXLOG_VERB(" Exit");
    return result;
}

// IOFree is given m_ElementsSize as the length of the buffer, so the pointer and the size must be
// replaced together. Clearing the three fields makes a second call do nothing.
void com_nortavo_driver_QXMTPUC::Dealloc_MemberArray()
{
    // An empty list may still have its buffer: it is freed all the same.
    if (m_pElement)
        IOFree(m_pElement, m_ElementsSize);
    m_pElement = nullptr;
    m_ElementsSize = 0;
    m_nElements = 0;
}

// Returns a counted reference, so the driver outlives the caller's use of it even if stop() clears
// fProvider meanwhile. It is null before start() and after stop().
std::shared_ptr<QXMTPDriver> com_nortavo_driver_QXMTPUC::provider() const
{
    std::lock_guard<std::mutex> lock(m_providerLock);
    return fProvider;
}

// The driver must not be null, and the calling thread must not already hold openCloseLock.
bool com_nortavo_driver_QXMTPUC::driverOpenForThis(const std::shared_ptr<QXMTPDriver>& driver) const
{
    std::lock_guard<std::mutex> lock(QXMTPServiceRegistry::sharedInstance().openCloseLock());
    return driver->handleIsOpen(this);
}

// The test and the open share one lock, so no other client going through it can open the driver in
// between. A refusal by the driver is reported as kIOReturnExclusiveAccess.
IOReturn com_nortavo_driver_QXMTPUC::openDriverForThis(const std::shared_ptr<QXMTPDriver>& driver)
{
    std::lock_guard<std::mutex> lock(QXMTPServiceRegistry::sharedInstance().openCloseLock());
    if (driver->handleIsOpen(this) || driver->handleOpen(this, 0, nullptr))
        return kIOReturnSuccess;
    return kIOReturnExclusiveAccess;
}

// Drops only this client's reference. A caller that got the queue from clientMemoryForType() holds
// its own and can still read the stop record.
void com_nortavo_driver_QXMTPUC::releaseEventQueue()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_EventQueue.reset();
}

void com_nortavo_driver_QXMTPUC::emptyCaches()
{
    MTP_StorageInfoDestructor(&m_StorageInfo);
    MTP_ObjectInfoDestructor(&m_ObjectInfo);
    MTP_DevicePropDescDestructor(&m_DevicePropDesc);
    MTP_ObjectPropDescDestructor(&m_ObjectPropDesc);
    Dealloc_MemberArray();
}

// Returns null when no driver sits at the location or the setup fails. The client is attached to
// the registry only once it is bound to its driver.
std::shared_ptr<com_nortavo_driver_QXMTPUC> openConnection(std::uint32_t locationId)
{
    QXMTPServiceRegistry& registry = QXMTPServiceRegistry::sharedInstance();
    const std::shared_ptr<QXMTPDriver> driver = registry.driverAt(locationId);
    if (!driver)
        return nullptr;
    // Dropping the last reference is the caller closing its connection.
    std::shared_ptr<com_nortavo_driver_QXMTPUC> client(new com_nortavo_driver_QXMTPUC,
                                                       [](com_nortavo_driver_QXMTPUC* connection) {
                                                           const std::shared_ptr<QXMTPDriver> bound
                                                               = connection->provider();
                                                           // A driver still open here means the caller went
                                                           // away without closing, which is handled as a death.
                                                           // Both branches end in clientClose(); clientDied()
                                                           // only logs the event first.
                                                           if (bound && connection->driverOpenForThis(bound))
                                                               connection->clientDied();
                                                           else
                                                               connection->clientClose();
                                                           connection->finalize(0);
                                                           delete connection;
                                                       });
    // A failure here drops the only reference, so the deleter above still runs, possibly with no
    // driver bound. That is why it tests `bound` first.
    if (!client->initWithTask(&kThisProcess, nullptr, 0, nullptr) || !client->start(driver))
        return nullptr;
    registry.attachClient(driver.get(), client);
    return client;
}

} // namespace qxmtp
