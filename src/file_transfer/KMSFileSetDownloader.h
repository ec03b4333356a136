// Files the phone sends over the sharing channel's file connection, offered
// or dragged: one child per file, fed by the controller with the phone's
// file messages (types 40 to 44).
#pragma once

#include "KMS/KMSFileInfo.h"
#include "file_transfer/VQFileSetDownloader.h"

extern const QString KMSFileSetDownloaderErrorDomain; // "KMSFileSetDownloaderDomain"
// Code 1: cancelled on this side; the controller tells the phone with type 45.
constexpr long KMSFileSetDownloaderErrorCanceled = 1;
// Code 2: the phone sent a file the set cannot write (a name that leaves the
// folder, more files than it offered).
constexpr long KMSFileSetDownloaderErrorRefused = 2;

class KMSFileSetDownloader : public transfer::VQFileSetDownloader {
    Q_OBJECT
public:
    KMSFileSetDownloader(const QList<std::shared_ptr<KMSFileInfo>>& files, qint64 transferId,
                         FileTransferPopupRegistry* popups, std::shared_ptr<DestinationFolderChooser> chooser);

    qint64 transferId() const { return m_transferId; }
    static platform::ErrorPtr canceledError();
    static platform::ErrorPtr refusedError();
    // The file the phone ended last arrived whole (a short or stopped one did not).
    bool lastFileComplete() const { return m_lastFileComplete.load(); }

    // Type 40. announcedLength is the start message's length when the caller has it.
    void willStartDownloadNextFile(bool isContainFolder, const QStringList& destinationPaths = {},
                                   std::optional<quint64> announcedLength = std::nullopt);
    // Type 41.
    void didReceiveFileData(const QByteArray& data);
    // Type 42: the phone ended the file; after the last entry the set ends.
    // A file short of its announced length fails, which ends the set with
    // that failure (what arrived of it is removed).
    void didFinishDownloadCurrentFile();
    // Types 43 and 44: the phone gave up; what arrived of the current file
    // stays, and the set ends without an error.
    void didStopByPhone();

    void fileTransferPopupControllerDidCancelByUser() override;

protected:
    void exeStart() override;
    void willStopWithError(const platform::ErrorPtr& error) override;
    std::shared_ptr<VQFileDownloader> downloaderForFileAtIndex(quint64 index) override;
    std::shared_ptr<VQFileDownloader> downloaderForFileAtIndexInModeFolderTransfer(
        quint64 index, const QStringList& destinationPaths) override;

private:
    std::shared_ptr<VQFileDownloader> makeChild(quint64 index, const QString& destination);
    // The phone ended the current file: a whole one stays; a short one fails
    // and ends the set. False when it was short.
    bool endFile(VQFileDownloader& child);
    static platform::ErrorPtr incompleteError();
    bool isEnding() const;
    // A file begun while the set stops: nothing of it stays.
    static void dropFile(VQFileDownloader& child);

    const qint64 m_transferId;
    // Under m_mutex: the set has begun to stop (the user's cancel, the
    // phone's stop, an error); no file of it starts any more.
    bool m_ending = false;
    std::atomic<bool> m_lastFileComplete{false};
};
