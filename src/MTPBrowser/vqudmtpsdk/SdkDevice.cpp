// Opening a phone, the node registry, and the dataset reads the lists are made of.
#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"

#include "MTPBrowser/vqudmtpsdk/SdkEvents.h"
#include "MTPBrowser/vqudmtpsdk/SdkStatus.h"
#include "platform/Log.h"

#include <algorithm>
#include <cwctype>
#include <unordered_map>

namespace vqudmtp {
namespace {

using namespace qxmtp;

constexpr std::uint32_t kSessionId = 1;
constexpr std::uint16_t kFormatFolder = 0x3001;
constexpr std::uint16_t kPropObjectSize = 0xDC04;
constexpr std::uint16_t kPropFriendlyName = 0xD402;
constexpr std::uint16_t kTypeUInt64 = 0x0008;
constexpr std::uint16_t kTypeString = 0xFFFF;

// A storage or an object sets its own pointer next to the device's. With both null the address is
// the phone's own node, which is how findDevice tells it from the nodes below it.
struct NodeRef {
    Device* device = nullptr;
    StorageRecord* storage = nullptr;
    ObjectRecord* object = nullptr;
};

// Held just for one lookup or insertion. registerNode is called with a phone's call lock held, so
// taking a call lock while holding this one would invert the order and could deadlock.
std::mutex g_registryLock;
std::unordered_map<const void*, NodeRef>& registry()
{
    static std::unordered_map<const void*, NodeRef> nodes;
    return nodes;
}

// A pointer that was never registered is compared as a mere address, not dereferenced, and gives
// an empty NodeRef. The answer is a copy, so it stays usable after the lock is dropped.
NodeRef lookup(const void* node)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = registry().find(node);
    return it == registry().end() ? NodeRef{} : it->second;
}

// The node's text points into the string's own buffer: the string has to outlive the node, and
// after a change to it this has to run again. Length counts UTF-16 units without the NUL, so
// "DCIM" gives 4.
void setText(MTP_TEXT& text, const std::u16string& value)
{
    text.String = reinterpret_cast<const std::uint16_t*>(value.c_str());
    text.Length = std::uint32_t(value.size());
}

// One field of a dataset read in phases: the size call, then the data call with exactly that room.
std::vector<std::uint8_t> field(QXMTPUserClient& client, std::uint32_t sizeSelector, std::uint32_t index, bool* ok,
                                std::uint64_t* stringUnits = nullptr)
{
    const CallResult size = phase(client, sizeSelector, {index});
    // The stated size is cut at 1 MiB before anything is allocated, so a wild value cannot ask for
    // gigabytes.
    std::vector<std::uint8_t> bytes(size.ok() ? std::size_t(std::min<std::uint64_t>(size.out[0], 1u << 20)) : 0);
    // ok is only ever cleared, so a caller can pass one flag through a run of fields and test it
    // once. stringUnits stays untouched here, which is why textField starts it at zero.
    if (!size.ok()) {
        *ok = false;
        return bytes;
    }
    // Relies on each data selector being its size selector plus one.
    const CallResult data = phase(client, sizeSelector + 1, {index}, {}, bytes);
    if (!data.ok())
        *ok = false;
    if (stringUnits)
        *stringUnits = data.out[2];
    return bytes;
}

// Little-endian, taken from the highest byte down: {0x01, 0x30} gives 0x30, then 0x3001. An empty
// field gives 0 and bytes past the eighth are ignored, so it serves fields of different widths.
std::uint64_t number(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

std::u16string textField(QXMTPUserClient& client, std::uint32_t sizeSelector, std::uint32_t index, bool* ok)
{
    std::uint64_t units = 0;
    const std::vector<std::uint8_t> bytes = field(client, sizeSelector, index, ok, &units);
    return decodeText(bytes, units);
}

// ASCII is folded by hand and so does not depend on the process locale, as towlower does. Units
// are folded one by one, so a letter stored as a surrogate pair is never folded as a whole.
char16_t folded(char16_t unit)
{
    if (unit >= u'A' && unit <= u'Z')
        return char16_t(unit - u'A' + u'a');
    if (unit < 0x80)
        return unit;
    return char16_t(std::towlower(wint_t(unit)));
}

} // namespace

// Has to follow an assignment to label or description, since that may change the string's buffer
// and leave the node with the old pointer.
void StorageRecord::publish()
{
    setText(node.Label, label);
    setText(node.Description, description);
}

void ObjectRecord::publish()
{
    // What names the node (its handle, kind and phone) stays as the record was
    // made: a handle that comes to name another kind of object gets a record
    // of its own. It is written only when it differs, so that a reader outside
    // the device's lock (an event's listener reading the node's kind while a
    // listing on a worker publishes the same record again) never meets a write.
    MTP_COMMON_NODE& base = *common();
    const auto settle = [](auto& field, auto value) {
        if (field != value)
            field = value;
    };
    settle(base.ID, handle);
    settle(base.Signature, folder ? MTP_SIGNATURE_FOLDER : MTP_SIGNATURE_FILE);
    settle(base.LocationID, device ? device->location : 0);
    if (folder) {
        folderNode.ParentID = parent;
        setText(folderNode.Name, name);
        setText(folderNode.DateCreated, created);
        setText(folderNode.DateModified, modified);
    } else {
        fileNode.ParentID = parent;
        fileNode.Size = size;
        setText(fileNode.Name, name);
        setText(fileNode.DateCreated, created);
        setText(fileNode.DateModified, modified);
    }
}

// Returns a share of the connection, so a call running beside the call lock keeps it alive even
// when retireDevice drops the device's own share meanwhile.
std::shared_ptr<QXMTPUserClient> Device::clientRef() const
{
    std::lock_guard<std::mutex> lock(m_clientLock);
    return m_client;
}

void Device::setClient(std::shared_ptr<QXMTPUserClient> client)
{
    // Keeps the replaced connection until the lock is released: if this was the last share, it is
    // destroyed at the end of the function and not while clientRef callers wait.
    std::shared_ptr<QXMTPUserClient> old;
    {
        std::lock_guard<std::mutex> lock(m_clientLock);
        old = std::move(m_client);
        m_client = std::move(client);
    }
}

// Defined here because the header only declares EventPump, and destroying the unique_ptr to it
// needs the complete type.
Device::~Device() = default;

LockedDevice lockDevice(Device* device)
{
    LockedDevice locked;
    if (!device)
        return locked;
    locked.lock = std::unique_lock<std::mutex>(device->callLock);
    // Tested only once the lock is held: retireDevice sets gone under the same lock, so a caller
    // that waited through a retirement sees it. Unlocking first means an empty result never leaves
    // the phone locked.
    if (device->gone) {
        locked.lock.unlock();
        return locked;
    }
    locked.device = device;
    return locked;
}

Device* findDevice(const void* node)
{
    const NodeRef ref = lookup(node);
    return ref.storage || ref.object ? nullptr : ref.device;
}

StorageRecord* findStorage(const void* node) { return lookup(node).storage; }

ObjectRecord* findObject(const void* node) { return lookup(node).object; }

// Nothing here takes an entry out again, so a registered node must stay alive at its address. The
// records are held by unique_ptr for this: moving that pointer between containers does not move
// the node.
void registerNode(const void* node, Device* device, StorageRecord* storage, ObjectRecord* object)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    registry()[node] = NodeRef{device, storage, object};
}

// Folding never changes the number of units, so different lengths settle it at once. "IMG_1.JPG"
// and "img_1.jpg" match.
bool sameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

// Folders and files share one set of names. except leaves one record out, so an object can be
// checked against its siblings without finding itself.
ObjectRecord* childNamed(const Listing& listing, const std::u16string& name, const ObjectRecord* except)
{
    for (const auto* list : {&listing.folders, &listing.files})
        for (ObjectRecord* child : *list)
            if (child != except && sameName(child->name, name))
                return child;
    return nullptr;
}

// Each step needs the one before: connection, user client, session, DeviceInfo. A failure in the
// first three gives null and a status, while an unreadable DeviceInfo is only logged and the phone
// is still opened.
std::unique_ptr<Device> openDevice(std::uint32_t location, std::uint32_t* status)
{
    std::shared_ptr<QXMTPUserClient> client = openConnection(location);
    if (!client) {
        *status = QXSTATUS_NO_DEVICE_ATTACHED;
        return nullptr;
    }
    const CallResult opened = call(*client, kMTPOpenUserClient, {});
    if (!opened.ok()) {
        // Another program holds the interface: said once, not retried here.
        VQ_LOG_ERROR(kLogTag) << "the MTP interface at location 0x" << std::hex << location
                              << " cannot be opened (0x" << std::uint32_t(opened.ret)
                              << "): another program may hold it";
        *status = QXSTATUS_DEVICE_OPEN_FAILED;
        return nullptr;
    }
    const CallResult session = call(*client, kMTPOpenSession, {kSessionId});
    // In the MTP standard 0x2001 is OK and 0x201E is Session Already Open; the second also leaves
    // a session to work in, so both count as success.
    if (!session.ok() || (session.out[0] != 0x2001 && session.out[0] != 0x201E)) {
        VQ_LOG_ERROR(kLogTag) << "OpenSession failed at location 0x" << std::hex << location << ": 0x"
                              << std::uint32_t(session.ret) << " response 0x" << session.out[0];
        *status = session.ok() ? statusFromResponse(std::uint16_t(session.out[0])) : QXSTATUS_DEVICE_OPEN_FAILED;
        return nullptr;
    }
    auto device = std::make_unique<Device>();
    device->location = location;
    device->node.Common.Signature = MTP_SIGNATURE_DEVICE;
    device->node.Common.LocationID = location;
    bool ok = true;
    const CallResult info = call(*client, kMTPGetDeviceInfoPrepare, {kMTPGetDeviceInfoPrepare});
    if (info.ok() && info.out[0] == 0x2001) {
        // Works like field(), with a limit of 4096 bytes. A failure clears ok but does not stop
        // the reading, so the remaining fields are still tried.
        const auto deviceField = [&](std::uint32_t index, std::uint64_t* units) {
            const CallResult size = call(*client, kMTPGetDeviceInfoSize, {kMTPGetDeviceInfoSize, index});
            std::vector<std::uint8_t> bytes(size.ok() ? std::size_t(std::min<std::uint64_t>(size.out[0], 4096)) : 0);
            const CallResult data = call(*client, kMTPGetDeviceInfoData, {kMTPGetDeviceInfoData, index}, {}, bytes);
            if (!data.ok())
                ok = false;
            if (units)
                *units = data.out[2];
            return bytes;
        };
        std::uint64_t units = 0;
        const std::uint32_t extensionId = std::uint32_t(number(deviceField(1, nullptr)));
        const std::uint16_t extensionVersion = std::uint16_t(number(deviceField(3, nullptr)));
        const std::vector<std::uint8_t> description = deviceField(2, &units);
        device->vendorExt = vendorExtFrom(extensionId, extensionVersion, description, units);
        std::vector<std::uint8_t> text = deviceField(10, &units);
        device->manufacturer = decodeText(text, units);
        text = deviceField(11, &units);
        device->model = decodeText(text, units);
        text = deviceField(13, &units);
        device->serial = decodeText(text, units);
    } else {
        ok = false;
    }
    if (!ok)
        VQ_LOG_WARN(kLogTag) << "DeviceInfo of location 0x" << std::hex << location << " not read whole";
    device->setClient(std::move(client));
    *status = QXSTATUS_SUCCESS;
    return device;
}

void retireDevice(Device& device)
{
    // The pump is stopped before the call lock is taken. Its thread takes that lock in handle(),
    // and stop() joins the thread, so holding the lock here could leave each waiting for the
    // other.
    if (device.events)
        device.events->stop();
    std::lock_guard<std::mutex> lock(device.callLock);
    device.gone = true;
    // Callers may still hold these nodes, so the records are marked and not freed. Those in
    // retired were marked when recordFor replaced them.
    for (auto& storage : device.storages)
        storage->removed = true;
    for (auto& [handle, object] : device.objects)
        object->removed = true;
    if (std::shared_ptr<QXMTPUserClient> client = device.clientRef()) {
        call(*client, kMTPCloseSession, {});
        call(*client, kMTPCloseUserClient, {});
    }
    device.setClient(nullptr);
}

std::uint32_t readStorages(Device& device)
{
    std::shared_ptr<QXMTPUserClient> client = device.clientRef();
    if (!client)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    // The size and data calls below do not say which reading they belong to; they rely on this
    // prepare being the latest. The caller's call lock keeps another one from slipping in between.
    const CallResult prepare = phase(*client, kMTPGetStorageIDsPrepare, {});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    if (prepare.out[0] != 0x2001)
        return statusFromResponse(std::uint16_t(prepare.out[0]));
    const CallResult size = phase(*client, kMTPGetStorageIDsSize, {});
    std::vector<std::uint8_t> ids(size.ok() ? std::size_t(std::min<std::uint64_t>(size.out[0], 4096)) : 0);
    const CallResult data = phase(*client, kMTPGetStorageIDsData, {}, {}, ids);
    if (!data.ok())
        return statusFromReturn(data.ret);
    // The stated count is held to what the buffer contains: with 10 stated and 16 bytes read, 4
    // ids are taken.
    const std::size_t count = std::min<std::size_t>(data.out[0], ids.size() / 4);
    std::vector<StorageRecord*> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = std::uint32_t(number({ids.begin() + 4 * i, ids.begin() + 4 * i + 4}));
        const CallResult info = phase(*client, kMTPGetStorageInfoPrepare, {id});
        // One unreadable storage does not fail the whole list, but it is missing from seen and so
        // is marked removed below.
        if (!info.ok() || info.out[0] != 0x2001)
            continue;
        bool ok = true;
        const std::uint64_t capacity = number(field(*client, kMTPGetStorageInfoSize, 3, &ok));
        const std::uint64_t free = number(field(*client, kMTPGetStorageInfoSize, 4, &ok));
        std::u16string label = textField(*client, kMTPGetStorageInfoSize, 6, &ok);
        std::u16string description = textField(*client, kMTPGetStorageInfoSize, 7, &ok);
        if (!ok)
            continue;
        // A known id keeps its record, so a node pointer from an earlier reading stays valid and
        // shows the new figures.
        StorageRecord* record = nullptr;
        for (auto& existing : device.storages)
            if (existing->node.Common.ID == id)
                record = existing.get();
        if (!record) {
            device.storages.push_back(std::make_unique<StorageRecord>());
            record = device.storages.back().get();
            record->device = &device;
            record->node.Common.ID = id;
            record->node.Common.Signature = MTP_SIGNATURE_STORAGE;
            record->node.Common.LocationID = device.location;
            registerNode(&record->node, &device, record, nullptr);
        }
        record->label = std::move(label);
        record->description = std::move(description);
        record->node.MaxCapacity = capacity;
        // Keeps the unsigned subtraction from wrapping: capacity 100 with free 120 gives 0, not a
        // value near 2^64.
        record->node.UsedSize = capacity > free ? capacity - free : 0;
        record->removed = false;
        record->publish();
        seen.push_back(record);
    }
    for (auto& existing : device.storages)
        if (std::find(seen.begin(), seen.end(), existing.get()) == seen.end())
            existing->removed = true;
    // The phone's order: the records of this reading, in it.
    std::stable_sort(device.storages.begin(), device.storages.end(), [&](const auto& a, const auto& b) {
        // Records not in seen get the position seen.size(), so they go behind the current ones
        // and, the sort being stable, keep their own order.
        const auto at = [&](const StorageRecord* r) {
            return std::size_t(std::find(seen.begin(), seen.end(), r) - seen.begin());
        };
        return at(a.get()) < at(b.get());
    });
    return QXSTATUS_SUCCESS;
}

std::uint32_t readObjectInfo(Device& device, std::uint32_t handle, ObjectInfo* info)
{
    std::shared_ptr<QXMTPUserClient> client = device.clientRef();
    if (!client)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    // The field reads below pass an index but no handle, so they take their values from the object
    // prepared here.
    const CallResult prepare = phase(*client, kMTPGetObjectInfoPrepare, {handle, 4});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    if (prepare.out[0] != 0x2001)
        return statusFromResponse(std::uint16_t(prepare.out[0]));
    bool ok = true;
    info->storageId = std::uint32_t(number(field(*client, kMTPGetObjectInfoSize, 0, &ok)));
    info->format = std::uint16_t(number(field(*client, kMTPGetObjectInfoSize, 1, &ok)));
    info->size = number(field(*client, kMTPGetObjectInfoSize, 3, &ok));
    const std::uint32_t parent = std::uint32_t(number(field(*client, kMTPGetObjectInfoSize, 11, &ok)));
    // Records use 0 for the storage's top, so the all-ones parent is mapped to it; relist maps it
    // back when it asks the phone.
    info->parent = parent == 0xFFFFFFFFu ? 0 : parent;
    info->name = textField(*client, kMTPGetObjectInfoSize, 15, &ok);
    info->created = textField(*client, kMTPGetObjectInfoSize, 16, &ok);
    info->modified = textField(*client, kMTPGetObjectInfoSize, 17, &ok);
    if (!ok)
        return QXSTATUS_INTERNAL_DRIVER_READ_ERROR;
    // A size the four-byte field cannot hold comes from the ObjectSize property.
    if (info->size == 0xFFFFFFFFu && info->format != kFormatFolder) {
        const CallResult value = phase(*client, kMTPGetObjectPropValuePrepare, {handle, kPropObjectSize, kTypeUInt64});
        // When the property cannot be read or is not a full eight bytes, the size stays at
        // 0xFFFFFFFF and the function still succeeds.
        if (value.ok() && value.out[0] == 0x2001) {
            const CallResult size = phase(*client, kMTPGetObjectPropValueSize, {});
            std::vector<std::uint8_t> bytes(size.ok() ? std::size_t(std::min<std::uint64_t>(size.out[0], 8)) : 0);
            if (phase(*client, kMTPGetObjectPropValueData, {}, {}, bytes).ok() && bytes.size() == 8)
                info->size = number(bytes);
        }
    }
    return QXSTATUS_SUCCESS;
}

ObjectRecord* recordFor(Device& device, std::uint32_t handle, const ObjectInfo& info)
{
    std::unique_ptr<ObjectRecord>& slot = device.objects[handle];
    const bool folder = info.format == kFormatFolder;
    if (slot && slot->folder != folder)
        slot->removed = true; // the handle now names another kind of object: a new record
    if (!slot || slot->folder != folder) {
        auto record = std::make_unique<ObjectRecord>();
        record->device = &device;
        record->folder = folder;
        record->handle = handle;
        // common() picks the node by folder, so folder has to be set before the address is
        // registered.
        registerNode(record->common(), &device, nullptr, record.get());
        // The replaced record moves to retired first: assigning over the slot would free it while
        // the registry, and perhaps a caller, still point at its node.
        if (slot)
            device.retired.push_back(std::move(slot));
        slot = std::move(record);
    }
    ObjectRecord* record = slot.get();
    // An existing record is refreshed in place, so a removed one comes back under the same node
    // address. publish() runs last because the strings may have new buffers.
    record->storageId = info.storageId;
    record->parent = info.parent;
    record->size = folder ? 0 : info.size;
    record->name = info.name;
    record->created = info.created;
    record->modified = info.modified;
    record->removed = false;
    record->publish();
    return record;
}

std::uint32_t relist(Device& device, std::uint32_t storageId, std::uint32_t parent, Listing** out)
{
    std::shared_ptr<QXMTPUserClient> client = device.clientRef();
    if (!client)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    const CallResult prepare
        = phase(*client, kMTPGetObjectHandlesPrepare, {storageId, 0, parent == 0 ? 0xFFFFFFFFu : parent});
    // The stored listing is not touched until the new one is complete, so a failure in these calls
    // leaves the old one in use.
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    if (prepare.out[0] != 0x2001)
        return statusFromResponse(std::uint16_t(prepare.out[0]));
    const CallResult size = phase(*client, kMTPGetObjectHandlesSize, {});
    if (!size.ok())
        return statusFromReturn(size.ret);
    // The list's output always travels as the caller's memory (it is 4096 bytes longer than the list).
    std::vector<std::uint8_t> handles(std::size_t(std::min<std::uint64_t>(size.out[1], 64u << 20)));
    const CallResult data = phaseIntoMemory(*client, kMTPGetObjectHandlesData, {}, handles);
    if (!data.ok())
        return statusFromReturn(data.ret);
    const std::size_t count = std::min<std::size_t>(data.out[0], handles.size() / 4);
    Listing fresh;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t handle = std::uint32_t(number({handles.begin() + 4 * i, handles.begin() + 4 * i + 4}));
        ObjectInfo info;
        const std::uint32_t status = readObjectInfo(device, handle, &info);
        // An object that cannot be read is left out of the listing; if it was listed before, its
        // record is marked removed below.
        if (status != QXSTATUS_SUCCESS) {
            VQ_LOG_WARN(kLogTag) << "ObjectInfo of 0x" << std::hex << handle << " not read: 0x" << status;
            continue;
        }
        ObjectRecord* record = recordFor(device, handle, info);
        (record->folder ? fresh.folders : fresh.files).push_back(record);
    }
    Listing& listing = device.listings[{storageId, parent}];
    // Compares records, not handles: when a handle has changed kind, its old record counts as gone
    // although the handle is still listed. Each test walks the new lists, so large folders cost
    // the product of both lengths.
    const auto kept = [&](const ObjectRecord* record) {
        return std::find(fresh.folders.begin(), fresh.folders.end(), record) != fresh.folders.end()
            || std::find(fresh.files.begin(), fresh.files.end(), record) != fresh.files.end();
    };
    for (const auto* list : {&listing.folders, &listing.files})
        for (ObjectRecord* old : *list)
            if (!kept(old))
                old->removed = true;
    // The marks come first because this assignment drops the old lists. The address handed out is
    // a map element's, so it survives the adding of other listings, but the next relist of the
    // same folder changes what it holds.
    listing = std::move(fresh);
    *out = &listing;
    return QXSTATUS_SUCCESS;
}

std::uint32_t readFriendlyName(Device& device, std::u16string* name)
{
    std::shared_ptr<QXMTPUserClient> client = device.clientRef();
    if (!client)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    const CallResult prepare = phase(*client, kMTPGetDevicePropValuePrepare, {kPropFriendlyName, kTypeString});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    // A refusal by the phone becomes the status, and name is written only on success.
    if (prepare.out[0] != 0x2001)
        return statusFromResponse(std::uint16_t(prepare.out[0]));
    const CallResult size = phase(*client, kMTPGetDevicePropValueSize, {});
    std::vector<std::uint8_t> bytes(size.ok() ? std::size_t(std::min<std::uint64_t>(size.out[0], 4096)) : 0);
    const CallResult data = phase(*client, kMTPGetDevicePropValueData, {}, {}, bytes);
    if (!data.ok())
        return statusFromReturn(data.ret);
    *name = decodeText(bytes, bytes.size() / 2);
    return QXSTATUS_SUCCESS;
}

} // namespace vqudmtp
