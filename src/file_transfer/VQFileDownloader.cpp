// Writing one downloaded file under a free name.
#include "file_transfer/VQFileDownloader.h"

#include "common/LocalExtensions.h"
#include "platform/QtLog.h"
#include "platform/WholeFile.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <climits>

namespace {
constexpr const char* kTag = "VQFileDownloader";
}

const QString VQFileDownloaderErrorDomain = QStringLiteral("VQFileDownloaderDomain");

VQFileDownloader::VQFileDownloader(std::shared_ptr<VQFile> file, QString destinationFilePath)
    : m_file(std::move(file)), m_destinationFilePath(std::move(destinationFilePath))
{
    if (m_file) {
        // A negative size becomes 0 before the cast, which would otherwise turn -1 into an
        // enormous total.
        m_totalBytes = static_cast<quint64>(qMax<qint64>(0, m_file->fileSize()));
        // A record without a size sets no limit; the phone's own offers carry one.
        if (m_file->valueForKey(QStringLiteral("fileSize")).isValid())
            m_expectedBytes = m_totalBytes.load();
    }
}

VQFileDownloader::~VQFileDownloader()
{
    stop();
    std::lock_guard lock(m_mutex);
    m_output.close();
}

QString VQFileDownloader::destinationFilePath() const
{
    std::lock_guard lock(m_mutex);
    return m_destinationFilePath;
}

platform::ErrorPtr VQFileDownloader::fail(long code, const QString& description)
{
    return platform::makeError(VQFileDownloaderErrorDomain, code, description);
}

platform::ErrorPtr VQFileDownloader::spaceError(const QString& folder, quint64 bytes)
{
    // A volume that cannot be examined passes the check, so the shortage then shows up as a failed
    // write. Exactly as many free bytes as needed is enough.
    const QStorageInfo storage(folder);
    if (storage.isValid() && static_cast<quint64>(qMax<qint64>(0, storage.bytesAvailable())) < bytes)
        return fail(VQFileDownloaderErrorNotEnoughSpace, localizedString(QStringLiteral("NAS_NOT_ENOUGH_SPACE")));
    return nullptr;
}

platform::ErrorPtr VQFileDownloader::checkFreeSpace(quint64 bytes) const
{
    // The path is copied so that the disk is queried without holding the mutex, which incoming
    // blocks also need.
    QString path;
    {
        std::lock_guard lock(m_mutex);
        path = m_destinationFilePath;
    }
    return spaceError(QFileInfo(path).absolutePath(), bytes);
}

void VQFileDownloader::setAnnouncedLength(std::optional<quint64> length)
{
    // Limit and total change together. Without a length any number of bytes is accepted, and the
    // total of 0 keeps updateEstimate from computing a remaining time.
    std::lock_guard lock(m_mutex);
    m_expectedBytes = length;
    m_totalBytes = length.value_or(0);
}

std::optional<quint64> VQFileDownloader::expectedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_expectedBytes;
}

platform::ErrorPtr VQFileDownloader::restartOutput()
{
    // The file keeps its name and m_createdPath, so a later failure still removes it. The byte
    // count has to return to 0 with the file: otherwise the second pass would be added to the
    // first and run into the announced limit.
    std::lock_guard lock(m_mutex);
    if (!m_output.isOpen() || !m_output.resize(0) || !m_output.seek(0))
        return fail(VQFileDownloaderErrorWriteFailed, QStringLiteral("The destination file cannot start again."));
    m_downloadedBytes = 0;
    m_startedDate = std::chrono::steady_clock::now();
    return nullptr;
}

platform::ErrorPtr VQFileDownloader::openDestination(std::optional<quint64> announcedLength)
{
    // Only the first attempt does anything. A later call returns null and ignores its length, even
    // when the first attempt failed, so null from a repeated call does not prove that the file is
    // open.
    std::lock_guard lock(m_mutex);
    if (m_openAttempted)
        return nullptr;
    m_openAttempted = true;
    if (announcedLength) {
        m_expectedBytes = *announcedLength;
        m_totalBytes = *announcedLength;
    }
    return openFreeName();
}

// The caller holds m_mutex. That is why the space test goes through the static spaceError:
// checkFreeSpace would lock the same mutex again.
platform::ErrorPtr VQFileDownloader::openFreeName()
{
    if (m_destinationFilePath.isEmpty()) {
        VQ_LOG_ERROR(kTag) << "{ML} openDestination : destinatiion path is nil";
        return fail(VQFileDownloaderErrorNoDestination, QStringLiteral("No destination path."));
    }
    const QFileInfo requested(m_destinationFilePath);
    if (!requested.absoluteDir().exists())
        return fail(VQFileDownloaderErrorNoDestination, QStringLiteral("The destination folder does not exist."));
    if (m_expectedBytes) {
        if (platform::ErrorPtr error = spaceError(requested.absolutePath(), *m_expectedBytes))
            return error;
    }
    // Only the part after the last dot is the suffix, so the counter goes in front of it: if
    // "/d/a.tar.gz" is taken, the stem is "/d/a.tar" and the next candidate is "/d/a.tar(1).gz".
    const QString suffix = requested.suffix();
    const QString stem = suffix.isEmpty() ? m_destinationFilePath
                                          : m_destinationFilePath.left(m_destinationFilePath.size() - suffix.size() - 1);
    QString candidate = m_destinationFilePath;
    for (int counter = 1;; ++counter) {
        m_output.setFileName(candidate);
        // NewOnly: an existing file or link is never opened, so nothing is truncated.
        if (m_output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        // A failed open means "name taken" only if something is there. The link test is needed
        // because exists() follows links and reports a dangling one as missing. Any other failure,
        // such as a folder without write permission, would repeat for every name, so it ends the
        // search.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return fail(VQFileDownloaderErrorWriteFailed, m_output.errorString());
        // Leaves before the increment could overflow the signed counter.
        if (counter == INT_MAX) {
            VQ_LOG_ERROR(kTag) << "openDestination> Could not determine file name for save captured image";
            return fail(VQFileDownloaderErrorNoDestination, QStringLiteral("No free file name."));
        }
        candidate = QStringLiteral("%1(%2).%3").arg(stem).arg(counter).arg(suffix);
    }
    // From here on destinationFilePath() gives the name really used. m_createdPath is set only
    // after the exclusive open succeeded, because didErrorFileTransport deletes whatever it names.
    m_destinationFilePath = candidate;
    m_createdPath = candidate;
    m_downloadedBytes = 0;
    m_startedDate = std::chrono::steady_clock::now();
    return nullptr;
}

void VQFileDownloader::exeStart()
{
    std::lock_guard lock(m_mutex);
    // Opened (or tried) already by the message that made this child; never twice.
    if (m_openAttempted || state() != ZROperatorStateSettingUp)
        return;
    m_openAttempted = true;
    if (const platform::ErrorPtr error = openFreeName()) {
        // The stop is passed to the main loop because m_mutex is held here and willStopWithError
        // needs it. The weak pointer lets the child be destroyed before that runs.
        platform::RunLoop::performOnMain([weak = weak_from_this(), error] {
            if (auto self = weak.lock())
                self->stopWithError(error);
        });
    }
}

void VQFileDownloader::didReceiveFileData(const QByteArray& data)
{
    platform::ErrorPtr error;
    {
        std::lock_guard lock(m_mutex);
        // The limit is tested before writing, so a block that would pass it is refused whole: with
        // 1000 bytes announced and 900 written, a block of 100 is accepted and one of 101 stops
        // the child with nothing of it written.
        const quint64 after = m_downloadedBytes.load() + static_cast<quint64>(data.size());
        if (!m_output.isOpen())
            error = fail(VQFileDownloaderErrorWriteFailed, QStringLiteral("The destination file is not open."));
        else if (m_expectedBytes && after > *m_expectedBytes)
            error = fail(VQFileDownloaderErrorTooManyBytes, QStringLiteral("More bytes than announced."));
        else if (m_output.write(data) != data.size())
            error = fail(VQFileDownloaderErrorWriteFailed, m_output.errorString());
        else
            m_downloadedBytes = after;
    }
    if (error) {
        VQ_LOG_ERROR(kTag) << "didReceiveFileData> " << error->toString();
        stopWithError(error);
        return;
    }
    updateEstimate();
    handProgressToMain();
}

void VQFileDownloader::updateEstimate()
{
    std::chrono::steady_clock::time_point started;
    {
        std::lock_guard lock(m_mutex);
        // There is no start time before the file is opened or after exeStop, which can run between
        // the write of a block and this call.
        if (!m_startedDate)
            return;
        started = *m_startedDate;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const quint64 downloaded = m_downloadedBytes.load();
    const quint64 total = m_totalBytes.load();
    if (elapsed <= 0) {
        m_estimatedRemainingTime = -1;
        return;
    }
    // With 3000 of 12000 bytes after 2 seconds the rate is 1500 and 6 seconds remain. Once the
    // total is reached, or while it is 0, the previous estimate stays as it was.
    const double rate = static_cast<double>(downloaded) / elapsed;
    if (rate <= 0)
        m_estimatedRemainingTime = -1;
    else if (downloaded < total)
        m_estimatedRemainingTime = static_cast<double>(total - downloaded) / rate;
}

void VQFileDownloader::handProgressToMain()
{
    // One hand-over at a time: a fast stream of blocks does not flood the main thread.
    if (m_progressPending.exchange(true))
        return;
    std::weak_ptr<ZROperator> weak = weak_from_this();
    platform::RunLoop::performOnMain([weak] {
        auto self = std::static_pointer_cast<VQFileDownloader>(weak.lock());
        if (!self)
            return;
        // Cleared before the delegate is called, so a block that arrives during the call can queue
        // the next report. Skipped reports lose nothing, since the delegate reads the current
        // counts from the downloader.
        self->m_progressPending = false;
        if (!self->didCancelTransferFile() && self->m_delegate)
            self->m_delegate->fileDownloaderDidProgress(self.get());
    });
}

bool VQFileDownloader::isComplete() const
{
    // Without an expected size any amount counts as complete, even none; an announced size of 0 is
    // complete at once.
    std::lock_guard lock(m_mutex);
    return !m_expectedBytes || m_downloadedBytes.load() >= *m_expectedBytes;
}

void VQFileDownloader::stopKeepingWhatArrived()
{
    // The flag has to be set before stop(), because willStopWithError reads it to decide whether a
    // partial file is removed.
    m_keepWhatArrived = true;
    stop();
}

void VQFileDownloader::didErrorFileTransport()
{
    // The file is closed first, since Windows does not normally delete an open one. Clearing the
    // path makes a second call harmless: it cannot delete another file created later under the
    // same name.
    std::lock_guard lock(m_mutex);
    m_output.close();
    if (m_createdPath.isEmpty())
        return;
    QFile::remove(m_createdPath);
    m_createdPath.clear();
}

void VQFileDownloader::setValueOfReDownload(bool value)
{
    if (m_delegate)
        m_delegate->setBoolValue(value);
}

// Has to run while the output is still open: once exeStop has closed it, finishOutput has nothing
// left to flush and reports no error.
void VQFileDownloader::willStopWithError(const platform::ErrorPtr& error)
{
    // A file that did not arrive whole is not left behind as if it had,
    // unless its sender ended it there.
    if (error || (!isComplete() && !m_keepWhatArrived.load())) {
        didErrorFileTransport();
        return;
    }
    // Whole: the bytes reach the disk before anyone is told the file is done,
    // and a file whose last bytes the disk refused is not left as if whole.
    if (const platform::ErrorPtr failed = finishOutput()) {
        VQ_LOG_ERROR(kTag) << "the file could not be finished: " << failed->toString();
        didErrorFileTransport();
    }
}

platform::ErrorPtr VQFileDownloader::finishOutput()
{
    // An output that is not open counts as success, so a sub-class may finish the file early and
    // the call made during the stop then does nothing.
    std::lock_guard lock(m_mutex);
    if (!m_output.isOpen() || platform::whole_file::finish(m_output))
        return nullptr;
    return fail(VQFileDownloaderErrorWriteFailed, m_output.errorString());
}

void VQFileDownloader::exeStop()
{
    std::lock_guard lock(m_mutex);
    m_output.close();
    m_startedDate.reset();
}
