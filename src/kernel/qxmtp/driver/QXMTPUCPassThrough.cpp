// Transactions the caller assembles itself (command image, raw data, response
// image), the ids and pipe facts they need, and the two cancel procedures,
// which shut out every other call of every client while they run.
#include "kernel/qxmtp/driver/QXMTPUCStructures.h"
#include "kernel/qxmtp/driver/QXMTPUserClient.h"

namespace qxmtp {
namespace {

// The caller must always pass an image this long, even for a command with fewer parameters. With
// the standard 12-byte header and five 4-byte parameters that is 32 bytes.
constexpr std::uint32_t kCommandImageSize = kMTPHeaderSize + 4 * kMTPMaxParams;
// Limits how much sRecvResponse() reads, however large the caller's output is.
constexpr std::uint32_t kResponseImageSize = 32;

// Comes before the cast of `target` to a driver in the static methods. The member methods pass
// driver.get(), so a connection with no driver bound is answered as a bad argument.
bool checkTargetAndArguments(const void* target, const ExternalMethodArguments* args)
{
    if (!target) {
        QXLOG_ERRO("target is NULL");
        return false;
    }
    if (!args) {
        QXLOG_ERRO("arguments is NULL");
        return false;
    }
    return true;
}

// Claims the driver's cancel flag; false when another cancel holds it.
bool claimCancel(QXMTPDriver& driver)
{
    // exchange() sets the flag and returns its old value in one step, so of two racing callers
    // only one sees 0. Whoever gets true must set the flag back to 0 on every way out.
    if (driver.cancelInProgress.exchange(1) == 0)
        return true;
    QXLOG_ERRO("Cancelling is in Progress");
    return false;
}

} // namespace

// Order 0 takes the next id from the driver. Order 1 only reads sentTransactionId, the id that
// cancelV2() hands to the driver.
IOReturn com_nortavo_driver_QXMTPUC::sGetTransactionID(void* target, void*, ExternalMethodArguments* args)
{
    if (!checkTargetAndArguments(target, args))
        return kIOReturnBadArgument;
    auto* driver = static_cast<QXMTPDriver*>(target);
    switch (args->scalarIn(0)) {
    case 0:
        args->setScalarOut(0, driver->MTP_GetNextTransactionId());
        return kIOReturnSuccess;
    case 1:
        args->setScalarOut(0, driver->sentTransactionId);
        return kIOReturnSuccess;
    default:
        QXLOG_BUGS("Invalid Transac Order %x", unsigned(args->scalarIn(0)));
        return kIOReturnBadArgument;
    }
}

// Rebuilds the command from the caller's bytes field by field. The length in the image's header,
// not the size of the input, decides how many parameters count.
IOReturn com_nortavo_driver_QXMTPUC::sSendRequest(void* target, void*, ExternalMethodArguments* args)
{
    if (!checkTargetAndArguments(target, args))
        return kIOReturnBadArgument;
    auto* driver = static_cast<QXMTPDriver*>(target);
    const std::span<const std::uint8_t> image = inputBytes(*args);
    if (image.size() < kCommandImageSize)
        return kIOReturnBadArgument;
    USB_MTP_COMMAND command{};
    command.header = MTP_DecodeHeader(image.data());
    const std::uint32_t length = command.header.length;
    // Only whole containers of the image go out: a header and up to five parameters.
    if (length < kMTPHeaderSize || length > kCommandImageSize || (length - kMTPHeaderSize) % 4 != 0) {
        QXLOG_ERRO("SND REQ F %x (length %u)", unsigned(kIOReturnBadArgument), unsigned(length));
        return kIOReturnBadArgument;
    }
    // Decodes the five slots even when the header's length covers fewer. The size check above
    // keeps these reads inside the image.
    for (std::uint32_t i = 0; i < kMTPMaxParams; ++i)
        command.params[i] = MTP_GetU32(image.data() + kMTPHeaderSize + 4 * i);
    driver->MTP_Clear();
    driver->MTP_SetOpCode(command.header.code, 1);
    const IOReturn result = driver->MTP_SendRequest(&command);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("SND REQ F %x", unsigned(result));
    return result;
}

// Chooses between three writes: a descriptor, inline bytes, or an empty packet. The descriptor
// test comes first, so an empty descriptor still goes to Write() and does not become a zero-length
// packet.
IOReturn com_nortavo_driver_QXMTPUC::sSendData(void* target, void*, ExternalMethodArguments* args)
{
    if (!checkTargetAndArguments(target, args))
        return kIOReturnBadArgument;
    auto* driver = static_cast<QXMTPDriver*>(target);
    const std::span<const std::uint8_t> data = inputBytes(*args);
    IOReturn result = kIOReturnSuccess;
    if (inputIsDescriptor(*args)) {
        // The descriptor is only read from.
        QXMemoryDescriptor source(const_cast<std::uint8_t*>(data.data()), data.size());
        result = driver->Write(&source, std::uint32_t(data.size()));
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("Send F %x, len %llx", unsigned(result), (unsigned long long)data.size());
    } else if (!data.empty()) {
        result = driver->Write(data.data(), std::uint32_t(data.size()));
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("MTP_Write F %x, len %x", unsigned(result), unsigned(data.size()));
    } else {
        QXLOG_INFO("Size 0, So, assume ZLP");
        // In USB a zero-length packet ends a transfer whose size is an exact multiple of the
        // packet size. After 1024 bytes in 512-byte packets, for example, the receiver could not
        // otherwise tell that the data is complete.
        result = driver->WriteZLP();
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("WriteZLP F %x, len %x", unsigned(result), 0u);
    }
    return result;
}

IOReturn com_nortavo_driver_QXMTPUC::sRecvData(void* target, void*, ExternalMethodArguments* args)
{
    if (!checkTargetAndArguments(target, args))
        return kIOReturnBadArgument;
    auto* driver = static_cast<QXMTPDriver*>(target);
    const std::span<std::uint8_t> out = outputBytes(*args);
    std::uint32_t read = 0;
    IOReturn result = kIOReturnSuccess;
    if (outputIsDescriptor(*args)) {
        QXMemoryDescriptor destination(out.data(), out.size());
        result = driver->Read(&destination, std::uint32_t(out.size()), &read);
    } else {
        result = driver->Read(out.data(), std::uint32_t(out.size()), &read);
    }
    // Reported before the result is looked at, so the caller also learns how much arrived when the
    // read fails part way.
    args->setScalarOut(0, read);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("Read F %x, red %x", unsigned(result), unsigned(read));
    return result;
}

IOReturn com_nortavo_driver_QXMTPUC::sRecvResponse(void* target, void*, ExternalMethodArguments* args)
{
    if (!checkTargetAndArguments(target, args))
        return kIOReturnBadArgument;
    auto* driver = static_cast<QXMTPDriver*>(target);
    const std::span<std::uint8_t> out = outputBytes(*args);
    std::uint32_t read = 0;
    // Reads at most 32 bytes: an output of 4096 bytes still asks for 32, and one of 16 asks for
    // 16. The count read is not returned, so the caller has only the image to go by.
    const IOReturn result
        = driver->Read(out.data(), std::uint32_t(std::min<std::size_t>(out.size(), kResponseImageSize)), &read);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("Read F %x", unsigned(result));
        return result;
    }
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTPUC::sGetLocationID(void* target, void*, ExternalMethodArguments* args)
{
    if (!checkTargetAndArguments(target, args))
        return kIOReturnBadArgument;
    auto* driver = static_cast<QXMTPDriver*>(target);
    args->setScalarOut(0, driver->fLocationID);
    QXLOG_INFO("Location Id 0x%08x", unsigned(driver->fLocationID));
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTPUC::setTransactionDirection(ExternalMethodArguments* args)
{
    const std::shared_ptr<QXMTPDriver> driver = provider();
    if (!checkTargetAndArguments(driver.get(), args))
        return kIOReturnBadArgument;
    // Stored in the driver and not in this connection, so it replaces a value set earlier through
    // another client of the same driver.
    driver->transactionDirection = std::uint32_t(args->scalarIn(0));
    return kIOReturnSuccess;
}

// Unlike sGetLocationID(), this needs the driver open and fails with kIOReturnExclusiveAccess if
// the driver refuses.
IOReturn com_nortavo_driver_QXMTPUC::GetPipeMaxPacketSize(ExternalMethodArguments* args)
{
    if (!args) {
        QXLOG_ERRO("arguments is NULL");
        return kIOReturnBadArgument;
    }
    const std::shared_ptr<QXMTPDriver> driver = provider();
    if (!driver || isInactive())
        return kIOReturnNotAttached;
    // Opens the driver if this client has not done so yet and leaves it open afterwards. It is
    // given up in closeUserClient().
    const IOReturn opened = openDriverForThis(driver);
    if (opened != kIOReturnSuccess)
        return opened;
    args->setScalarOut(0, driver->fInMaxPacketSize);
    QXLOG_INFO("MaxPacketSize %d", int(driver->fInMaxPacketSize));
    return kIOReturnSuccess;
}

// Cancels the transaction whose id was last recorded in sentTransactionId. The status the driver
// fills in is not passed to the caller; IOCancel() does return it.
IOReturn com_nortavo_driver_QXMTPUC::cancelV2(ExternalMethodArguments* args)
{
    const std::shared_ptr<QXMTPDriver> driver = provider();
    if (!checkTargetAndArguments(driver.get(), args)) {
        QXLOG_ERRO("  -- kRet : 0x%08x", unsigned(kIOReturnBadArgument));
        return kIOReturnBadArgument;
    }
    // The flag belongs to the other cancel here, so it must not be cleared on this path. The
    // caller is told to try again.
    if (!claimCancel(*driver))
        return kQXReturnRetryUserClient;
    std::uint16_t status = kMTPResponseUndefined;
    const IOReturn result = driver->CancelV2(driver->sentTransactionId, &status);
    // Released before the result is examined, so a failed cancel does not block the next one.
    driver->cancelInProgress = 0;
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("  -- kRet : 0x%08x", unsigned(result));
    return result;
}

// Scalar 0 selects which stage of a transaction to cancel, and on return it holds the status from
// the driver.
IOReturn com_nortavo_driver_QXMTPUC::IOCancel(ExternalMethodArguments* args)
{
    beginPhase(args, __func__);
    const std::shared_ptr<QXMTPDriver> driver = provider();
    if (!driver)
        return kIOReturnNotAttached;
    if (!claimCancel(*driver))
        return kQXReturnRetryUserClient;
    eMTPAction action = kMTPActionRequest;
    switch (args->scalarIn(0)) {
    case kMTPIOCancelRequest: action = kMTPActionRequest; break;
    case kMTPIOCancelResponse: action = kMTPActionResponse; break;
    case kMTPIOCancelDataIn: action = kMTPActionDataIn; break;
    default:
        // The flag was claimed before the phase was known, so an unknown phase has to release it
        // too. Otherwise later cancels on this driver would keep getting kQXReturnRetryUserClient.
        driver->cancelInProgress = 0;
        return unknownPhase();
    }
    std::uint16_t status = kMTPResponseUndefined;
    const IOReturn result = driver->IOCancelAsync(action, &status);
    args->setScalarOut(0, status);
    driver->cancelInProgress = 0;
    return result;
}

} // namespace qxmtp
