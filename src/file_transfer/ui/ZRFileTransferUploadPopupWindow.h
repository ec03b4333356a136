// The popup of a computer-to-phone transfer: connecting until the phone
// answers, then copying; it polls the uploader ten times a second, and its
// close controls cancel the upload.
#pragma once

#include "file_transfer/FileTransferPopups.h"
#include "file_transfer/ui/FileTransferProgressPopup.h"
#include "ui/dashboard/popups/MLPopupManager.h"

#include <QTimer>

class ZRFileTransferUploadPopupWindow : public FileTransferProgressPopup,
                                        public MLFileUploadPopup,
                                        public ZRFileTransferUploadPopupController {
    Q_OBJECT
public:
    static const QString className;
    static constexpr int kPollIntervalMs = 100;

    ZRFileTransferUploadPopupWindow();
    ~ZRFileTransferUploadPopupWindow() override;

    // MLFileUploadPopup.
    void setTransferDelegate(MLFileTransferDelegate* delegate) override;
    void setIsConnecting(bool connecting) override { m_isConnecting = connecting; }
    bool isConnecting() const { return m_isConnecting; }

    // ZRFileTransferUploadPopupController: the uploader's calls.
    void setDelegate(ZRFileTransferUploadPopupControllerDelegate* delegate) override { m_delegate = delegate; }
    void startWithFiles(const VQFileList& files, const QString& fileSenderDirectory) override;
    void didFileTransferFinished(bool finished) override;
    void didStartDownloadingNextFile() override;
    void didFailWithError(const platform::ErrorPtr& error) override;

    // One poll of the uploader's progress.
    void updateGUIProcesser();
    void didClickCancelButton();
    void didClickCloseButton();

    bool isCloseButtonVisible() const;
    bool isPolling() const { return m_trigger.isActive(); }
    qint64 currentIndex() const { return m_currentIndex; }
    ZRButton* closeButton() const { return m_closeButton; }

    void close() override;

protected:
    QWidget* makeWindow() override;
    void prepareLoadedWindow() override;
    // Asks the uploader to stop, whose stop closes the popup; with no
    // uploader yet there is nothing to wait for.
    void windowWillCloseByCloseButton() override;

private:
    void cancelAndClose();

    VQFileList m_files;
    qint64 m_currentIndex = -1;
    QString m_fileSenderDirectory;
    ZRFileTransferUploadPopupControllerDelegate* m_delegate = nullptr;
    double m_wholeFileSize = 0;
    double m_downloadedFileSize = 0;
    double m_currentFileSize = 0;
    bool m_isConnecting = false;
    QTimer m_trigger;
};
