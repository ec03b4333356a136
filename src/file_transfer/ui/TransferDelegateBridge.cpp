// Handles over registry popups that may close at any time.
#include "file_transfer/ui/TransferDelegateBridge.h"

#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"

Q_DECLARE_METATYPE(std::shared_ptr<VQFile>)

namespace {

class DownloadPopupHandle : public ZRFileTransferDownloadPopupController {
public:
    explicit DownloadPopupHandle(ZRFileTransferDownloadPopupWindow* popup) : m_popup(popup) {}
    void setDelegate(ZRFileTransferDownloadPopupControllerDelegate* d) override
    {
        if (m_popup)
            m_popup->setDelegate(d);
    }
    void setSavedPath(const QString& path) override
    {
        if (m_popup)
            m_popup->setSavedPath(path);
    }
    void didFileTransferFinished(bool finished) override
    {
        if (m_popup)
            m_popup->didFileTransferFinished(finished);
    }
    void didStartDownloadingNextFile() override
    {
        if (m_popup)
            m_popup->didStartDownloadingNextFile();
    }
    void didFailWithError(const platform::ErrorPtr& error) override
    {
        if (m_popup)
            m_popup->didFailWithError(error);
    }
    void setEstimatedRemainingTime(double seconds) override
    {
        if (m_popup)
            m_popup->setEstimatedRemainingTime(seconds);
    }
    void didProgressDownloadingFileWithBytes(quint64 bytes) override
    {
        if (m_popup)
            m_popup->didProgressDownloadingFileWithBytes(bytes);
    }
    void setIsReDownload(bool value) override
    {
        if (m_popup)
            m_popup->setIsReDownload(value);
    }

private:
    QPointer<ZRFileTransferDownloadPopupWindow> m_popup;
};

class UploadPopupHandle : public ZRFileTransferUploadPopupController {
public:
    explicit UploadPopupHandle(ZRFileTransferUploadPopupWindow* popup) : m_popup(popup) {}
    void setDelegate(ZRFileTransferUploadPopupControllerDelegate* d) override
    {
        if (m_popup)
            m_popup->setDelegate(d);
    }
    void startWithFiles(const VQFileList& files, const QString& folder) override
    {
        if (m_popup)
            m_popup->startWithFiles(files, folder);
    }
    void didFileTransferFinished(bool finished) override
    {
        if (m_popup)
            m_popup->didFileTransferFinished(finished);
    }
    void didStartDownloadingNextFile() override
    {
        if (m_popup)
            m_popup->didStartDownloadingNextFile();
    }
    void didFailWithError(const platform::ErrorPtr& error) override
    {
        if (m_popup)
            m_popup->didFailWithError(error);
    }

private:
    QPointer<ZRFileTransferUploadPopupWindow> m_popup;
};

} // namespace

QVariantList TransferDelegateBridge::variantsFromRecords(const VQFileList& files)
{
    QVariantList variants;
    for (const auto& file : files)
        variants.append(QVariant::fromValue(file));
    return variants;
}

VQFileList TransferDelegateBridge::recordsFromVariants(const QVariantList& files)
{
    VQFileList records;
    for (const QVariant& v : files) {
        if (v.canConvert<std::shared_ptr<VQFile>>())
            records.append(v.value<std::shared_ptr<VQFile>>());
    }
    return records;
}

std::shared_ptr<ZRFileTransferDownloadPopupController> MLPopupTransferRegistry::showFileDownloadPopupWithFiles(
    const VQFileList& files, const QString& targetFolder, ZRFileTransferDownloadPopupControllerDelegate* delegate)
{
    TransferDelegateBridge bridge;
    bridge.download = delegate;
    auto* popup = dynamic_cast<ZRFileTransferDownloadPopupWindow*>(m_manager.showFileDownloadPopupWithFilesTargetFolderDelegate(
        TransferDelegateBridge::variantsFromRecords(files), targetFolder, &bridge));
    if (!popup)
        return nullptr;
    // The bridge lives for this call only; the popup keeps the set's delegate itself.
    popup->setDelegate(delegate);
    return std::make_shared<DownloadPopupHandle>(popup);
}

std::shared_ptr<ZRFileTransferUploadPopupController> uploadPopupHandle(MLPopupWindowController* popup)
{
    auto* upload = dynamic_cast<ZRFileTransferUploadPopupWindow*>(popup);
    return upload ? std::make_shared<UploadPopupHandle>(upload) : nullptr;
}
