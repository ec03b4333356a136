// Storages and objects: their ids, descriptions, counts and references, and
// deleting an object. Each is one transaction over the engine's recipes.
#include "kernel/qxmtp/driver/QXMTPDriver.h"

namespace qxmtp {
namespace {

enum : std::uint16_t {
    kOpGetStorageIDs = 0x1004,
    kOpGetStorageInfo = 0x1005,
    kOpGetNumObjects = 0x1006,
    kOpGetObjectHandles = 0x1007,
    kOpGetObjectInfo = 0x1008,
    kOpDeleteObject = 0x100B,
    kOpGetObjectReferences = 0x9810,
    kOpSetObjectReferences = 0x9811,
};

} // namespace

IOReturn com_nortavo_driver_QXMTP::readArray(std::uint16_t opCode, std::initializer_list<std::uint32_t> parameters,
                                             std::uint32_t width, void** values, std::uint32_t* count,
                                             std::uint16_t* code, const char* parseMessage, const char* caller)
{
    if (!values || !count || !code) {
        QXLOG_ERRO("Invalid Arguments");
        QXLOG_VERB(":%s", " Exit");
        return kIOReturnBadArgument;
    }
    *values = nullptr;
    *count = 0;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result = beginDatasetRead(opCode, parameters, caller, code, &payload, &phase);
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    std::uint32_t consumed = 0;
    const bool parsed = MTP_ParseNumbersArray(&consumed, payload, width, width, values, count) == MTP_SUCCESS;
    if (!parsed) {
        if (*values)
            IOFree(*values, std::size_t(*count) * width);
        *values = nullptr;
        *count = 0;
        QXLOG_ERRO("%s", parseMessage);
    }
    result = endDatasetRead(payload, parsed, code);
    if (result != kIOReturnSuccess && parsed && *values) {
        // A failed transaction hands back no array, so no caller has to free one.
        IOFree(*values, std::size_t(*count) * width);
        *values = nullptr;
        *count = 0;
    }
    return result;
}

IOReturn com_nortavo_driver_QXMTP::GetStorageIDs(std::uint32_t** ids, std::uint32_t* count, std::uint16_t* code)
{
    QXLOG_ENTER();
    return readArray(kOpGetStorageIDs, {}, 4, reinterpret_cast<void**>(ids), count, code, "PARS STOR IDs F",
                     __func__);
}

IOReturn com_nortavo_driver_QXMTP::GetObjectHandles(std::uint32_t storageId, std::uint16_t format,
                                                    std::uint32_t parent, std::uint32_t** handles,
                                                    std::uint32_t* count, std::uint16_t* code)
{
    QXLOG_ENTER();
    return readArray(kOpGetObjectHandles, {storageId, format, parent}, 4, reinterpret_cast<void**>(handles), count,
                     code, "PARS OBJ_HNDLS F", __func__);
}

IOReturn com_nortavo_driver_QXMTP::GetObjectReferences(std::uint32_t handle, std::uint32_t** handles,
                                                       std::uint32_t* count, std::uint16_t* code)
{
    QXLOG_ENTER();
    return readArray(kOpGetObjectReferences, {handle}, 4, reinterpret_cast<void**>(handles), count, code,
                     "PARS OBJ_REFS F", __func__);
}

IOReturn com_nortavo_driver_QXMTP::GetStorageInfo(std::uint32_t storageId, MTP_STORAGE_INFO_EX* info,
                                                  std::uint16_t* code)
{
    QXLOG_ENTER();
    IOReturn result = kIOReturnSuccess;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    if (!info || !code) {
        result = kIOReturnBadArgument;
    } else {
        result = beginDatasetRead(kOpGetStorageInfo, {storageId}, __func__, code, &payload, &phase);
        if (result == kIOReturnSuccess && phase == DataPhase::Payload) {
            MTP_StorageInfoDestructor(info);
            MTP_StorageInfoConstructor(info);
            const bool parsed = MTP_ParseRawStorageInfoData(info, payload) == MTP_SUCCESS;
            if (!parsed) {
                MTP_StorageInfoDestructor(info);
                QXLOG_ERRO("PARS STOR_INFO F");
            }
            result = endDatasetRead(payload, parsed, code);
        }
    }
    if (result != kIOReturnSuccess)
        QXLOG_ERRO(" -- kRet : 0x%08x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::GetObjectInfo(std::uint32_t handle, MTP_OBJECT_INFO_EX* info,
                                                 std::uint32_t sizeWidth, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!info || !code)
        return kIOReturnBadArgument;
    std::uint32_t payload = 0;
    DataPhase phase = DataPhase::Payload;
    IOReturn result = beginDatasetRead(kOpGetObjectInfo, {handle}, __func__, code, &payload, &phase);
    if (result != kIOReturnSuccess || phase == DataPhase::ResponseOnly)
        return result;
    MTP_ObjectInfoDestructor(info);
    MTP_ObjectInfoConstructor(info);
    objectSizeFieldWidth = sizeWidth;
    const int parsed = MTP_ParseRawObjectInfoData(info, payload);
    if (objectInfoBytesParsed == payload) {
        // A record that fails inside the payload still has its response read.
        if (parsed != MTP_SUCCESS) {
            MTP_ObjectInfoDestructor(info);
            QXLOG_ERRO("PARS OBJ_INFO F");
        }
        return endDatasetRead(payload, parsed == MTP_SUCCESS, code);
    }
    // The dataset and what was parsed disagree: the rest of the payload is
    // dropped so that the response is found, and the record is not trusted.
    MTP_ObjectInfoDestructor(info);
    const std::uint32_t left = payload > objectInfoBytesParsed ? payload - objectInfoBytesParsed
                                                               : objectInfoBytesParsed - payload;
    if (payload > objectInfoBytesParsed)
        dropRingBytes(left);
    QXLOG_WARN("Flush %d byte", int(left));
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        return result;
    }
    return kIOReturnUnderrun;
}

IOReturn com_nortavo_driver_QXMTP::GetNumObjects(std::uint32_t storageId, std::uint32_t format,
                                                 std::uint32_t parent, std::uint32_t* number, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!number || !code)
        return kIOReturnBadArgument;
    IOReturn result = sendCommand(kOpGetNumObjects, {storageId, format, parent});
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteSendRequest F %x", unsigned(result));
        return result;
    }
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
        return result;
    }
    *number = paramCount > 0 ? params[0] : 0;
    return kIOReturnSuccess;
}

IOReturn com_nortavo_driver_QXMTP::DeleteObject(std::uint32_t handle, std::uint32_t format, std::uint16_t* code)
{
    QXLOG_ENTER();
    if (!code)
        return kIOReturnBadArgument;
    IOReturn result = sendCommand(kOpDeleteObject, {handle, format});
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("SND REQ F %x", unsigned(result));
        return result;
    }
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
    return result;
}

IOReturn com_nortavo_driver_QXMTP::SetObjectReferences(eMTPAction action, std::uint32_t handle,
                                                       std::uint8_t* container, std::uint32_t payloadLength,
                                                       std::uint16_t* code)
{
    QXLOG_ENTER();
    if (action == kMTPActionRequest) {
        const IOReturn result = sendCommand(kOpSetObjectReferences, {handle});
        if (result != kIOReturnSuccess)
            QXLOG_ERRO("SND REQ F %x", unsigned(result));
        return result;
    }
    if (action != kMTPActionDataOut) {
        QXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    if (!container || !code)
        return kIOReturnBadArgument;
    if (wholeHeaderWaiting()) {
        QXLOG_BUGS("REMAIN Q BUF");
        return kIOReturnInvalid;
    }
    if (payloadLength != 0)
        MTP_SetDataHeader(container, payloadLength + kMTPHeaderSize);
    return sendContainerWithResponse(container, MTP_GetU32(container), code);
}

IOReturn com_nortavo_driver_QXMTP::sendContainerWithResponse(std::uint8_t* container, std::uint32_t length,
                                                             std::uint16_t* code)
{
    IOReturn result = MTP_ExecuteSendDataPhase(container, length);
    if (result != kIOReturnSuccess) {
        QXLOG_ERRO("MTP_ExecuteSendData F %x", unsigned(result));
        return result;
    }
    result = MTP_ExecuteReadResponseCode(code);
    if (result != kIOReturnSuccess)
        QXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", unsigned(result));
    return result;
}

} // namespace qxmtp
