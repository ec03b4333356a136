// The per-file child of a download set: writes one received file under a free
// name, estimates the remaining time, reports progress on the main thread and
// removes what it wrote when the file does not arrive whole.
#pragma once

#include "common/VQFile.h"
#include "common/ZROperator.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class VQFileDownloader;

extern const QString VQFileDownloaderErrorDomain;
enum VQFileDownloaderErrorCode : long {
    VQFileDownloaderErrorNoDestination = 1,
    VQFileDownloaderErrorWriteFailed = 2,
    VQFileDownloaderErrorTooManyBytes = 3,
    VQFileDownloaderErrorNotEnoughSpace = 4,
    VQFileDownloaderErrorIncomplete = 5,
};

class VQFileDownloaderDelegate {
public:
    virtual ~VQFileDownloaderDelegate() = default;
    virtual void fileDownloaderDidProgress(VQFileDownloader* downloader) = 0;
    virtual void setBoolValue(bool value) {}
};

class VQFileDownloader : public ZROperator {
    Q_OBJECT
public:
    VQFileDownloader(std::shared_ptr<VQFile> file, QString destinationFilePath);
    ~VQFileDownloader() override;

    // Creates the file under the first free name beside the requested path.
    // Safe from any thread; sub-classes call it before the first block so
    // blocks are written in arrival order. announcedLength, when given,
    // replaces the record's size as the most that may arrive.
    platform::ErrorPtr openDestination(std::optional<quint64> announcedLength = std::nullopt);
    // One received block, from any thread; a failure stops the child with its error.
    virtual void didReceiveFileData(const QByteArray& data);
    // Removes the file this child created, and only that one.
    void didErrorFileTransport();
    // Every announced byte has been written.
    bool isComplete() const;
    // The sender ended this file: it stops without an error and keeps what
    // arrived, whole or not. Any other stop of a file that is not whole
    // removes it.
    void stopKeepingWhatArrived();
    // The most that may arrive, learned after the start; none sets no limit.
    void setAnnouncedLength(std::optional<quint64> length);
    std::optional<quint64> expectedBytes() const;
    // Flushes, syncs and closes the file; the error when the disk refused any
    // of it (the file then stays for the stop to remove).
    platform::ErrorPtr finishOutput();
    // A repeated fetch: the file starts again empty from its first byte.
    platform::ErrorPtr restartOutput();
    // Whether the destination's disk has room for `bytes`.
    platform::ErrorPtr checkFreeSpace(quint64 bytes) const;
    void setValueOfReDownload(bool value);

    VQFileDownloaderDelegate* delegate() const { return m_delegate; }
    void setDelegate(VQFileDownloaderDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<VQFile>& file() const { return m_file; }
    QString destinationFilePath() const;
    quint64 downloadedBytes() const { return m_downloadedBytes.load(); }
    quint64 totalBytes() const { return m_totalBytes.load(); }
    double estimatedRemainingTime() const { return m_estimatedRemainingTime.load(); }
    bool didCancelTransferFile() const { return m_didCancelTransferFile.load(); }
    void setDidCancelTransferFile(bool v) { m_didCancelTransferFile.store(v); }

protected:
    // Opens the file when no block has done so; the start is reported by the sub-class.
    void exeStart() override;
    void exeStop() override;
    void willStopWithError(const platform::ErrorPtr& error) override;

private:
    platform::ErrorPtr openFreeName();
    static platform::ErrorPtr fail(long code, const QString& description);
    static platform::ErrorPtr spaceError(const QString& folder, quint64 bytes);
    void updateEstimate();
    void handProgressToMain();

    const std::shared_ptr<VQFile> m_file;
    VQFileDownloaderDelegate* m_delegate = nullptr;

    mutable std::mutex m_mutex; // guards the file, the paths and the start time
    QString m_destinationFilePath;
    QString m_createdPath; // the file this child made; empty until then and after removal
    bool m_openAttempted = false;
    QFile m_output;
    std::optional<std::chrono::steady_clock::time_point> m_startedDate;
    // No limit while unknown.
    std::optional<quint64> m_expectedBytes;

    std::atomic<quint64> m_downloadedBytes{0};
    std::atomic<quint64> m_totalBytes{0};
    std::atomic<double> m_estimatedRemainingTime{-1};
    std::atomic<bool> m_didCancelTransferFile{false};
    std::atomic<bool> m_keepWhatArrived{false};
    std::atomic<bool> m_progressPending{false};
};
