// Copies of the phone file browser: rows dragged to a folder of this
// computer, files and folders dropped on the list, the sheet, progress,
// cancel, same-name conflicts and the media notification.
#include "MTPBrowser/Classes/MTPBrowserWindowController.h"

#include "MTPBrowser/Classes/LMFileConflictPopup.h"
#include "MTPBrowser/Classes/MTPBrowserRows.h"
#include "MTPBrowser/Classes/MTPBrowserTexts.h"
#include "MTPBrowser/Classes/MTPBrowserTransferSheet.h"
#include "MTPBrowser/Classes/MTPPromisedFileDrag.h"
#include "MTPBrowser/Classes/MTPTransferEntries.h"
#include "common/ViewUtil.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

#include <filesystem>

using MTPBrowserTexts::text;

namespace {

// Runs copies in both directions on worker threads while the window shows the sheet. A drop is
// checked on the main thread, which then sets isTransferProcess and starts a worker with copies of
// all it needs. The worker goes through the entries one by one, posts progress to the main thread
// and waits there only for a same-name answer. Clearing isTransferProcess or setting isDetached
// stops it at the next block or entry. Its last step posts endTransfer(), which hides the sheet
// and clears the flags.
constexpr const char* kTag = "MTPBrowser";
const QString kPasteboardMarker = QStringLiteral("RQUMSMTPPasteBoard");
const QString kDestinationMarker = QStringLiteral("<+lumo+>");

using Session = std::shared_ptr<MTPBrowserSession>;

// Where a file from the phone is written until it is whole: a hidden name
// beside the target that no file has yet.
QString partialPathFor(const QString& target)
{
    // The partial file shares the target's folder, so the final rename stays within one file
    // system. For "/home/u/a.mp3" a candidate is "/home/u/.a.mp3.0000beef.part".
    const QFileInfo info(target);
    for (;;) {
        const QString candidate = QStringLiteral("%1/.%2.%3.part")
                                      .arg(info.path(), info.fileName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool replaceWith(const QString& partial, const QString& target)
{
    std::error_code error;
    // The rename replaces an existing target. With the error_code overload a failure is returned
    // instead of thrown, and the partial file is left for the caller to remove.
    std::filesystem::rename(partial.toStdString(), target.toStdString(), error);
    if (error)
        VQ_LOG_WARN(kTag) << "copied file not put in place: " << target << " (" << QString::fromStdString(error.message())
                          << ")";
    return !error;
}

void onMain(const Session& session, std::function<void(MTPBrowserWindowController&)> work)
{
    // Does not wait. The controller is looked up inside the posted work because the QPointer may
    // be read only on the main thread; if the window is gone by then, the work is dropped.
    platform::RunLoop::performOnMain([session, work = std::move(work)] {
        if (MTPBrowserWindowController* controller = session->controller.data())
            work(*controller);
    });
}

// The same-name question asked on the main thread while the copy waits.
MTPConflictAnswer askOnMain(const Session& session, const QString& path,
                            bool (MTPBrowserWindowController::*confirm)(const QString&, MTPConflictAnswer*))
{
    MTPConflictAnswer answer;
    // The lambda captures locals by reference, which is valid only because this call waits for it.
    // If the controller is gone, the default answer, "not confirmed", is returned.
    platform::RunLoop::performOnMain(
        [&] {
            if (MTPBrowserWindowController* controller = session->controller.data())
                (controller->*confirm)(path, &answer);
        },
        true);
    return answer;
}

} // namespace

void MTPBrowserWindowController::beginSheet()
{
    if (m_progressSheet)
        m_progressSheet->begin();
}

void MTPBrowserWindowController::endTransfer()
{
    if (m_progressSheet)
        m_progressSheet->end();
    // Cleared here as well as on cancel, since a copy that runs to its end leaves the flag set and
    // the next drop would be refused.
    m_session->isTransferProcess = false;
    if (m_table)
        m_table->setIsFileTransfer(false);
}

void MTPBrowserWindowController::showEntryLine(int index, int count, const QString& name)
{
    if (m_progressSheet)
        m_progressSheet->setPathLine(
            QStringLiteral("%1/%2 %3 %4").arg(index).arg(count).arg(text(QStringLiteral("MSG_BnRTransfering")), name));
}

bool MTPBrowserWindowController::confirmOverwrite(const QString& path, MTPConflictAnswer* answer)
{
    // A browser closing, or closed meanwhile, leaves the answer "not
    // confirmed": the file is skipped.
    *answer = MTPConflictAnswer{};
    if (isClosing())
        return false;
    QWidget* parent = isWindowLoaded() ? window() : nullptr;
    auto* popup = new LMFileConflictPopup(path, parent);
    popup->setPParent(parent);
    // Paired with the call after the dialog; a return added between the two would leave the popup
    // marked as working.
    ViewUtil::OnAlertPopupWorking(true);
    // The answer points into the stack frame of the waiting copy thread, so this callback must not
    // run after confirmOverwrite() has returned.
    runDialog(popup, [answer](QDialog& dialog, int) {
        const auto& conflict = static_cast<const LMFileConflictPopup&>(dialog);
        *answer = MTPConflictAnswer{conflict.modalResult(), conflict.overwrite(), conflict.toAll()};
    });
    ViewUtil::OnAlertPopupWorking(false);
    return answer->confirmed;
}

std::uint32_t MTPBrowserWindowController::ProgressContentsCallback(std::uint64_t done, std::uint64_t total,
                                                                   void* context)
{
    if (!context)
        return QXSTATUS_SUCCESS;
    // The context is the address of the worker's shared pointer. Copying it keeps the session
    // alive in the work posted below, even if the worker finishes first.
    const Session session = *static_cast<const Session*>(context);
    if (session->progressProbe)
        session->progressProbe(done, total);
    onMain(session, [done, total](MTPBrowserWindowController& controller) {
        if (controller.m_progressSheet)
            controller.m_progressSheet->setProgressInfo(done, total);
    });
    // Asked at every block, so a cancel or a detached window interrupts a large file midway and
    // not only between files.
    return session->isDetached || !session->isTransferProcess ? QXSTATUS_IO_CANCEL : QXSTATUS_SUCCESS;
}

void MTPBrowserWindowController::OnActionCancelFileTransfer()
{
    // Only asks the copy to stop. The worker notices the cleared flag, cleans up and posts
    // endTransfer(), so the sheet stays visible until then.
    m_session->isTransferProcess = false;
    if (m_table)
        m_table->setIsFileTransfer(false);
}

// ---- to this computer ----------------------------------------------------

void MTPBrowserWindowController::tableBeginDragOfRows(const QList<int>& rowNumbers, const QImage& dragImage)
{
    const std::shared_ptr<MTPPromisedFileDrag> drag = mtpPromisedFileDrag();
    if (!drag || rowNumbers.isEmpty()) {
        VQ_LOG_WARN(kTag) << "rows cannot be dragged out: no promised-file drag";
        return;
    }
    // The drag carries one name, that of the first row, however many rows are dragged. An index
    // out of range gives an empty name.
    const QString offered = MTPBrowserRows::nameOf(rows().value(rowNumbers.first()));
    // The drop can arrive after the window has been destroyed; the guarded pointer turns it into a
    // no-op.
    QPointer<MTPBrowserWindowController> self(this);
    drag->beginDrag(m_table, offered, dragImage, [self, rowNumbers](const QUrl& destination) {
        if (self)
            self->namesOfPromisedFilesDroppedAtDestination(destination, rowNumbers);
    });
}

void MTPBrowserWindowController::namesOfPromisedFilesDroppedAtDestination(const QUrl& destination,
                                                                          const QList<int>& rowNumbers)
{
    if (isClosing()) {
        VQ_LOG_WARN(kTag) << "the browser is closing: the drop is ignored";
        return;
    }
    if (m_session->isTransferProcess || !m_session->wrapper) {
        VQ_LOG_WARN(kTag) << "a copy already runs: the drop is ignored";
        return;
    }
    QString folder = destination.isLocalFile() ? destination.toLocalFile() : QString();
    VQ_LOG_INFO(kTag) << rowNumbers.size() << ", destination = " << folder;
    // The marker is remembered and then cut out, because the path with it inside would fail the
    // folder checks below. It later decides whether media notifications are posted.
    const bool marked = folder.contains(kDestinationMarker);
    folder.remove(kDestinationMarker);
    const QFileInfo info(folder);
    // Refused before the sheet is shown or a flag is set, so there is nothing to undo.
    if (folder.isEmpty() || !info.isDir() || !info.isWritable()) {
        VQ_LOG_WARN(kTag) << "drop destination refused (not a writable local folder): " << destination.toString();
        return;
    }
    QVariantList dragged;
    // Row 0 is where the model keeps the ".." row, so it is not copied. The upper bound matters
    // because the list may have changed since the drag began.
    for (int row : rowNumbers)
        if (row > 0 && row < rows().size())
            dragged.append(rows()[row]);
    beginSheet();
    m_table->setIsFileTransfer(true);
    // Must be set before the worker starts: the worker tests it before its first entry and would
    // otherwise stop without copying.
    m_session->isTransferProcess = true;
    // Taken on the main thread and passed by value, so the worker does not read the window's
    // members.
    const QString target = info.absoluteFilePath();
    const int memoryType = m_memoryType;
    runWorker([target, dragged, marked, memoryType](const Session& session) {
        requestUploadFromMTPThread(session, target, dragged, marked, memoryType);
    });
}

void MTPBrowserWindowController::requestUploadFromMTPThread(const Session& session, QString destination,
                                                            QVariantList dragged, bool markedDestination,
                                                            int memoryType)
{
    MTPSDKWrapper& wrapper = *session->wrapper;
    const QVariantList entries = MTPTransferEntries::entriesForPhoneRows(wrapper, dragged, destination);
    MTPConflictRules conflicts;
    int notSaved = 0; // files this computer's disk did not take
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        // Leaves the loop rather than the function, so that the closing work after the loop is
        // posted on a cancel too.
        if (!session->isTransferProcess || session->isDetached)
            break;
        const QVariantMap entry = entries[i].toMap();
        const QString name = entry.value(QStringLiteral("FileName")).toString();
        const quint64 length = entry.value(QStringLiteral("FileLength")).toULongLong();
        onMain(session, [i, count, name](MTPBrowserWindowController& c) { c.showEntryLine(i + 1, count, name); });
        const QString folder = entry.value(QStringLiteral("TargetFolder")).toString();
        // mkpath() also makes missing parent folders. A failure costs only this file; the
        // remaining entries are still tried.
        if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
            VQ_LOG_WARN(kTag) << "folder not made, file left out: " << folder;
            ++notSaved;
            continue;
        }
        const QString target = entry.value(QStringLiteral("TargetPath")).toString();
        // The question is handed over as a callable, so the main thread is involved only when the
        // rules call it, and not at all for a target that does not exist.
        if (QFileInfo::exists(target)
            && !conflicts.shouldOverwrite(
                [&] { return askOnMain(session, target, &MTPBrowserWindowController::confirmOverwrite); })) {
            // A skipped file is shown as finished: equal values fill the bar, and a length of 0
            // fills it as well.
            onMain(session, [length](MTPBrowserWindowController& c) { c.m_progressSheet->setProgressInfo(length, length); });
            continue;
        }
        // Written beside the target and put in place only when whole, so a
        // cancel, a failure or a detach leaves no partial file and the old
        // file stays until the new one is complete.
        const QString partial = partialPathFor(target);
        std::uint32_t status = QXSTATUS_SUCCESS;
        // The callback reads the session through this pointer during the call, so the reference
        // must stay valid until the call returns. The const_cast only fits the void* parameter;
        // the callback treats it as const again.
        const bool copied = wrapper.uploadFileFromMTPSourceDestinationRelativeFolderCallbackContextError(
            entry.value(QStringLiteral("NodePointer")), entry.value(QStringLiteral("SourcePath")).toString(), partial,
            QString(), &ProgressContentsCallback, const_cast<Session*>(&session), &status);
        // replaceWith() runs only after a complete copy. Either failure removes the partial file,
        // and the old target is untouched.
        if (!copied || !replaceWith(partial, target)) {
            QFile::remove(partial);
            // With copied true it was the rename that failed. Other causes, such as a cancel or a
            // phone error, are not counted, since the message shown at the end is about this
            // computer's disk.
            if (copied || status == QXSTATUS_FILE_OPEN_FAILED || status == QXSTATUS_FILE_WRITE_FAILED)
                ++notSaved;
            continue;
        }
        const int mediaType = MTPBrowserTexts::mediaNotiType(name);
        // Type 0 is a file that is neither audio, video nor picture; it is copied without a
        // notification.
        if (markedDestination && mediaType != 0) {
            const QVariantMap userInfo{{QStringLiteral("ServiceID"), QVariant::fromValue<quint32>(0x40000)},
                                       {QStringLiteral("MediaNotiType"), mediaType},
                                       {QStringLiteral("VolumeIndex"), memoryType},
                                       {QStringLiteral("ResultStatus"), QVariant::fromValue<quint32>(status)},
                                       {QStringLiteral("FilePath"), target}};
            // The location is added on the main thread because it is read from the controller; the
            // other values are fixed by the worker.
            onMain(session, [userInfo](MTPBrowserWindowController& c) {
                QVariantMap info = userInfo;
                info[QStringLiteral("LocationId")] = c.locationID();
                platform::NotificationCenter::defaultCenter().post(QStringLiteral("RQLUMO_NOTI_MEDIA_TRASFER_RESULT"),
                                                                   nullptr, info);
            });
        }
    }
    onMain(session, [notSaved](MTPBrowserWindowController& c) {
        // The sheet goes away before a failure is shown. The message waits for the next event loop
        // turn, so this posted work can return first, and it is dropped if the controller is
        // destroyed before then.
        c.endTransfer();
        // Once for the whole copy: a full disk refuses every later file too.
        if (notSaved > 0)
            QTimer::singleShot(0, &c, [controller = &c] { controller->showFailure(QStringLiteral("MSG_NotSavedOnComputer")); });
    });
}

// ---- to the phone ----------------------------------------------------------

bool MTPBrowserWindowController::tableValidateDrop(const QMimeData* data, bool fromThisTable)
{
    // The root path has no folder to receive files, and rows of this same table are not copied
    // onto themselves.
    if (fromThisTable || !data || m_currentFolderPath == m_rootPath)
        return false;
    return data->hasUrls();
}

bool MTPBrowserWindowController::tableAcceptDrop(const QMimeData* data)
{
    if (m_session->isTransferProcess)
        return false;
    return readFromPasteboard(data);
}

bool MTPBrowserWindowController::readFromPasteboard(const QMimeData* data)
{
    if (!data || !data->hasUrls() || !m_session->wrapper || isClosing())
        return false;
    beginSheet();
    // Data carrying this marker is refused with a beep. Only the sheet has to be ended here, since
    // no transfer flag is set yet.
    if (data->hasFormat(kPasteboardMarker)) {
        if (m_session->beep)
            m_session->beep();
        m_progressSheet->end();
        return false;
    }
    QStringList paths;
    // A URL that is not local becomes an empty path instead of being left out, so
    // entriesForDroppedPaths() still sees that it was there.
    for (const QUrl& url : data->urls())
        paths.append(url.isLocalFile() ? url.toLocalFile() : QString());
    const std::optional<QVariantList> entries = MTPTransferEntries::entriesForDroppedPaths(paths);
    // No result and an empty result are both a refusal, and the sheet opened above has to be
    // closed again.
    if (!entries || entries->isEmpty()) {
        m_progressSheet->end();
        return false;
    }
    VQ_LOG_INFO(kTag) << entries->size() << " entries \n disk";
    m_table->setIsFileTransfer(true);
    m_session->isTransferProcess = true;
    // The open folder is the parent if there is one, else the storage, else null. It is settled
    // here with the path, so the worker does not follow later changes of the shown folder.
    MTP_COMMON_NODE* parent = m_currentFolderNode ? &m_currentFolderNode->Common
                                                  : (m_currentStorageNode ? &m_currentStorageNode->Common : nullptr);
    const QString folderPath = m_currentFolderPath;
    const QVariantList list = *entries;
    runWorker([list, folderPath, parent](const Session& session) {
        requestDownloadFromPCThread(session, list, folderPath, parent);
    });
    return true;
}

void MTPBrowserWindowController::requestDownloadFromPCThread(const Session& session, QVariantList entries,
                                                             QString currentFolderPath, MTP_COMMON_NODE* parent)
{
    MTPSDKWrapper& wrapper = *session->wrapper;
    MTPConflictRules conflicts;
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        if (!session->isTransferProcess || session->isDetached)
            break;
        const QVariantMap entry = entries[i].toMap();
        const QString name = entry.value(QStringLiteral("FileName")).toString();
        const QString source = entry.value(QStringLiteral("FilePath")).toString();
        const quint64 length = entry.value(QStringLiteral("FileLength")).toULongLong();
        onMain(session, [i, count, name](MTPBrowserWindowController& c) { c.showEntryLine(i + 1, count, name); });
        const QString sub = entry.value(QStringLiteral("SubFolderPath")).toString();
        // With "Galaxy/Phone/Music" open and "Album" as the subfolder, the destination is
        // "Galaxy/Phone/Music/Album".
        const QString destination = sub.isEmpty() ? currentFolderPath : currentFolderPath + QLatin1Char('/') + sub;
        // The parent node stands for the open folder only; for a subfolder null is passed and the
        // destination path has to identify it.
        MTP_COMMON_NODE* target = sub.isEmpty() ? parent : nullptr;
        // Each round sends the file once, and a name conflict may delete the old file and go round
        // again. With a limit of 2 there are at most three sends and two deletes.
        for (int round = 0;; ++round) {
            std::uint32_t status = QXSTATUS_SUCCESS;
            wrapper.downloadFileToMTPSourceDestinationCallbackContextRetFileNodeError(
                target, source, destination, &ProgressContentsCallback, const_cast<Session*>(&session), nullptr,
                &status);
            // Any other status ends the work on this file, success and failure alike, so only a
            // name conflict leads to a repeat.
            if (status != QXSTATUS_NODE_FILE_DUPNAME_EXISTED)
                break;
            // Asked once per file: a later round repeats the confirmed
            // delete and send. A phone that keeps reporting the name after
            // the delete: the file is skipped.
            const bool overwrite = round < kMaxOverwriteRounds
                && (round > 0
                    || conflicts.shouldOverwrite(
                        [&] { return askOnMain(session, source, &MTPBrowserWindowController::confirmOverwrite); }));
            if (!overwrite) {
                if (round >= kMaxOverwriteRounds)
                    VQ_LOG_WARN(kTag) << "the phone keeps the old file, skipped: " << destination << "/" << name;
                // Fills the bar for the skipped file, whether the user declined or the limit was
                // reached.
                onMain(session,
                       [length](MTPBrowserWindowController& c) { c.m_progressSheet->setProgressInfo(length, length); });
                break;
            }
            std::uint32_t deleted = QXSTATUS_SUCCESS;
            // The old file is named by its path, with null as its node. The status is not
            // examined: the next send shows whether the name is free.
            wrapper.deleteItemAtPathStorageHeadFileNodePathError(wrapper.getCurrentDeviceNode(),
                                                                 wrapper.getStorageHeadNode(), nullptr,
                                                                 destination + QLatin1Char('/') + name, &deleted);
            conflicts.setLastConfirmed();
        }
    }
    // Posted after a cancel as well, because files sent before it are already on the phone and the
    // list has to show them.
    onMain(session, [](MTPBrowserWindowController& c) {
        c.endTransfer();
        c.refreshList();
        // The wrapper's error popups appear again in the next copy.
        platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
        defaults.setBool(QStringLiteral("NOT_USE_CHARACTOR_WINDOW_CLOSE"), false);
        defaults.setBool(QStringLiteral("NOT_ENOUGH_SPACE_WINDOW_CLOSE"), false);
        defaults.synchronize();
    });
}
