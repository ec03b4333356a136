// What the transfer sets ask of the progress popups and their registry; the
// popups themselves live with the user interface.
#pragma once

#include "common/VQFile.h"
#include "platform/Error.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

using VQFileList = QList<std::shared_ptr<VQFile>>;

// The popups' cancel button, and the upload popup's progress poll.
class ZRFileTransferPopupControllerDelegate {
public:
    virtual ~ZRFileTransferPopupControllerDelegate() = default;
    virtual void fileTransferPopupControllerDidCancelByUser() = 0;
};

class ZRFileTransferDownloadPopupControllerDelegate : public ZRFileTransferPopupControllerDelegate {};

class ZRFileTransferUploadPopupControllerDelegate : public ZRFileTransferPopupControllerDelegate {
public:
    // FileTransferProgressInfo: {"TIME_TRANSFER": seconds, "BYTES_TRANSFER": bytes} of the current file.
    virtual QVariantMap transferFileInfo() const = 0;
};

// Every call is made on the main thread.
class ZRFileTransferDownloadPopupController {
public:
    virtual ~ZRFileTransferDownloadPopupController() = default;
    virtual void setDelegate(ZRFileTransferDownloadPopupControllerDelegate* delegate) = 0;
    virtual void setSavedPath(const QString& path) = 0;
    virtual void didFileTransferFinished(bool finished) = 0;
    virtual void didStartDownloadingNextFile() = 0;
    virtual void didFailWithError(const platform::ErrorPtr& error) = 0;
    virtual void setEstimatedRemainingTime(double seconds) = 0;
    virtual void didProgressDownloadingFileWithBytes(quint64 bytes) = 0;
    virtual void setIsReDownload(bool value) = 0;
};

class ZRFileTransferUploadPopupController {
public:
    virtual ~ZRFileTransferUploadPopupController() = default;
    virtual void setDelegate(ZRFileTransferUploadPopupControllerDelegate* delegate) = 0;
    virtual void startWithFiles(const VQFileList& files, const QString& fileSenderDirectory) = 0;
    virtual void didFileTransferFinished(bool finished) = 0;
    virtual void didStartDownloadingNextFile() = 0;
    virtual void didFailWithError(const platform::ErrorPtr& error) = 0;
};

// The answers of the duplicate-file popup; each records one choice (the
// returned value means nothing). applyAllFiles flips apply-to-all.
class ZRDoublicateFileTrasferDownloadPopupControllerDelegate {
public:
    virtual ~ZRDoublicateFileTrasferDownloadPopupControllerDelegate() = default;
    virtual bool replaceFile() = 0;
    virtual bool noCopyAFile() = 0;
    virtual bool keepBothFile() = 0;
    virtual bool applyAllFiles() = 0;
    virtual bool skipThisFile() = 0;
    virtual bool cancelAllFiles() = 0;
};

// Asks about one colliding file and returns once the delegate holds the
// answer: `number` colliding files in the set, `newName` the name a kept copy
// would get.
using DuplicateFileQuestion = std::function<void(qint64 number, const QString& newName,
                                                 ZRDoublicateFileTrasferDownloadPopupControllerDelegate* delegate)>;

// The download popup shown before the set it is for exists (the phone's files
// are on their way). Its Cancel calls the transfer off through the callback
// it was opened with and ends the popup as a cancelled transfer. A set's own
// popup request takes the popup over; until then the handle owns it, and
// dropping the handle closes it.
class FileDownloadConnectingPopup {
public:
    virtual ~FileDownloadConnectingPopup() = default;
    // Shown and not yet taken over.
    virtual bool isOpen() const = 0;
    // Closes the popup while the handle owns it; nothing is reported.
    virtual void close() = 0;
};

// The part of the popup registry the download sets use.
class FileTransferPopupRegistry {
public:
    virtual ~FileTransferPopupRegistry() = default;
    virtual std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadPopupWithFiles(
        const VQFileList& files, const QString& targetFolder, ZRFileTransferDownloadPopupControllerDelegate* delegate) = 0;
};
