// Copies in both directions and the changes of the phone's tree: GetObject
// into a file, SendObjectInfo and SendObject from one, new folders, renames
// and deletions, each keeping the SDK's lists in step.
#include "MTPBrowser/vqudmtpsdk/SdkDevice.h"
#include "MTPBrowser/vqudmtpsdk/SdkStatus.h"
#include "platform/Log.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace vqudmtp;
using namespace qxmtp;

namespace {

// Runs the MTP transactions that copy files and change the phone's tree, each as a fixed series of
// phases sent through the user client. A public call finds the record behind its node, locks the
// device, runs the phases and changes records and listings only after the phone has accepted. The
// lock lasts until the call returns, so progress callbacks run while it is held. Sending a file
// takes two transactions, the object's info and then its bytes, and a failure in the second
// deletes what the first created.
constexpr std::uint32_t kReadChunk = 1024 * 1024;
// Room for the MTP container header, which sendObject leaves free at the front of its first piece.
constexpr std::uint32_t kHeaderSize = 12;
constexpr std::uint16_t kFormatUndefined = 0x3000;
constexpr std::uint16_t kFormatFolder = 0x3001;
constexpr std::uint16_t kAssociationGenericFolder = 0x0001;
constexpr std::uint16_t kPropFileName = 0xDC07;
constexpr std::uint16_t kTypeString = 0xFFFF;

// Stops at the first zero or after `count` units, whichever comes first, so a count with or
// without the terminator works. A null pointer gives an empty path, which the callers turn into
// INVALID_PARAMETER.
std::u16string pathFrom(const uint16_t* units, uint32_t count)
{
    std::u16string path;
    for (uint32_t i = 0; units && i < count && units[i] != 0; ++i)
        path.push_back(char16_t(units[i]));
    return path;
}

std::string nativePath(const std::u16string& path) { return std::filesystem::path(path).string(); }

// Low byte first, as MTP puts numbers on the wire: le(0x3001, 2) gives 01 30. Bytes beyond `width`
// are dropped, and the width must not exceed 8 or the shift would be undefined.
std::vector<std::uint8_t> le(std::uint64_t value, std::size_t width)
{
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
    return bytes;
}

// Each unit goes low byte first, then a zero unit: "ab" becomes 61 00 62 00 00 00, so the size is
// 2 * (length + 1).
std::vector<std::uint8_t> unitsWithNul(const std::u16string& text)
{
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : text) {
        bytes.push_back(std::uint8_t(unit));
        bytes.push_back(std::uint8_t(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// Names are cut before they are compared with the listing, so the duplicate check sees the same
// text that is sent to the phone.
std::u16string cutName(std::u16string name)
{
    if (name.size() > kMaxTextUnits)
        name.resize(kMaxTextUnits);
    return name;
}

// `except` leaves one record out of the search, so that a rename does not clash with the object
// being renamed. The status tells whether a folder or a file holds the name.
std::uint32_t nameTaken(const Listing& listing, const std::u16string& name, const ObjectRecord* except = nullptr)
{
    const ObjectRecord* taken = childNamed(listing, name, except);
    if (!taken)
        return QXSTATUS_SUCCESS;
    return taken->folder ? QXSTATUS_NODE_FOLDER_DUPNAME_EXISTED : QXSTATUS_NODE_FILE_DUPNAME_EXISTED;
}

// The status of a phase whose first output is the phone's response code.
std::uint32_t responseStatus(const CallResult& result)
{
    // A phase that ran may still carry the phone's refusal, so ok() alone is not success.
    return result.ok() ? statusFromResponse(std::uint16_t(result.out[0])) : statusFromReturn(result.ret);
}

// Locks the device of a record still on the phone.
std::uint32_t lockLive(ObjectRecord& record, LockedDevice* locked)
{
    *locked = lockDevice(record.device);
    if (!locked->device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    // Read only with the lock held, because mtpDeleteNode sets the flag under the same lock.
    return record.removed ? QXSTATUS_NODE_IS_NOT_EXISTED : QXSTATUS_SUCCESS;
}

// The target of a send or a new folder: a storage's top or a folder, with its device locked.
struct Target {
    // Holding the lock in the target keeps the device locked from targetOf until the caller's
    // Target goes out of scope.
    LockedDevice locked;
    std::uint32_t storageId = 0;
    // 0 is the storage's top, the same value the listings use as a key.
    std::uint32_t parent = 0;
};

std::uint32_t targetOf(MTP_COMMON_NODE* node, Target* target)
{
    StorageRecord* storage = findStorage(node);
    ObjectRecord* folder = storage ? nullptr : findObject(node);
    // An object that is not a folder cannot hold anything, so a file's node is refused before any
    // device is locked.
    if (!storage && (!folder || !folder->folder))
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    target->locked = lockDevice(storage ? storage->device : folder->device);
    if (!target->locked.device)
        return QXSTATUS_NO_DEVICE_ATTACHED;
    if ((storage && storage->removed) || (folder && folder->removed))
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    target->storageId = storage ? storage->node.Common.ID : folder->storageId;
    target->parent = storage ? 0 : folder->handle;
    return QXSTATUS_SUCCESS;
}

// SendObjectInfo field by field; the handle the phone gave, or a status.
std::uint32_t sendObjectInfo(QXMTPUserClient& client, const Target& target, std::uint16_t format, std::uint64_t size,
                             const std::u16string& name, std::uint32_t* handle)
{
    // The operation's parameter names the storage's top as 0xFFFFFFFF, whereas the parent field in
    // the dataset below keeps 0 for it.
    const CallResult prepare
        = phase(client, kMTPSendObjectInfoPrepare, {target.storageId, target.parent == 0 ? 0xFFFFFFFFu : target.parent});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    struct Field {
        std::uint32_t index;
        std::vector<std::uint8_t> bytes;
    };
    // Listed in ascending field index, the order in which the loop sends them. Fields that are
    // left out are not sent at all.
    std::vector<Field> fields = {
        {0, le(target.storageId, 4)},
        {1, le(format, 2)},
        {3, le(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size, 8)}, // the four-byte field says "too large" for more
        {11, le(target.parent, 4)},
    };
    if (format == kFormatFolder)
        fields.push_back({12, le(kAssociationGenericFolder, 2)});
    // Pushed after the optional folder field, so the index order holds for files and folders
    // alike.
    fields.push_back({15, unitsWithNul(name)});
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The flag on the last field ends the dataset, and only that phase's outputs hold the
        // phone's response and the new handle.
        const bool last = i + 1 == fields.size();
        const CallResult sized = phase(client, kMTPSendObjectInfoSize, {fields[i].index, fields[i].bytes.size()});
        if (!sized.ok())
            return statusFromReturn(sized.ret);
        // The size of a field has to be accepted with 0x2000 before its bytes are sent.
        if (sized.out[0] != 0x2000)
            return QXSTATUS_INVALID_PARAMETER;
        const CallResult data = phase(client, kMTPSendObjectInfoData, {fields[i].index, last ? 1u : 0u}, fields[i].bytes);
        // Tested before ok(), so that a refusal by the phone is reported with its own status even
        // if the call also returned an error. 0 and 0x2000 carry no refusal and leave the decision
        // to the check below.
        if (last && data.out[0] != 0 && data.out[0] != 0x2000 && data.out[0] != 0x2001)
            return statusFromResponse(std::uint16_t(data.out[0]));
        if (!data.ok())
            return statusFromReturn(data.ret);
        if (last)
            *handle = std::uint32_t(data.out[1]);
    }
    return QXSTATUS_SUCCESS;
}

// Called only after the phone has accepted the object. Without a kept listing for the parent there
// is nothing to extend, and the record alone is returned.
ObjectRecord* addToListing(Device& device, const Target& target, std::uint32_t handle, std::uint16_t format,
                           std::uint64_t size, const std::u16string& name)
{
    ObjectInfo info;
    info.storageId = target.storageId;
    info.parent = target.parent;
    info.format = format;
    info.size = size;
    info.name = name;
    ObjectRecord* record = recordFor(device, handle, info);
    auto listing = device.listings.find({target.storageId, target.parent});
    if (listing != device.listings.end()) {
        auto& list = record->folder ? listing->second.folders : listing->second.files;
        // A record must not be listed twice: the walk looks up the first match, so in A, B, A the
        // entry after B would be A again and the walk would never end.
        if (std::find(list.begin(), list.end(), record) == list.end())
            list.push_back(record);
    }
    return record;
}

// Owns one descriptor and closes it on every way out. A negative value from a failed open is
// allowed and is not closed. Copying is ruled out because two owners would close the same number
// twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Syncs and closes; false when the disk did not take the file's bytes.
    bool finish()
    {
        // Both steps run even if the first fails, so the descriptor is closed in any case. Delayed
        // write errors may show up only here, after every write has succeeded.
        const bool synced = fdatasync(m_fd) == 0;
        // The member becomes -1 before the close, so the destructor does not close the number
        // again, by which time another thread could have been given it.
        const bool closed = close(std::exchange(m_fd, -1)) == 0;
        return synced && closed;
    }

private:
    int m_fd;
};

// Runs read or write until all `size` bytes have moved, again after a signal;
// false on an error or an early end of file.
template <typename Byte, typename Io>
bool moveAll(int fd, Byte* data, std::size_t size, Io io)
{
    // A size of 0 succeeds without a single call, which is how an empty file passes. A partial
    // move only advances: 4096 of 10000 bytes moved leaves 5904 for the next round.
    while (size > 0) {
        const ssize_t moved = io(fd, data, size);
        if (moved < 0 && errno == EINTR)
            continue;
        // Zero from read is the end of the file, here reached before all expected bytes came.
        if (moved <= 0)
            return false;
        data += moved;
        size -= std::size_t(moved);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) { return moveAll(fd, data, size, ::write); }

bool readAll(int fd, std::uint8_t* data, std::size_t size) { return moveAll(fd, data, size, ::read); }

// Ends a GetObject whose data is still coming: the phone is told to cancel and,
// the transaction being marked as one from the phone, what it had already
// queued is drained, so the next transaction starts on an empty pipe.
void cancelRead(QXMTPUserClient& client) { call(client, kMTPCancelV2, {}); }

// The order is fixed: direction, prepare, total size, then a size and a data phase for each chunk,
// and the response phase last. The caller owns `fd` and removes the file on failure.
std::uint32_t receiveObject(QXMTPUserClient& client, const ObjectRecord& record, int fd,
                            MTP_PROGRESS_CALLBACK callback, void* context)
{
    // Set before anything else, since the cancel relies on the transaction being marked as coming
    // from the phone.
    call(client, kMTPSetTransactionDirection, {kTransactionFromPhone});
    const CallResult prepare = phase(client, kMTPGetObjectPrepare, {record.handle});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    // 0x2000 (undefined) means data follows; anything else is the phone's
    // response in place of data, and the transaction is over.
    const std::uint16_t answered = std::uint16_t(prepare.out[1]);
    if (answered != 0x2000) {
        if (answered != 0x2001)
            return statusFromResponse(answered);
        // An empty object may be answered with plain success and no data phase; the same answer
        // for an object with bytes is a mismatch.
        if (record.size == 0)
            return QXSTATUS_SUCCESS; // nothing to copy
        VQ_LOG_ERROR(kLogTag) << "GetObject of 0x" << std::hex << record.handle << std::dec
                              << " was answered without its data";
        return QXSTATUS_INTERNAL_SIZE_MISMATCH;
    }
    // The phone's four-byte length field says "too large" beyond 4 GiB: the listed size counts then.
    const std::uint64_t total = prepare.out[0] == 0xFFFFFFFFu ? record.size : prepare.out[0];
    if (total > record.size) {
        // More data than the object holds is the phone's error, not a copy to make.
        VQ_LOG_ERROR(kLogTag) << "GetObject of 0x" << std::hex << record.handle << std::dec << " announced " << total
                              << " bytes for an object of " << record.size;
        cancelRead(client);
        return QXSTATUS_INTERNAL_SIZE_MISMATCH;
    }
    phase(client, kMTPGetObjectSetSize, {total});
    // Never larger than one chunk and never empty: a total of 0 still allocates one byte, and
    // anything from 1 MiB up allocates 1 MiB.
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::uint64_t>(std::max<std::uint64_t>(total, 1), kReadChunk)));
    for (std::uint64_t done = 0; done < total;) {
        // A total of 2500000 bytes is fetched as 1048576, 1048576 and 402848.
        const std::uint32_t want = std::uint32_t(std::min<std::uint64_t>(kReadChunk, total - done));
        const std::span<std::uint8_t> into(chunk.data(), want);
        if (!phase(client, kMTPGetObjectSize, {want}).ok())
            return QXSTATUS_INTERNAL_DRIVER_READ_ERROR;
        const CallResult data = phase(client, kMTPGetObjectData, {}, {}, into);
        // A piece must arrive whole; a shorter one counts as a failure because the file and the
        // progress both advance by `want`.
        if (!data.ok() || data.out[0] != want) {
            VQ_LOG_ERROR(kLogTag) << "GetObject of 0x" << std::hex << record.handle << " stopped at " << std::dec
                                  << done << " of " << total;
            cancelRead(client);
            // A response in the middle of the data aborts the piece: the phone
            // ended the data phase short, which is its error, not a user's cancel.
            if (data.ok() || data.ret == qxmtp::kIOReturnAborted)
                return QXSTATUS_INTERNAL_SIZE_MISMATCH;
            return statusFromReturn(data.ret);
        }
        // The phone is still sending when the disk fails, so the transaction has to be cancelled
        // before returning.
        if (!writeAll(fd, chunk.data(), want)) {
            cancelRead(client);
            return QXSTATUS_FILE_WRITE_FAILED;
        }
        done += want;
        // Called after the chunk is in the file, so `done` counts bytes written. Only
        // QXSTATUS_IO_CANCEL stops the copy; other return values are ignored. An empty object gets
        // no callback.
        if (callback && callback(done, total, context) == QXSTATUS_IO_CANCEL) {
            // With data outstanding the transaction is cancelled. After the last chunk there is
            // nothing left to cancel, so it is finished with its response phase. The caller gets
            // IO_CANCEL either way, and mtpGetFile removes the file.
            if (done < total)
                cancelRead(client);
            else
                phase(client, kMTPGetObjectResponse, {});
            return QXSTATUS_IO_CANCEL;
        }
    }
    return responseStatus(phase(client, kMTPGetObjectResponse, {}));
}

// Sends the bytes for the object announced just before by sendObjectInfo. `total` must be the
// announced size, and `fd` must stand at the start of the file.
std::uint32_t sendObject(QXMTPUserClient& client, int fd, std::uint64_t total, MTP_PROGRESS_CALLBACK callback,
                         void* context)
{
    const CallResult prepare = phase(client, kMTPSendObjectPrepare, {});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    std::vector<std::uint8_t> chunk(kQXPoolBufferSize);
    std::uint64_t done = 0;
    bool first = true;
    do {
        // Only the first piece has the header's 12 bytes in front, so it carries 12 file bytes
        // fewer than a full buffer; later pieces are file data from the first byte.
        const std::size_t head = first ? kHeaderSize : 0;
        const std::size_t count = std::size_t(std::min<std::uint64_t>(chunk.size() - head, total - done));
        // Also fails when the file has become shorter than `total`. The phone is waiting for the
        // promised length, so the transaction is cancelled.
        if (!readAll(fd, chunk.data() + head, count)) {
            call(client, kMTPCancelV2, {});
            return QXSTATUS_FILE_READ_FAILED;
        }
        const std::span<const std::uint8_t> piece(chunk.data(), head + count);
        if (!phase(client, kMTPSendObjectSize, {piece.size()}).ok())
            return QXSTATUS_INTERNAL_DEVICE_NOT_RESPONSE;
        const CallResult data = phase(client, kMTPSendObjectData, {0, total, first ? 1u : 0u}, piece);
        if (!data.ok())
            return statusFromReturn(data.ret);
        // Counts file bytes without the header, so that it ends exactly at `total`.
        done += count;
        first = false;
        // A cancel counts even after the last piece; mtpSendFile then deletes the object from the
        // phone.
        if (callback && callback(done, total, context) == QXSTATUS_IO_CANCEL) {
            call(client, kMTPCancelV2, {});
            return QXSTATUS_IO_CANCEL;
        }
    } while (done < total);
    return responseStatus(phase(client, kMTPSendObjectResponse, {}));
}

} // namespace

extern "C" uint32_t mtpGetFile(MTP_FILE_NODE* file, const uint16_t* targetPath, uint32_t units,
                               MTP_PROGRESS_CALLBACK callback, void* context)
{
    const std::u16string path = pathFrom(targetPath, units);
    ObjectRecord* record = findObject(file);
    if (!record || record->folder)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    if (path.empty())
        return QXSTATUS_INVALID_PARAMETER;
    LockedDevice locked;
    // Every check comes before the open below, because O_TRUNC would already have emptied an
    // existing file at the target path.
    const std::uint32_t live = lockLive(*record, &locked);
    if (live != QXSTATUS_SUCCESS)
        return live;
    // This reference keeps the client alive for the whole copy, even if the device record lets go
    // of its own.
    std::shared_ptr<QXMTPUserClient> client = locked.device->clientRef();
    const std::string target = nativePath(path);
    FileDescriptor fd(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0)
        return QXSTATUS_FILE_OPEN_FAILED;
    std::uint32_t status = receiveObject(*client, *record, fd.get(), callback, context);
    // Synced and closed only after a complete copy; a late disk error turns success into
    // FILE_WRITE_FAILED, and the file is then removed as for any other failure.
    if (status == QXSTATUS_SUCCESS && !fd.finish())
        status = QXSTATUS_FILE_WRITE_FAILED;
    if (status != QXSTATUS_SUCCESS)
        unlink(target.c_str()); // no half-copied file is left behind
    return status;
}

extern "C" uint32_t mtpSendFile(const uint16_t* sourcePath, uint32_t units, MTP_COMMON_NODE* target,
                                MTP_FILE_NODE** node, MTP_PROGRESS_CALLBACK callback, void* context)
{
    if (node)
        *node = nullptr;
    const std::u16string path = pathFrom(sourcePath, units);
    if (path.empty())
        return QXSTATUS_INVALID_PARAMETER;
    Target where;
    std::uint32_t status = targetOf(target, &where);
    if (status != QXSTATUS_SUCCESS)
        return status;
    Device& device = *where.locked.device;
    std::shared_ptr<QXMTPUserClient> client = device.clientRef();
    FileDescriptor fd(open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
    struct stat facts {};
    // Only a regular file has a size known in advance, and that size must be announced before the
    // first byte is sent; folders, pipes and devices are refused.
    if (fd.get() < 0 || fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return QXSTATUS_FILE_OPEN_FAILED;
    const std::uint64_t size = std::uint64_t(facts.st_size);
    const std::size_t slash = path.find_last_of(u'/');
    // The name on the phone is the part after the last slash: "/tmp/a.txt" gives "a.txt", and a
    // path without a slash is used whole.
    const std::u16string name = cutName(slash == std::u16string::npos ? path : path.substr(slash + 1));
    Listing* listing = nullptr;
    // The listing is obtained before the name is checked, so the duplicate test has one to look in
    // even if this folder was never listed.
    status = relist(device, where.storageId, where.parent, &listing);
    if (status != QXSTATUS_SUCCESS)
        return status;
    status = nameTaken(*listing, name);
    if (status != QXSTATUS_SUCCESS)
        return status;
    std::uint32_t handle = 0;
    call(*client, kMTPSetTransactionDirection, {kTransactionToPhone});
    // Creates the object on the phone and yields its handle. The bytes must follow as the next
    // operation, as MTP ties SendObject to the SendObjectInfo before it.
    status = sendObjectInfo(*client, where, kFormatUndefined, size, name, &handle);
    if (status != QXSTATUS_SUCCESS)
        return status;
    status = sendObject(*client, fd.get(), size, callback, context);
    if (status != QXSTATUS_SUCCESS) {
        // The phone keeps the announced object otherwise: an empty file under the name.
        phase(*client, kMTPDeleteObject, {handle, 0});
        return status;
    }
    // Reached only when the phone has confirmed all bytes, so a failed send leaves no record or
    // list entry from this call.
    ObjectRecord* record = addToListing(device, where, handle, kFormatUndefined, size, name);
    if (node)
        *node = &record->fileNode;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpCreateFolderNode(MTP_COMMON_NODE* parent, const uint16_t* name, uint32_t bytes,
                                        MTP_FOLDER_NODE** folder)
{
    if (folder)
        *folder = nullptr;
    // The length comes in bytes here, not in units as for the paths, hence the halving.
    const std::u16string text = cutName(pathFrom(name, bytes / 2));
    if (text.empty())
        return QXSTATUS_INVALID_PARAMETER;
    Target where;
    std::uint32_t status = targetOf(parent, &where);
    if (status != QXSTATUS_SUCCESS)
        return status;
    Device& device = *where.locked.device;
    Listing* listing = nullptr;
    status = relist(device, where.storageId, where.parent, &listing);
    if (status != QXSTATUS_SUCCESS)
        return status;
    // A folder already bearing the name is handed out together with the DUPNAME status, so the
    // caller can go on with it. If a file has the name, *folder stays null.
    if (ObjectRecord* taken = childNamed(*listing, text)) {
        if (taken->folder && folder)
            *folder = &taken->folderNode;
        return taken->folder ? QXSTATUS_NODE_FOLDER_DUPNAME_EXISTED : QXSTATUS_NODE_FILE_DUPNAME_EXISTED;
    }
    std::uint32_t handle = 0;
    // A folder has no bytes, so the info alone creates it and no SendObject follows.
    status = sendObjectInfo(*device.clientRef(), where, kFormatFolder, 0, text, &handle);
    if (status != QXSTATUS_SUCCESS)
        return status;
    ObjectRecord* record = addToListing(device, where, handle, kFormatFolder, 0, text);
    if (folder)
        *folder = &record->folderNode;
    return QXSTATUS_SUCCESS;
}

extern "C" uint32_t mtpRenameNode(MTP_COMMON_NODE* node, const uint16_t* name, uint32_t bytes)
{
    const std::u16string text = cutName(pathFrom(name, bytes / 2));
    ObjectRecord* record = findObject(node);
    if (!record)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    if (text.empty())
        return QXSTATUS_INVALID_PARAMETER;
    LockedDevice locked;
    const std::uint32_t live = lockLive(*record, &locked);
    if (live != QXSTATUS_SUCCESS)
        return live;
    // Only a listing already kept is checked for the name; none is fetched for a rename, and
    // without one the decision is the phone's.
    auto listing = locked.device->listings.find({record->storageId, record->parent});
    if (listing != locked.device->listings.end()) {
        const std::uint32_t taken = nameTaken(listing->second, text, record);
        if (taken != QXSTATUS_SUCCESS)
            return taken;
    }
    QXMTPUserClient& client = *locked.device->clientRef();
    const CallResult prepare = phase(client, kMTPSetObjectPropValuePrepare, {record->handle, kPropFileName});
    if (!prepare.ok())
        return statusFromReturn(prepare.ret);
    const std::vector<std::uint8_t> value = unitsWithNul(text);
    // The text's length is given twice, in units and in bytes, both with the closing zero: "abc"
    // is 4 units and 8 bytes.
    if (!phase(client, kMTPSetObjectPropValueSize, {kTypeString, text.size() + 1, value.size()}).ok())
        return QXSTATUS_INVALID_PARAMETER;
    const std::uint32_t status = responseStatus(phase(client, kMTPSetObjectPropValueData, {}, value));
    // The record takes the new name only after the phone has accepted it, so the lists never show
    // a name that was refused.
    if (status == QXSTATUS_SUCCESS) {
        record->name = text;
        record->publish();
    }
    return status;
}

extern "C" uint32_t mtpDeleteNode(MTP_COMMON_NODE* node)
{
    ObjectRecord* record = findObject(node);
    if (!record)
        return QXSTATUS_NODE_IS_NOT_EXISTED;
    LockedDevice locked;
    std::uint32_t status = lockLive(*record, &locked);
    if (status != QXSTATUS_SUCCESS)
        return status;
    // The second parameter is DeleteObject's format filter; 0 leaves it unused, so the handle
    // alone decides.
    status = responseStatus(phase(*locked.device->clientRef(), kMTPDeleteObject, {record->handle, 0}));
    if (status == QXSTATUS_SUCCESS) {
        // The record is marked, not freed: a caller still holding its node gets
        // NODE_IS_NOT_EXISTED from the next call instead of touching freed memory.
        record->removed = true;
        auto listing = locked.device->listings.find({record->storageId, record->parent});
        if (listing != locked.device->listings.end()) {
            // Erasing from both lists needs no test of the kind, as erasing a value that is not
            // there changes nothing.
            std::erase(listing->second.folders, record);
            std::erase(listing->second.files, record);
        }
    }
    return status;
}
