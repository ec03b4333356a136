// The device list, the names, and the storage, folder and file lists.
#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"
#include "kernel/qxmtp/driver/QXMTPServiceRegistry.h"
#include "platform/Log.h"

#include <algorithm>
#include <map>

using namespace vqudmtp;

namespace {

// Answers the calls that walk a phone's devices, names, storages, folders and files, mostly as a
// head call followed by next calls. The nodes handed out are members of records, so a later call
// turns its node back into the record, locks that record's device and only then reads its lists.
// Head calls go through readStorages or relist; next calls merely step through the lists already
// kept, so a head call has to come first. The device list has its own state, g_listed, g_listBuilt
// and g_refused, guarded by g_listLock.
std::mutex g_listLock;
// Kept in the order of the registry's locations(), because mtpGetConnectedDeviceListHead compares
// the two sequences element by element. The pointers do not own: allDevices() keeps the records
// alive after they leave this list.
std::vector<Device*> g_listed;
// Every device record ever opened. Never destroyed, not even at exit: a
// record's connection would otherwise close after the driver's registry is gone.
std::vector<std::unique_ptr<Device>>& allDevices()
{
    static auto* all = new std::vector<std::unique_ptr<Device>>;
    return *all;
}
// False before the first refresh and again after mtpReleaseDeviceList, which makes the next head
// call build the list anew.
bool g_listBuilt = false;
// Drivers whose interface would not open: not tried again until their phone comes back.
std::map<std::uint32_t, std::weak_ptr<qxmtp::QXMTPDriver>> g_refused;

// A driver at the location alone proves little, since another phone may have been plugged in at
// the same place. The record's own client must also exist and be active.
bool stillThere(Device& device)
{
    std::shared_ptr<qxmtp::QXMTPUserClient> client = device.clientRef();
    return client && !client->isInactive() && qxmtp::QXMTPServiceRegistry::sharedInstance().driverAt(device.location);
}

// The caller holds g_listLock. The new list is built beside the old one: live records are carried
// over, so their nodes keep their addresses, new locations are opened, and what is left over is
// retired. A phone that fails to open is left out and the result is still success.
std::uint32_t refreshLocked()
{
    std::vector<Device*> next;
    for (std::uint32_t location : qxmtp::QXMTPServiceRegistry::sharedInstance().locations()) {
        auto kept = std::find_if(g_listed.begin(), g_listed.end(), [&](Device* d) { return d->location == location; });
        if (kept != g_listed.end() && stillThere(**kept)) {
            next.push_back(*kept);
            continue;
        }
        const std::shared_ptr<qxmtp::QXMTPDriver> driver = qxmtp::QXMTPServiceRegistry::sharedInstance().driverAt(location);
        auto refused = g_refused.find(location);
        // The same driver object as at the failed attempt means the phone never left, so it is
        // skipped. After a replug the weak pointer yields null or the old driver, which differs
        // from the new one, and opening is tried again. If both are null the phone has just gone,
        // and skipping is right too.
        if (refused != g_refused.end() && refused->second.lock() == driver)
            continue;
        std::uint32_t status = 0;
        std::unique_ptr<Device> device = openDevice(location, &status);
        if (!device) {
            // Only a failed open is remembered; other failures are tried again at the next
            // refresh. A refused phone stays in locations() but not in g_listed, so each head call
            // refreshes while it is attached, and this entry keeps those refreshes from opening it
            // again.
            if (status == QXSTATUS_DEVICE_OPEN_FAILED)
                g_refused[location] = driver;
            continue;
        }
        // Registration uses the record's address before the unique_ptr moves into allDevices().
        // The move transfers ownership only; the Device itself stays where it is.
        registerNode(&device->node, device.get(), nullptr, nullptr);
        next.push_back(device.get());
        allDevices().push_back(std::move(device));
    }
    // Runs after the new list is complete, so it also catches a record whose location is now
    // served by a new one. Retired records stay in allDevices(), and nodes callers still hold do
    // not dangle.
    for (Device* old : g_listed)
        if (std::find(next.begin(), next.end(), old) == next.end())
            retireDevice(*old);
    g_listed = std::move(next);
    g_listBuilt = true;
    return QXSTATUS_SUCCESS;
}

// `bytes` is in and out: the buffer's size going in, the size needed coming out, both in bytes and
// with the closing zero. A null or short buffer gets MORE_DATA and nothing is written, so a caller
// can ask for the size first. "abc" needs 2 * (3 + 1) = 8 bytes.
std::uint32_t copyName(const std::u16string& text, uint16_t* buffer, uint32_t* bytes)
{
    if (!bytes)
        return QXSTATUS_INVALID_PARAMETER;
    const std::uint32_t needed = std::uint32_t(2 * (text.size() + 1));
    if (!buffer || *bytes < needed) {
        *bytes = needed;
        return QXSTATUS_MORE_DATA;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *bytes = needed;
    return QXSTATUS_SUCCESS;
}

// First record at or after `from` that is not removed.
template <typename Iterator>
Iterator firstLive(Iterator from, Iterator end)
{
    return std::find_if(from, end, [](const auto& r) { return !r->removed; });
}

// The entry after a folder's or a file's in the listing it came from: `entries`
// picks the folder or the file list and `node` the node handed out from it.
template <typename Node>
std::uint32_t nextInListing(const void* current, bool folder, std::vector<ObjectRecord*> Listing::*entries,
                            Node ObjectRecord::*node, Node** next)
{
    if (!next)
        return QXSTATUS_INVALID_PARAMETER;
    *next = nullptr;
    ObjectRecord* record = findObject(current);
    // The kind must match the list being walked: a file's node passed to the folder walk is
    // refused here rather than searched for in the wrong list.
    if (!record || record->folder != folder)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    LockedDevice locked = lockDevice(record->device);
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    // Listings are keyed by storage and parent handle, so the record itself says which one it
    // belongs to and the caller need not pass the folder again.
    auto listing = locked.device->listings.find({record->storageId, record->parent});
    if (listing == locked.device->listings.end())
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    auto& list = listing->second.*entries;
    // The position is found by address on each call, so no iterator has to survive between calls.
    // A record that mtpDeleteNode has erased is not found any more: a caller deleting while it
    // walks must fetch the next node before deleting the current one.
    auto at = std::find(list.begin(), list.end(), record);
    if (at == list.end())
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    if (++at == list.end())
        return QXSTATUS_NO_MORE_DATA;
    *next = &((*at)->*node);
    return QXSTATUS_SUCCESS;
}

} // namespace

extern "C" uint32_t mtpRefreshDeviceList(void)
{
    std::lock_guard<std::mutex> lock(g_listLock);
    return refreshLocked();
}

extern "C" uint32_t mtpGetConnectedDeviceListHead(MTP_DEVICE_NODE** first)
{
    if (!first)
        return QXSTATUS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_listLock);
    // A phone that came or went since the last look is taken in first.
    std::vector<std::uint32_t> listed;
    for (Device* device : g_listed)
        listed.push_back(device->location);
    // The location comparison finds phones added or removed; the second test finds one whose
    // location is unchanged but whose client has gone inactive.
    if (!g_listBuilt || listed != qxmtp::QXMTPServiceRegistry::sharedInstance().locations()
        || std::any_of(g_listed.begin(), g_listed.end(), [](Device* d) { return !stillThere(*d); }))
        refreshLocked();
    *first = g_listed.empty() ? nullptr : &g_listed.front()->node;
    return *first ? QXSTATUS_SUCCESS : QXSTATUS_NO_DEVICE_ATTACHED;
}

// Never refreshes, so a walk sees one steady list unless another call rebuilds it. A device
// dropped by such a rebuild answers NO_DEVICE_ATTACHED, not the end of the list.
extern "C" uint32_t mtpGetNextDevice(MTP_DEVICE_NODE* device, MTP_DEVICE_NODE** next)
{
    if (!next)
        return QXSTATUS_INVALID_PARAMETER;
    *next = nullptr;
    std::lock_guard<std::mutex> lock(g_listLock);
    auto at = std::find_if(g_listed.begin(), g_listed.end(), [&](Device* d) { return &d->node == device; });
    if (at == g_listed.end())
        return QXSTATUS_NO_DEVICE_ATTACHED;
    if (++at == g_listed.end())
        return QXSTATUS_NO_MORE_DATA;
    *next = &(*at)->node;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpReleaseDeviceList(void)
{
    std::lock_guard<std::mutex> lock(g_listLock);
    // Retiring does not free the records, and g_refused is kept: a phone that would not open is
    // still skipped after the list is released.
    for (Device* device : g_listed)
        retireDevice(*device);
    g_listed.clear();
    g_listBuilt = false;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpGetFriendlyName(MTP_DEVICE_NODE* device, uint16_t* buffer, uint32_t* bytes)
{
    LockedDevice locked = lockDevice(findDevice(device));
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    std::u16string name;
    // readFriendlyName runs on each call, also on the one that only asks for the size, while the
    // serial number and model come straight from the record.
    const std::uint32_t status = readFriendlyName(*locked.device, &name);
    return status != QXSTATUS_SUCCESS ? status : copyName(name, buffer, bytes);
}

extern "C" uint32_t mtpGetSerialNumber(MTP_DEVICE_NODE* device, uint16_t* buffer, uint32_t* bytes)
{
    LockedDevice locked = lockDevice(findDevice(device));
    return locked.device ? copyName(locked.device->serial, buffer, bytes) : QXSTATUS_NO_DEVICE_ATTACHED;
}

extern "C" uint32_t mtpGetModelName(MTP_DEVICE_NODE* device, uint16_t* buffer, uint32_t* bytes)
{
    LockedDevice locked = lockDevice(findDevice(device));
    return locked.device ? copyName(locked.device->model, buffer, bytes) : QXSTATUS_NO_DEVICE_ATTACHED;
}

extern "C" uint32_t mtpGetDeviceInfoVendorExt(MTP_DEVICE_NODE* device, MTP_DEVICE_INFO_VENDOR_EXT* info)
{
    if (!info)
        return QXSTATUS_INVALID_PARAMETER;
    // Kept since the phone was opened: read without waiting for a call on the
    // phone, such as a vendor exchange waiting for the phone's answer.
    Device* record = findDevice(device);
    if (!record || record->gone.load())
        return QXSTATUS_NO_DEVICE_ATTACHED;
    *info = record->vendorExt;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpGetStorageListHead(MTP_DEVICE_NODE* device, MTP_STORAGE_NODE** storage)
{
    if (!storage)
        return QXSTATUS_INVALID_PARAMETER;
    *storage = nullptr;
    LockedDevice locked = lockDevice(findDevice(device));
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    const std::uint32_t status = readStorages(*locked.device);
    if (status != QXSTATUS_SUCCESS)
        return status;
    auto& list = locked.device->storages;
    // Removed storages stay in the vector with their flag set, so the head is the first live one,
    // not simply the first.
    auto first = firstLive(list.begin(), list.end());
    if (first == list.end())
        return QXSTATUS_NO_STORAGE_ATTACHED;
    *storage = &(*first)->node;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpGetNextStorageNode(MTP_STORAGE_NODE* storage, MTP_STORAGE_NODE** next)
{
    if (!next)
        return QXSTATUS_INVALID_PARAMETER;
    *next = nullptr;
    StorageRecord* record = findStorage(storage);
    if (!record)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    LockedDevice locked = lockDevice(record->device);
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    auto& list = locked.device->storages;
    // A storage removed during the walk is still found here, as removal only sets a flag, so the
    // walk can go on from it. Folder and file lists differ: deleted records leave them.
    auto at = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == record; });
    if (at == list.end())
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    auto following = firstLive(at + 1, list.end());
    if (following == list.end())
        return QXSTATUS_NO_MORE_DATA;
    *next = &(*following)->node;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpGetFolderListHead(MTP_STORAGE_NODE* storage, MTP_FOLDER_NODE* parent,
                                         MTP_FOLDER_NODE** folder, MTP_LIST_CALLBACK, void*)
{
    if (!folder)
        return QXSTATUS_INVALID_PARAMETER;
    *folder = nullptr;
    StorageRecord* top = findStorage(storage);
    ObjectRecord* within = parent ? findObject(parent) : nullptr;
    // A null parent means the storage's top. A given one must be a folder on the storage's own
    // device, because only that device is locked below.
    if (!top || (parent && (!within || !within->folder || within->device != top->device)))
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    LockedDevice locked = lockDevice(top->device);
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    // The removed flags change under the device lock, so they are tested only once it is held.
    if (top->removed || (within && within->removed))
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    Listing* listing = nullptr;
    // Handle 0 stands for the top of the storage.
    const std::uint32_t status = relist(*locked.device, top->node.Common.ID, within ? within->handle : 0, &listing);
    if (status != QXSTATUS_SUCCESS)
        return status;
    if (listing->folders.empty())
        return QXSTATUS_NO_MORE_DATA;
    *folder = &listing->folders.front()->folderNode;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpGetNextSiblingFolderNode(MTP_FOLDER_NODE* folder, MTP_FOLDER_NODE** next)
{
    return nextInListing(folder, true, &Listing::folders, &ObjectRecord::folderNode, next);
}

extern "C" uint32_t mtpGetParentFolderNode(MTP_FOLDER_NODE* folder, MTP_FOLDER_NODE** parent)
{
    if (!parent)
        return QXSTATUS_INVALID_PARAMETER;
    *parent = nullptr;
    ObjectRecord* record = findObject(folder);
    if (!record)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    LockedDevice locked = lockDevice(record->device);
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    // A folder directly under the storage has no parent folder; that is reported as NO_MORE_DATA,
    // not as an error about the node.
    if (record->parent == 0)
        return QXSTATUS_NO_MORE_DATA;
    // The parent is looked up by handle among the device's known objects, so one with no record
    // there gives NODE_IS_NOT_EXISTED.
    auto up = locked.device->objects.find(record->parent);
    if (up == locked.device->objects.end() || !up->second->folder)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    *parent = &up->second->folderNode;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpGetFileListHead(MTP_COMMON_NODE* folderOrStorage, MTP_FILE_NODE** file, MTP_LIST_CALLBACK,
                                       void*)
{
    if (!file)
        return QXSTATUS_INVALID_PARAMETER;
    *file = nullptr;
    // The node may be either kind: it is tried as a storage first and as an object only if that
    // fails, so exactly one of the two pointers is set past the check below.
    StorageRecord* top = findStorage(folderOrStorage);
    ObjectRecord* within = top ? nullptr : findObject(folderOrStorage);
    if (!top && (!within || !within->folder))
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    LockedDevice locked = lockDevice(top ? top->device : within->device);
    if (!locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    if ((top && top->removed) || (within && within->removed))
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    Listing* listing = nullptr;
    const std::uint32_t status = top ? relist(*locked.device, top->node.Common.ID, 0, &listing)
                                     : relist(*locked.device, within->storageId, within->handle, &listing);
    if (status != QXSTATUS_SUCCESS)
        return status;
    if (!listing->files.empty()) {
        *file = &listing->files.front()->fileNode;
        return QXSTATUS_SUCCESS;
    }
    // With no files, the status still tells whether there are folders: IGNORED_SUCCESS if so,
    // NO_MORE_DATA if the place is empty. In both cases *file is null, so only SUCCESS promises a
    // node.
    return listing->folders.empty() ? QXSTATUS_NO_MORE_DATA : QXSTATUS_IGNORED_SUCCESS;
}

extern "C" uint32_t mtpGetNextFileNode(MTP_FILE_NODE* file, MTP_FILE_NODE** next)
{
    return nextInListing(file, false, &Listing::files, &ObjectRecord::fileNode, next);
}
