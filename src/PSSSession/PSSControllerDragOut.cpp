// The session's side of dragging files out of the mirrored screen: the
// phone's list, the drop folder, the sizes, the folders the files land in,
// one download at a time, and a quit that waits for the download to stop.
#include "PSSSession/PSSController.h"

#include "CRM/CRMLogController.h"
#include "PSSSession/PSSDownloadFolders.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "UIBC/UIBCCommunicator.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "platform/QtLog.h"
#include "platform/RunLoop.h"

#include <QUrl>

namespace {

constexpr const char* kTag = "PSSController";
constexpr const char* kSafeTerminateSelector = "controllerSafeTerminate";

// The drop folder as a path: a file URL or a plain path.
QString dropFolderPath(const QVariant& value)
{
    const QUrl url = value.toUrl();
    if (url.isLocalFile())
        return url.toLocalFile();
    const QString text = value.toString();
    const QUrl parsed(text);
    return parsed.isLocalFile() ? parsed.toLocalFile() : text;
}

} // namespace

void PSSController::registerDragOutNotifications()
{
    platform::NotificationCenter::defaultCenter().addObserver(
        this, PSSSessionNotification::DropDestinationDecided, [this](const platform::Notification& notification) {
            sendDragDropMessageWithDestinationFolder(
                dropFolderPath(notification.userInfo.value(PSSSessionNotification::DropDestinationKey)));
        });
}

bool PSSController::refuseWhileDownloading(const char* function) const
{
    // Sizes still being measured count as a download: it starts when they are in.
    const bool busy = m_isFileDownloading || (m_fileSizeProbe && m_fileSizeProbe->isRunning());
    if (busy)
        VQ_LOG_INFO(kTag) << "{ML} " << function << " : Download work already exist";
    return busy;
}

void PSSController::idcStartDragFile(IDCCommunicator*, const std::shared_ptr<IDCDragStartMessage>&)
{
    if (m_idcCommunicator)
        m_idcCommunicator->sendDragDropMessage();
}

void PSSController::idcDidReceiveFileListShareWithFileInfos(IDCCommunicator*, const IDCFileInfoList& infos)
{
    m_filePaths.clear();
    if (refuseWhileDownloading(__func__)) {
        // The phone's drag ends with a button down and up nowhere on its screen.
        if (UIBCCommunicator* u = uibc()) {
            u->sendMouseDownInX(-1, -1);
            u->sendMouseUpInX(-1, -1);
        }
        return;
    }
    if (VQMirroringWindowServices* w = window())
        w->setMouseCapturingDragStart(true);
    m_filePaths = infos;
}

void PSSController::idcDidReceivefileTransferCountMessage(IDCCommunicator*, const QString& count)
{
    m_defautFileTransferCount = count.toLongLong();
    m_downloadCalledOff = false;
    // One at a time: an earlier one closes before the registry is asked.
    m_dowloadPopupController.reset();
    if (VQMainWindowServices* main = mainWindow()) {
        std::weak_ptr<ZROperator> weak = weak_from_this();
        m_dowloadPopupController = main->showFileDownloadConnectingPopup([weak] {
            if (const auto self = std::static_pointer_cast<PSSController>(weak.lock()))
                self->downloadCalledOff();
        });
    }
}

// The connecting popup's Cancel (the popup has told the phone): the sizes are
// no longer measured and the drop starts no download. A set already made for
// the drop, whose start is still to come, stops before it downloads anything.
void PSSController::downloadCalledOff()
{
    m_downloadCalledOff = true;
    m_dowloadPopupController.reset();
    m_fileSizeProbe.reset();
    if (m_pssFileSetDownloader && m_pssFileSetDownloader->state() != ZROperatorStateStopped)
        m_pssFileSetDownloader->stopFileTransfer();
}

void PSSController::sendDragDropMessageWithDestinationFolder(const QString& destination)
{
    if (refuseWhileDownloading(__func__))
        return;
    if (m_downloadCalledOff) {
        VQ_LOG_INFO(kTag) << "the drop's transfer was cancelled in its popup";
        return;
    }
    m_destinationURL = destination;
    if (m_idcCommunicator && m_idcCommunicator->isDowloadWithdDragDrop())
        m_idcCommunicator->sendDragDropMessage();

    const IDCFileInfoList files = m_filePaths;
    const QString host = m_connectionInfo && m_connectionInfo->connectionType() == VeloquinConnectionTypeWifi
        ? m_connectionInfo->peerIpAddress()
        : QStringLiteral("127.0.0.1");
    m_fileSizeProbe = std::make_unique<PSSFileSizeProbe>(PhoneHttp::Phone{host, m_environment.idc.ports.phoneHttp},
                                                         m_environment.fileSizeTimeoutMs);
    m_fileSizeProbe->measure(files, [this, files, destination] {
        startPSSFileSetDownloaderWithFileListAndDes(files, destination);
    });
}

void PSSController::startPSSFileSetDownloaderWithFileListAndDes(const IDCFileInfoList& files, const QString& destination)
{
    if (files.isEmpty())
        return;
    m_pssFileSetDownloader.reset();
    const bool folderTransfer = PSSDownloadFolders::isFolderTransfer(files);
    const IDCFileInfoList kept = folderTransfer ? PSSDownloadFolders::prepareForDownloadFolder(files, destination)
                                                : PSSDownloadFolders::safePlainFiles(files, destination);
    if (kept.isEmpty()) {
        closeDownloadPopup();
        return;
    }
    std::shared_ptr<VQFileSetDownloader> downloader = m_environment.children->makeFileSetDownloader(kept);
    if (!downloader) {
        VQ_LOG_WARN(kTag) << "No downloader can be made";
        closeDownloadPopup();
        return;
    }
    if (!folderTransfer)
        downloader->setIsSupportSelectionPopup(m_pssSupportSelectionPopup);
    downloader->setConnectionInfo(m_connectionInfo);
    m_pssFileSetDownloader = downloader;
    m_isFileDownloading = true;
    if (!destination.isEmpty())
        downloader->setDestinationDirectory(destination);
    startChildOperator(downloader);
    CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypeDocumentShare);
}

void PSSController::closeDownloadPopup()
{
    if (m_dowloadPopupController && m_dowloadPopupController->isOpen())
        m_dowloadPopupController->close();
}

void PSSController::fileSetDownloaderDidStop()
{
    m_isFileDownloading = false;
    if (!m_isTerminate)
        return;
    platform::RunLoop::performAfter(this, kSafeTerminateSelector, m_environment.safeTerminateDelay, [this] {
        if (m_delegate)
            m_delegate->controllerSafeTerminate();
    });
}

bool PSSController::fileTransferStop()
{
    if (!m_pssStateController || !m_isFileDownloading || !m_pssFileSetDownloader)
        return false;
    if (m_pssFileSetDownloader->state() == ZROperatorStateStopped) {
        m_pssFileSetDownloader.reset();
        return false;
    }
    m_isTerminate = true;
    m_pssFileSetDownloader->stopFileTransfer();
    return true;
}
