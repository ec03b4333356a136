// The sharing controller's clipboard and sending of desktop files: the three
// ways files are handed over, the offer, the phone's answer, the paced chunks,
// cancellations and the orderly stop at quit.
#include "KMS/Controller/KMSController.h"

#include "KMS/Controller/KMSDownloadSet.h"
#include "KMS/Controller/KMSTransferPlan.h"
#include "KMS/KMSDataCommonMessages.h"
#include "common/FileSelection.h"
#include "common/LocalExtensions.h"
#include "platform/Log.h"
#include "platform/QtLog.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/XTestInput.h"

#include <QFileInfo>

#include <X11/keysym.h>

namespace {
constexpr char kTag[] = "KMSController";
const QString kDashBoardDrop = QStringLiteral("SendFileToDashBoardNotification");
const QString kPSSDrop = QStringLiteral("SendFileToPSSNotification");
// The user-info key of the dropped file URLs.
const QString kFileURLsKey = QStringLiteral("VQFileURLsKey");

void showStopTransferPopupNotificationWithMessage(const QString& message)
{
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("ShowFileTransferStopPopup"), nullptr,
                                                       {{QStringLiteral("MESSAGE"), message}});
}
} // namespace

// ---- Clipboard

void KMSController::sendClipboardText()
{
    if (m_kmsCommunicator)
        m_kmsCommunicator->sendClipboardWithText(PasteboardManager::sharedInstance()->text().value_or(QString()));
}

void KMSController::pasteboardManagerDidChangeContent(PasteboardManager*)
{
    m_shouldSendClipboard = true;
}

void KMSController::kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& text)
{
    PasteboardManager::sharedInstance()->writeText(text);
}

// ---- Handing files over

void KMSController::observeFileDrops()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, kDashBoardDrop, [this](const platform::Notification& n) {
        handleFileDrop(n, QStringLiteral("DashBoard"));
    });
    center.addObserver(this, kPSSDrop, [this](const platform::Notification& n) { handleFileDrop(n, QStringLiteral("PSS")); });
}

void KMSController::handleFileDrop(const platform::Notification& notification, const QString& sender)
{
    // The phone sends on the file connection while a download set exists:
    // a drop then reaches the phone as nothing, as a desktop drag does.
    if (refuseWhileDownloading() || !applyUploaderLimit() || !m_kmsCommunicator)
        return;
    m_fileURLs.clear();
    for (const QVariant& v : notification.userInfo.value(kFileURLsKey).toList())
        m_fileURLs << v.toUrl();
    auto message = std::make_shared<KMSTypeFileTransferMessage>();
    message->setSender(sender);
    m_kmsCommunicator->sendDataCommonRequestMessage(message);
    startFileSend(m_fileURLs);
}

bool KMSController::applyUploaderLimit()
{
    const auto current = uploader();
    if (!current)
        return true;
    if (current->state() == ZROperatorStateStarted) {
        VQ_LOG_INFO(kTag) << "a transfer to the phone runs: the new files are ignored";
        return false;
    }
    // An offer still waiting for the phone's answer gives way to the new one.
    setUploader(nullptr);
    current->setParentOperator(nullptr);
    current->stop();
    return true;
}

bool KMSController::refuseWhileDownloading() const
{
    if (!downloadSet())
        return false;
    VQ_LOG_INFO(kTag) << "Already downloading some files in KMS mode";
    return true;
}

void KMSController::sendFileWithFileURLs(const QList<QUrl>& urls)
{
    if (refuseWhileDownloading() || !applyUploaderLimit())
        return;
    m_fileURLs = urls;
    if (FileUtil::isContainingDirectory(urls) && !(m_kmsCommunicator && m_kmsCommunicator->isSupportTransferFolder())) {
        m_services->showAlert(localizedString(QStringLiteral("NAS_Error")),
                              QStringLiteral("Your Device doesnot support transfer Folder in KMS mode"));
        return;
    }
    startFileSend(urls);
}

void KMSController::endDesktopDrag()
{
    const QList<QUrl> urls = m_services->dragItemsURL();
    if (!urls.isEmpty()) {
        sendFileWithFileURLs(urls);
        m_services->clearDragPasteboard();
    }
    // The desktop's own drag would go on: Escape ends it, and the release the
    // capture lets through ends the button's hold. The key goes up at once so
    // nothing stays pressed on the server, and the release leaves the pointer
    // where it is (a warp would fight the capture's confinement).
    platform::XTestInput::tapKey(XK_Escape);
    if (m_screenManager) {
        m_screenManager->setBVirtualDragMouseUpFlag(true);
        platform::XTestInput::releaseLeftButton();
        m_screenManager->setBReVisitToVirtualScreenWithDragging(false);
    }
    m_isStartedDragView = false;
    VQ_LOG_INFO(kTag) << "[KMS Drag] - EscKeyUp to clear drag.........!";
}

void KMSController::startFileSend(const QList<QUrl>& urls)
{
    // A newer selection replaces one whose folders are still being walked.
    cancelFolderWalk();
    if (FileUtil::isContainingDirectory(urls)) {
        walkFolders(urls);
        return;
    }
    const std::optional<QList<QUrl>> files = FileUtil::fileURLsFilteringDirectoryFromURLs(urls);
    if (!files) {
        showStopTransferPopupNotificationWithMessage(
            localizedString(QStringLiteral("NAS_FILE_TRANSFER_FAILED_CONTENT")).arg(1000));
        return;
    }
    offerFiles(*files);
}

// A folder's whole tree is read, however large, and so is each item the set
// announces (up to 10000), and the offer is written out: on a thread of its
// own, so that the main thread goes on meanwhile. A newer selection or the
// controller's stop calls it off.
void KMSController::walkFolders(const QList<QUrl>& urls)
{
    const quint64 number = m_walkNumber;
    // No other offer is made while a walk is the last asked for (each starts
    // by calling the walk off), so its offer takes the next number.
    const qint64 transferId = qint64(m_currentUploadTransferId);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_walkCancelled = cancelled;
    if (!m_folderWalker)
        m_folderWalker = std::make_unique<platform::SerialQueue>("vq-kms-walk");
    std::weak_ptr<ZROperator> weak = weak_from_this();
    m_folderWalker->post([weak, number, urls, cancelled, transferId] {
        const std::optional<QList<QUrl>> items = FileUtil::listAllItemsFromURLs(urls, cancelled.get());
        if (*cancelled)
            return;
        std::optional<FolderOffer> offer;
        if (items && !items->isEmpty())
            offer = prepareFolderOffer(*items, transferId);
        platform::RunLoop::performOnMain([weak, number, offer = std::move(offer)] {
            if (const auto self = std::static_pointer_cast<KMSController>(weak.lock()))
                self->folderWalkDidEnd(number, offer);
        });
    });
}

KMSController::FolderOffer KMSController::prepareFolderOffer(const QList<QUrl>& items, qint64 transferId)
{
    FolderOffer offer;
    offer.transferId = transferId;
    const kmsplan::OfferEntries kept = kmsplan::filterOfferEntries(items.mid(1), true, kMaxNameLength);
    offer.invalidNames = kept.invalidNames;
    if (kept.kept.isEmpty())
        return offer;
    offer.entries =
        KMSFileSetUploader::folderEntries(kept.kept, QFileInfo(items.first().toLocalFile()).path() + u'/');
    offer.request = KMSCommunicator::folderTransferRequest(transferId, offer.entries.infos, {});
    offer.request->keepJsonData();
    return offer;
}

void KMSController::cancelFolderWalk()
{
    ++m_walkNumber;
    if (m_walkCancelled)
        *m_walkCancelled = true;
    m_walkCancelled.reset();
}

void KMSController::folderWalkDidEnd(quint64 number, const std::optional<FolderOffer>& offer)
{
    // Called off, or the controller stopped, while the walk ran; a set the
    // phone began sending meanwhile keeps the file connection.
    if (number != m_walkNumber || !m_kmsCommunicator || refuseWhileDownloading())
        return;
    m_walkCancelled.reset();
    if (!offer) {
        showStopTransferPopupNotificationWithMessage(
            localizedString(QStringLiteral("NAS_FILE_TRANSFER_FAILED_CONTENT")).arg(1000));
        return;
    }
    const std::shared_ptr<KMSFileSetUploader> set =
        offer->request ? KMSFileSetUploader::createWithEntries(offer->entries, offer->transferId)
                       : nullptr;
    offerSet(set, offer->invalidNames, offer->request);
}

void KMSController::offerFiles(const QList<QUrl>& candidates)
{
    const kmsplan::OfferEntries entries = kmsplan::filterOfferEntries(candidates, false, kMaxNameLength);
    if (entries.kept.isEmpty()) {
        offerSet(nullptr, entries.invalidNames, nullptr);
        return;
    }
    platform::ErrorPtr error;
    const std::shared_ptr<KMSFileSetUploader> set =
        KMSFileSetUploader::createWithFileURLs(entries.kept, qint64(m_currentUploadTransferId), &error);
    if (!set) {
        VQ_LOG_WARN(kTag) << "startFileSend> error " << (error ? error->description : QString());
        return;
    }
    offerSet(set, entries.invalidNames, nullptr);
}

void KMSController::offerSet(const std::shared_ptr<KMSFileSetUploader>& set, int invalidNames,
                             const KMSDataCommonMessage::Ptr& request)
{
    if (!set) {
        if (invalidNames > 0)
            showStopTransferPopupNotificationWithMessage(
                localizedString(QStringLiteral("NAS_FILE_TRANSFER_COMPLETE_WITHOUT_LONGFILENAME"))
                    .arg(0)
                    .arg(invalidNames));
        // Nothing remains to offer: no popup, no use counted.
        return;
    }
    set->setDelegate(this);
    set->setTransferingFileHandler([weak = weak_from_this()](bool transfering) {
        const auto self = std::static_pointer_cast<KMSController>(weak.lock());
        if (self && self->m_delegate)
            self->m_delegate->setTransferingFile(transfering);
    });
    set->setInvalidFileNameCount(invalidNames);
    setUploader(set);
    if (m_kmsCommunicator) {
        if (request)
            m_kmsCommunicator->sendDataCommonRequestMessage(request);
        else
            m_kmsCommunicator->sendFileTransferRequestWithId(set->transferId(), set->kmsFileInfos());
    }
    ++m_currentUploadTransferId;
    m_services->didUseDocumentShare();
    set->setPopupController(m_services->showFileUploadConnectingPopup(set.get()));
}

void KMSController::kmsCommunicatorDidReceiveFileTransferResponse(
    KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferResponseMessage>& response)
{
    const auto set = uploader();
    if (!set || !response || response->transferId() != set->transferId())
        return;
    if (set->state() == ZROperatorStateStopped && set->isCanceled()) {
        // The user called the offer off in its popup while the phone
        // considered it: nothing goes out, and a phone that agreed hears
        // that the sending was cancelled.
        VQ_LOG_INFO(kTag) << "the offer was cancelled before the phone's answer";
        setUploader(nullptr);
        set->setParentOperator(nullptr);
        if (response->result() && m_kmsCommunicator)
            m_kmsCommunicator->sendFileTransmissionSendCanceledMessage();
        return;
    }
    if (!response->result()) {
        if (const auto error = response->error(); error && !error->message().isEmpty())
            m_services->showAlert(QStringLiteral("Error"), error->message());
        setUploader(nullptr);
        set->setParentOperator(nullptr);
        set->stop();
        return;
    }
    if (set->state() == ZROperatorStateStopped)
        startChildOperator(set);
}

// ---- Sending: each step of the set is one message

void KMSController::fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& entry)
{
    if (const auto c = m_kmsCommunicator)
        c->sendWillStartFileTransfer(*entry);
}

void KMSController::fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& chunk)
{
    if (const auto c = m_kmsCommunicator)
        c->sendFileData(chunk);
}

void KMSController::fileSetUploaderDidEndFile(KMSFileSetUploader*, const std::shared_ptr<KMSFileInfo>& entry)
{
    if (const auto c = m_kmsCommunicator)
        c->sendDidEndFileTransfer(*entry);
}

void KMSController::fileSetUploaderDidCancel(KMSFileSetUploader*)
{
    if (const auto c = m_kmsCommunicator)
        c->sendFileTransmissionSendCanceledMessage();
}

void KMSController::kmsCommunicatorCanSendMoreFileData(KMSCommunicator*)
{
    // On the file thread: the set's own lock orders this with its start and stop.
    if (const auto set = uploader())
        set->doNext();
}

void KMSController::kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*)
{
    if (const auto set = uploader())
        set->fileTransferPopupControllerDidCancelByUser();
}

// ---- Quit

bool KMSController::fileTransferStop()
{
    std::shared_ptr<ZROperator> running = downloadSet();
    if (!running)
        running = uploader();
    if (!running)
        return false;
    if (running->state() == ZROperatorStateStopped) {
        if (running == downloadSet())
            setDownloader(nullptr);
        else
            setUploader(nullptr);
        return false;
    }
    m_isTerminate = true;
    if (auto set = std::dynamic_pointer_cast<transfer::VQFileSetDownloader>(running))
        set->stopFileTransfer();
    else if (auto up = std::dynamic_pointer_cast<VQFileSetUploader>(running))
        up->stopFileTransfer();
    return true;
}

void KMSController::kmsSafeTerminate()
{
    VQ_LOG_INFO(kTag) << "the transfer has stopped: the application may quit";
    if (m_delegate)
        m_delegate->controllerSafeTerminate();
}
