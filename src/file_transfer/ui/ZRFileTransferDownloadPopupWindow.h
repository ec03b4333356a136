// The popup of every phone-to-computer transfer: preparing, then copying with
// the file name, bar and item line; at the end it tells the phone the result
// and, while mirroring, raises the received-file notice.
#pragma once

#include "file_transfer/FileTransferPopups.h"
#include "file_transfer/ui/FileTransferProgressPopup.h"
#include "ui/dashboard/popups/MLPopupManager.h"

class ZRFileTransferDownloadPopupWindow : public FileTransferProgressPopup,
                                          public MLFileDownloadPopup,
                                          public ZRFileTransferDownloadPopupController {
    Q_OBJECT
public:
    // The registry's class name.
    static const QString className;
    static constexpr const char* kPackageName = "com.nrv.android.veloquin30";

    ZRFileTransferDownloadPopupWindow();
    ~ZRFileTransferDownloadPopupWindow() override;

    // MLFileDownloadPopup: the registry's calls.
    void setTransferDelegate(MLFileTransferDelegate* delegate) override;
    void startConnectingPopup() override;
    void startWithFilesDestinationDirectory(const QVariantList& files, const QString& folder) override;

    void startWithFiles(const VQFileList& files, const QString& destinationDirectory);

    // ZRFileTransferDownloadPopupController: the download set's calls.
    void setDelegate(ZRFileTransferDownloadPopupControllerDelegate* delegate) override { m_delegate = delegate; }
    void setSavedPath(const QString& path) override { m_savedPath = path; }
    void didFileTransferFinished(bool finished) override;
    void didStartDownloadingNextFile() override;
    void didFailWithError(const platform::ErrorPtr& error) override;
    void setEstimatedRemainingTime(double seconds) override;
    void didProgressDownloadingFileWithBytes(quint64 bytes) override;
    void setIsReDownload(bool value) override { m_isReDownload = value; }

    void didClickCancelButton();
    void didClickCloseButton();

    bool isPreparing() const override { return m_isPreparing; }
    qint64 currentIndex() const { return m_currentIndex; }
    double downloadedFileSize() const { return m_downloadedFileSize; }
    ZRFileTransferDownloadPopupControllerDelegate* delegate() const { return m_delegate; }
    // The result last handed to the phone: "1", "-1", or empty before the end.
    QString sentResult() const { return m_sentResult; }

    void close() override;

    // The end of a set as the phone and, while mirroring, the notice bubble
    // hear it: "1" for a completed set, "-1" for a cancelled one.
    static void reportEndOfSet(const QString& result, const QString& savedPath);

signals:
    // The close box closed the popup while its set still runs.
    void closedWhileTransferGoesOn();

protected:
    void prepareLoadedWindow() override;
    void windowWillCloseByCloseButton() override { didClickCancelButton(); }

private:
    void filePassedOver();
    void sendResult(const QString& result);
    static void raiseReceivedFileNotice(const QString& savedPath);
    void updateBar();
    QString byteProgressText() const;

    VQFileList m_files;
    qint64 m_currentIndex = -1;
    QString m_destinationDirectory;
    ZRFileTransferDownloadPopupControllerDelegate* m_delegate = nullptr;
    double m_wholeFileSize = 0;
    double m_downloadedFileSize = 0;
    double m_currentFileSize = 0;
    double m_estimatedRemainingTime = -1;
    bool m_isReDownload = false;
    bool m_isPreparing = false;
    QString m_savedPath;
    bool m_isCancelDowload = false;
    QString m_sentResult;
};
