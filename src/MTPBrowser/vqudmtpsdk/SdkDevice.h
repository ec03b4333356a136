// The SDK's records: one per phone (its user-client connection, session and
// call lock), its storages and the objects listed so far. Records are never
// freed while the process runs, so a node pointer a caller kept can always be
// checked; a node whose object is gone is marked removed.
#pragma once

#include "MTPBrowser/vqudmtpsdk/SdkClient.h"
#include "MTPBrowser/vqudmtpsdk/SdkDecode.h"
#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vqudmtp {

struct Device;

struct StorageRecord {
    MTP_STORAGE_NODE node{};
    Device* device = nullptr;
    std::u16string label;
    std::u16string description;
    bool removed = false;
    void publish(); // node fields from the members
};

struct ObjectRecord {
    Device* device = nullptr;
    bool folder = false;
    MTP_FOLDER_NODE folderNode{};
    MTP_FILE_NODE fileNode{};
    std::uint32_t storageId = 0;
    std::uint32_t handle = 0;
    std::uint32_t parent = 0; // 0 at the storage's top
    std::uint64_t size = 0;
    std::u16string name;
    std::u16string created;
    std::u16string modified;
    bool removed = false;
    MTP_COMMON_NODE* common() { return folder ? &folderNode.Common : &fileNode.Common; }
    void publish();
};

// What one GetObjectInfo gave.
struct ObjectInfo {
    std::uint32_t storageId = 0;
    std::uint16_t format = 0;
    std::uint64_t size = 0;
    std::uint32_t parent = 0;
    std::u16string name;
    std::u16string created;
    std::u16string modified;
};

// The children of one folder (or a storage's top) in the phone's order.
struct Listing {
    std::vector<ObjectRecord*> folders;
    std::vector<ObjectRecord*> files;
};

class EventPump;

struct Device {
    MTP_DEVICE_NODE node{};
    std::uint32_t location = 0;
    // One SDK call on this phone at a time; the cancel and the reads of the
    // vendor extension alone run beside.
    std::mutex callLock;
    std::atomic<bool> gone{false}; // set under the call lock

    // The DeviceInfo texts, read once at opening and never written after.
    std::u16string model;
    std::u16string serial;
    std::u16string manufacturer;
    MTP_DEVICE_INFO_VENDOR_EXT vendorExt{};

    std::vector<std::unique_ptr<StorageRecord>> storages;
    std::map<std::uint32_t, std::unique_ptr<ObjectRecord>> objects;
    std::vector<std::unique_ptr<ObjectRecord>> retired; // replaced records, kept for the nodes callers hold
    std::map<std::pair<std::uint32_t, std::uint32_t>, Listing> listings;

    // The vendor exchange in progress.
    std::uint16_t vendorCode = 0;
    std::uint32_t vendorTransaction = 0;
    std::uint64_t vendorLength = 0;
    std::vector<std::uint8_t> vendorPending;
    std::optional<Response> vendorResponse;

    std::unique_ptr<EventPump> events;

    std::shared_ptr<qxmtp::QXMTPUserClient> clientRef() const;
    void setClient(std::shared_ptr<qxmtp::QXMTPUserClient> client);
    ~Device();

private:
    mutable std::mutex m_clientLock;
    std::shared_ptr<qxmtp::QXMTPUserClient> m_client;
};

// Opens the phone at a location: connection, session, DeviceInfo. None (and
// the status) when it cannot be opened.
std::unique_ptr<Device> openDevice(std::uint32_t location, std::uint32_t* status);
// Closes the session and the connection; the records stay.
void retireDevice(Device& device);

// Node lookups: each checks that the pointer is one the SDK handed out.
Device* findDevice(const void* node);
StorageRecord* findStorage(const void* node);
ObjectRecord* findObject(const void* node);
void registerNode(const void* node, Device* device, StorageRecord* storage, ObjectRecord* object);

// Operations on an open device, its call lock held.
std::uint32_t readStorages(Device& device);
std::uint32_t readObjectInfo(Device& device, std::uint32_t handle, ObjectInfo* info);
// Lists the children of (storage, parent handle or 0) afresh; records of
// children that went away are marked removed.
std::uint32_t relist(Device& device, std::uint32_t storageId, std::uint32_t parent, Listing** listing);
ObjectRecord* recordFor(Device& device, std::uint32_t handle, const ObjectInfo& info);
std::uint32_t readFriendlyName(Device& device, std::u16string* name);
// A child of that name (compared without case) in a listing.
ObjectRecord* childNamed(const Listing& listing, const std::u16string& name, const ObjectRecord* except = nullptr);
bool sameName(const std::u16string& a, const std::u16string& b);

// The device behind a node with its call lock held, or none when it is gone.
struct LockedDevice {
    Device* device = nullptr;
    std::unique_lock<std::mutex> lock;
};
LockedDevice lockDevice(Device* device);

// The SDK's log tag.
constexpr const char* kLogTag = "vqudmtpsdk";

} // namespace vqudmtp
