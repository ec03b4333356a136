// Opening, names, lists, path resolution, renames, deletions and events of
// the wrapper; the copies and new folders are in MTPSDKWrapperTransfers.cpp.
#include "MTPBrowser/MTPCore/MTPSDKWrapper.h"

#include "MTPBrowser/MTPCore/MTPSDKUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Resolves slash-separated paths to SDK nodes, and lists, renames or deletes what they name. The
// constructor picks the device by its location number;
// initializeNodeInfoCurrentStorageCurrentFolder then loads the storage list and resolves the root
// path, which sets the current storage that parent lookups rely on. m_nodeLock guards the storage
// pointers and m_cacheLock the cached names, and neither is held here during an SDK call. Once
// detached, listings and lookups come back empty. A successful rename or deletion posts a rescan
// notice.
constexpr const char* kTag = "MTPSDKWrapper";

// A macro, not a function, so that the place logged is that of the failed call.
#define WRAPPER_LOG_FAILURE(message)                                                                                   \
    VQ_LOG_WARN(kTag) << "[" << __FILE__ << ":" << __func__ << "-(" << __LINE__ << ")] " << (message)

QString pointerText(const void* pointer) { return QString::asprintf("%p", pointer); }

// The node's kind is kept in the entry: the user interface reads it on the
// main thread while a listing on a worker may write the node again.
MTPItemEntry entry(void* node, const QString& name, const QString& path, quint64 length)
{
    // The node is read through its common header, so each node type passed in must begin with one.
    // A null node gets kind 0.
    const int kind = node ? static_cast<const MTP_COMMON_NODE*>(node)->Signature : 0;
    // The pointer is stored as void* and must be taken out as void*; NodeKind then tells which
    // type to cast it to. The entry does not own the node.
    return MTPItemEntry{{QStringLiteral("NodePointer"), QVariant::fromValue(node)},
                        {QStringLiteral("NodeKind"), kind},
                        {QStringLiteral("FileName"), name},
                        {QStringLiteral("FilePath"), path},
                        {QStringLiteral("FileLength"), QVariant::fromValue(length)}};
}

QString joined(const QString& path, const QString& name) { return QStringLiteral("%1/%2").arg(path, name); }

QString withoutLastComponent(const QString& path)
{
    QString trimmed = path;
    // Trailing slashes go first so that the cut removes a name: "/Phone/Card/" gives "/Phone",
    // "/Phone" gives "/", and "Phone" gives an empty string. The size test keeps a lone "/" as it
    // is.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : trimmed.left(slash);
}

QString lastComponent(const QString& path)
{
    // Skipping empty parts makes a trailing slash harmless: "/Phone/Card/" gives "Card", while "/"
    // has no parts and gives a null string.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

} // namespace

QString MTPSDKWrapper::nodeName(const MTP_TEXT& text) { return MTPSDKUtil::textOf(text); }

MTPSDKWrapper::MTPSDKWrapper(const QString& locationID, const QString& rootPath)
    : m_locationID(locationID), m_rootPath(rootPath)
{
    bool numeric = false;
    // The C locale keeps the parsing of digits independent of the user's settings.
    const std::uint32_t wanted = std::uint32_t(QLocale::c().toULongLong(locationID.trimmed(), &numeric));
    // A failed refresh is only logged, and the search still runs over whatever list the SDK then
    // offers.
    std::uint32_t status = mtpRefreshDeviceList();
    if (status != QXSTATUS_SUCCESS)
        VQ_LOG_WARN(kTag) << "{getMTPDeviceHead}: mtpRefreshDeviceList fail. status = "
                          << MTPSDKUtil::statusString(std::int32_t(status));
    MTP_DEVICE_NODE* node = nullptr;
    status = mtpGetConnectedDeviceListHead(&node);
    if (status != QXSTATUS_SUCCESS) {
        VQ_LOG_WARN(kTag) << "mtpGetConnectedDeviceListHead is faild. status = "
                          << MTPSDKUtil::statusString(std::int32_t(status));
        return;
    }
    while (node) {
        MTPSDKUtil::logMTPDeviceNode(node);
        // A location ID that is not a number looks for location 0, so such text selects a device
        // only if one reports 0.
        if (node->Common.LocationID == (numeric ? wanted : 0u)) {
            m_currentDeviceNode = node;
            return;
        }
        MTP_DEVICE_NODE* next = nullptr;
        // When the SDK cannot step on, the search ends without a current device, and the methods
        // that need one answer with empty or unsuccessful results.
        if (mtpGetNextDevice(node, &next) != QXSTATUS_SUCCESS)
            return;
        node = next;
    }
}

MTP_STORAGE_NODE* MTPSDKWrapper::getCurrentStorageNode() const
{
    // The lock covers the pointer, not the node behind it, which the caller uses after the lock is
    // gone.
    std::lock_guard<std::mutex> lock(m_nodeLock);
    return m_currentStorageNode;
}

void MTPSDKWrapper::setCurrentStorageNode(MTP_STORAGE_NODE* node)
{
    std::lock_guard<std::mutex> lock(m_nodeLock);
    m_currentStorageNode = node;
}

MTP_STORAGE_NODE* MTPSDKWrapper::getStorageHeadNode() const
{
    std::lock_guard<std::mutex> lock(m_nodeLock);
    return m_storageHeadNode;
}

void MTPSDKWrapper::initializeNodeInfoCurrentStorageCurrentFolder(void*, MTP_STORAGE_NODE** storage,
                                                                  MTP_FOLDER_NODE** folder)
{
    // Both outputs are cleared before the first possible return, so each early exit leaves them
    // null. Either may be left out by passing null.
    if (storage)
        *storage = nullptr;
    if (folder)
        *folder = nullptr;
    if (!m_currentDeviceNode || isDetached())
        return;
    MTP_STORAGE_NODE* head = nullptr;
    const std::uint32_t status = mtpGetStorageListHead(m_currentDeviceNode, &head);
    // The failure is not final: resolvePath asks for the list again when the stored head is null.
    if (status != QXSTATUS_SUCCESS)
        WRAPPER_LOG_FAILURE(QStringLiteral("mtpGetStorageListHead is failed. status = %1")
                                .arg(MTPSDKUtil::statusString(std::int32_t(status))));
    {
        std::lock_guard<std::mutex> lock(m_nodeLock);
        m_storageHeadNode = head;
    }
    std::uint32_t resolveStatus = 0;
    const Resolved resolved = resolvePath(m_rootPath, false, &resolveStatus);
    if (!resolved.complete)
        return;
    // The current storage changes only after the whole root path was resolved. A root path that
    // names just the device is complete without a storage, and so sets the current storage to
    // null.
    setCurrentStorageNode(resolved.storage);
    if (storage)
        *storage = resolved.storage;
    if (folder)
        *folder = resolved.folder;
}

// Reads a device name in two steps, first its size and then its text, and keeps the result for
// later calls. The three public name getters differ only in the SDK function and the cache they
// pass in.
std::uint32_t MTPSDKWrapper::readName(std::uint32_t (*read)(MTP_DEVICE_NODE*, uint16_t*, uint32_t*),
                                      MTP_DEVICE_NODE* device, std::optional<QString>* cache, QString* name)
{
    if (!device || isDetached())
        return kStatusUnsuccessful;
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        // The cache is not keyed by device, so callers must pass this wrapper's own device. A
        // detached wrapper was already turned away above, even with a name in the cache.
        if (*cache) {
            if (name)
                *name = **cache;
            return QXSTATUS_SUCCESS;
        }
    }
    std::uint32_t bytes = 0;
    std::uint32_t status = read(device, nullptr, &bytes);
    // MORE_DATA with a size is the expected answer to a call without a buffer. Plain success
    // leaves no text to fetch: name stays untouched and nothing is cached.
    if (status == QXSTATUS_SUCCESS)
        return QXSTATUS_SUCCESS;
    if (status != QXSTATUS_MORE_DATA) {
        VQ_LOG_WARN(kTag) << "name read failed. status = " << MTPSDKUtil::statusString(std::int32_t(status));
        return status;
    }
    if (bytes < 2 || bytes > 4096) {
        // No name needs such a buffer: the device's size is not trusted with one.
        VQ_LOG_WARN(kTag) << "Memory allocate is failed. status = " << MTPSDKUtil::statusString(std::int32_t(status));
        return QXSTATUS_MORE_DATA;
    }
    // The extra zero unit keeps the text terminated even if the device fills all it announced: 14
    // bytes give a buffer of 8 units.
    std::vector<uint16_t> buffer(bytes / 2 + 1, 0);
    status = read(device, buffer.data(), &bytes);
    if (status != QXSTATUS_SUCCESS) {
        VQ_LOG_WARN(kTag) << "name read failed. status = " << MTPSDKUtil::statusString(std::int32_t(status));
        return status;
    }
    // The last unit counts as the terminator, so 14 bytes give 6 characters. Should the second
    // read leave 0 or 1 in bytes, the subtraction wraps to a huge number; the minimum then holds
    // the length to the buffer, and the NUL search below cuts the rest.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer.data()),
                                      qsizetype(std::min<std::size_t>(bytes / 2 - 1, buffer.size())));
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    // The cache address tells which name is being read. The model name is the first part of
    // browser paths, and a slash in it would split it in two, so resolvePath could no longer match
    // it. Paths must be built with this stripped form.
    if (cache == &m_modelName)
        text.remove(QRegularExpression(QStringLiteral("[/\\\\?%*|\"<>:]")));
    // No lock was held during the reads, so two threads may both have asked the device; the later
    // one simply stores its text again.
    std::lock_guard<std::mutex> lock(m_cacheLock);
    *cache = text;
    if (name)
        *name = text;
    return QXSTATUS_SUCCESS;
}

std::uint32_t MTPSDKWrapper::getMTPFriendlyName(MTP_DEVICE_NODE* device, QString* name)
{
    return readName(&mtpGetFriendlyName, device, &m_friendlyName, name);
}

std::uint32_t MTPSDKWrapper::getMTPSerialNumber(MTP_DEVICE_NODE* device, QString* name)
{
    return readName(&mtpGetSerialNumber, device, &m_serialNumber, name);
}

std::uint32_t MTPSDKWrapper::getMTPModelName(MTP_DEVICE_NODE* device, QString* name)
{
    // resolvePath needs this name for each path, so after the first read the cache spares it
    // further device calls.
    return readName(&mtpGetModelName, device, &m_modelName, name);
}

// Finds a direct subfolder by name without regard to case; the first match wins. A null parent
// means the top level of the storage. A read failure and a missing name both give null.
MTP_FOLDER_NODE* MTPSDKWrapper::childFolderNamed(MTP_STORAGE_NODE* storage, MTP_FOLDER_NODE* parent,
                                                 const QString& name)
{
    MTP_FOLDER_NODE* folder = nullptr;
    std::uint32_t status = mtpGetFolderListHead(storage, parent, &folder, nullptr, nullptr);
    while (status == QXSTATUS_SUCCESS && folder) {
        if (nodeName(folder->Name).compare(name, Qt::CaseInsensitive) == 0)
            return folder;
        MTP_FOLDER_NODE* next = nullptr;
        status = mtpGetNextSiblingFolderNode(folder, &next);
        folder = next;
    }
    return nullptr;
}

// With the model "Phone", "/Phone/Card/DCIM" leads to the storage labelled Card and then to its
// folder DCIM. complete is set only when each part was found or created; otherwise storage and
// folder show how far the walk came. The status is tested before it is written at a missing
// folder, so callers must start it at 0.
MTPSDKWrapper::Resolved MTPSDKWrapper::resolvePath(const QString& path, bool createMissing, std::uint32_t* status)
{
    Resolved result;
    QString model;
    if (getMTPModelName(m_currentDeviceNode, &model) != QXSTATUS_SUCCESS) {
        VQ_LOG_WARN(kTag) << "Get model name is failed.";
        *status = kStatusUnsuccessful;
        return result;
    }
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The model name in front is optional, so "/Card/DCIM" resolves to the same folder.
    if (!parts.isEmpty() && parts.first().compare(model, Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    // The device level is a complete result without storage or folder, so a caller that needs a
    // storage must check for it as well.
    if (parts.isEmpty()) {
        result.complete = true;
        return result;
    }
    MTP_STORAGE_NODE* head = getStorageHeadNode();
    // The head is missing when a path is resolved before the storage list was loaded or after that
    // failed. As the SDK is asked without the lock, another thread may have stored a head
    // meanwhile; the stored one wins, so both go on with the same node.
    if (!head && m_currentDeviceNode && mtpGetStorageListHead(m_currentDeviceNode, &head) == QXSTATUS_SUCCESS) {
        std::lock_guard<std::mutex> lock(m_nodeLock);
        if (!m_storageHeadNode)
            m_storageHeadNode = head;
        head = m_storageHeadNode;
    }
    for (MTP_STORAGE_NODE* storage = head; storage;) {
        if (nodeName(storage->Label).compare(parts.first(), Qt::CaseInsensitive) == 0) {
            result.storage = storage;
            break;
        }
        MTP_STORAGE_NODE* next = nullptr;
        // A failed step leaves the storage unset, and the path is then reported as not resolved.
        if (mtpGetNextStorageNode(storage, &next) != QXSTATUS_SUCCESS)
            break;
        storage = next;
    }
    if (!result.storage) {
        VQ_LOG_WARN(kTag) << "getStorageNode is failed.";
        *status = kStatusUnsuccessful;
        return result;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        MTP_FOLDER_NODE* child = childFolderNamed(result.storage, result.folder, parts[i]);
        if (!child && createMissing) {
            // Directly below the storage there is no folder yet, so the storage itself is the
            // parent of the new folder.
            MTP_COMMON_NODE* within = result.folder ? &result.folder->Common : &result.storage->Common;
            child = createFolderNameError(within, parts[i], status);
        }
        if (!child) {
            // A failed creation may have left a more exact status, which is kept; a plain lookup
            // leaves 0, which would read as success.
            if (*status == 0)
                *status = kStatusUnsuccessful;
            return result;
        }
        result.folder = child;
    }
    result.complete = true;
    return result;
}

QVariantList MTPSDKWrapper::getStorageAtDevice(const QString& path)
{
    QVariantList entries;
    if (!m_currentDeviceNode || isDetached())
        return entries;
    MTP_STORAGE_NODE* storage = nullptr;
    std::uint32_t status = mtpGetStorageListHead(m_currentDeviceNode, &storage);
    while (status == QXSTATUS_SUCCESS && storage) {
        MTPSDKUtil::logMTPStorageNode(storage);
        const QString name = nodeName(storage->Label);
        entries.append(entry(storage, name, joined(path, name), 0));
        MTP_STORAGE_NODE* next = nullptr;
        status = mtpGetNextStorageNode(storage, &next);
        storage = next;
    }
    // Only success with a null next node is a quiet end. Another status is logged, and the
    // storages gathered so far are still returned.
    if (status != QXSTATUS_SUCCESS)
        WRAPPER_LOG_FAILURE(QStringLiteral("storage list ended. status = %1")
                                .arg(MTPSDKUtil::statusString(std::int32_t(status))));
    return entries;
}

QVariantList MTPSDKWrapper::getFoldersAtFolderCurrentStorageFolderPathIsContainParentFolder(
    MTP_FOLDER_NODE* folder, MTP_STORAGE_NODE* storage, const QString& path, bool withParent)
{
    QVariantList entries;
    if (isDetached())
        return entries;
    if (withParent) {
        // The ".." entry points one level up: in "/Phone/Card/DCIM" it carries the path
        // "/Phone/Card" and the node of the storage Card. If no parent of a known kind is found,
        // the list goes without it.
        if (folder) {
            MTP_COMMON_NODE* parent = getParentFolderNode(folder);
            if (parent && (parent->Signature == MTP_SIGNATURE_STORAGE || parent->Signature == MTP_SIGNATURE_FOLDER))
                entries.append(entry(parent, QStringLiteral(".."), withoutLastComponent(path), 0));
        } else {
            // Without a folder the storage itself is being listed, and one level above it is the
            // device.
            entries.append(entry(m_currentDeviceNode, QStringLiteral(".."), withoutLastComponent(path), 0));
        }
    }
    MTP_FOLDER_NODE* child = nullptr;
    std::uint32_t status = mtpGetFolderListHead(storage, folder, &child, nullptr, nullptr);
    // NO_MORE_DATA only means that there are no subfolders, so it is not logged.
    if (status != QXSTATUS_SUCCESS && status != QXSTATUS_NO_MORE_DATA)
        WRAPPER_LOG_FAILURE(QStringLiteral("mtpGetFolderListHead is failed. Current Folder Node = %1, status = %2")
                                .arg(pointerText(folder), MTPSDKUtil::statusString(std::int32_t(status))));
    while (status == QXSTATUS_SUCCESS && child) {
        const QString name = nodeName(child->Name);
        entries.append(entry(child, name, joined(path, name), 0));
        MTP_FOLDER_NODE* next = nullptr;
        status = mtpGetNextSiblingFolderNode(child, &next);
        child = next;
    }
    return entries;
}

// Lists the files directly inside a folder or storage. Detached, failed and empty all give no
// value, so a caller cannot tell them apart from the result.
std::optional<QVariantList> MTPSDKWrapper::contentsOfFileInfoParent(MTP_COMMON_NODE* folderOrStorage,
                                                                    const QString& path)
{
    if (isDetached())
        return std::nullopt;
    MTP_FILE_NODE* file = nullptr;
    std::uint32_t status = mtpGetFileListHead(folderOrStorage, &file, nullptr, nullptr);
    if (status != QXSTATUS_SUCCESS) {
        // These two statuses end the listing without files but are not logged as failures.
        if (status != QXSTATUS_NO_MORE_DATA && status != QXSTATUS_IGNORED_SUCCESS)
            WRAPPER_LOG_FAILURE(QStringLiteral("mtpGetFileListHead is failed. Current Node = %1, status = %2")
                                    .arg(pointerText(folderOrStorage),
                                         MTPSDKUtil::statusString(std::int32_t(status))));
        return std::nullopt;
    }
    QVariantList entries;
    while (file) {
        const QString name = nodeName(file->Name);
        entries.append(entry(file, name, joined(path, name), file->Size));
        MTP_FILE_NODE* next = nullptr;
        // The files read before a failed step are kept and returned.
        if (mtpGetNextFileNode(file, &next) != QXSTATUS_SUCCESS)
            break;
        file = next;
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}

QVariantList MTPSDKWrapper::getFilesAtFolderCurrentStorageFolderPath(MTP_FOLDER_NODE* folder,
                                                                     MTP_STORAGE_NODE* storage, const QString& path)
{
    // The order of the result is fixed here: the ".." entry, then the folders, then the files.
    QVariantList entries = getFoldersAtFolderCurrentStorageFolderPathIsContainParentFolder(folder, storage, path, true);
    // Files at the top level hang on the storage, so it takes the folder's place when there is
    // none.
    MTP_COMMON_NODE* within = folder ? &folder->Common : (storage ? &storage->Common : nullptr);
    if (const std::optional<QVariantList> files = contentsOfFileInfoParent(within, path))
        entries.append(*files);
    return entries;
}

MTP_COMMON_NODE* MTPSDKWrapper::getParentFolderNode(MTP_FOLDER_NODE* folder)
{
    if (isDetached())
        return nullptr;
    MTP_FOLDER_NODE* parent = nullptr;
    const std::uint32_t status = mtpGetParentFolderNode(folder, &parent);
    if (status == QXSTATUS_SUCCESS && parent)
        return &parent->Common;
    // This status is taken to mean that the folder lies directly in its storage. The SDK call
    // yields no storage node, so the current storage is returned; it must be the one the folder
    // belongs to.
    if (status == QXSTATUS_NO_MORE_DATA) {
        MTP_STORAGE_NODE* storage = getCurrentStorageNode();
        return storage ? &storage->Common : nullptr;
    }
    return nullptr;
}

std::uint32_t MTPSDKWrapper::getMTPFileListHeadHeadCallbackContext(MTP_COMMON_NODE* folderOrStorage,
                                                                   MTP_FILE_NODE** head, MTP_LIST_CALLBACK callback,
                                                                   void* context)
{
    // A detached wrapper answers success with a null head, so a caller's loop ends as it would on
    // an empty list.
    if (isDetached()) {
        if (head)
            *head = nullptr;
        return QXSTATUS_SUCCESS;
    }
    return mtpGetFileListHead(folderOrStorage, head, callback, context);
}

std::uint32_t MTPSDKWrapper::getMTPNextFileNext(MTP_FILE_NODE* file, MTP_FILE_NODE** next)
{
    // As with the head, a null next node ends a walk that was under way when the device was
    // detached.
    if (isDetached()) {
        if (next)
            *next = nullptr;
        return QXSTATUS_SUCCESS;
    }
    return mtpGetNextFileNode(file, next);
}

// Resolves the parent path and looks for the last name in it, folders before files, so a folder
// wins over a file of the same name. A storage is not found this way: the parent of "/Phone/Card"
// is the device, which has no storage set, and the answer is null. Renames and deletions therefore
// cannot reach a whole storage.
MTP_COMMON_NODE* MTPSDKWrapper::lookupItem(const QString& path)
{
    const QString name = lastComponent(path);
    std::uint32_t status = 0;
    const Resolved parent = resolvePath(withoutLastComponent(path), false, &status);
    if (name.isEmpty() || !parent.complete || !parent.storage)
        return nullptr;
    if (MTP_FOLDER_NODE* folder = childFolderNamed(parent.storage, parent.folder, name))
        return &folder->Common;
    MTP_COMMON_NODE* within = parent.folder ? &parent.folder->Common : &parent.storage->Common;
    MTP_FILE_NODE* file = nullptr;
    status = mtpGetFileListHead(within, &file, nullptr, nullptr);
    // A parent without files ends here as well, since NO_MORE_DATA is neither of the two accepted
    // statuses.
    if (status != QXSTATUS_SUCCESS && status != QXSTATUS_IGNORED_SUCCESS)
        return nullptr;
    while (file) {
        if (nodeName(file->Name).compare(name, Qt::CaseInsensitive) == 0)
            return &file->Common;
        MTP_FILE_NODE* next = nullptr;
        if (mtpGetNextFileNode(file, &next) != QXSTATUS_SUCCESS)
            break;
        file = next;
    }
    return nullptr;
}

bool MTPSDKWrapper::renameItemAtPathStorageHeadSourceToNameError(MTP_DEVICE_NODE*, MTP_STORAGE_NODE*,
                                                                 const QString& source, const QString& toName,
                                                                 std::uint32_t* error)
{
    // The status starts as a failure, so a detached wrapper, a missing device and an unknown path
    // all report one without an SDK call.
    std::uint32_t status = kStatusUnsuccessful;
    MTP_COMMON_NODE* item = isDetached() || !m_currentDeviceNode ? nullptr : lookupItem(source);
    if (item) {
        const std::u16string units = toName.toStdU16String();
        // The length is in bytes and includes the terminating NUL: "ab" has 3 units and is passed
        // as 6. The string must stay alive until the call returns.
        status = mtpRenameNode(item, reinterpret_cast<const uint16_t*>(units.c_str()),
                               std::uint32_t(2 * (units.size() + 1)));
        if (status != QXSTATUS_SUCCESS)
            VQ_LOG_WARN(kTag) << "mtpRenameNode is failed. status = " << MTPSDKUtil::statusString(std::int32_t(status));
    }
    if (error)
        *error = status;
    if (status != QXSTATUS_SUCCESS)
        return false;
    // The notice goes out only after success, when the list on screen no longer matches the
    // device.
    postRescan();
    return true;
}

bool MTPSDKWrapper::deleteItemAtPathStorageHeadFileNodePathError(MTP_DEVICE_NODE*, MTP_STORAGE_NODE*, void*,
                                                                 const QString& path, std::uint32_t* error)
{
    std::uint32_t status = kStatusUnsuccessful;
    // The path alone selects the item; the device, storage and node arguments are not used, so a
    // stale node pointer from the caller has no effect.
    MTP_COMMON_NODE* item = isDetached() || !m_currentDeviceNode ? nullptr : lookupItem(path);
    if (item) {
        status = mtpDeleteNode(item);
        if (status != QXSTATUS_SUCCESS)
            VQ_LOG_WARN(kTag) << "mtpDeleteNode is failed. status = " << MTPSDKUtil::statusString(std::int32_t(status));
    }
    if (error)
        *error = status;
    if (status != QXSTATUS_SUCCESS)
        return false;
    postRescan();
    return true;
}

// Passes the callback and context to the SDK unchanged, so both must stay valid for as long as
// events can arrive. Only a null device is refused here; detachment is not checked.
std::uint32_t MTPSDKWrapper::registerMtpRequestEventNotifyExCallbackContext(MTP_DEVICE_NODE* device,
                                                                            MTP_EVENT_CALLBACK callback,
                                                                            void* context)
{
    if (!device)
        return kStatusUnsuccessful;
    const std::uint32_t status = mtpRequestEventNotifyEx(device, callback, context);
    if (status != QXSTATUS_SUCCESS)
        VQ_LOG_WARN(kTag) << "mtpRequestEventNotifyEx is error. status = "
                          << MTPSDKUtil::statusString(std::int32_t(status));
    return status;
}

void MTPSDKWrapper::updateMTPBrowserList(MTP_EVENT_DATA* eventData)
{
    MTP_COMMON_NODE* node = nullptr;
    MTP_COMMON_NODE* parent = nullptr;
    // The SDK needs somewhere to put the affected node and its parent, but neither is used
    // afterwards.
    mtpApplyOperationNotification(eventData, &node, &parent);
}

// The call names no device, so it is not limited to the one this wrapper holds.
void MTPSDKWrapper::releaseDevice() { mtpReleaseDeviceList(); }

void MTPSDKWrapper::postRescan() const
{
    // The location ID goes out as the text given to the constructor, which lets listeners tell
    // which device to read again.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("LMLUMO_NOTI_MTP_BROWSER_RESCAN"), nullptr,
                                                       {{QStringLiteral("LocationID"), m_locationID}});
}
