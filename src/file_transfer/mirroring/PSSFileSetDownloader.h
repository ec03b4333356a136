// The files dragged out of the mirrored screen: one GET child at a time into
// the drop folder, with the duplicate-file question before a file that would
// land on an existing name.
#pragma once

#include "PSSSession/VQFileSetDownloader.h"
#include "file_transfer/FileTransferPopups.h"
#include "file_transfer/mirroring/PSSFileDownloader.h"

#include <vector>

extern const QString PSSFileSetDownloaderErrorDomain; // "PSSFileSetDownloadDomain"
// A phone-supplied name that would leave the drop folder.
constexpr long PSSFileSetDownloaderErrorUnsafeName = 1;

class PSSFileSetDownloader : public VQFileSetDownloader,
                             public VQFileDownloaderDelegate,
                             public ZRFileTransferDownloadPopupControllerDelegate,
                             public ZRDoublicateFileTrasferDownloadPopupControllerDelegate {
    Q_OBJECT
public:
    PSSFileSetDownloader(IDCFileInfoList files, FileTransferPopupRegistry* popups, DuplicateFileQuestion question,
                         PSSDownloadOptions options = {});
    ~PSSFileSetDownloader() override;

    void setConnectionInfo(const ConnectionInfo::Ptr& info) override { m_connectionInfo = info; }
    void setIsSupportSelectionPopup(bool supported) override { m_isSupportSelectionPopup = supported; }
    void setDestinationDirectory(const QString& path) override { m_destinationDirectory = path; }
    void stopFileTransfer() override;

    QString destinationDirectory() const { return m_destinationDirectory; }
    qint64 currentIndex() const { return m_currentIndex; }
    qint64 number() const { return m_number; }
    bool applyAll() const { return m_choice.applyAll; }
    std::shared_ptr<PSSFileDownloader> currentFileDownloader() const { return m_current; }
    // Entries whose destination already exists.
    qint64 countDoublicateFiles() const;

    bool replaceFile() override { return m_choice.replace = true; }
    bool noCopyAFile() override { return m_choice.cancelOne = true; }
    bool keepBothFile() override { return m_choice.keepBoth = true; }
    bool applyAllFiles() override { return m_choice.applyAll = !m_choice.applyAll; }
    bool skipThisFile() override { return m_choice.skip = true; }
    bool cancelAllFiles() override { return m_choice.cancelAll = true; }

    void fileTransferPopupControllerDidCancelByUser() override { stopFileTransfer(); }
    void fileDownloaderDidProgress(VQFileDownloader* downloader) override;
    void setBoolValue(bool value) override;

    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    struct Choice {
        bool replace = false;
        bool cancelOne = false;
        bool keepBoth = false;
        bool skip = false;
        bool cancelAll = false;
        bool applyAll = false;
        bool isClear() const { return !(replace || cancelOne || keepBoth || skip || cancelAll || applyAll); }
    };

    // Starts the file at currentIndex, asking first when it collides; passes
    // over the files the user leaves out.
    void startNextFileDownloader();
    void willStartDownloadNextFile();
    void startChild(const QString& destination, bool replacing);
    std::optional<QString> destinationOf(qint64 index) const;
    void failWithError(const platform::ErrorPtr& error);
    bool isLast() const { return m_currentIndex == m_files.size() - 1; }

    const IDCFileInfoList m_files;
    FileTransferPopupRegistry* const m_popups;
    const DuplicateFileQuestion m_question;
    const PSSDownloadOptions m_options;
    ConnectionInfo::Ptr m_connectionInfo;
    bool m_isSupportSelectionPopup = false;
    QString m_destinationDirectory;
    qint64 m_currentIndex = 0;
    qint64 m_number = 0;
    Choice m_choice;
    std::shared_ptr<PSSFileDownloader> m_current;
    // Stopped children kept until a later pass: one may be inside its own
    // network callback when it stops.
    std::vector<std::shared_ptr<PSSFileDownloader>> m_stopped;
    std::shared_ptr<ZRFileTransferDownloadPopupController> m_popup;
};
