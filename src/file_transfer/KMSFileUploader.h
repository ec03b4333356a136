// The per-file child of a sharing-channel upload: reads its file in 1024-byte
// chunks, one per request, and keeps the remaining-time estimate.
#pragma once

#include "KMS/KMSFileInfo.h"
#include "common/ZROperator.h"

#include <QFile>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

extern const QString KMSFileUploaderErrorDomain;

class KMSFileUploader : public ZROperator {
    Q_OBJECT
public:
    static constexpr quint64 kChunkSize = 1024;

    KMSFileUploader(QUrl fileURL, std::shared_ptr<KMSFileInfo> fileInfo);
    ~KMSFileUploader() override;

    // The next block, or nothing: at the end of the file (the child then
    // stops), on a read error (it stops with it) or before it has started.
    QByteArray nextChunk();

    const QUrl& fileURL() const { return m_fileURL; }
    const std::shared_ptr<KMSFileInfo>& fileInfo() const { return m_fileInfo; }
    quint64 uploadedBytes() const { return m_uploadedBytes.load(); }
    double estimatedRemainingTime() const { return m_estimatedRemainingTime.load(); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    const QUrl m_fileURL;
    const std::shared_ptr<KMSFileInfo> m_fileInfo;
    std::mutex m_mutex; // the file is read on the file thread and closed on the main thread
    QFile m_input;
    bool m_gone = false; // no file at its turn: it goes out empty
    std::chrono::steady_clock::time_point m_startedDate;
    std::atomic<quint64> m_uploadedBytes{0};
    std::atomic<double> m_estimatedRemainingTime{-1};
};
