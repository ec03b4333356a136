// Where the phone's notifications meet the desktop: the connection's records
// and bubble, the replies sent back, the block list and the clipboard notice.
#include "Veloquin/Controller/VeloquinMainController.h"

#include "MainChannel/MCAppMessages.h"
#include "MainChannel/MCDeviceMessages.h"
#include "MainChannel/MCTerminalInfoMessages.h"
#include "common/LocalExtensions.h"
#include "platform/ImageStore.h"
#include "platform/QtLog.h"

// Both put on the clipboard notice and looked for among the "APP_PACKAGE" values of the block
// list, so a block entry with this package silences the notice.
const QString ClipboardNotificationPackage = QStringLiteral("com.veloquin.pc.notification.clipboard");

namespace {

constexpr const char* kTag = "VeloquinMainController";
// Records whose bubble shows even before the connection is complete.
const QString kSharedUrlPackage = QStringLiteral("android.veloquin.noti.URL");
const QString kSharedVideoPackage = QStringLiteral("android.veloquin.noti.VIDEO");
// The type numbers are compared both with the first field of a received detail and with a record's
// notiType(), so the two sources have to keep the same numbering.
constexpr int kMissedCallType = 0;
constexpr int kTextMessageType = 1;
constexpr int kClipboardNoticeType = 3;

} // namespace

// Hands the dashboard the complete record list, not a change to it, so it has to run after the
// manager's records were altered.
void VeloquinMainController::refreshDashboardNotifies()
{
    if (m_notifyManager && m_services.mainWindow)
        m_services.mainWindow->dashboardSetNotifies(m_notifyManager->notifyRecords());
}

// The manager handles the detail first; its latest record then decides whether the bubble is
// updated or, when there is none, possibly closed. Once the manager has handled a detail, every
// path out clears the latest record.
void VeloquinMainController::addNotificationWithMessage(const QVariantMap& notificationDetail)
{
    if (!m_isReceivingNotification || !m_notifyManager)
        return;
    m_notifyManager->handleReceivedMessage(notificationDetail);
    refreshDashboardNotifies();

    // Field 0 is read as the type, field 1 as the package and field 2 as the quantity. value()
    // gives an empty string for a field that is absent, so a short text does not index out of
    // range; its number just fails to parse.
    const QStringList fields = notificationDetail.value(MCNotificationDetailMessageKey).toString().split(MCNotiInfoSeparator);
    bool typeRead = false;
    bool quantityRead = false;
    const int type = fields.value(0).toInt(&typeRead);
    const int quantity = fields.value(2).toInt(&quantityRead);
    // toInt() answers 0 on failure, which equals both kMissedCallType and the quantity tested
    // here. Without the two flags an unreadable text would pass as a missed call with none left. A
    // real "0" type with quantity "0" ends here and leaves the bubble as it is.
    if (typeRead && quantityRead && type == kMissedCallType && quantity == 0) {
        m_notifyManager->clearLatestNotify();
        return;
    }
    if (const std::shared_ptr<VQNotificationRecord> latest = m_notifyManager->latestNotifyRecord()) {
        const bool connectComplete = m_services.mainWindow && m_services.mainWindow->connectComplete();
        const QString package = latest->packageName();
        const bool sharedItem = package == kSharedUrlPackage || package == kSharedVideoPackage;
        // The popup setting is needed in every case, while a shared link or video stands in for a
        // completed connection. Before completion a URL record is therefore shown and a text
        // message is not.
        if (m_isShowPopupNotification && (connectComplete || sharedItem) && m_popupNotificationWindowController)
            m_popupNotificationWindowController->updateBubblePopupViewWitInfo(latest);
    } else if (const auto& bubble = m_popupNotificationWindowController) {
        // The detail removed a notification.
        if (bubble->isSendOpenClockApp()) {
            // The launch was held back until a removal arrived. The flag is reset right after it,
            // or the next removal would launch the clock again.
            bubble->sendLaunchClockApp();
            bubble->setIsSendOpenClockApp(false);
        }
        const std::shared_ptr<VQNotificationRecord> shown = bubble->notiInfo();
        // Only a bubble showing the same package is closed, so a removal for one app does not take
        // away another app's bubble. The bubble may hold no record, hence the null check.
        if (bubble->isShowingWindow() && shown && shown->packageName() == fields.value(1))
            bubble->terminateBubblePopup();
    }
    m_notifyManager->clearLatestNotify();
}

QList<std::shared_ptr<VQNotificationRecord>> VeloquinMainController::notifies() const
{
    return m_notifyManager ? m_notifyManager->notifyRecords() : QList<std::shared_ptr<VQNotificationRecord>>();
}

// Only asks the phone to clear; the desktop's records and dashboard are not touched here.
void VeloquinMainController::clearAllNotification()
{
    if (m_mcCommunicator)
        m_mcCommunicator->postClearAllNotificationMessage();
}

void VeloquinMainController::addBlockApp(const QVariantMap& entry)
{
    if (!m_notifyManager)
        return;
    m_notifyManager->addBlockNotifyApp(entry);
    refreshDashboardNotifies();
}

QVariantList VeloquinMainController::listBlockNotificationApps() const
{
    return m_notifyManager ? m_notifyManager->listBlockNotificationApps() : QVariantList();
}

// The index counts in the order of listBlockNotificationApps(), so it is valid only until that
// list changes.
void VeloquinMainController::removeBlockAppWithIndex(int index)
{
    if (!m_notifyManager)
        return;
    const QVariantList& entries = m_notifyManager->listBlockNotificationApps();
    if (index < 0 || index >= entries.size()) {
        VQ_LOG_WARN(kTag) << "No blocked app at index " << index;
        return;
    }
    // The list is a reference to the manager's own. toMap() returns a separate map, so the
    // argument stays intact while the manager removes the entry.
    m_notifyManager->removeBlockNotifyApp(entries.at(index).toMap());
}

// The record in m_notifyIsSent writes the request text. When it gives none, as for a missed call,
// nothing is sent.
void VeloquinMainController::sendReplyMessageAndIdentifier(const QString& text, const QString& identifier)
{
    if (!m_notifyIsSent || !m_mcCommunicator)
        return;
    if (const std::optional<QString> request = m_notifyIsSent->requestMessageWithTextAndIdentifier(text, identifier))
        m_mcCommunicator->launchAppRequestWithMessage(*request);
}

// An absent text and an empty one differ: for calls and text messages, no text means dial, while
// an empty string still goes out as a message.
void VeloquinMainController::sendReplyMessageAndIDMessage(const std::optional<QString>& text, int index)
{
    // This copy of the pointer keeps the record, and the subNotifies() reference taken from it,
    // alive until the end even if the member changes.
    const std::shared_ptr<VQNotificationRecord> record = m_notifyIsSent;
    if (!record)
        return;
    const QList<QVariantMap>& subNotifies = record->subNotifies();
    if (index < 0 || index >= subNotifies.size()) {
        VQ_LOG_WARN(kTag) << "Reply to notification " << index << " of " << subNotifies.size() << " not sent";
        return;
    }
    const QVariantMap sub = subNotifies.at(index);
    const QString identifier = sub.value(QStringLiteral("IDENTIFIER")).toString();
    const int type = record->notiType();
    // Other types answer through the record's own launch request, where an absent text becomes an
    // empty one.
    if (type != kMissedCallType && type != kTextMessageType) {
        sendReplyMessageAndIdentifier(text.value_or(QString()), identifier);
        return;
    }
    auto action = std::make_shared<MCCallForwardMessage>();
    if (text) {
        action->setAction(QStringLiteral("MESSAGE"));
        action->setJsonObject({{QStringLiteral("Recipient"), identifier}, {QStringLiteral("Message"), *text}});
    } else {
        action->setAction(QStringLiteral("DIAL"));
        // Dials only the part before the first comma: "A,B" gives "A", and an identifier without a
        // comma is used whole.
        action->setJsonObject({{QStringLiteral("Recipient"), identifier.section(u',', 0, 0)}});
        if (m_services.notificationsAndCalls)
            m_services.notificationsAndCalls->setIsAcceptCallInPC(true);
    }
    if (m_mcCommunicator)
        m_mcCommunicator->sendCallForwardingAction(action);

    // A text message gets a second request, with its MESSAGE_ID and no text, and its record stays.
    // A missed call's record is removed instead.
    if (type == kTextMessageType) {
        const std::optional<QString> request =
            record->requestMessageWithTextAndIdentifier(QString(), sub.value(QStringLiteral("MESSAGE_ID")).toString());
        if (request && m_mcCommunicator)
            m_mcCommunicator->launchAppRequestWithMessage(*request);
    } else if (m_notifyManager) {
        m_notifyManager->removeNotificationRecord(record);
        refreshDashboardNotifies();
    }
}

void VeloquinMainController::showClipBoardNotiPopup()
{
    // Without a notification manager the list is empty, so nothing counts as blocked.
    for (const QVariant& entry : listBlockNotificationApps()) {
        if (entry.toMap().value(QStringLiteral("APP_PACKAGE")).toString() == ClipboardNotificationPackage)
            return;
    }
    VQLocalNotification notice;
    notice.notiType = kClipboardNoticeType;
    notice.appName = QStringLiteral("Clipboard");
    notice.title = QStringLiteral("Clipboard");
    notice.icon = platform::imageNamed(QStringLiteral("bubble_icon_received"));
    notice.timer = QStringLiteral("");
    notice.packageName = ClipboardNotificationPackage;
    notice.description = localizedString(QStringLiteral("NAS_TRAY_TOOLTIP_CLIPBOARD_EVENT_TEXT"));
    showLocalNotification(notice);
}

void VeloquinMainController::removeNotificationFromDashboard(const std::shared_ptr<VQNotificationRecord>& record)
{
    if (!m_notifyManager || !record)
        return;
    m_notifyManager->removeNotificationRecord(record);
    refreshDashboardNotifies();
}

// The record goes straight to the bubble: it is not added to the manager's records, and neither
// the popup setting nor the connection state is checked.
void VeloquinMainController::showLocalNotification(const VQLocalNotification& notice)
{
    if (!m_services.notificationsAndCalls || !m_popupNotificationWindowController)
        return;
    if (const auto record = m_services.notificationsAndCalls->makeLocalNotification(notice))
        m_popupNotificationWindowController->updateBubblePopupViewWitInfo(record);
}

void VeloquinMainController::connectingToDeviceVia(const std::shared_ptr<MCTerminalInfoResponseMessage>& terminalInfo,
                                                   const QString& connectionType)
{
    if (!terminalInfo)
        return;
    const QString serialNumber = terminalInfo->serialNumber();
    // The block list belongs to one phone, so it is loaded by serial number, and before the window
    // check so that it is in place without a main window too.
    if (m_notifyManager)
        m_notifyManager->loadListBlockNotificationApps(serialNumber);
    VQMainWindowServices* mainWindow = m_services.mainWindow;
    if (!mainWindow)
        return;
    mainWindow->setRecentlyDeviceInfo({{QStringLiteral("NodeMacAddress"), terminalInfo->wifiMacAddress()},
                                       {QStringLiteral("name"), terminalInfo->modelName()},
                                       {QStringLiteral("NodeDeviceType"), terminalInfo->deviceType()},
                                       {QStringLiteral("NodeFriendlyName"), terminalInfo->userFriendlyDisplayName()}});
    // Every connection type other than Wi-Fi is shown as "USB".
    mainWindow->connectingToDeviceVia(terminalInfo->userFriendlyDisplayName(),
                                      connectionType == VeloquinConnectionTypeWifi ? QStringLiteral("Wifi")
                                                                                   : QStringLiteral("USB"));
}
