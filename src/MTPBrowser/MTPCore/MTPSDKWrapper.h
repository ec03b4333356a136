// The one object through which the phone file browser touches the MTP SDK:
// bound to one phone by its USB location id, it turns the SDK's node lists
// into item entries, resolves phone paths ("/", model, storage label, folders,
// name) to nodes, copies files both ways, makes folders, renames and deletes,
// and hands the phone's events on. Statuses travel back through out
// arguments; nothing is thrown.
#pragma once

#include "MTPBrowser/MTPCore/MTPErrorAlert.h"
#include "MTPBrowser/MTPCore/MTPSendPathCheck.h"
#include "MTPBrowser/vqudmtpsdk/vqudmtpsdk.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// One row of the browser's table: "NodePointer", "FileName", "FilePath", "FileLength".
using MTPItemEntry = QVariantMap;

class MTPSDKWrapper {
public:
    static constexpr std::uint32_t kStatusUnsuccessful = 0x10000001;
    static constexpr std::uint32_t kStatusNameBuffer = 0x20000002;
    static constexpr std::uint32_t kStatusSendArguments = 0x23000001;
    static constexpr std::uint32_t kStatusGetArguments = 0x23000002;

    // initWithLocationID:rootPath: — bound to the listed phone whose location id
    // equals the decimal text's low 32 bits, or to none.
    MTPSDKWrapper(const QString& locationID, const QString& rootPath);

    MTP_DEVICE_NODE* getCurrentDeviceNode() const { return m_currentDeviceNode; }
    // The window sets and reads these on the main thread while a listing,
    // deletion or phone-event pass uses them on a worker.
    MTP_STORAGE_NODE* getCurrentStorageNode() const;
    void setCurrentStorageNode(MTP_STORAGE_NODE* node);
    MTP_STORAGE_NODE* getStorageHeadNode() const;

    void initializeNodeInfoCurrentStorageCurrentFolder(void* ignored, MTP_STORAGE_NODE** storage,
                                                       MTP_FOLDER_NODE** folder);

    std::uint32_t getMTPFriendlyName(MTP_DEVICE_NODE* device, QString* name);
    std::uint32_t getMTPSerialNumber(MTP_DEVICE_NODE* device, QString* name);
    std::uint32_t getMTPModelName(MTP_DEVICE_NODE* device, QString* name);

    QVariantList getStorageAtDevice(const QString& path);
    QVariantList getFilesAtFolderCurrentStorageFolderPath(MTP_FOLDER_NODE* folder, MTP_STORAGE_NODE* storage,
                                                          const QString& path);
    QVariantList getFoldersAtFolderCurrentStorageFolderPathIsContainParentFolder(MTP_FOLDER_NODE* folder,
                                                                                 MTP_STORAGE_NODE* storage,
                                                                                 const QString& path, bool withParent);
    // File entries of a folder or storage; none when there is no file.
    std::optional<QVariantList> contentsOfFileInfoParent(MTP_COMMON_NODE* folderOrStorage, const QString& path);
    MTP_COMMON_NODE* getParentFolderNode(MTP_FOLDER_NODE* folder);
    // The SDK's file-list reads; detached they answer 0 with no node.
    std::uint32_t getMTPFileListHeadHeadCallbackContext(MTP_COMMON_NODE* folderOrStorage, MTP_FILE_NODE** head,
                                                        MTP_LIST_CALLBACK callback, void* context);
    std::uint32_t getMTPNextFileNext(MTP_FILE_NODE* file, MTP_FILE_NODE** next);

    bool uploadFileFromMTPSourceDestinationRelativeFolderCallbackContextError(
        const QVariant& fileNode, const QString& source, const QString& destination, const QString& relativeFolder,
        MTP_PROGRESS_CALLBACK callback, void* context, std::uint32_t* error);
    bool downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
        MTP_COMMON_NODE* target, const QString& source, const QString& destination, MTP_PROGRESS_CALLBACK callback,
        void* context, MTP_FILE_NODE** retFileNode, std::uint32_t* error);
    MTP_FOLDER_NODE* createFolderNameError(MTP_COMMON_NODE* parent, const QString& name, std::uint32_t* error);
    bool renameItemAtPathStorageHeadSourceToNameError(MTP_DEVICE_NODE* device, MTP_STORAGE_NODE* storageHead,
                                                      const QString& source, const QString& toName,
                                                      std::uint32_t* error);
    bool deleteItemAtPathStorageHeadFileNodePathError(MTP_DEVICE_NODE* device, MTP_STORAGE_NODE* storageHead,
                                                      void* fileNode, const QString& path, std::uint32_t* error);

    std::uint32_t registerMtpRequestEventNotifyExCallbackContext(MTP_DEVICE_NODE* device,
                                                                 MTP_EVENT_CALLBACK callback, void* context);
    void updateMTPBrowserList(MTP_EVENT_DATA* eventData);
    void releaseDevice();

    void setIsDetached(bool detached) { m_isDetached = detached; }
    bool isDetached() const { return m_isDetached.load(); }

    // The error popup of sending; none only logs.
    void setErrorAlert(std::shared_ptr<MTPErrorAlert> alert);
    // Ends a send batch: the links the path check made go.
    void endSendBatch();

    static QString nodeName(const MTP_TEXT& text);

private:
    struct Resolved {
        MTP_STORAGE_NODE* storage = nullptr;
        MTP_FOLDER_NODE* folder = nullptr;
        bool complete = false; // every component was found
    };
    Resolved resolvePath(const QString& path, bool createMissing, std::uint32_t* status);
    MTP_COMMON_NODE* lookupItem(const QString& path);
    // The folder chain of a send's destination, made where it is missing: the
    // deepest folder, or the storage when the path names only a storage.
    MTP_COMMON_NODE* checkCreateFolder(const QString& folderPath, std::uint32_t* status);
    MTP_FOLDER_NODE* childFolderNamed(MTP_STORAGE_NODE* storage, MTP_FOLDER_NODE* parent, const QString& name);
    std::uint32_t readName(std::uint32_t (*read)(MTP_DEVICE_NODE*, uint16_t*, uint32_t*), MTP_DEVICE_NODE* device,
                           std::optional<QString>* cache, QString* name);
    void postRescan() const;
    void showErrorPopup(const QString& message);

    QString m_locationID;
    QString m_rootPath;
    MTP_DEVICE_NODE* m_currentDeviceNode = nullptr;
    mutable std::mutex m_nodeLock;
    MTP_STORAGE_NODE* m_currentStorageNode = nullptr; // under m_nodeLock
    MTP_STORAGE_NODE* m_storageHeadNode = nullptr;    // under m_nodeLock
    std::atomic<bool> m_isDetached{false};
    std::mutex m_accLock;
    MTPSendPathCheck m_pathCheck;
    std::mutex m_cacheLock;
    std::optional<QString> m_modelName;
    std::optional<QString> m_friendlyName;
    std::optional<QString> m_serialNumber;
    std::shared_ptr<MTPErrorAlert> m_alert;
};
