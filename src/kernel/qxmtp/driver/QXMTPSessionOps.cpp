// Opening and closing the session, and the DeviceInfo dataset: fetched once,
// cached in the driver, served field by field (size first, then bytes).
#include "kernel/qxmtp/driver/QXMTPDriver.h"

#include <cstring>

namespace qxmtp {
namespace {

// Runs three MTP operations, each entered through a static function that forwards to the member on
// target. Opening and closing send a command, read the response code and hand it out in scalar 0;
// they share sessionId, where nonzero means a session is open. Device info is a three-step
// exchange chosen by the first input scalar: 4 fetches the dataset and parses it into deviceInfo,
// while 5 and 6 answer from that copy without talking to the phone. Action 4 therefore has to come
// first.
enum : std::uint16_t { kOpGetDeviceInfo = 0x1001, kOpOpenSession = 0x1002, kOpCloseSession = 0x1003 };
enum : std::uint64_t { kMTPGetDeviceInfoPrepare = 4, kMTPGetDeviceInfoSize = 5, kMTPGetDeviceInfoData = 6 };
// Marks an unknown field or a destination too small for it; it cannot be confused with a size that
// was really copied.
constexpr std::uint32_t kNoField = 0xFFFFFFFFu;

} // namespace

// The unnamed second argument is ignored, and target is dereferenced unchecked, so it must not be
// null.
IOReturn com_nortavo_driver_QXMTP::sOpenSession(com_nortavo_driver_QXMTP* target, void*, ExternalMethodArguments* args)
{
    return target->openSession(args);
}

IOReturn com_nortavo_driver_QXMTP::sCloseSession(com_nortavo_driver_QXMTP* target, void*,
                                                 ExternalMethodArguments* args)
{
    return target->closeSession(args);
}

IOReturn com_nortavo_driver_QXMTP::sGetDeviceInfo(com_nortavo_driver_QXMTP* target, void*,
                                                  ExternalMethodArguments* args)
{
    return target->getDeviceInfo(args);
}

IOReturn com_nortavo_driver_QXMTP::openSession(ExternalMethodArguments* args)
{
    QXLOG_ENTER();
    std::uint16_t code = kMTPResponseUndefined;
    IOReturn result = kIOReturnSuccess;
    // No command goes out when a session is open: the call succeeds and only the code in scalar 0
    // tells the caller that nothing new was opened.
    if (sessionId != 0) {
        QXLOG_INFO("SESSION ALDY OPEND");
        code = kMTPResponseSessionAlreadyOpen;
    } else {
        const std::uint32_t requested = std::uint32_t(args->scalarIn(0));
        result = sendCommand(kOpOpenSession, {requested});
        if (result != kIOReturnSuccess) {
            QXLOG_ERRO("MTP_ExecuteSendRequest F %x", unsigned(result));
        } else {
            result = MTP_ExecuteReadResponseCode(&code);
            if (result != kIOReturnSuccess) {
                QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
            } else {
                // Set whatever the phone answered: user space decides, and closing resets it.
                sessionId = requested;
                QXLOG_VERB("Session %d opened", int(requested));
            }
        }
    }
    // Written on failure as well, where the code is still kMTPResponseUndefined unless a response
    // was read.
    args->setScalarOut(0, code);
    return result;
}

IOReturn com_nortavo_driver_QXMTP::closeSession(ExternalMethodArguments* args)
{
    QXLOG_ENTER();
    std::uint16_t code = kMTPResponseUndefined;
    IOReturn result = sendCommand(kOpCloseSession, {});
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("SND REQ F %x", unsigned(result));
    } else {
        result = MTP_ExecuteReadResponseCode(&code);
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
    }
    // Reset even when the command or its response failed; otherwise the next openSession would
    // answer "already open" without asking the phone. Transaction numbering restarts along with
    // it.
    sessionId = 0;
    nextTransactionId = 1;
    args->setScalarOut(0, code);
    return result;
}

IOReturn com_nortavo_driver_QXMTP::getDeviceInfo(ExternalMethodArguments* args)
{
    QXLOG_ENTER();
    IOReturn result = kIOReturnSuccess;
    const std::uint64_t action = args->scalarIn(0);
    const std::uint32_t field = std::uint32_t(args->scalarIn(1));
    if (action == kMTPGetDeviceInfoPrepare) {
        QXLOG_VERB("kMTPGetDeviceInfoPrepare");
        // The old dataset goes before the request is sent, so after a failed fetch the size and
        // data actions do not answer from the previous one.
        MTP_DeviceInfoDestructor(&deviceInfo);
        MTP_DeviceInfoConstructor(&deviceInfo);
        std::uint16_t code = kMTPResponseUndefined;
        std::uint32_t payload = 0;
        DataPhase phase = DataPhase::Payload;
        result = beginDatasetRead(kOpGetDeviceInfo, {}, __func__, &code, &payload, &phase);
        // The phone answered with a response and no data, as it does when it refuses the
        // operation. That counts as a successful call, and the code carries the refusal.
        if (result == kIOReturnSuccess && phase == DataPhase::ResponseOnly) {
            args->setScalarOut(0, code);
        } else if (result == kIOReturnSuccess) {
            const bool parsed = MTP_ParseRawDeviceInfoData(&deviceInfo, payload) == MTP_SUCCESS;
            if (!parsed) {
                MTP_DeviceInfoDestructor(&deviceInfo);
                QXLOG_ERRO("DEV INFO PARS F");
            }
            // Called after a failed parse too: the unread payload and the response must leave the
            // ring, or the next transaction would take them for its own header.
            result = endDatasetRead(payload, parsed, &code);
            // kIOReturnUnformattedMedia means the parse failed but the response was read, so the
            // code is still worth handing out.
            if (result == kIOReturnSuccess || result == kIOReturnUnformattedMedia)
                args->setScalarOut(0, code);
        }
    } else if (action == kMTPGetDeviceInfoSize) {
        QXLOG_VERB("kMTPGetDeviceInfoSize");
        // A null destination asks for the size alone. An unknown field puts kNoField in the scalar
        // while the call itself succeeds.
        args->setScalarOut(0, GetDeviceInfoField(field, nullptr, 0));
    } else if (action == kMTPGetDeviceInfoData) {
        QXLOG_VERB("kMTPGetDeviceInfoData");
        // A field larger than an inline structure arrives in the caller's own memory.
        auto* output = static_cast<std::uint8_t*>(args->structureOutput);
        // Inline output is preferred and the descriptor is used only without it; with neither,
        // room stays 0.
        std::uint32_t room = output ? args->structureOutputSize : 0;
        if (!output && !args->structureOutputDescriptor.empty()) {
            output = args->structureOutputDescriptor.data();
            room = std::uint32_t(args->structureOutputDescriptor.size());
        }
        const std::uint32_t size = GetDeviceInfoField(field, output, room);
        if (size == kNoField || (size != 0 && !output)) {
            QXLOG_ERRO("GetDeviceInfoField F");
            result = kIOReturnInvalid;
        } else {
            // These three describe the shape of the copied bytes: five 16-bit codes give 5, 2, 0,
            // a text of eight units gives 0, 0, 8, and a plain number gives 0, 0, 0.
            args->setScalarOut(0, fieldElementCount);
            args->setScalarOut(1, fieldElementSize);
            args->setScalarOut(2, fieldStringLength);
        }
    } else {
        QXLOG_BUGS("WRONG METHOD_ACTION %d", int(action));
        result = kIOReturnInvalid;
    }
    QXLOG_VERB("kRet %x", unsigned(result));
    return result;
}

// Serves a size query when destination is null and a copy otherwise. The copy is all or nothing,
// and the shape fields are set only once it has gone through.
std::uint32_t com_nortavo_driver_QXMTP::DeviceInfoField(std::uint64_t size, const void* source,
                                                        std::uint8_t* destination, std::uint32_t room,
                                                        std::uint32_t elementCount, std::uint32_t elementSize,
                                                        std::uint32_t stringLength)
{
    if (!destination)
        return std::uint32_t(size);
    // Compared in 64 bits before any narrowing: a count of 0x80000000 codes makes a size of
    // 0x100000000, which no room can hold, instead of wrapping to 0.
    if (room < size)
        return kNoField;
    if (size != 0 && source)
        std::memcpy(destination, source, size);
    fieldElementCount = elementCount;
    fieldElementSize = elementSize;
    fieldStringLength = stringLength;
    return std::uint32_t(size);
}

std::uint32_t com_nortavo_driver_QXMTP::GetDeviceInfoField(std::uint32_t field, std::uint8_t* destination,
                                                           std::uint32_t room)
{
    MTP_DEVICE_INFO_EX& info = deviceInfo;
    // sizeof takes the width of the member passed in, so numbers of different widths share this
    // helper and are copied in host byte order.
    const auto number = [&](const auto& value) {
        return DeviceInfoField(sizeof value, &value, destination, room, 0, 0, 0);
    };
    // The length counts 16-bit units, not bytes: 8 units make 16 bytes, and a one-byte length caps
    // a text at 510.
    const auto text = [&](const std::uint16_t* units, std::uint8_t length) {
        return DeviceInfoField(2ull * length, units, destination, room, 0, 0, length);
    };
    const auto codes = [&](const std::uint16_t* values, std::uint32_t count) {
        return DeviceInfoField(2ull * count, values, destination, room, count, 2, 0);
    };
    // The case numbers are the field ids callers pass in, so changing their order changes what
    // existing callers receive.
    switch (field) {
    case 0: return number(info.StandardVersion);
    case 1: return number(info.VendorExtensionID);
    case 2: return text(info.VendorExtensionDesc, info.VendorExtensionDescLength);
    case 3: return number(info.VendorExtensionVersion);
    case 4: return number(info.FunctionalMode);
    case 5: return codes(info.OperationsSupported, info.OperationsSupportedCount);
    case 6: return codes(info.EventsSupported, info.EventsSupportedCount);
    case 7: return codes(info.DevicePropertiesSupported, info.DevicePropertiesSupportedCount);
    case 8: return codes(info.CaptureFormats, info.CaptureFormatsCount);
    case 9: return codes(info.PlaybackFormats, info.PlaybackFormatsCount);
    case 10: return text(info.Manufacturer, info.ManufacturerLength);
    case 11: return text(info.Model, info.ModelLength);
    case 12: return text(info.DeviceVersion, info.DeviceVersionLength);
    case 13: return text(info.SerialNumber, info.SerialNumberLength);
    default:
        QXLOG_BUGS("WRONG FIELD ENUM VALUE %d", int(field));
        return kNoField;
    }
}

} // namespace qxmtp
