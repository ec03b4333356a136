// Sharing-channel download set: the phone's file messages drive its children.
#include "file_transfer/KMSFileSetDownloader.h"

#include "common/FileUtil.h"
#include "file_transfer/KMSFileDownloader.h"
#include "platform/QtLog.h"

#include <QDir>
#include <QFileInfo>

#include <limits>

namespace {

constexpr const char* kTag = "KMSFileSetDownloader";
constexpr quint64 kNoFileYet = std::numeric_limits<quint64>::max();

// A phone-supplied name as a log line may carry it.
QString escapedForLog(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QString::asprintf("\\x%02x", c.unicode());
        else
            out += c;
    }
    return out;
}

VQFileList asRecords(const QList<std::shared_ptr<KMSFileInfo>>& files)
{
    VQFileList records;
    for (const auto& file : files)
        records << file;
    return records;
}

bool isInside(const QString& canonicalRoot, const QString& canonicalPath)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + u'/');
}

} // namespace

const QString KMSFileSetDownloaderErrorDomain = QStringLiteral("KMSFileSetDownloaderDomain");

KMSFileSetDownloader::KMSFileSetDownloader(const QList<std::shared_ptr<KMSFileInfo>>& files, qint64 transferId,
                                           FileTransferPopupRegistry* popups, std::shared_ptr<DestinationFolderChooser> chooser)
    : transfer::VQFileSetDownloader(asRecords(files), popups, std::move(chooser)), m_transferId(transferId)
{
}

platform::ErrorPtr KMSFileSetDownloader::canceledError()
{
    return platform::makeError(KMSFileSetDownloaderErrorDomain, KMSFileSetDownloaderErrorCanceled,
                               QStringLiteral("KMS File Download is Canceled by User."));
}

platform::ErrorPtr KMSFileSetDownloader::refusedError()
{
    return platform::makeError(KMSFileSetDownloaderErrorDomain, KMSFileSetDownloaderErrorRefused,
                               QStringLiteral("The phone's file cannot be written here."));
}

void KMSFileSetDownloader::exeStart()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = false;
    }
    setCurrentIndex(kNoFileYet);
    transfer::VQFileSetDownloader::exeStart();
}

bool KMSFileSetDownloader::isEnding() const
{
    std::lock_guard lock(m_mutex);
    return m_ending;
}

void KMSFileSetDownloader::dropFile(VQFileDownloader& child)
{
    child.didErrorFileTransport();
    child.stop();
}

void KMSFileSetDownloader::willStopWithError(const platform::ErrorPtr& error)
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    // The file messages' thread may have started a file after the children
    // were stopped; one it starts from now on it drops itself.
    const auto child = currentFileDownloader();
    if (child && child->state() != ZROperatorStateStopped)
        dropFile(*child);
    transfer::VQFileSetDownloader::willStopWithError(error);
}

std::shared_ptr<VQFileDownloader> KMSFileSetDownloader::makeChild(quint64 index, const QString& destination)
{
    const VQFileList list = files();
    auto child = std::make_shared<KMSFileDownloader>(list.value(static_cast<qsizetype>(index)), destination);
    child->setDelegate(this);
    return child;
}

std::shared_ptr<VQFileDownloader> KMSFileSetDownloader::downloaderForFileAtIndex(quint64 index)
{
    const VQFileList list = files();
    const QString name = list.value(static_cast<qsizetype>(index)) ? list.value(static_cast<qsizetype>(index))->fileName()
                                                                    : QString();
    // A plain transfer keeps only the name, whatever folders the phone put before it.
    const QString last = name.section(u'/', -1, -1, QString::SectionSkipEmpty);
    const std::optional<QString> destination = FileUtil::safeDestinationPath(destinationDirectory(), last);
    if (!destination) {
        VQ_LOG_WARN(kTag) << "refused the offered name \"" << escapedForLog(name) << "\"";
        return nullptr;
    }
    return makeChild(index, *destination);
}

std::shared_ptr<VQFileDownloader> KMSFileSetDownloader::downloaderForFileAtIndexInModeFolderTransfer(
    quint64 index, const QStringList& destinationPaths)
{
    const QString requested = destinationPaths.value(static_cast<qsizetype>(index));
    const QString root = destinationDirectory();
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString prefix = QDir::cleanPath(root) + u'/';
    std::optional<QString> destination;
    if (!canonicalRoot.isEmpty() && requested.startsWith(prefix))
        destination = FileUtil::safeDestinationPath(root, requested.mid(prefix.size()));
    if (!destination) {
        VQ_LOG_WARN(kTag) << "refused the destination \"" << escapedForLog(requested) << "\"";
        return nullptr;
    }
    const QString parent = QFileInfo(*destination).absolutePath();
    if (!QFileInfo(parent).isDir()) {
        const bool made = QDir().mkpath(parent);
        VQ_LOG_INFO(kTag) << "creating " << parent << ": " << (made ? "done" : "failed");
    }
    // The folders made on the way must not have led out through a link made meanwhile.
    if (!isInside(canonicalRoot, QFileInfo(parent).canonicalFilePath())) {
        VQ_LOG_WARN(kTag) << "refused the destination \"" << escapedForLog(requested) << "\": outside the folder";
        return nullptr;
    }
    return makeChild(index, *destination);
}

void KMSFileSetDownloader::willStartDownloadNextFile(bool isContainFolder, const QStringList& destinationPaths,
                                                     std::optional<quint64> announcedLength)
{
    if (state() != ZROperatorStateStarted || isEnding()) {
        VQ_LOG_WARN(kTag) << "a file start outside the running set is dropped";
        return;
    }
    // A start without the previous file's end: that file ended here.
    if (const auto previous = currentFileDownloader()) {
        if (!endFile(*previous))
            return;
    }
    quint64 index;
    {
        std::lock_guard lock(m_mutex);
        index = ++m_currentIndex;
    }
    m_lastFileComplete = false;
    if (index >= static_cast<quint64>(files().size())) {
        VQ_LOG_WARN(kTag) << "the phone sent more files than it offered";
        failWithError(refusedError());
        return;
    }
    const std::shared_ptr<VQFileDownloader> child = isContainFolder
                                                        ? downloaderForFileAtIndexInModeFolderTransfer(index, destinationPaths)
                                                        : downloaderForFileAtIndex(index);
    if (!child) {
        failWithError(refusedError());
        return;
    }
    // Opened here, on the thread of the file messages, so the first block finds it open.
    const platform::ErrorPtr error = child->openDestination(announcedLength);
    child->setShouldNotFail(true);
    setCurrentFileDownloader(child);
    startChildOperator(child);
    // The user's cancel may have stopped the set since the check above.
    if (isEnding()) {
        VQ_LOG_INFO(kTag) << "the set stopped as a file started; the file is dropped";
        dropFile(*child);
        return;
    }
    if (error)
        child->stopWithError(error);
}

void KMSFileSetDownloader::didReceiveFileData(const QByteArray& data)
{
    const auto child = currentFileDownloader();
    if (!child) {
        VQ_LOG_WARN(kTag) << "file data without a file is dropped";
        return;
    }
    child->didReceiveFileData(data);
}

void KMSFileSetDownloader::didFinishDownloadCurrentFile()
{
    const auto child = currentFileDownloader();
    if (!child) {
        VQ_LOG_WARN(kTag) << "a file end without a file is dropped";
        return;
    }
    if (!endFile(*child))
        return;
    if (currentIndex() + 1 >= static_cast<quint64>(files().size()))
        stop();
}

bool KMSFileSetDownloader::endFile(VQFileDownloader& child)
{
    m_lastFileComplete = child.isComplete();
    if (m_lastFileComplete) {
        // Done only once the disk holds it: a refused last write fails the set.
        if (const platform::ErrorPtr error = child.finishOutput()) {
            m_lastFileComplete = false;
            child.stopWithError(error);
            return false;
        }
        child.stopKeepingWhatArrived();
        return true;
    }
    // Kept, a short file would pass for the phone's own: it fails as a file
    // that cannot be written here does, which ends the set with its error.
    VQ_LOG_WARN(kTag) << "the phone ended a file short: " << child.downloadedBytes() << " of "
                      << child.expectedBytes().value_or(0) << " bytes arrived; the file is removed";
    child.stopWithError(incompleteError());
    return false;
}

platform::ErrorPtr KMSFileSetDownloader::incompleteError()
{
    return platform::makeError(VQFileDownloaderErrorDomain, VQFileDownloaderErrorIncomplete,
                               QStringLiteral("The phone ended the file before all of it arrived."));
}

void KMSFileSetDownloader::didStopByPhone()
{
    if (const auto child = currentFileDownloader()) {
        m_lastFileComplete = false;
        child->stopKeepingWhatArrived();
    }
    stop();
}

void KMSFileSetDownloader::fileTransferPopupControllerDidCancelByUser()
{
    // The child's stop stops the set, whose owner may let it go there: the set
    // stays alive until this call is done with it (and with the child first).
    const auto self = weak_from_this().lock();
    const auto child = currentFileDownloader();
    if (!child) {
        stopWithError(canceledError());
        return;
    }
    child->setDidCancelTransferFile(true);
    child->stopWithError(canceledError());
    // The phone may have ended that file just before, which then stops
    // nothing: the set stops with the cancel all the same.
    stopWithError(canceledError());
}
