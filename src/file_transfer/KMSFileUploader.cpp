// Reading one uploaded file chunk by chunk.
#include "file_transfer/KMSFileUploader.h"

#include "platform/QtLog.h"

namespace {
constexpr const char* kTag = "KMSFileUploader";
}

const QString KMSFileUploaderErrorDomain = QStringLiteral("KMSFileUploaderDomain");

KMSFileUploader::KMSFileUploader(QUrl fileURL, std::shared_ptr<KMSFileInfo> fileInfo)
    : m_fileURL(std::move(fileURL)), m_fileInfo(std::move(fileInfo))
{
}

KMSFileUploader::~KMSFileUploader()
{
    stop();
}

void KMSFileUploader::exeStart()
{
    // The error is kept here and acted on after the block, because exeStop takes the same
    // non-recursive mutex and stopping under the lock could deadlock.
    platform::ErrorPtr error;
    {
        std::lock_guard lock(m_mutex);
        m_input.setFileName(m_fileURL.toLocalFile());
        // A file gone since the selection goes out empty: it ends at its
        // first chunk request.
        m_gone = !m_input.exists();
        if (m_gone)
            VQ_LOG_WARN(kTag) << m_fileURL.toLocalFile() << ": gone since the selection, sent empty";
        else if (!m_input.open(QIODevice::ReadOnly))
            error = platform::makeError(KMSFileUploaderErrorDomain, 2, m_input.errorString());
        m_startedDate = std::chrono::steady_clock::now();
        m_uploadedBytes = 0;
    }
    if (error) {
        VQ_LOG_ERROR(kTag) << m_fileURL.toLocalFile() << ": " << error->description;
        stopWithError(error);
        return;
    }
    didStart();
}

// An empty result does not tell the end of the file from a failure; the caller learns which from
// the way the child stops.
QByteArray KMSFileUploader::nextChunk()
{
    if (state() != ZROperatorStateStarted)
        return {};
    QByteArray chunk(static_cast<qsizetype>(kChunkSize), Qt::Uninitialized);
    qint64 read;
    QString readError;
    {
        std::lock_guard lock(m_mutex);
        // An input that is not open counts as the end if the file was gone at the start, and as a
        // read error otherwise, for example when exeStop closed it after the state check above.
        read = m_input.isOpen() ? m_input.read(chunk.data(), chunk.size()) : (m_gone ? 0 : -1);
        if (read < 0)
            readError = m_input.errorString();
    }
    if (read == 0) {
        stop();
        return {};
    }
    if (read < 0) {
        stopWithError(platform::makeError(KMSFileUploaderErrorDomain, 3, readError));
        return {};
    }
    // A file of 2500 bytes goes out as 1024, 1024 and 452 bytes; the request after that reads 0
    // and stops the child.
    chunk.truncate(static_cast<qsizetype>(read));
    const quint64 uploaded = m_uploadedBytes += static_cast<quint64>(read);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startedDate).count();
    const double rate = elapsed > 0 ? static_cast<double>(uploaded) / elapsed : 0;
    const quint64 size = static_cast<quint64>(qMax<qint64>(0, m_fileInfo ? m_fileInfo->fileSize() : 0));
    // With 2048 of 10240 bytes read after 2 seconds the rate is 1024 and 8 seconds remain. A file
    // that grew past its recorded size gives 0 instead of an unsigned wrap-around, and -1 means no
    // rate is known yet.
    m_estimatedRemainingTime = rate > 0 ? static_cast<double>(size > uploaded ? size - uploaded : 0) / rate : -1;
    return chunk;
}

void KMSFileUploader::exeStop()
{
    std::lock_guard lock(m_mutex);
    m_input.close();
}
