// The drag-out set: popup reports, the duplicate table, one child at a time.
#include "file_transfer/mirroring/PSSFileSetDownloader.h"

#include "common/FileUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"

#include <QCoreApplication>
#include <climits>
#include <QFileInfo>
#include <QMetaObject>

namespace {
// Copies the listed files into the destination folder, one child at a time. The start opens the
// popup, counts the names already taken and enters startNextFileDownloader, which starts a child
// for m_currentIndex, or first asks about a collision and reads the answer from m_choice. A
// child's end queues the step to the next index on the event loop. This goes on until the index
// passes the last file, or until an error or a cancel stops the set.
constexpr const char* kTag = "PSSFileSetDownloader";

bool existsOrLinks(const QString& path)
{
    // exists() follows links and is false for a link whose target is gone, so links are tested
    // separately: such a name is taken too.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The name keeping both files gives: "name(n).ext" with the first free n from 1.
QString keepBothName(const QString& path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix();
    for (int n = 1;; ++n) {
        // Only the last suffix is split off: "a.tar.gz" gives "a.tar(1).gz", and "notes" gives
        // "notes(1)".
        const QString name = suffix.isEmpty() ? QStringLiteral("%1(%2)").arg(stem).arg(n)
                                              : QStringLiteral("%1(%2).%3").arg(stem).arg(n).arg(suffix);
        // The INT_MAX test ends the search before n overflows, even though that last name may be
        // taken. The name is returned without its folder.
        if (!existsOrLinks(folder + u'/' + name) || n == INT_MAX)
            return name;
    }
}
} // namespace

const QString PSSFileSetDownloaderErrorDomain = QStringLiteral("PSSFileSetDownloadDomain");

PSSFileSetDownloader::PSSFileSetDownloader(IDCFileInfoList files, FileTransferPopupRegistry* popups,
                                           DuplicateFileQuestion question, PSSDownloadOptions options)
    : m_files(std::move(files)), m_popups(popups), m_question(std::move(question)), m_options(options)
{
}

PSSFileSetDownloader::~PSSFileSetDownloader() { stop(); }

std::optional<QString> PSSFileSetDownloader::destinationOf(qint64 index) const
{
    // value() gives a null pointer for an index outside the list, which ends here as no
    // destination.
    const std::shared_ptr<IDCFileInfo> file = m_files.value(index);
    if (!file)
        return std::nullopt;
    return FileUtil::safeDestinationPath(m_destinationDirectory, file->fileName());
}

qint64 PSSFileSetDownloader::countDoublicateFiles() const
{
    qint64 count = 0;
    for (qint64 i = 0; i < m_files.size(); ++i) {
        // Only what is on the disk at this moment counts: two listed files sharing one new name
        // add nothing, nor does an entry without a destination.
        if (const auto destination = destinationOf(i); destination && existsOrLinks(*destination))
            ++count;
    }
    return count;
}

void PSSFileSetDownloader::exeStart()
{
    if (m_files.isEmpty() || m_destinationDirectory.isEmpty()) {
        stop();
        return;
    }
    if (m_popups) {
        VQFileList records;
        for (const auto& file : m_files)
            records.append(file);
        // Skipping empty parts ignores a trailing slash: "/home/u/Drop/" shows as "Drop".
        const QString target = m_destinationDirectory.section(u'/', -1, -1, QString::SectionSkipEmpty);
        m_popup = m_popups->showFileDownloadPopupWithFiles(records, target, this);
        if (m_popup)
            m_popup->setSavedPath(m_destinationDirectory);
    }
    m_currentIndex = 0;
    // Counted before the first child starts, or files this set has written itself would be counted
    // as duplicates.
    m_number = countDoublicateFiles();
    // Must come before startNextFileDownloader, whose loop runs only in the started state.
    didStart();
    if (m_popup)
        m_popup->didFileTransferFinished(false);
    startNextFileDownloader();
}

void PSSFileSetDownloader::exeStop()
{
    m_current.reset();
    if (m_popup) {
        m_popup->didFileTransferFinished(true);
        // The popup is shared and may outlive the set, so it must not keep a pointer to it.
        m_popup->setDelegate(nullptr);
        m_popup.reset();
    }
}

void PSSFileSetDownloader::startChild(const QString& destination, bool replacing)
{
    // A replacing child writes to the hidden path and learns the real one through setReplacedFile,
    // so the old file stays until the new one is whole.
    const QString written = replacing ? PSSFileDownloader::replacementPathFor(destination) : destination;
    auto child = std::make_shared<PSSFileDownloader>(m_files.value(m_currentIndex), written, m_connectionInfo,
                                                     m_options);
    if (replacing)
        child->setReplacedFile(destination);
    child->setDelegate(this);
    child->setShouldNotFail(true);
    // Set before the start, because a child that stops is recognised by comparing it with
    // m_current.
    m_current = child;
    startChildOperator(child);
}

void PSSFileSetDownloader::startNextFileDownloader()
{
    while (state() == ZROperatorStateStarted) {
        const std::optional<QString> destination = destinationOf(m_currentIndex);
        if (!destination) {
            failWithError(platform::makeError(PSSFileSetDownloaderErrorDomain, PSSFileSetDownloaderErrorUnsafeName,
                                              QStringLiteral("The phone named a file outside the drop folder.")));
            return;
        }
        if (!m_isSupportSelectionPopup || !existsOrLinks(*destination)) {
            startChild(*destination, false);
            return;
        }
        // With "apply to all" on, the earlier answer is still in m_choice, so no question is
        // asked. Otherwise the question must set its answer through this object before it returns,
        // as m_choice is read right after.
        if (m_choice.isClear()) {
            if (m_question)
                m_question(m_number, keepBothName(*destination), this);
            // The set may have been stopped while the question was open.
            if (state() != ZROperatorStateStarted)
                return;
            // A question that ended without an answer leaves the set, as the close box does.
            if (m_choice.isClear() || (m_choice.applyAll && !(m_choice.replace || m_choice.cancelOne
                                                               || m_choice.keepBoth || m_choice.skip
                                                               || m_choice.cancelAll)))
                m_choice.cancelAll = true;
        }
        const bool applyAll = m_choice.applyAll;
        if (m_choice.replace || m_choice.keepBoth) {
            const bool replacing = m_choice.replace;
            // A single answer is used up here: the flags are cleared so that the next collision
            // asks again, and m_number drops, for example from 3 to 2. An answer for all keeps
            // both as they are.
            if (!applyAll) {
                --m_number;
                m_choice.replace = m_choice.keepBoth = false;
            }
            startChild(*destination, replacing);
            return;
        }
        if (m_choice.cancelAll) {
            if (!applyAll)
                m_choice.cancelAll = false;
            stopFileTransfer();
            return;
        }
        // Not copied or skipped: the next file, or the end after the last.
        if (!applyAll)
            m_choice.cancelOne = m_choice.skip = false;
        // No child runs for a file left out, so nothing would end the set after the last one: it
        // is stopped here.
        if (isLast()) {
            stopFileTransfer();
            return;
        }
        if (!applyAll)
            --m_number;
        // Posted while m_currentIndex still names the file left out.
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("setCurrentIndex"));
        ++m_currentIndex;
    }
}

void PSSFileSetDownloader::willStartDownloadNextFile()
{
    ++m_currentIndex;
    if (m_currentIndex < m_files.size())
        startNextFileDownloader();
    else
        stop();
}

void PSSFileSetDownloader::stopFileTransfer()
{
    // The child is marked as cancelled before stop(), since exeStop lets go of m_current. Between
    // two files there is no child to mark.
    if (m_current) {
        m_current->setDidCancelTransferFile(true);
        m_current->didErrorFileTransport();
    }
    stop();
}

void PSSFileSetDownloader::failWithError(const platform::ErrorPtr& error)
{
    // The popup is told first, because the stop releases it.
    if (m_popup)
        m_popup->didFailWithError(error);
    stopWithError(error);
}

void PSSFileSetDownloader::fileDownloaderDidProgress(VQFileDownloader* downloader)
{
    if (!m_popup)
        return;
    m_popup->setEstimatedRemainingTime(downloader->estimatedRemainingTime());
    m_popup->didProgressDownloadingFileWithBytes(downloader->downloadedBytes());
}

void PSSFileSetDownloader::setBoolValue(bool value)
{
    if (m_popup)
        m_popup->setIsReDownload(value);
}

void PSSFileSetDownloader::childOperatorDidStart(ZROperator*)
{
    if (m_popup)
        m_popup->didStartDownloadingNextFile();
}

void PSSFileSetDownloader::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    const bool wasCurrent = m_current.get() == child;
    // The child may be inside its own network callback: it is released on a
    // later pass, by this set and not by the queued call, whose functor an
    // application that ends first destroys with its event queue locked (the
    // child's network manager would wait on that same lock).
    if (wasCurrent)
        m_stopped.push_back(std::exchange(m_current, nullptr));
    if (error && state() != ZROperatorStateStopped) {
        VQ_LOG_WARN(kTag) << "a file failed: " << error->toString();
        if (m_popup)
            m_popup->didFailWithError(error);
    }
    ZROperator::childOperatorDidStopWithError(child, error);
    // Worked out after the base class has handled the stop, which may have changed the state. A
    // child that ended with an error never leads to the next file.
    const bool goOn = !error && wasCurrent && state() == ZROperatorStateStarted;
    // The next file starts on a later pass, outside the child's stop.
    std::weak_ptr<ZROperator> weak = weak_from_this();
    QMetaObject::invokeMethod(
        qApp,
        [weak, goOn] {
            auto self = std::static_pointer_cast<PSSFileSetDownloader>(weak.lock());
            // Stopped children are released whether or not the set goes on.
            if (self)
                self->m_stopped.clear();
            // Checked again, because the set may have stopped or taken a new child before this
            // call ran.
            if (goOn && self && self->state() == ZROperatorStateStarted && !self->m_current)
                self->willStartDownloadNextFile();
        },
        Qt::QueuedConnection);
}
