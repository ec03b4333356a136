// The responder's storage, object and property operations and the data
// phases the host sends, with the phone's own dataset encoders and decoders.
#include "MtpResponder.h"

#include <cstring>

namespace phonesim::mtp {
namespace {

enum : std::uint16_t {
    kGetStorageInfo = 0x1005,
    kGetNumObjects = 0x1006,
    kGetObjectInfo = 0x1008,
    kDeleteObject = 0x100B,
    kSendObjectInfo = 0x100C,
    kSendObject = 0x100D,
    kGetDevicePropDesc = 0x1014,
    kGetDevicePropValue = 0x1015,
    kSetDevicePropValue = 0x1016,
    kGetObjectPropsSupported = 0x9801,
    kGetObjectPropDesc = 0x9802,
    kGetObjectPropValue = 0x9803,
    kSetObjectPropValue = 0x9804,
    kGetObjectPropList = 0x9805,
    kSetObjectPropList = 0x9806,
    kSendObjectPropList = 0x9808,
    kGetObjectReferences = 0x9810,
    kSetObjectReferences = 0x9811,
    kOK = 0x2001,
    kStoreFull = 0x200C,
    kVendorSendData = 0x9501,
    kVendorControl = 0x9503,
    kPropFriendlyName = 0xD402,
    kInvalidObjectHandle = 0x2009,
    kDevicePropNotSupported = 0x200A,
    kPropBatteryLevel = 0x5001,
    kPropObjectSize = 0xDC04,
    kPropFileName = 0xDC07,
    kPropParent = 0xDC0B,
    kTypeUInt8 = 0x0002,
    kTypeUInt32 = 0x0006,
    kTypeUInt64 = 0x0008,
    kTypeString = 0xFFFF,
};

std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (at + i < bytes.size() ? bytes[at + i] : 0);
    return value;
}

// The file name of an ObjectInfo dataset (standard four-byte size field).
std::string objectInfoName(const std::vector<std::uint8_t>& dataset)
{
    std::string name;
    if (dataset.size() <= 52)
        return name;
    const std::size_t count = dataset[52];
    for (std::size_t i = 0; i + 1 < count && 53 + 2 * i + 1 < dataset.size(); ++i)
        name.push_back(char(dataset[53 + 2 * i]));
    return name;
}

std::vector<std::uint8_t> objectInfo(const MtpObject& object, std::uint64_t size)
{
    std::vector<std::uint8_t> out;
    putU32(out, object.storage);       // StorageID
    putU16(out, object.format);        // ObjectFormat
    putU16(out, 0);                    // ProtectionStatus
    putU32(out, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(size)); // ObjectCompressedSize
    putU16(out, 0);                    // ThumbFormat
    for (int i = 0; i < 6; ++i)
        putU32(out, 0);                // thumb size, thumb width/height, image width/height, bit depth
    putU32(out, object.parent);        // ParentObject
    putU16(out, 0);                    // AssociationType
    putU32(out, 0);                    // AssociationDesc
    putU32(out, 0);                    // SequenceNumber
    putString(out, object.name);       // Filename
    putString(out, "20260101T000000"); // DateCreated
    putString(out, "");                // DateModified
    putString(out, "");                // Keywords
    return out;
}

} // namespace

std::uint32_t MtpResponder::tidOf(const MtpContainer& command)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return command.transactionId + (m_misbehaviour.wrongTransactionId ? 1 : 0);
}

std::vector<std::vector<std::uint8_t>> MtpResponder::dataPhases() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::vector<std::uint8_t>> phases;
    for (const auto& phase : m_dataPhases)
        phases.push_back(*phase);
    if (m_dataCommand)
        phases.push_back(m_dataIn);
    return phases;
}

std::optional<MtpObject> MtpResponder::object(std::uint32_t handle) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_objects.find(handle);
    if (it == m_objects.end())
        return std::nullopt;
    return it->second;
}

void MtpResponder::takeDataOut(const std::vector<std::uint8_t>& bytes)
{
    MtpContainer command;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_dataIn.insert(m_dataIn.end(), bytes.begin(), bytes.end());
        if (m_dataIn.size() < 12)
            return;
        const std::uint32_t stated = u32At(m_dataIn, 0);
        // A container of 4 GB or more states 0xFFFFFFFF: it is never whole here.
        if (stated == 0xFFFFFFFFu || m_dataIn.size() < stated)
            return;
        command = *m_dataCommand;
        m_dataCommand.reset();
        // Kept once, not copied: an object's data phase may be hundreds of MiB.
        data = std::make_shared<const std::vector<std::uint8_t>>(std::move(m_dataIn));
        m_dataIn.clear();
        m_dataPhases.push_back(data);
    }
    answerData(command, *data);
}

void MtpResponder::forgetDataPhases()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_dataPhases.clear();
}

void MtpResponder::answerData(const MtpContainer& command, const std::vector<std::uint8_t>& data)
{
    const std::uint32_t tid = tidOf(command);
    std::vector<std::uint8_t> payload(data.begin() + 12, data.end());
    std::vector<std::uint32_t> params;
    switch (command.code) {
    case kSendObjectInfo: {
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            full = m_misbehaviour.storeFull;
        }
        if (full) {
            sendResponse(kStoreFull, tid);
            return;
        }
        MtpObject object;
        object.storage = command.params.empty() ? 0x00010001 : command.params[0];
        // The host names the storage's top 0xFFFFFFFF; the tree keeps it as 0.
        object.parent = command.params.size() > 1 && command.params[1] != 0xFFFFFFFFu ? command.params[1] : 0;
        object.name = objectInfoName(payload);
        object.format = payload.size() >= 6 ? std::uint16_t(payload[4] | (payload[5] << 8)) : 0x3000;
        const std::uint32_t handle = addObject(object);
        int count = 3;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_reservedHandle = handle;
            count = m_misbehaviour.sendObjectInfoParams;
        }
        const std::uint32_t all[] = {object.storage, object.parent, handle};
        params.assign(all, all + std::min(count, 3));
        sendResponse(kOK, tid, params);
        objectEvent(0x4002, handle); // ObjectAdded, after the response
        return;
    }
    case kSendObject: {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_objects.find(m_reservedHandle);
        if (it != m_objects.end())
            it->second.data = std::move(payload);
        break;
    }
    case kSetObjectReferences: {
        std::vector<std::uint32_t> references;
        for (std::uint32_t i = 0; i < u32At(payload, 0) && 4 + 4 * i + 4 <= payload.size(); ++i)
            references.push_back(u32At(payload, 4 + 4 * i));
        std::lock_guard<std::mutex> lock(m_lock);
        m_references[command.params.empty() ? 0 : command.params[0]] = references;
        break;
    }
    case kSetObjectPropList:
        params.push_back(0);
        break;
    case kSetObjectPropValue: {
        // A new FileName: the string's count byte, then its units (ASCII kept).
        if (command.params.size() < 2 || command.params[1] != kPropFileName || payload.empty())
            break;
        std::string name;
        for (std::size_t i = 0; i + 1 < payload[0] && 2 + 2 * i < payload.size(); ++i)
            name.push_back(char(payload[1 + 2 * i]));
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_objects.find(command.params[0]);
        if (it != m_objects.end())
            it->second.name = name;
        break;
    }
    case kVendorSendData:
    case kVendorControl: {
        std::lock_guard<std::mutex> lock(m_lock);
        params = m_vendorResponses[command.code];
        break;
    }
    case kSendObjectPropList: {
        int count = 3;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            count = m_misbehaviour.sendObjectPropListParams;
        }
        const std::uint32_t all[] = {0x00010001, 0, 0x77, 0};
        params.assign(all, all + std::min(count, 4));
        break;
    }
    default:
        break;
    }
    sendResponse(kOK, tid, params);
}

bool MtpResponder::answerProperty(const MtpContainer& command, std::uint32_t tid)
{
    const auto param = [&](std::size_t i) { return i < command.params.size() ? command.params[i] : 0u; };
    std::vector<std::uint8_t> payload;
    Misbehaviour misbehaviour;
    std::optional<MtpObject> found;
    std::uint64_t foundSize = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        misbehaviour = m_misbehaviour;
        auto it = m_objects.find(param(0));
        if (it != m_objects.end()) {
            // The facts without the bytes, which may be hundreds of MiB.
            const MtpObject& object = it->second;
            found.emplace();
            found->storage = object.storage;
            found->parent = object.parent;
            found->name = object.name;
            found->format = object.format;
            foundSize = object.generatedSize ? object.generatedSize : std::uint64_t(object.data.size());
        }
    }
    switch (command.code) {
    case kSendObjectInfo:
    case kSetObjectReferences:
    case kSetDevicePropValue:
    case kSetObjectPropValue:
    case kSetObjectPropList:
    case kSendObjectPropList:
    case kVendorSendData:
    case kVendorControl:
    case kSendObject: {
        if (command.code == kSendObject && misbehaviour.earlyResponseToSendObject) {
            sendResponse(misbehaviour.earlyResponseToSendObject, tid);
            return true;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        m_dataCommand = command;
        m_dataIn.clear();
        return true;
    }
    case kGetStorageInfo:
        putU16(payload, param(0) == 0x00010002 ? 0x0004 : 0x0003); // StorageType: removable or fixed RAM
        putU16(payload, 0x0002);           // FilesystemType: hierarchical
        putU16(payload, 0x0000);           // AccessCapability: read-write
        putU64(payload, 64ull << 30);      // MaxCapacity
        putU64(payload, 10ull << 30);      // FreeSpaceInBytes
        putU32(payload, 0xFFFFFFFF);       // FreeSpaceInObjects
        putString(payload, param(0) == 0x00010002 ? "Card" : "Phone"); // StorageDescription
        putString(payload, param(0) == 0x00010002 ? "card-0001" : ""); // VolumeIdentifier
        if (misbehaviour.storageInfoCutFor && param(0) == misbehaviour.storageInfoCutFor)
            payload.resize(30);
        break;
    case kGetNumObjects: {
        std::uint32_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (const auto& entry : m_objects)
                count += (param(2) == 0 || entry.second.parent == param(2)) ? 1 : 0;
        }
        sendResponse(kOK, tid, {count});
        return true;
    }
    case kGetObjectInfo:
        if (!found) {
            sendResponse(kInvalidObjectHandle, tid);
            return true;
        }
        payload = objectInfo(*found, foundSize);
        payload.insert(payload.end(), misbehaviour.objectInfoTrailingBytes, 0xEE);
        break;
    case kDeleteObject: {
        bool erased = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            erased = m_objects.erase(param(0)) != 0;
            m_bus.sendIn(m_location, kSimBulkIn,
                         encodeParams(kMtpResponse, erased ? kOK : kInvalidObjectHandle, tid, {}));
        }
        if (erased)
            objectEvent(0x4003, param(0)); // ObjectRemoved
        return true;
    }
    case kGetObjectReferences: {
        std::vector<std::uint32_t> references;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            references = m_references[param(0)];
        }
        putU32Array(payload, references);
        break;
    }
    case kGetObjectPropsSupported:
        putU16Array(payload, {0xDC01, 0xDC02, kPropObjectSize, kPropFileName, kPropParent});
        break;
    case kGetDevicePropDesc:
        if (param(0) != kPropBatteryLevel) {
            sendResponse(kDevicePropNotSupported, tid);
            return true;
        }
        putU16(payload, kPropBatteryLevel); // DevicePropertyCode
        putU16(payload, kTypeUInt8);        // DataType
        payload.push_back(0);               // GetSet: get only
        payload.push_back(100);             // FactoryDefaultValue
        payload.push_back(80);              // CurrentValue
        payload.push_back(1);               // FormFlag: range
        payload.push_back(0);               // MinimumValue
        payload.push_back(100);             // MaximumValue
        payload.push_back(1);               // StepSize
        break;
    case kGetObjectPropDesc:
        putU16(payload, std::uint16_t(param(0))); // ObjectPropertyCode
        putU16(payload, param(0) == kPropFileName ? kTypeString : kTypeUInt64);
        payload.push_back(param(0) == kPropFileName ? 1 : 0); // GetSet
        if (param(0) == kPropFileName)
            putString(payload, "");          // DefaultValue
        else
            putU64(payload, 0);
        putU32(payload, 0);                  // GroupCode
        payload.push_back(misbehaviour.objectPropDescFormFlag);
        if (misbehaviour.objectPropDescFormFlag)
            putU32(payload, 0xA5A5A5A5);     // a form this side made up
        break;
    case kGetDevicePropValue:
        if (param(0) == kPropFriendlyName) {
            std::lock_guard<std::mutex> lock(m_lock);
            putString(payload, m_friendlyName);
        } else {
            payload.push_back(80);
        }
        break;
    case kGetObjectPropValue:
        if (!found) {
            sendResponse(kInvalidObjectHandle, tid);
            return true;
        }
        if (param(1) == kPropFileName)
            putString(payload, found->name);
        else
            putU64(payload, foundSize);
        break;
    case kGetObjectPropList:
        if (!found) {
            sendResponse(kInvalidObjectHandle, tid);
            return true;
        }
        putU32(payload, 3);                   // NumberOfElements
        putU32(payload, param(0));            // ObjectHandle
        putU16(payload, kPropFileName);       // PropertyCode
        putU16(payload, kTypeString);         // Datatype
        putString(payload, found->name);      // Value
        putU32(payload, param(0));
        putU16(payload, kPropObjectSize);
        putU16(payload, kTypeUInt64);
        putU64(payload, foundSize);
        putU32(payload, param(0));
        putU16(payload, kPropParent);
        putU16(payload, kTypeUInt32);
        putU32(payload, found->parent);
        break;
    default:
        return false;
    }
    sendData(command.code, tid, payload);
    sendResponse(kOK, tid);
    return true;
}

} // namespace phonesim::mtp
