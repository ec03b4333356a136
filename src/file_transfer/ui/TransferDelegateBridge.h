// The transfer sets reach their popups through the registry, whose transfer
// calls carry an MLFileTransferDelegate and variant lists: the bridge carries
// the sets' own delegates across, and the handles turn a registry popup into
// the popup interfaces the sets hold. A handle outlives its popup: once the
// popup has closed, calls on it do nothing.
#pragma once

#include "file_transfer/FileTransferPopups.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QPointer>
#include <QVariantList>

class ZRFileTransferDownloadPopupWindow;
class ZRFileTransferUploadPopupWindow;

struct TransferDelegateBridge : MLFileTransferDelegate {
    ZRFileTransferDownloadPopupControllerDelegate* download = nullptr;
    ZRFileTransferUploadPopupControllerDelegate* upload = nullptr;

    static QVariantList variantsFromRecords(const VQFileList& files);
    static VQFileList recordsFromVariants(const QVariantList& files);
};

// The download sets' registry: MLPopupManager with the records and delegate carried over.
class MLPopupTransferRegistry : public FileTransferPopupRegistry {
public:
    explicit MLPopupTransferRegistry(MLPopupManager& manager) : m_manager(manager) {}
    std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadPopupWithFiles(
        const VQFileList& files, const QString& targetFolder,
        ZRFileTransferDownloadPopupControllerDelegate* delegate) override;

private:
    MLPopupManager& m_manager;
};

// The upload popup the registry returned, as the uploader holds it.
std::shared_ptr<ZRFileTransferUploadPopupController> uploadPopupHandle(MLPopupWindowController* popup);
// The download popup the registry returned, as the downloader holds it.
std::shared_ptr<ZRFileTransferDownloadPopupController> downloadPopupHandle(MLPopupWindowController* popup);
// The registry's download popup in its connecting state, for a transfer whose
// set does not exist yet; none when the registry shows another transfer's
// download popup, which is left as it is.
std::unique_ptr<FileDownloadConnectingPopup> showFileDownloadConnectingPopup(MLPopupManager& manager,
                                                                            std::function<void()> didCancel);
