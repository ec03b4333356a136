// Destination choice, popup and children of a download set.
#include "file_transfer/VQFileSetDownloader.h"

#include "file_transfer/OperatorOnMain.h"
#include "platform/QtLog.h"

namespace {
constexpr const char* kTag = "VQFileSetDownloader";

platform::ErrorPtr noFolderChosenError()
{
    return platform::makeError(VQFileSetDownloaderErrorDomain, VQFileSetDownloaderErrorNoFolderChosen,
                               QStringLiteral("No destination folder was chosen."));
}
} // namespace

const QString VQFileSetDownloaderErrorDomain = QStringLiteral("VQFileSetDownloaderDomain");

namespace transfer {

// The chooser is held weakly, and an expired weak pointer looks the same as one never set.
// m_asksFolder remembers that a chooser was given, so exeStart can tell a set that never asks from
// one whose chooser is gone.
VQFileSetDownloader::VQFileSetDownloader(VQFileList files, FileTransferPopupRegistry* popups,
                                         const std::shared_ptr<DestinationFolderChooser>& chooser)
    : m_popups(popups), m_asksFolder(chooser != nullptr), m_chooser(chooser), m_files(std::move(files))
{
}

VQFileSetDownloader::~VQFileSetDownloader()
{
    cancelFolderChoice();
    stop();
}

void VQFileSetDownloader::cancelFolderChoice()
{
    if (const auto chooser = m_chooser.lock())
        chooser->cancel();
}

VQFileList VQFileSetDownloader::files() const { return locked(m_files); }

void VQFileSetDownloader::setFiles(const VQFileList& files) { setLocked(m_files, files); }

QString VQFileSetDownloader::destinationDirectory() const { return locked(m_destinationDirectory); }

void VQFileSetDownloader::setDestinationDirectory(const QString& directory)
{
    setLocked(m_destinationDirectory, directory);
}

quint64 VQFileSetDownloader::currentIndex() const { return locked(m_currentIndex); }

void VQFileSetDownloader::setCurrentIndex(quint64 index) { setLocked(m_currentIndex, index); }

std::shared_ptr<VQFileDownloader> VQFileSetDownloader::currentFileDownloader() const
{
    return locked(m_currentFileDownloader);
}

void VQFileSetDownloader::setCurrentFileDownloader(const std::shared_ptr<VQFileDownloader>& child)
{
    setLocked(m_currentFileDownloader, child);
}

void VQFileSetDownloader::onMain(std::function<void(VQFileSetDownloader&)> fn)
{
    performOnMainWhileAlive(*this, std::move(fn));
}

void VQFileSetDownloader::exeStart()
{
    if (!destinationDirectory().isEmpty() || !m_asksFolder) {
        openPopupAndReportStart();
        return;
    }
    const auto chooser = m_chooser.lock();
    if (!chooser) {
        VQ_LOG_WARN(kTag) << "the folder chooser went with its connection; the set does not start";
        stopWithError(noFolderChosenError());
        return;
    }
    std::weak_ptr<ZROperator> weak = weak_from_this();
    chooser->chooseFolder([weak](std::optional<QString> folder) {
        auto self = std::static_pointer_cast<VQFileSetDownloader>(weak.lock());
        // The answer can come after the set was destroyed or stopped; only a set still waiting in
        // its setup may go on to open a popup and report its start.
        if (!self || self->state() != ZROperatorStateSettingUp)
            return;
        if (!folder) {
            // The controller answers the offer with a refusal on this error.
            self->stopWithError(noFolderChosenError());
            return;
        }
        self->setDestinationDirectory(*folder);
        self->openPopupAndReportStart();
    });
}

void VQFileSetDownloader::openFileTransferProgressPopup()
{
    if (!m_popups)
        return;
    const QString destination = destinationDirectory();
    // Empty sections are skipped, so a trailing slash does no harm: "/home/me/Downloads/" gives
    // "Downloads".
    const QString targetFolder = destination.section(u'/', -1, -1, QString::SectionSkipEmpty);
    m_popup = m_popups->showFileDownloadPopupWithFiles(files(), targetFolder, this);
    if (m_popup)
        m_popup->setSavedPath(destination);
}

void VQFileSetDownloader::openPopupAndReportStart()
{
    // The popup comes before didStart() so that whatever the start sets off can already report to
    // it. It is tested again afterwards because exeStop resets it.
    openFileTransferProgressPopup();
    didStart();
    if (m_popup)
        m_popup->didFileTransferFinished(false);
}

void VQFileSetDownloader::exeStop()
{
    // A set can be stopped while the folder question is still open, so the question is withdrawn
    // too.
    cancelFolderChoice();
    if (m_popup) {
        m_popup->didFileTransferFinished(true);
        // The popup may outlive this reference, so it is detached first and cannot call back into
        // a set that is gone.
        m_popup->setDelegate(nullptr);
        m_popup.reset();
    }
    std::lock_guard lock(m_mutex);
    m_destinationDirectory.clear();
}

std::shared_ptr<VQFileDownloader> VQFileSetDownloader::startNextFileDownloader(bool isContainFolder,
                                                                              const QStringList& destinationPaths)
{
    // The index is only read here. Unless setCurrentIndex moves it before the next call, the same
    // file is chosen again.
    const quint64 index = currentIndex();
    std::shared_ptr<VQFileDownloader> child = isContainFolder
                                                  ? downloaderForFileAtIndexInModeFolderTransfer(index, destinationPaths)
                                                  : downloaderForFileAtIndex(index);
    if (!child)
        return nullptr;
    child->setShouldNotFail(true);
    // Recorded before the start, because a child that stops at once is cleared in
    // childOperatorDidStopWithError; in the other order a finished child would remain the current
    // one.
    setCurrentFileDownloader(child);
    startChildOperator(child);
    return child;
}

void VQFileSetDownloader::stopFileTransfer()
{
    // The local pointer keeps the child alive even if its stop clears the member meanwhile. The
    // flag silences progress reports already queued, and the explicit removal also deletes a file
    // that had arrived whole, which a plain stop would keep.
    if (const auto child = currentFileDownloader()) {
        child->setDidCancelTransferFile(true);
        child->didErrorFileTransport();
    }
    stop();
}

void VQFileSetDownloader::failWithError(const platform::ErrorPtr& error)
{
    // From another thread this report is queued, and a stop that runs first leaves no popup, hence
    // the test inside.
    onMain([error](VQFileSetDownloader& self) {
        if (self.m_popup)
            self.m_popup->didFailWithError(error);
    });
    stopWithError(error);
}

void VQFileSetDownloader::fileDownloaderDidProgress(VQFileDownloader* downloader)
{
    if (!m_popup)
        return;
    m_popup->setEstimatedRemainingTime(downloader->estimatedRemainingTime());
    m_popup->didProgressDownloadingFileWithBytes(downloader->downloadedBytes());
}

void VQFileSetDownloader::setBoolValue(bool value)
{
    if (m_popup)
        m_popup->setIsReDownload(value);
}

void VQFileSetDownloader::childOperatorDidStart(ZROperator*)
{
    onMain([](VQFileSetDownloader& self) {
        if (self.m_popup)
            self.m_popup->didStartDownloadingNextFile();
    });
}

void VQFileSetDownloader::childOperatorDidStopWithError(ZROperator* child, const platform::ErrorPtr& error)
{
    {
        std::lock_guard lock(m_mutex);
        // The next child may already be current when an earlier one reports its stop, so only the
        // child that stopped is cleared.
        if (m_currentFileDownloader.get() == child)
            m_currentFileDownloader.reset();
    }
    // Once the set itself has stopped, errors of its children are no longer shown or logged; they
    // are still passed on to the base class below.
    if (error && state() != ZROperatorStateStopped) {
        VQ_LOG_WARN(kTag) << "a file failed: " << error->toString();
        onMain([error](VQFileSetDownloader& self) {
            if (self.m_popup)
                self.m_popup->didFailWithError(error);
        });
    }
    ZROperator::childOperatorDidStopWithError(child, error);
}

} // namespace transfer
