// Files sent to the phone over the sharing channel: the announced entries,
// one reading child per file, and the credit that lets one chunk out per
// completed write. The controller turns each delegate call into a message.
#pragma once

#include "KMS/KMSFileInfo.h"
#include "file_transfer/FileTransferPopups.h"
#include "file_transfer/KMSFileUploader.h"
#include "file_transfer/VQFileSetUploader.h"

#include <functional>
#include <mutex>

class KMSFileSetUploader;

extern const QString KMSFileSetUploaderErrorDomain;

class KMSFileSetUploaderDelegate {
public:
    virtual ~KMSFileSetUploaderDelegate() = default;
    virtual void fileSetUploaderWillStartNewFile(KMSFileSetUploader* set, const std::shared_ptr<KMSFileInfo>& entry) = 0; // type 40
    virtual void fileSetUploaderSendFileData(KMSFileSetUploader* set, const QByteArray& chunk) = 0; // type 41
    virtual void fileSetUploaderDidEndFile(KMSFileSetUploader* set, const std::shared_ptr<KMSFileInfo>& entry) = 0; // type 42
    virtual void fileSetUploaderDidCancel(KMSFileSetUploader* set) = 0; // type 44
};

class KMSFileSetUploader : public VQFileSetUploader, public ZRFileTransferUploadPopupControllerDelegate {
    Q_OBJECT
public:
    // The most entries one set announces: items after them are left out.
    static constexpr int kMaxEntries = 10000;

    // Plain files; fails with the file system's error when a file cannot be read.
    static std::shared_ptr<KMSFileSetUploader> createWithFileURLs(const QList<QUrl>& urls, qint64 transferId,
                                                                  platform::ErrorPtr* error);
    // A folder walk's items after its parent marker; root ends with "/".
    static std::shared_ptr<KMSFileSetUploader> createWithFileURLs(const QList<QUrl>& urls, const QString& root,
                                                                  qint64 transferId, platform::ErrorPtr* error);
    // A folder set's entries and the URLs they were read from. Reading them
    // asks the file system about each item: any thread may, so that a large
    // set is read where its folders were walked.
    struct Entries {
        QList<QUrl> urls;
        QList<std::shared_ptr<KMSFileInfo>> infos;
    };
    static Entries folderEntries(const QList<QUrl>& urls, const QString& root);
    static std::shared_ptr<KMSFileSetUploader> createWithEntries(Entries entries, qint64 transferId);
    ~KMSFileSetUploader() override;

    const QList<std::shared_ptr<KMSFileInfo>>& kmsFileInfos() const { return m_kmsFileInfos; }
    const QList<std::shared_ptr<KMSFileInfo>>& kmsEmptyFolders() const { return m_kmsEmptyFolders; }
    qint64 transferId() const { return m_transferId; }
    quint64 currentIndex() const;

    void setDelegate(KMSFileSetUploaderDelegate* delegate) { m_delegate = delegate; }
    void setPopupController(std::shared_ptr<ZRFileTransferUploadPopupController> popup) { m_popup = std::move(popup); }
    void setInvalidFileNameCount(int count) { m_invalidFileNameCount = count; }
    // Tells the connection controller whether a transfer runs.
    void setTransferingFileHandler(std::function<void(bool)> handler) { m_transferingFile = std::move(handler); }

    // After every completed write of a file message; from any thread.
    void doNext();

    // Cancelled before the phone answered the offer, the set sends nothing
    // and is never started: isCanceled() tells the controller so.
    void fileTransferPopupControllerDidCancelByUser() override;
    bool isCanceled() const;
    QVariantMap transferFileInfo() const override;

    void childOperatorDidStart(ZROperator* child) override;
    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    KMSFileSetUploader(QList<QUrl> urls, QList<std::shared_ptr<KMSFileInfo>> entries, qint64 transferId);
    void stepChunkLoop();
    void startNextFileUploader();
    void onMain(std::function<void(KMSFileSetUploader&)> fn);

    const QList<std::shared_ptr<KMSFileInfo>> m_kmsFileInfos;
    const QList<std::shared_ptr<KMSFileInfo>> m_kmsEmptyFolders;
    const qint64 m_transferId;
    KMSFileSetUploaderDelegate* m_delegate = nullptr;
    std::shared_ptr<ZRFileTransferUploadPopupController> m_popup; // main thread only
    std::function<void(bool)> m_transferingFile;
    int m_invalidFileNameCount = 0;

    mutable std::mutex m_mutex; // credit, index, current child and the loop's bookkeeping
    // Held around a chunk's hand-off and around the cancel's messages, so no chunk follows the cancel's end message.
    std::mutex m_sendMutex;
    quint64 m_currentIndex = 0;
    quint64 m_credit = 0;
    bool m_canceled = false;
    std::shared_ptr<KMSFileUploader> m_currentFileUploader;
    // Completions that arrive while the loop runs are counted, so it iterates instead of recursing.
    quint64 m_pendingSteps = 0;
    bool m_looping = false;
};
