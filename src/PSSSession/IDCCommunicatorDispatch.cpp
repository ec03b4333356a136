// What the IDC communicator does with each message the phone sends: the first
// matching rule applies, after the three sub-command rules that all see it.
#include "PSSSession/IDCCommunicator.h"

#include "IDC/IDCDeviceEventMessages.h"
#include "IDC/IDCFileShareMessages.h"
#include "IDC/IDCScreenMessages.h"
#include "IDC/IDCText.h"
#include "PSSSession/IDCPhoneAddresses.h"
#include "PSSSession/PSSSessionNotifications.h"
#include "Veloquin/Controller/VeloquinMainController.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PhoneUrlOpener.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"

#include <QUrl>

namespace {

constexpr const char* kTag = "IDCCommunicator";
// The mirroring window while the phone uses its own screen.
constexpr int kSourceWorkingWindowState = 3;
// The source-working text shown while the phone shows its permission overlay.
const QString kPermissionSourceState = QStringLiteral("8");

} // namespace

void IDCCommunicator::idcReceiverDidReceiveMessage(IDCReceiver*, const std::shared_ptr<IDCMessage>& message)
{
    if (message)
        dispatch(message);
}

void IDCCommunicator::dispatch(const std::shared_ptr<IDCMessage>& message)
{
    const QString subCommand = message->subCommand();
    // The phone's message and call counts and its notification pictures have
    // no use on this side.
    if (subCommand == QLatin1String("DEVICE_MESSAGECOUNT_EVENT") || subCommand == QLatin1String("DEVICE_CALLCOUNT_EVENT")
        || subCommand == QLatin1String("DEVICE_NOTIFICATION_IMG_EVENT")) {
        VQ_LOG_DEBUG(kTag) << "Ignored: " << subCommand;
        return;
    }
    if (subCommand == QLatin1String("FOLDER_TRANSFER")) {
        VQ_LOG_INFO(kTag) << "The phone transfers folders";
        m_isDeviceSupportTransferFolder = true;
    }
    if (subCommand == QLatin1String("FILE_SHARE_NOTICE") && m_services.mirroringWindow)
        m_services.mirroringWindow->didShowTipFileTranfer();
    if (subCommand == QLatin1String("URL_SHARE"))
        openSharedUrl(message->parameter());

    IDCCommunicatorDelegate* delegate = m_delegate;
    auto& center = platform::NotificationCenter::defaultCenter();
    if (auto enabled = std::dynamic_pointer_cast<IDCScreenShareEnabledMessage>(message)) {
        if (delegate)
            delegate->idcDidEnableScreenShareWithResult(this, enabled->result(), enabled->wfdSourceStatus());
    } else if (auto clipboard = std::dynamic_pointer_cast<IDCDeviceClipboardEventMessage>(message)) {
        if (delegate)
            delegate->idcDidReceiveClipboardText(this, clipboard->text());
    } else if (std::dynamic_pointer_cast<IDCShowPermissionOverlay>(message)) {
        VeloquinMainController* controller = m_services.connectionController;
        if (message->parameter() == QLatin1String("SHOW_PERMI")) {
            if (controller)
                controller->setIsPermission(1);
        } else if (message->parameter() == QLatin1String("HIDE_PERMI")) {
            if (controller)
                controller->setIsPermission(0);
            if (VQMirroringWindowServices* window = m_services.mirroringWindow;
                window && window->state() == kSourceWorkingWindowState)
                window->setSourceWorkingViewState(0);
        }
    } else if (auto count = std::dynamic_pointer_cast<IDCDefaultFileTransferCountMessage>(message)) {
        m_fileLists.announce(IDCText::intValue(count->fileCount()), false);
        if (delegate)
            delegate->idcDidReceivefileTransferCountMessage(this, count->fileCount());
    } else if (std::dynamic_pointer_cast<IDCDragCountMessage>(message)) {
        m_fileLists.announce(IDCText::intValue(message->parameter()), true);
        center.post(PSSSessionNotification::DragCountItem, this,
                    {{PSSSessionNotification::ItemCountKey, message->parameter()}});
    } else if (auto fileShare = std::dynamic_pointer_cast<IDCFileShareStartMessage>(message)) {
        if (delegate && fileShare->fileInfo())
            delegate->idcDidReceiveFileListShareWithFileInfos(this, {fileShare->fileInfo()});
    } else if (auto fileList = std::dynamic_pointer_cast<IDCFileListShareMessage>(message)) {
        dispatchFileList(*fileList);
    } else if (auto media = std::dynamic_pointer_cast<IDCMediaShareStartMessage>(message)) {
        if (!media->fileInfo())
            VQ_LOG_WARN(kTag) << "A media share without a description is dropped";
        else if (delegate)
            delegate->idcDidReceiveMediaShare(this, media->fileInfo());
    } else if (std::dynamic_pointer_cast<IDCDeviceChangeResolutionMessage>(message)) {
        if (message->parameter() != QLatin1String("null")) {
            if (m_services.mirroringWindow)
                m_services.mirroringWindow->closeSkinWindow();
            if (m_services.mainWindow)
                m_services.mainWindow->showCloseWhenChangeResolutionPopUp();
        }
    } else if (auto sourceState = std::dynamic_pointer_cast<IDCSrcStateChangeMessage>(message)) {
        didChangeSourceState(sourceState->state());
    } else if (auto dragStart = std::dynamic_pointer_cast<IDCDragStartMessage>(message)) {
        if (delegate) {
            delegate->idcStartDragFile(this, dragStart);
            center.post(PSSSessionNotification::DragStart, this);
        }
    } else if (auto rotated = std::dynamic_pointer_cast<IDCDeviceRotateChangedEventMessage>(message)) {
        if (delegate)
            delegate->idcDidReceiveDeviceRotateChangedEvent(this, rotated);
    } else if (std::dynamic_pointer_cast<IDCFileShareStopMessage>(message)) {
        if (delegate)
            delegate->idcDidReceiveFileShareStopMessage(this);
    } else if (auto autoDrag = std::dynamic_pointer_cast<IDCDeviceAutoDragDropMessage>(message)) {
        if (delegate)
            delegate->showImageIntoMessageBox(this, autoDrag->lock() == QLatin1String("lock"));
    }
}

void IDCCommunicator::didChangeSourceState(const QString& state)
{
    if (!m_delegate)
        return;
    const VeloquinMainController* controller = m_services.connectionController;
    if (controller && controller->isPermission() == 1) {
        // The phone shows its permission overlay: the window says so instead of mirroring.
        platform::NotificationCenter::defaultCenter().post(
            PSSSessionNotification::ChangeToSourceWorking, this,
            {{PSSSessionNotification::SourceStateKey, kPermissionSourceState}});
        return;
    }
    m_delegate->idcDidChangePSSState(this, state);
}

void IDCCommunicator::dispatchFileList(const IDCFileListShareMessage& message)
{
    const QString serverHost = isUSB() ? QStringLiteral("127.0.0.1") : m_connectionInfo->peerIpAddress();
    const auto infos = m_fileLists.addMessage(message, IDCPhoneAddresses::fileServerPrefix(serverHost, m_settings.ports.phoneHttp));
    if (!infos)
        return;
    if (m_delegate)
        m_delegate->idcDidReceiveFileListShareWithFileInfos(this, *infos);
    if (!m_fileLists.isDowloadWithdDragDrop()) {
        // The phone's own file browser sent the list: the files go to the capture folder.
        const QString folder =
            platform::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("PreferenceSettingsCapturedImagePath"));
        platform::NotificationCenter::defaultCenter().post(
            PSSSessionNotification::DropDestinationDecided, this,
            {{PSSSessionNotification::DropDestinationKey, QUrl::fromLocalFile(folder).toString()}});
    }
}

void IDCCommunicator::openSharedUrl(const QString& address)
{
    platform::PhoneUrlOpener::open(IDCPhoneAddresses::desktopAddressForSharedUrl(address),
                                   platform::PhoneUrlOpener::webSchemes);
}
