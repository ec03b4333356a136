// Stands for the sharing controller until it lands: plays its file-transfer
// steps between a communicator and one upload or download set.
#pragma once

#include "KMS/KMSCommunicator.h"
#include "file_transfer/KMSFileSetDownloader.h"
#include "file_transfer/KMSFileSetUploader.h"

#include <atomic>

namespace fttest {

// Joins the two directions. An upload set's calls become messages, and each completed write asks
// that set for its next step; the phone's file messages drive the download set. A direction whose
// set is null ignores its messages.
class SharingControllerDouble : public KMSCommunicatorDelegate, public KMSFileSetUploaderDelegate, public ZROperatorParent {
public:
    // The communicator is held by reference and has to outlive this object.
    explicit SharingControllerDouble(KMSCommunicator& communicator) : m_communicator(communicator) {}

    std::shared_ptr<KMSFileSetUploader> upload;
    std::shared_ptr<KMSFileSetDownloader> download;
    // Atomic so that a test may wait on it from another thread than the one reporting the stop.
    std::atomic<int> stops{0};
    platform::ErrorPtr lastError;

    // KMSFileSetUploaderDelegate: each call becomes one message.
    void fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& entry) override
    {
        m_communicator.sendWillStartFileTransfer(*entry);
    }
    void fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& chunk) override
    {
        m_communicator.sendFileData(chunk);
    }
    void fileSetUploaderDidEndFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& entry) override
    {
        m_communicator.sendDidEndFileTransfer(*entry);
    }
    void fileSetUploaderDidCancel(KMSFileSetUploader*) override { m_communicator.sendFileTransmissionSendCanceledMessage(); }

    // KMSCommunicatorDelegate: write completions and the phone's file messages.
    void kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) override
    {
        // This call paces the upload: the set sends its next piece only when an earlier write has
        // completed.
        if (upload)
            upload->doNext();
    }
    void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) override
    {
        // A cancel by the device takes the same way through the set as the user's cancel in the
        // popup.
        if (upload)
            upload->fileTransferPopupControllerDidCancelByUser();
    }
    void kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) override
    {
        // Passes a plain, non-folder start with neither target paths nor an announced length.
        if (download)
            download->willStartDownloadNextFile(false);
    }
    void kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray& data) override
    {
        if (download)
            download->didReceiveFileData(data);
    }
    void kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) override
    {
        if (download)
            download->didFinishDownloadCurrentFile();
    }
    // A cancel and a failure by the phone end the download the same way.
    void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) override { phoneStopped(); }
    void kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) override { phoneStopped(); }

    void childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error) override
    {
        lastError = error;
        // Of the download's errors, only its own cancel is answered to the phone. The domain is
        // compared as well, because codes are unique only within their domain.
        if (download && child == download.get() && error && error->domain == KMSFileSetDownloaderErrorDomain
            && error->code == KMSFileSetDownloaderErrorCanceled)
            m_communicator.sendDidCancelFileTransfer();
        // Any upload error is reported as a failure, while an end without an error sends nothing.
        if (upload && child == upload.get() && error)
            m_communicator.sendDidFailFileTransfer();
        // Raised last, so a test that sees the count go up finds lastError stored and the phone's
        // message already handed over.
        ++stops;
    }

private:
    void phoneStopped()
    {
        if (download)
            download->didStopByPhone();
    }

    KMSCommunicator& m_communicator;
};

} // namespace fttest
