// Recording stand-ins for the popups, the folder chooser and the controller's
// sending side, shared by the upload and download set tests.
#pragma once

#include "file_transfer/DestinationFolderChooser.h"
#include "file_transfer/FileTransferPopups.h"
#include "file_transfer/KMSFileSetUploader.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace fttest {

// Turns each call into a short text, so a test can compare both the calls and their order with a
// plain string list. Two files for folder "docs" give "start:2:docs".
struct RecordingUploadPopup : ZRFileTransferUploadPopupController {
    QStringList calls;
    // Kept as a plain pointer so a test can play the user's part through it. The popup does not
    // own it.
    ZRFileTransferUploadPopupControllerDelegate* delegate = nullptr;
    void setDelegate(ZRFileTransferUploadPopupControllerDelegate* d) override { delegate = d; }
    void startWithFiles(const VQFileList& files, const QString& folder) override
    {
        calls << QStringLiteral("start:%1:%2").arg(files.size()).arg(folder);
    }
    // The flag is formatted as a number: "finished:1" for true, "finished:0" for false.
    void didFileTransferFinished(bool finished) override { calls << QStringLiteral("finished:%1").arg(finished); }
    void didStartDownloadingNextFile() override { calls << QStringLiteral("next"); }
    // The error is dereferenced, so a failure must come with a non-null error.
    void didFailWithError(const platform::ErrorPtr& e) override { calls << QStringLiteral("fail:%1").arg(e->code); }
};

// Only the saved path, file changes, the end and failures go into calls. Progress just overwrites
// lastBytes and time estimates are dropped, so the list does not depend on how the data was cut
// into chunks.
struct RecordingDownloadPopup : ZRFileTransferDownloadPopupController {
    QStringList calls;
    quint64 lastBytes = 0;
    void setDelegate(ZRFileTransferDownloadPopupControllerDelegate*) override {}
    void setSavedPath(const QString& path) override { calls << QStringLiteral("saved:") + path; }
    void didFileTransferFinished(bool finished) override { calls << QStringLiteral("finished:%1").arg(finished); }
    void didStartDownloadingNextFile() override { calls << QStringLiteral("next"); }
    void didFailWithError(const platform::ErrorPtr& e) override { calls << QStringLiteral("fail:%1").arg(e->code); }
    void setEstimatedRemainingTime(double) override {}
    void didProgressDownloadingFileWithBytes(quint64 bytes) override { lastBytes = bytes; }
    void setIsReDownload(bool) override {}
};

// Hands out the same popup for every request, so a test can hold it before the set asks and still
// read it after the set has gone.
struct RecordingPopupRegistry : FileTransferPopupRegistry {
    std::shared_ptr<RecordingDownloadPopup> popup = std::make_shared<RecordingDownloadPopup>();
    QString targetFolder;
    std::shared_ptr<ZRFileTransferDownloadPopupController> showFileDownloadPopupWithFiles(
        const VQFileList&, const QString& folder, ZRFileTransferDownloadPopupControllerDelegate*) override
    {
        targetFolder = folder;
        return popup;
    }
};

// Answers at once, with the folder given (none: the user declined).
struct ScriptedFolderChooser : DestinationFolderChooser {
    std::optional<QString> answer;
    int asked = 0;
    void chooseFolder(std::function<void(std::optional<QString>)> done) override
    {
        ++asked;
        // The answer arrives before chooseFolder returns, so the caller must be ready for it while
        // still inside its own call.
        done(answer);
    }
};

// The controller's sending side: each message it would write is recorded, and
// each write's completion is handed back by pump(), as the file connection does.
struct RecordingUploadController : KMSFileSetUploaderDelegate, ZROperatorParent {
    // Holds the message type, then the name or the chunk size: a 5 byte file "a" sent in one chunk
    // reads "40:a", "41:5", "42:a".
    QStringList messages;
    QByteArray data;
    int pendingCompletions = 0;
    std::vector<platform::ErrorPtr> stops;
    bool stopped = false;

    void fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& e) override
    {
        // The full path wins when there is one; otherwise the bare file name is recorded.
        messages << QStringLiteral("40:") + (e->fullPath().isEmpty() ? e->fileName() : e->fullPath());
        ++pendingCompletions;
    }
    void fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& chunk) override
    {
        messages << QStringLiteral("41:%1").arg(chunk.size());
        // Chunks of all files are joined without a separator, so a test compares this with the
        // files' contents in sending order.
        data += chunk;
        ++pendingCompletions;
    }
    void fileSetUploaderDidEndFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& e) override
    {
        messages << QStringLiteral("42:") + (e->fullPath().isEmpty() ? e->fileName() : e->fullPath());
        ++pendingCompletions;
    }
    // A cancel adds no pending completion, so pump() does not ask the set for more on its account.
    void fileSetUploaderDidCancel(KMSFileSetUploader*) override { messages << QStringLiteral("44"); }
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& error) override
    {
        // Null errors are kept too, so a test can tell an end without an error from no end at all.
        stops.push_back(error);
        stopped = true;
    }
    // Hands back the recorded completions; after each one, between is called.
    void pump(KMSFileSetUploader& set, const std::function<void()>& between = {})
    {
        // doNext() can record another message and raise the count again, so this runs until the
        // set sends nothing more. The count drops first: one pending start becomes 0, doNext()
        // sends a chunk and makes it 1, and the loop goes on.
        while (pendingCompletions > 0) {
            --pendingCompletions;
            set.doNext();
            if (between)
                between();
        }
    }
};

} // namespace fttest
