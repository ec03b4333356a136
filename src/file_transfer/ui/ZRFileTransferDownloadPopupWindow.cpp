// States, progress and end of the download popup.
#include "file_transfer/ui/ZRFileTransferDownloadPopupWindow.h"

#include "common/FileTransferTexts.h"
#include "common/LocalExtensions.h"
#include "file_transfer/ui/FileTransferUIServices.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "platform/NotificationCenter.h"
#include "platform/WindowLevels.h"
#include "ui/toolkit/ZRButton.h"

#include <utility>

namespace {
// Runs a download popup from preparing to the reported result. The registry hands over the
// delegate and the connecting state, the set then drives files, bytes and the end, and the user's
// clicks come in through the two buttons. startWithFiles needs an open window and resets the
// counters that the file and progress calls go on to change. Cancel with a delegate only leaves a
// mark and asks the set to stop; the result goes out when the set calls back.
const QString kSetCurrentIndex = QStringLiteral("setCurrentIndex");
const QString kAlwaysOnTop = QStringLiteral("PSS_AllwaysOnTop");
} // namespace

const QString ZRFileTransferDownloadPopupWindow::className = QStringLiteral("ZRFileTransferDownloadPopupController");

ZRFileTransferDownloadPopupWindow::ZRFileTransferDownloadPopupWindow() : FileTransferProgressPopup(className)
{
    platform::NotificationCenter::defaultCenter().addObserver(this, kAlwaysOnTop, [this](const platform::Notification& n) {
        // The observer is added in the constructor, before there may be a window, so notifications
        // that come too early are ignored.
        if (!n.userInfo.contains(kAlwaysOnTop) || !isWindowLoaded())
            return;
        platform::WindowLevels::sharedInstance().setLevel(window(), n.userInfo.value(kAlwaysOnTop).toBool()
                                                                        ? platform::WindowLevel::Floating
                                                                        : platform::WindowLevel::Normal);
    });
}

ZRFileTransferDownloadPopupWindow::~ZRFileTransferDownloadPopupWindow()
{
    // The observers capture this, so they must not outlive the popup.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void ZRFileTransferDownloadPopupWindow::setTransferDelegate(MLFileTransferDelegate* delegate)
{
    // A delegate that is not a bridge counts as none, and Cancel then closes the popup directly.
    // Only the inner pointer is kept, so the bridge may go out of scope after the call.
    auto* bridge = dynamic_cast<TransferDelegateBridge*>(delegate);
    m_delegate = bridge ? bridge->download : nullptr;
}

// Must come before the window loads to hide the item line, since prepareLoadedWindow reads the
// flag then.
void ZRFileTransferDownloadPopupWindow::startConnectingPopup() { m_isPreparing = true; }

void ZRFileTransferDownloadPopupWindow::prepareLoadedWindow()
{
    platform::NotificationCenter::defaultCenter().addObserver(this, kSetCurrentIndex,
                                                              [this](const platform::Notification&) { filePassedOver(); });
    connect(cancelButton(), &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(closeBox(), &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    setInformationText(localizedString(QStringLiteral("NAS_PREPARING_TO_RECEIVE_FILES")));
    setFileNameText(localizedString(QStringLiteral("NAS_CONNECT_TO")).arg(deviceName()));
    m_isReDownload = false;
    if (m_isPreparing)
        setRemainingItemsVisible(false);
}

void ZRFileTransferDownloadPopupWindow::startWithFilesDestinationDirectory(const QVariantList& files,
                                                                           const QString& folder)
{
    startWithFiles(TransferDelegateBridge::recordsFromVariants(files), folder);
}

void ZRFileTransferDownloadPopupWindow::startWithFiles(const VQFileList& files, const QString& destinationDirectory)
{
    // Files handed over while the popup is not open are dropped and the counters stay as they
    // were.
    if (!window() || (!isOpen()))
        return;
    m_isPreparing = false;
    setRemainingItemsVisible(true);
    disableModeSwitches();
    // Starts before the first file, because didStartDownloadingNextFile adds one before it looks
    // up the record.
    m_currentIndex = -1;
    m_files = files;
    m_destinationDirectory = destinationDirectory;
    m_wholeFileSize = 0;
    for (const auto& file : files)
        m_wholeFileSize += file ? double(file->fileSize()) : 0;
    m_currentFileSize = m_downloadedFileSize = 0;
    rememberOriginalFrame();
    setInformationText(localizedString(QStringLiteral("NAS_PROGRESS_COPYING"))
                           .arg(deviceName(), destinationDirectory, QString::number(uint(files.size()))));
    applyGrowth();
}

void ZRFileTransferDownloadPopupWindow::didFileTransferFinished(bool finished)
{
    if (!isOpen())
        return;
    // A call with false only makes Cancel visible again; the popup stays open and nothing is sent.
    setCancelVisible(!finished);
    if (!finished)
        return;
    setInformationText(localizedString(QStringLiteral("NAS_POPUP_SUCCEEDED_FILE_TRANSFER")));
    close();
    // Reads the cancel mark and clears it in one step, so a later set in this popup does not begin
    // as cancelled.
    const bool cancelled = std::exchange(m_isCancelDowload, false);
    sendResult(cancelled ? QStringLiteral("-1") : QStringLiteral("1"));
}

// Static, so that a handle can report the end of a set whose popup has closed. The notice needs
// both the result "1" and a mainState of 1; the message to the phone depends on neither.
void ZRFileTransferDownloadPopupWindow::reportEndOfSet(const QString& result, const QString& savedPath)
{
    const auto& s = filetransferui::services();
    if (result == QLatin1String("1") && s.mainState && s.mainState() == 1)
        raiseReceivedFileNotice(savedPath);
    if (s.idcFileShareFinishMessageWithInfo)
        s.idcFileShareFinishMessageWithInfo(result);
}

void ZRFileTransferDownloadPopupWindow::sendResult(const QString& result)
{
    m_sentResult = result;
    reportEndOfSet(result, m_savedPath);
}

void ZRFileTransferDownloadPopupWindow::raiseReceivedFileNotice(const QString& savedPath)
{
    const auto& s = filetransferui::services();
    const QVariantList blocked = s.listBlockNotificationApps ? s.listBlockNotificationApps() : QVariantList();
    // One entry with this package name in the blocked list is enough to suppress the notice.
    for (const QVariant& entry : blocked) {
        if (entry.toMap().value(QStringLiteral("APP_PACKAGE")).toString() == QLatin1String(kPackageName))
            return;
    }
    if (!s.showReceivedFileNotice)
        return;
    filetransferui::ReceivedFileNotice notice;
    notice.notiType = 103;
    notice.packageName = QLatin1String(kPackageName);
    notice.iconImageName = QStringLiteral("bubble_icon_received");
    notice.appName = localizedString(QStringLiteral("NAS_FEATURE_FILE_TRANSFER"));
    notice.title = localizedString(QStringLiteral("NAS_POPUP_SUCCEEDED_FILE_TRANSFER"));
    notice.description = savedPath;
    s.showReceivedFileNotice(notice);
}

void ZRFileTransferDownloadPopupWindow::didStartDownloadingNextFile()
{
    if (!isOpen())
        return;
    setRemainingItemsVisible(true);
    // On a repeat the index stays and the file's bytes are taken back: with 500 counted in all and
    // 200 of them from this file, the total returns to 300. The flag is not cleared here, so the
    // caller must set it to false before the next new file.
    if (!m_isReDownload)
        ++m_currentIndex;
    else
        m_downloadedFileSize -= m_currentFileSize; // the file starts again from its first byte
    // value() gives a null pointer for an index outside the list, and the name line is then
    // emptied.
    const auto file = m_files.value(m_currentIndex);
    // Keeps the last non-empty part of the path, so "a/b.txt" shows as "b.txt".
    setFileNameText(file ? file->fileName().section(u'/', -1, -1, QString::SectionSkipEmpty) : QString());
    m_currentFileSize = 0;
}

QString ZRFileTransferDownloadPopupWindow::byteProgressText() const
{
    return QStringLiteral("%1/%2").arg(FileUtil::stringFromByteCount(m_downloadedFileSize),
                                       FileUtil::stringFromByteCount(m_wholeFileSize));
}

void ZRFileTransferDownloadPopupWindow::updateBar()
{
    // A set of empty files or unknown sizes shows how many of its files are done.
    if (m_wholeFileSize > 0)
        setBarValue(m_downloadedFileSize / m_wholeFileSize);
    else if (!m_files.isEmpty())
        setBarValue(double(std::max<qint64>(0, m_currentIndex)) / double(m_files.size()));
}

void ZRFileTransferDownloadPopupWindow::didProgressDownloadingFileWithBytes(quint64 bytes)
{
    if (!isOpen())
        return;
    // bytes is the current file's running total, not an increment, so its earlier count is
    // replaced: 500 in all with 200 from this file becomes 650 when 350 is reported.
    m_downloadedFileSize = m_downloadedFileSize - m_currentFileSize + double(bytes);
    m_currentFileSize = double(bytes);
    updateBar();
    const QString position = QStringLiteral("%1/%2").arg(m_currentIndex + 1).arg(m_files.size());
    setRemainingItemsText(localizedString(QStringLiteral("NAS_PROGRESS_REMAIN_ITEM")).arg(position, byteProgressText()));
}

void ZRFileTransferDownloadPopupWindow::filePassedOver()
{
    if (!isOpen())
        return;
    ++m_currentIndex;
    // A file that is passed over counts as done at its full size, so the bar still reaches its
    // end; a missing record or a negative size adds nothing.
    if (const auto file = m_files.value(m_currentIndex))
        m_downloadedFileSize += double(std::max<qint64>(0, file->fileSize()));
    updateBar();
    const qint64 after = std::max<qint64>(0, m_files.size() - m_currentIndex - 1);
    setRemainingItemsText(localizedString(QStringLiteral("NAS_PROGRESS_REMAIN_ITEM"))
                              .arg(QString::number(after),
                                   FileUtil::stringFromByteCount(m_wholeFileSize - m_downloadedFileSize
                                                                          + m_currentFileSize)));
}

void ZRFileTransferDownloadPopupWindow::setEstimatedRemainingTime(double seconds)
{
    // Negative and unchanged estimates leave the text alone. The field starts at -1, which no
    // accepted value equals, so the first estimate is shown even when it is 0.
    if (!isOpen() || seconds < 0 || seconds == m_estimatedRemainingTime)
        return;
    m_estimatedRemainingTime = seconds;
    setProcessingTimeText(FileUtil::remainTimeText(seconds));
}

void ZRFileTransferDownloadPopupWindow::didFailWithError(const platform::ErrorPtr&)
{
    if (!isOpen())
        return;
    // The error's content is not used: every failure shows the same message, in a popup of its
    // own, since this one closes next.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("ShowFileTransferStopPopup"), nullptr,
        {{QStringLiteral("MESSAGE"), localizedString(QStringLiteral("NAS_POPUP_FILE_TRANSFER_CANCELED"))}});
    close();
    // The phone hears that the set did not complete; no notice is raised.
    sendResult(QStringLiteral("-1"));
}

void ZRFileTransferDownloadPopupWindow::didClickCancelButton()
{
    if (!isOpen())
        return;
    // Set before the delegate is called, because the delegate may finish the transfer inside that
    // call, as the connecting handle does, and didFileTransferFinished reads the mark to choose
    // "-1".
    m_isCancelDowload = true;
    if (m_delegate) {
        // The set stops and closes the popup through the end of the transfer.
        m_delegate->fileTransferPopupControllerDidCancelByUser();
        return;
    }
    // With no delegate there is no set to stop, so the popup closes without sending a result.
    close();
}

// While preparing, or without a delegate, there is no end to take over, so the popup closes
// without the signal. Otherwise the signal goes out before close().
void ZRFileTransferDownloadPopupWindow::didClickCloseButton()
{
    // A set under way goes on without the popup, which then can no longer
    // report its end: whoever holds the popup for the set takes that over.
    if (isOpen() && !m_isPreparing && m_delegate)
        emit closedWhileTransferGoesOn();
    close();
}

void ZRFileTransferDownloadPopupWindow::close()
{
    // Only the file index observer goes here; the always-on-top one stays until the destructor.
    platform::NotificationCenter::defaultCenter().removeObserver(this, kSetCurrentIndex);
    FileTransferProgressPopup::close();
    // The saved path is kept, unlike the files, because sendResult still needs it after close().
    m_files.clear();
}
