// A phone-to-computer set of files: settles the destination folder, opens the
// download progress popup and runs one per-file child at a time.
#pragma once

#include "common/ZROperator.h"
#include "file_transfer/DestinationFolderChooser.h"
#include "file_transfer/FileTransferPopups.h"
#include "file_transfer/VQFileDownloader.h"

#include <memory>
#include <mutex>

extern const QString VQFileSetDownloaderErrorDomain;
// The user declined to choose a destination folder.
constexpr long VQFileSetDownloaderErrorNoFolderChosen = 1;

// The mirroring session declares its own VQFileSetDownloader (what it drives
// of a drag-out download), so this base lives in a namespace of its own and
// the two never share one name in a program.
namespace transfer {

class VQFileSetDownloader : public ZROperator,
                            public VQFileDownloaderDelegate,
                            public ZRFileTransferDownloadPopupControllerDelegate {
    Q_OBJECT
public:
    // chooser: none when the destination is given; held weakly, as it goes
    // with the connection's services, which a set may outlive.
    VQFileSetDownloader(VQFileList files, FileTransferPopupRegistry* popups,
                        const std::shared_ptr<DestinationFolderChooser>& chooser);
    ~VQFileSetDownloader() override;

    VQFileList files() const;
    // The controller may narrow the list before the start.
    void setFiles(const VQFileList& files);
    QString destinationDirectory() const;
    void setDestinationDirectory(const QString& directory);
    quint64 currentIndex() const;
    std::shared_ptr<VQFileDownloader> currentFileDownloader() const;

    // The current child removes its partial file, then the set stops without an error.
    virtual void stopFileTransfer();

    void fileTransferPopupControllerDidCancelByUser() override { stopFileTransfer(); }
    void fileDownloaderDidProgress(VQFileDownloader* downloader) override;
    void setBoolValue(bool value) override;

    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

protected:
    void exeStart() override;
    void exeStop() override;

    // Sub-classes make the child of the file at currentIndex; none when the file cannot be written.
    virtual std::shared_ptr<VQFileDownloader> downloaderForFileAtIndex(quint64 index) = 0;
    virtual std::shared_ptr<VQFileDownloader> downloaderForFileAtIndexInModeFolderTransfer(
        quint64 index, const QStringList& destinationPaths) = 0;
    // Makes, keeps and starts the child of currentIndex; none when it could not be made.
    std::shared_ptr<VQFileDownloader> startNextFileDownloader(bool isContainFolder = false,
                                                             const QStringList& destinationPaths = {});
    // Reports the error to the popup, then stops the set with it.
    void failWithError(const platform::ErrorPtr& error);
    void setCurrentIndex(quint64 index);
    // A child made by a sub-class becomes current before it is started.
    void setCurrentFileDownloader(const std::shared_ptr<VQFileDownloader>& child);

    mutable std::mutex m_mutex; // guards the fields below
    quint64 m_currentIndex = 0;

private:
    // A field m_mutex guards, read or written under it.
    template <typename T>
    T locked(const T& field) const
    {
        std::lock_guard lock(m_mutex);
        return field;
    }
    template <typename T>
    void setLocked(T& field, const T& value)
    {
        std::lock_guard lock(m_mutex);
        field = value;
    }

    // The progress popup over the files, showing where they are saved.
    void openFileTransferProgressPopup();
    void openPopupAndReportStart();
    void onMain(std::function<void(VQFileSetDownloader&)> fn);

    FileTransferPopupRegistry* const m_popups;
    // Withdraws the chooser's open question, if the chooser is still there.
    void cancelFolderChoice();

    const bool m_asksFolder;
    const std::weak_ptr<DestinationFolderChooser> m_chooser;
    VQFileList m_files;
    QString m_destinationDirectory;
    std::shared_ptr<VQFileDownloader> m_currentFileDownloader;
    std::shared_ptr<ZRFileTransferDownloadPopupController> m_popup; // main thread only
};

} // namespace transfer
