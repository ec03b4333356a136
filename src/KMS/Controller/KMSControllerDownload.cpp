// The sharing controller's receiving of phone files: sets the phone offers,
// drags of phone files dropped on a desktop folder, the per-file requests of
// a dragged set with the duplicate question, and the set's end.
#include "KMS/Controller/KMSController.h"

#include "KMS/Controller/KMSDownloadSet.h"
#include "KMS/Controller/KMSTransferPlan.h"
#include "KMS/KMSDataCommonMessages.h"
#include "common/FileUtil.h"
#include "platform/Log.h"
#include "platform/QtLog.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <utility>

namespace {
constexpr char kTag[] = "KMSController";
constexpr double kSafeTerminateDelay = 1.0;
constexpr quint64 kNoFileYet = std::numeric_limits<quint64>::max();

bool occupied(const QString& path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Removes a path without following links: a link goes, not what it names.
void removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}
} // namespace

// ---- The sets, shared with the file thread

std::shared_ptr<KMSFileSetUploader> KMSController::uploader() const
{
    std::lock_guard lock(m_setsMutex);
    return m_uploader;
}

std::shared_ptr<KMSFileSetDownloader> KMSController::downloader() const
{
    return downloadSet();
}

std::shared_ptr<KMSDownloadSet> KMSController::downloadSet() const
{
    std::lock_guard lock(m_setsMutex);
    return m_downloader;
}

void KMSController::setDownloader(std::shared_ptr<KMSDownloadSet> set)
{
    bool changed = false;
    {
        std::lock_guard lock(m_setsMutex);
        changed = m_downloader != set;
        m_downloader = std::move(set);
        if (!m_downloader) {
            m_filesDownloadInTransferFolder.clear();
            m_isTransferFolder = false;
        }
    }
    // A question and the choices made in it end with their set.
    if (changed)
        endDuplicateQuestion();
}

void KMSController::endDuplicateQuestion()
{
    m_duplicateQuestion.reset();
    m_askingDuplicate = false;
    clearChoices();
}

void KMSController::setUploader(std::shared_ptr<KMSFileSetUploader> set)
{
    std::shared_ptr<KMSFileSetUploader> previous;
    {
        std::lock_guard lock(m_setsMutex);
        previous = std::exchange(m_uploader, std::move(set));
    }
    // A set let go of gives up its popup here, on the main thread, while it
    // still lives (an offer that never started has not done so itself): the
    // popup closes and asks it nothing more, and the next offer gets a popup
    // of its own.
    if (previous && previous != uploader())
        previous->setPopupController(nullptr);
}

ZROperator* KMSController::getDownloader()
{
    return downloadSet().get();
}

void KMSController::cancelDownloader()
{
    if (const auto set = downloadSet()) {
        setDownloader(nullptr);
        set->setParentOperator(nullptr);
        set->stop();
        VQ_LOG_INFO(kTag) << "cancel downloader when drop in virtual screen...!";
    }
}

// ---- A set the phone offers

void KMSController::kmsCommunicatorDidReceiveFileTransferRequest(
    KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferRequestMessage>& request)
{
    if (!request || !m_kmsCommunicator)
        return;
    if (downloadSet()) {
        m_kmsCommunicator->replyFileTransferRequestWithId(request->transferId(), false);
        return;
    }
    m_draggedFileShare = false;
    auto set = std::make_shared<KMSDownloadSet>(request->fileInfos(), request->transferId(),
                                                m_services->downloadPopups(), m_services->folderChooser());
    setDownloader(set);
    startChildOperator(set);
    m_services->didUseDocumentShare();
}

// ---- The phone's file messages: on the file thread, straight to the set

void KMSController::kmsCommunicatorWillStartFileTransfer(KMSCommunicator*)
{
    std::shared_ptr<KMSDownloadSet> set;
    QStringList paths;
    bool folders = false;
    {
        std::lock_guard lock(m_setsMutex);
        set = m_downloader;
        paths = m_filesDownloadInTransferFolder;
        folders = m_isTransferFolder;
    }
    if (set)
        set->willStartDownloadNextFile(folders, paths);
}

void KMSController::kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray& data)
{
    if (const auto set = downloadSet())
        set->didReceiveFileData(data);
}

void KMSController::kmsCommunicatorDidEndFileTransfer(KMSCommunicator*)
{
    const auto set = downloadSet();
    if (!set)
        return;
    const auto child = set->currentFileDownloader();
    set->didFinishDownloadCurrentFile();
    const bool complete = child && child->isComplete();
    std::weak_ptr<ZROperator> weak = shared_from_this();
    platform::RunLoop::performOnMain([this, weak, set, complete] {
        if (weak.expired())
            return;
        settleReplacedEntry(complete);
        if (m_draggedFileShare && downloadSet() == set && set->state() == ZROperatorStateStarted)
            postSendMeNextFileMessageWhenDragDrop();
    });
}

void KMSController::kmsCommunicatorDidFailFileTransfer(KMSCommunicator*)
{
    VQ_LOG_INFO(kTag) << "kmsCommunicatorDidFailFileTransfer> ";
    if (const auto set = downloadSet())
        set->didStopByPhone();
}

void KMSController::kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*)
{
    if (const auto set = downloadSet())
        set->didStopByPhone();
}

// ---- A drag of phone files

void KMSController::kmsCommunicatorDidReceiveDragReadyNotification(
    KMSCommunicator*, const std::shared_ptr<KMSDragReadyNotificationMessage>&)
{
    m_fileTransferState = DragReady;
    m_dropCalledOff = false;
}

void KMSController::screenManagerLeftMouseDragInPCScreen(KMSScreenManager*, QScreen*)
{
    if (m_services->isKelvraDevice()) {
        if (!m_screenManager || !m_screenManager->bKelvraDeviceDragStart())
            return;
        m_screenManager->setBKelvraDeviceDragStart(false);
    }
    const auto set = downloadSet();
    if ((set && set->state() != ZROperatorStateStopped) || m_isStartedDragView
        || (m_fileTransferState != DragReady && m_fileTransferState != DragStarted))
        return;
    if (m_dragDropWindow)
        m_dragDropWindow->startDraggingFile();
    m_isStartedDragView = true;
    VQ_LOG_INFO(kTag) << "drag start in PC screen.....!";
}

void KMSController::kmsCommunicatorDidReceiveDragStartNotification(
    KMSCommunicator*, const std::shared_ptr<KMSDragStartNotificationMessage>& message)
{
    if (!message || !m_kmsCommunicator)
        return;
    if (const auto existing = downloadSet()) {
        // The refusal names the drag it refuses; the set in the way goes on.
        m_kmsCommunicator->sendDragDropFileTransferNotificationWithId(message->transferId(), false);
        if (existing->state() == ZROperatorStateStopped)
            setDownloader(nullptr);
        // A drop made for the refused drag downloads nothing.
        if (m_fileTransferState == DroppedBeforeStart) {
            m_popupController.reset();
            m_fileTransferState = DragEnded;
        }
        return;
    }
    if (std::exchange(m_dropCalledOff, false)) {
        // The user called the drop off before this drag arrived: it ends here.
        m_kmsCommunicator->cancelAllFilesNotification(message->transferId());
        return;
    }
    m_draggedFileShare = true;
    setDownloader(std::make_shared<KMSDownloadSet>(message->fileInfos(), message->transferId(),
                                                   m_services->downloadPopups(), nullptr));
    if (m_fileTransferState == DroppedBeforeStart && !startTransferFileWhenDroped()) {
        // The drop that came first took the set, which held nothing to download.
        m_fileTransferState = DroppedAfterStart;
        return;
    }
    m_fileTransferState = DragStarted;
    if (m_services->isKelvraDevice()) {
        if (m_screenManager && m_screenManager->isInVirtualScreen())
            m_screenManager->setBKelvraDeviceDragStart(true);
        else if (m_dragDropWindow)
            m_dragDropWindow->startDraggingFile();
    }
}

void KMSController::dropDestinationDirectory(const QString& path)
{
    m_dowloaderDestinationDirectory = path;
    screenManagerLeftMouseUpInPCScreen(m_screenManager.get(), nullptr);
}

void KMSController::screenManagerLeftMouseUpInPCScreen(KMSScreenManager*, QScreen*)
{
    m_isStartedDragView = false;
    m_services->closeFileCursorWindow();
    if (m_fileTransferState == DragReady) {
        // One at a time: an earlier one closes before the registry is asked.
        m_popupController.reset();
        std::weak_ptr<ZROperator> weak = weak_from_this();
        m_popupController = m_services->showFileDownloadConnectingPopup([weak] {
            if (const auto self = std::static_pointer_cast<KMSController>(weak.lock()))
                self->dropCalledOff();
        });
        m_fileTransferState = DroppedBeforeStart;
    } else if (m_fileTransferState == DragStarted) {
        startTransferFileWhenDroped();
        m_fileTransferState = DroppedAfterStart;
    }
}

// The Cancel of the popup a drop opened before the phone's drag arrived. A
// set already made for the drop stops as the user's cancel stops a set; a
// drag still to come is ended when it arrives.
void KMSController::dropCalledOff()
{
    m_popupController.reset();
    m_fileTransferState = DragEnded;
    if (const auto set = downloadSet(); set && m_draggedFileShare) {
        set->fileTransferPopupControllerDidCancelByUser();
        return;
    }
    m_dropCalledOff = true;
}

bool KMSController::startTransferFileWhenDroped()
{
    const auto set = downloadSet();
    const QString destination = m_dowloaderDestinationDirectory;
    // A set that already runs is not started again by a later drop.
    if (!set || set->state() != ZROperatorStateStopped)
        return false;
    set->setDestinationDirectory(destination);
    const QList<std::shared_ptr<KMSFileInfo>> entries = [&] {
        QList<std::shared_ptr<KMSFileInfo>> list;
        for (const auto& f : set->files())
            if (auto info = std::dynamic_pointer_cast<KMSFileInfo>(f))
                list << info;
        return list;
    }();
    m_number = kmsplan::countExisting(destination, entries);
    const bool folders = kmsplan::holdsFolders(entries);
    if (folders) {
        const kmsplan::FolderPlan plan = kmsplan::planFolderSet(destination, entries);
        VQFileList kept;
        for (const auto& f : plan.files)
            kept << f;
        set->setFiles(kept);
        for (const QString& folder : plan.folders)
            QDir().mkpath(folder);
        std::lock_guard lock(m_setsMutex);
        m_isTransferFolder = true;
        m_filesDownloadInTransferFolder = plan.filePaths;
    } else {
        std::lock_guard lock(m_setsMutex);
        m_isTransferFolder = false;
        m_filesDownloadInTransferFolder.clear();
    }
    const bool downloads = !set->files().isEmpty();
    if (downloads) {
        startChildOperator(set);
    } else {
        // No entries, or folders only: the set ends here, and with it the
        // connecting popup of a drop that came before the phone's drag.
        setDownloader(nullptr);
        m_popupController.reset();
    }
    m_services->didUseDocumentShare();
    m_dowloaderDestinationDirectory.clear();
    return downloads;
}

// ---- Asking for the next file of a dragged set

void KMSController::requestEntry(const std::shared_ptr<KMSDownloadSet>& set, quint64 index)
{
    const auto entry = set->files().value(qsizetype(index));
    if (entry && m_kmsCommunicator)
        m_kmsCommunicator->sendMeNextFileNotification(set->transferId(), entry->fileName());
}

void KMSController::postSendMeNextFileMessageWhenDragDrop()
{
    const auto set = downloadSet();
    if (!set || m_askingDuplicate)
        return;
    const quint64 current = set->currentIndex();
    const quint64 i = current == kNoFileYet ? 0 : current + 1;
    const quint64 n = quint64(set->files().size());
    if (!m_kmsSupportSelectionPopup) {
        if (i < n)
            requestEntry(set, i);
        return;
    }
    if (i >= n) {
        clearChoices();
        m_number = 0;
        return;
    }
    const auto entry = set->files().value(qsizetype(i));
    const QString name = entry ? entry->fileName() : QString();
    const std::optional<QString> target = FileUtil::safeDestinationPath(set->destinationDirectory(), name);
    const bool duplicate = !name.contains(u'/') && target && occupied(*target);
    if (!duplicate) {
        requestEntry(set, i);
        return;
    }
    if (!m_choice.any()) {
        // Nothing goes to the phone until the user has answered. The question
        // is closed unanswered when its set ends, so an answer is always this set's.
        m_askingDuplicate = true;
        std::weak_ptr<ZROperator> weak = shared_from_this();
        auto question = m_services->askDuplicate(
            m_number, kmsplan::keepBothName(set->destinationDirectory(), name), this, [this, weak, set, i] {
                if (weak.expired())
                    return;
                m_duplicateQuestion.reset();
                m_askingDuplicate = false;
                if (downloadSet() == set && set->state() == ZROperatorStateStarted)
                    continueWithDuplicateChoice(set, i);
            });
        // Kept only while it is open: one answered at once is over.
        if (m_askingDuplicate)
            m_duplicateQuestion = std::move(question);
        return;
    }
    continueWithDuplicateChoice(set, i);
}

void KMSController::continueWithDuplicateChoice(const std::shared_ptr<KMSDownloadSet>& set, quint64 i)
{
    const quint64 n = quint64(set->files().size());
    const bool last = i + 1 >= n;
    const auto entry = set->files().value(qsizetype(i));
    const std::optional<QString> target =
        FileUtil::safeDestinationPath(set->destinationDirectory(), entry ? entry->fileName() : QString());
    DuplicateChoice& c = m_choice;
    if (c.replace) {
        if (!c.applyAll) {
            c.replace = false;
            --m_number;
        }
        if (target && !moveAside(*target)) {
            skipEntry(set, i);
            return;
        }
        requestEntry(set, i);
    } else if (c.cancelOne || c.skip) {
        if (!c.applyAll) {
            c.cancelOne = c.skip = false;
            --m_number;
            if (n == 1 || last)
                endDraggedSet(set);
            else
                skipEntry(set, i);
        } else if (last || m_number == 1) {
            c.applyAll = c.cancelOne = c.skip = false;
            endDraggedSet(set);
        } else {
            skipEntry(set, i);
        }
    } else if (c.keepBoth) {
        if (!c.applyAll) {
            c.keepBoth = false;
            --m_number;
        }
        requestEntry(set, i);
    } else if (c.cancelAll) {
        c.cancelAll = false;
        c.applyAll = false;
        endDraggedSet(set);
    }
}

void KMSController::skipEntry(const std::shared_ptr<KMSDownloadSet>& set, quint64 index)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("setCurrentIndex"));
    const auto entry = set->files().value(qsizetype(index));
    if (m_kmsCommunicator && entry)
        m_kmsCommunicator->cancelOneFileNotification(set->transferId(), entry->fileName());
    set->skipTo(index);
    if (m_draggedFileShare)
        postSendMeNextFileMessageWhenDragDrop();
}

void KMSController::endDraggedSet(const std::shared_ptr<KMSDownloadSet>& set)
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->cancelAllFilesNotification(set->transferId());
    setDownloader(nullptr);
    set->setParentOperator(nullptr);
    set->stop();
}

// ---- Replacing an existing entry safely

bool KMSController::moveAside(const QString& target)
{
    settleReplacedEntry(false);
    const QFileInfo info(target);
    const QString aside = info.dir().filePath(QStringLiteral(".%1.replaced-%2")
                                                  .arg(info.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    // rename() moves a link itself, never what it points at.
    if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) != 0) {
        VQ_LOG_WARN(kTag) << "the existing entry could not be moved aside; the file is skipped";
        return false;
    }
    m_replaced = ReplacedEntry{target, aside};
    return true;
}

void KMSController::settleReplacedEntry(bool newFileComplete)
{
    if (!m_replaced)
        return;
    const ReplacedEntry replaced = *m_replaced;
    m_replaced.reset();
    if (newFileComplete && occupied(replaced.target)) {
        removeEntry(replaced.aside);
        return;
    }
    // The new file did not arrive whole: the entry it was to replace gets its
    // name back, and what arrived of the new one moves beside it.
    const QFileInfo target(replaced.target);
    const QString beside = target.dir().filePath(kmsplan::keepBothName(target.absolutePath(), target.fileName()));
    const bool free = !occupied(replaced.target)
        || std::rename(QFile::encodeName(replaced.target).constData(), QFile::encodeName(beside).constData()) == 0;
    if (free
        && std::rename(QFile::encodeName(replaced.aside).constData(), QFile::encodeName(replaced.target).constData()) == 0)
        return;
    VQ_LOG_WARN(kTag) << "the replaced entry stays beside the new one";
}

// ---- The duplicate popup's answers

bool KMSController::replaceFile()
{
    m_choice.replace = true;
    return false;
}

bool KMSController::noCopyAFile()
{
    m_choice.cancelOne = true;
    return false;
}

bool KMSController::keepBothFile()
{
    m_choice.keepBoth = true;
    return false;
}

bool KMSController::applyAllFiles()
{
    m_choice.applyAll = !m_choice.applyAll;
    return false;
}

bool KMSController::skipThisFile()
{
    m_choice.skip = true;
    return false;
}

bool KMSController::cancelAllFiles()
{
    m_choice.cancelAll = true;
    m_fileTransferState = DragEnded;
    return false;
}

// ---- Sets that stop

void KMSController::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    ZROperator::childOperatorDidStopWithError(child, error);
    // A set may stop on the file thread (its last file ended there); what
    // follows runs on the main thread, after the steps already handed there.
    if (!platform::RunLoop::isMainThread()) {
        std::weak_ptr<ZROperator> weak = shared_from_this();
        platform::RunLoop::performOnMain([this, weak, child, error] {
            if (!weak.expired())
                didStopTransferSet(child, error);
        });
        return;
    }
    didStopTransferSet(child, error);
}

void KMSController::didStopTransferSet(ZROperator* child, const platform::ErrorPtr& error)
{
    if (const auto set = downloadSet(); set && child == set.get()) {
        const bool byUser = error && error->domain == KMSFileSetDownloaderErrorDomain
            && error->code == KMSFileSetDownloaderErrorCanceled;
        if (error && error->domain == VQFileSetDownloaderErrorDomain
            && error->code == VQFileSetDownloaderErrorNoFolderChosen && !m_draggedFileShare) {
            // The user declined the folder: the phone hears a refusal rather than nothing.
            if (m_kmsCommunicator)
                m_kmsCommunicator->replyFileTransferRequestWithId(set->transferId(), false);
        } else if (error) {
            // Whatever ended the set here, the phone hears that it is over:
            // the receiver's cancel, or for a dragged set, which it sends file
            // by file on request, the end of the set (the user's own cancel
            // answers it as it answers an offer).
            if (m_kmsCommunicator) {
                if (m_draggedFileShare && !byUser)
                    m_kmsCommunicator->cancelAllFilesNotification(set->transferId());
                else
                    m_kmsCommunicator->sendDidCancelFileTransfer();
            }
            m_fileTransferState = DragEnded;
        }
        // The entry a new file was to replace goes only once that file is whole.
        settleReplacedEntry(!error && set->lastFileComplete());
        setDownloader(nullptr);
    } else if (const auto up = uploader(); up && child == up.get()) {
        if (error && m_kmsCommunicator)
            m_kmsCommunicator->sendDidFailFileTransfer();
        setUploader(nullptr);
    } else {
        return;
    }
    if (m_isTerminate)
        platform::RunLoop::performAfter(this, "kmsSafeTerminate", kSafeTerminateDelay, [this] { kmsSafeTerminate(); });
}
