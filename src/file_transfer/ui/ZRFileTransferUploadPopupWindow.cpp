// States, polling and end of the upload popup.
#include "file_transfer/ui/ZRFileTransferUploadPopupWindow.h"

#include "common/FileTransferTexts.h"
#include "common/LocalExtensions.h"
#include "file_transfer/ui/TransferDelegateBridge.h"
#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

// Shows an upload's progress from two sources: the uploader's calls mark the start, each next file
// and the end, and a timer polls the byte count in between. The popup may open in a connecting
// state, which startWithFiles() ends while resetting the counters. Each
// didStartDownloadingNextFile() then moves the index on, and the polls add the current file's
// bytes to the running total. The calls from the uploader are ignored once the popup is no longer
// open. Closing stops the timer.
const QString ZRFileTransferUploadPopupWindow::className = QStringLiteral("ZRFileTransferUploadPopupController");

ZRFileTransferUploadPopupWindow::ZRFileTransferUploadPopupWindow() : FileTransferProgressPopup(className)
{
    m_trigger.setInterval(kPollIntervalMs);
    connect(&m_trigger, &QTimer::timeout, this, [this] { updateGUIProcesser(); });
}

ZRFileTransferUploadPopupWindow::~ZRFileTransferUploadPopupWindow() = default;

void ZRFileTransferUploadPopupWindow::setTransferDelegate(MLFileTransferDelegate* delegate)
{
    // Only a TransferDelegateBridge carries an upload delegate. Null or any other type clears
    // m_delegate, and polling then does nothing.
    auto* bridge = dynamic_cast<TransferDelegateBridge*>(delegate);
    m_delegate = bridge ? bridge->upload : nullptr;
}

QWidget* ZRFileTransferUploadPopupWindow::makeWindow()
{
    QWidget* window = FileTransferProgressPopup::makeWindow();
    auto closeCell = std::make_unique<ZRGradientRectButton>();
    closeCell->setGradientRectType(1);
    m_closeButton = new ZRButton(contentView(), std::move(closeCell));
    m_closeButton->setTitle(localizedString(QStringLiteral("NAS_BUTTON_CLOSE")));
    // Close takes exactly the frame of Cancel, so the two must not be visible together;
    // didFileTransferFinished() swaps them.
    platform::View::setFrameOf(m_closeButton, platform::View::frameOf(cancelButton()));
    m_closeButton->hide();
    return window;
}

void ZRFileTransferUploadPopupWindow::prepareLoadedWindow()
{
    connect(cancelButton(), &ZRButton::clicked, this, [this] { didClickCancelButton(); });
    connect(closeBox(), &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { didClickCloseButton(); });
    // The flag is read only as the window loads, so setIsConnecting() has to come before that to
    // show these texts.
    if (m_isConnecting) {
        setRemainingItemsVisible(false);
        setInformationText(localizedString(QStringLiteral("NAS_PREPARING_TO_SEND_FILES")));
        setFileNameText(localizedString(QStringLiteral("NAS_CONNECT_TO")).arg(deviceName()));
    }
    // Polling starts even while connecting; updateGUIProcesser() returns early as long as there is
    // no delegate.
    m_trigger.start();
}

void ZRFileTransferUploadPopupWindow::startWithFiles(const VQFileList& files, const QString& fileSenderDirectory)
{
    if (!window() || !isOpen())
        return;
    if (m_isConnecting) {
        setRemainingItemsVisible(true);
        m_isConnecting = false;
    }
    disableModeSwitches();
    // Starts one before the first file, because didStartDownloadingNextFile() increments before it
    // reads the list.
    m_currentIndex = -1;
    m_files = files;
    m_fileSenderDirectory = fileSenderDirectory;
    m_wholeFileSize = 0;
    for (const auto& file : files)
        m_wholeFileSize += file ? double(file->fileSize()) : 0;
    m_currentFileSize = m_downloadedFileSize = 0;
    rememberOriginalFrame();
    // The three-argument arg() replaces all places in one pass, so a "%1" inside a folder or
    // device name is left alone.
    setInformationText(localizedString(QStringLiteral("NAS_PROGRESS_COPYING"))
                           .arg(fileSenderDirectory, deviceName(), QString::number(uint(files.size()))));
    applyGrowth();
}

void ZRFileTransferUploadPopupWindow::didStartDownloadingNextFile()
{
    if (!isOpen())
        return;
    ++m_currentIndex;
    // value() gives an empty entry for an index past the end, which shows as an empty name.
    const auto file = m_files.value(m_currentIndex);
    setFileNameText(file ? file->fileName() : QString());
    // Only the per-file count restarts; the bytes of the earlier files stay in the total.
    m_currentFileSize = 0;
}

void ZRFileTransferUploadPopupWindow::updateGUIProcesser()
{
    if (!isOpen() || !m_delegate)
        return;
    const double bytes = m_delegate->transferFileInfo().value(QStringLiteral("BYTES_TRANSFER")).toDouble();
    // Swaps the file's previous count for the new one, so repeated polls do not add up. With files
    // of 100 and 50 bytes, polls of 40 and 100 give totals of 40 and 100; after the next file
    // starts, a poll of 20 gives 120, and the bar stands at 0.8.
    m_downloadedFileSize = m_downloadedFileSize - m_currentFileSize + bytes;
    m_currentFileSize = bytes;
    if (m_wholeFileSize > 0)
        setBarValue(m_downloadedFileSize / m_wholeFileSize);
    else if (!m_files.isEmpty())
        setBarValue(double(std::max<qint64>(0, m_currentIndex)) / double(m_files.size()));
    // People count from one: index 1 of 4 reads "2/4", and before the first file it reads "0/4".
    const QString position = QStringLiteral("%1/%2").arg(m_currentIndex + 1).arg(m_files.size());
    const QString bytesText = QStringLiteral("%1/%2").arg(FileUtil::stringFromByteCount(m_downloadedFileSize),
                                                          FileUtil::stringFromByteCount(m_wholeFileSize));
    setRemainingItemsText(localizedString(QStringLiteral("NAS_PROGRESS_REMAIN_ITEM")).arg(position, bytesText));
}

bool ZRFileTransferUploadPopupWindow::isCloseButtonVisible() const { return m_closeButton && !m_closeButton->isHidden(); }

// With true, Close replaces Cancel and the popup closes at once. With false, Cancel is shown again
// and the popup stays open.
void ZRFileTransferUploadPopupWindow::didFileTransferFinished(bool finished)
{
    if (!isOpen())
        return;
    setCancelVisible(!finished);
    m_closeButton->setVisible(finished);
    if (finished)
        close();
}

void ZRFileTransferUploadPopupWindow::didFailWithError(const platform::ErrorPtr&)
{
    if (!isOpen())
        return;
    // The error itself is not looked at: each failure posts the same cancelled message for the
    // stop popup.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("ShowFileTransferStopPopup"), nullptr,
        {{QStringLiteral("MESSAGE"), localizedString(QStringLiteral("NAS_POPUP_FILE_TRANSFER_CANCELED"))}});
    close();
}

// The uploader is told first, then the popup closes without waiting for it to stop.
void ZRFileTransferUploadPopupWindow::cancelAndClose()
{
    if (m_delegate)
        m_delegate->fileTransferPopupControllerDidCancelByUser();
    close();
}

void ZRFileTransferUploadPopupWindow::didClickCancelButton() { cancelAndClose(); }

void ZRFileTransferUploadPopupWindow::windowWillCloseByCloseButton()
{
    if (m_delegate)
        m_delegate->fileTransferPopupControllerDidCancelByUser();
    else
        close();
}

void ZRFileTransferUploadPopupWindow::didClickCloseButton() { cancelAndClose(); }

void ZRFileTransferUploadPopupWindow::close()
{
    // Stopped before the base class closes, so no further poll fires on a closed popup. Stopping
    // an idle timer does no harm, so a repeated call is fine here.
    m_trigger.stop();
    FileTransferProgressPopup::close();
}
