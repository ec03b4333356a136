// The sharing communicator's send side: posting rules, the mouse queue, keys,
// the data-common and clipboard paths and the file-transmission messages.
#include "KMS/KMSCommunicator.h"

#include "KMS/KMSDataCommonMessages.h"
#include "common/LocalExtensions.h"
#include "common/ScanCode.h"
#include "common/VQFile.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"
#include "platform/HandOver.h"

#include <QUdpSocket>

namespace {

constexpr const char* kTag = "KMS";
constexpr qint64 kSwitchSharingCode = -1;
constexpr qint64 kSwitchMirroringCode = -2;

bool isSwitchCode(qint64 code) { return code == kSwitchSharingCode || code == kSwitchMirroringCode; }

QString fileNameToSend(const VQFile& file) { return file.fullPath().isEmpty() ? file.fileName() : file.fullPath(); }

KMSDataCommonMessage::Ptr initFileTransferRequest(qint64 transferId, const QList<std::shared_ptr<KMSFileInfo>>& fileInfos)
{
    auto request = std::make_shared<KMSInitFileTransferRequestMessage>();
    request->setTransferId(transferId);
    request->setFileInfos(fileInfos);
    return request;
}

} // namespace

bool KMSCommunicator::postMessage(const KMSMessage::Ptr& message, bool securely, quint64 tag)
{
    return postOn(m_mainSocketOperator.get(), message, securely, tag);
}

bool KMSCommunicator::postFileTransferMessage(const KMSMessage::Ptr& message, bool securely, quint64 tag)
{
    const std::shared_ptr<KMSSocketOperator> file = fileSocketOperator();
    return postOn(file.get(), message, securely, tag);
}

bool KMSCommunicator::postOn(KMSSocketOperator* op, const KMSMessage::Ptr& message, bool securely, quint64 tag)
{
    if (!isStarted() || !op)
        return false;
    KMSMessage::Ptr toWrite = message;
    if (securely) {
        if (message->shouldLogMessage())
            VQ_LOG_INFO(kTag) << "KMS Encrypted original message: " << message->className();
        toWrite = encryptMessage(message);
        // An empty protected message would only be dropped by the phone.
        if (!toWrite) {
            VQ_LOG_ERROR(kTag) << "A " << message->className() << " could not be protected and was not sent";
            return false;
        }
    }
    return op->postMessage(toWrite, tag);
}

void KMSCommunicator::postMessageAnyway(const KMSMessage::Ptr& message)
{
    if (m_mainSocketOperator)
        m_mainSocketOperator->postMessage(message, TagDefault);
}

bool KMSCommunicator::postUdpMessage(const KMSMessage::Ptr& message, quint64 tag)
{
    if (!isStarted() || !m_udpSocket)
        return false;
    const QByteArray bytes = message->data();
    if (message->shouldLogMessage())
        VQ_LOG_DEBUG(kTag) << "KMS UDP WRITE: " << message->description();
    const bool sent = m_udpSocket->write(bytes) == bytes.size();
    if (!sent)
        VQ_LOG_WARN(kTag) << "A datagram to the phone failed: " << m_udpSocket->errorString();
    // A datagram completes at once, failed or not; the completion runs on a later pass like a socket's.
    const std::weak_ptr<ZROperator> weak = weak_from_this();
    QMetaObject::invokeMethod(this, platform::handOver([this, weak, tag] {
        if (weak.lock())
            handleWriteCompletion(tag);
    }), Qt::QueuedConnection);
    return true;
}

void KMSCommunicator::sendMouseMessageWithType(KMSMouseEventType type, quint32 x, quint32 y)
{
    // Not started: dropped whole, so no slot is taken that no completion would free.
    if (!isStarted() || !m_mouseQueue)
        return;
    if (type == KMSMouseEventTypeMove || type == KMSMouseEventTypeMoveFileDrag) {
        const auto last = m_mouseQueue->lastObject();
        if (last && last->eventType() == type)
            m_mouseQueue->removeLastObject();
    }
    m_mouseQueue->enqueue(std::make_shared<KMSMouseMessage>(type, x, y));
    sendPendingMouseMessages();
}

void KMSCommunicator::sendPendingMouseMessages()
{
    while (m_mouseQueue && m_sendingMouseMessagesCount < kMaxMouseMessagesInFlight && m_mouseQueue->count() > 0) {
        const auto message = m_mouseQueue->dequeue();
        // A message its socket refuses takes no slot: no completion would free it.
        const bool posted = m_isWifi ? postUdpMessage(message, TagMouse) : postMessage(message, false, TagMouse);
        if (posted)
            ++m_sendingMouseMessagesCount;
    }
}

void KMSCommunicator::mouseMessageCompleted()
{
    if (m_sendingMouseMessagesCount > 0)
        --m_sendingMouseMessagesCount;
    sendPendingMouseMessages();
}

void KMSCommunicator::sendFunctionKeyOfButton(const char* settingKey, bool down)
{
    const QString key = localizedString(QString::fromLatin1(settingKey));
    const qint64 code = platform::UserDefaults::standardUserDefaults().integerForKey(key);
    if (down)
        sendKeyboardDownWithScancode(code);
    else
        sendKeyboardUpWithScancode(code);
}

void KMSCommunicator::sendMouseRightDown() { sendFunctionKeyOfButton("NAS_SETTING_RIGHT_MOUSE", true); }
void KMSCommunicator::sendMouseRightUp() { sendFunctionKeyOfButton("NAS_SETTING_RIGHT_MOUSE", false); }
void KMSCommunicator::sendMouseMiddleDown() { sendFunctionKeyOfButton("NAS_SETTING_MOUSE_WHEEL", true); }
void KMSCommunicator::sendMouseMiddleUp() { sendFunctionKeyOfButton("NAS_SETTING_MOUSE_WHEEL", false); }

void KMSCommunicator::sendKeyboardDownWithScancode(qint64 code)
{
    if (m_fullScreenWindow && m_fullScreenWindow->activateFullScreen() && m_fullScreenWindow->isHide()) {
        // The first key brings the full-screen buttons back instead of reaching the phone.
        m_fullScreenWindow->shouldHideAllFullButtons(false);
        m_fullScreenWindow->shouldOptimizeRect();
        return;
    }
    if (isSwitchCode(code))
        return;
    sendKeyboardWithAction(KMSKeyboardActionTypeDown, KMSKeyboardEncodeTypeScancode, code);
}

void KMSCommunicator::sendKeyboardUpWithScancode(qint64 code)
{
    if (code == kSwitchSharingCode) {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("ENABLE_KMS"), this);
        return;
    }
    if (code == kSwitchMirroringCode) {
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("ENABLE_PSS"), this);
        return;
    }
    sendKeyboardWithAction(KMSKeyboardActionTypeUp, KMSKeyboardEncodeTypeScancode, code);
}

void KMSCommunicator::sendKeyboardWithAction(KMSKeyboardActionType action, KMSKeyboardEncodeType encode,
                                             qint64 keyCode)
{
    auto message = std::make_shared<KMSKeyboardMessage>();
    message->setActionType(action);
    message->setEncodeType(encode);
    message->setKeyCode(qint32(keyCode));
    postMessage(message, m_isWifi, TagDefault);
}

void KMSCommunicator::observeKeyNotifications()
{
    if (m_observingNotifications)
        return;
    m_observingNotifications = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(platform::kSendKeyDownNotification),
                       [this](const platform::Notification& n) { handleKeyNotification(n.userInfo, true); });
    center.addObserver(this, QString::fromLatin1(platform::kSendKeyUpNotification),
                       [this](const platform::Notification& n) { handleKeyNotification(n.userInfo, false); });
    center.addObserver(this, QStringLiteral("FOCUS_OUT_VIRTUAL"), [this](const platform::Notification&) { sendFocusOut(); });
}

void KMSCommunicator::handleKeyNotification(const QVariantMap& userInfo, bool down)
{
    const char* key = down ? platform::kKeyDownScanCodeKey : platform::kKeyUpScanCodeKey;
    const std::optional<platform::KeyEvent> event = platform::KeyEvent::fromVariant(userInfo.value(QString::fromLatin1(key)));
    if (!event || !event->keyCode)
        return;
    const qint32 code = ScanCode::scanCodeWithKeyCode(*event->keyCode);
    if (ScanCode::isModifierScanCode(code))
        return;
    if (down)
        sendKeyboardDownWithScancode(code);
    else
        sendKeyboardUpWithScancode(code);
}

void KMSCommunicator::sendFocusIn()
{
    auto message = std::make_shared<KMSChangeWorkingDeviceMessage>();
    message->setWorkingDevice(KMSWorkingDevicePhone);
    postMessage(message);
}

void KMSCommunicator::sendFocusOut()
{
    auto message = std::make_shared<KMSChangeWorkingDeviceMessage>();
    message->setWorkingDevice(KMSWorkingDevicePC);
    postMessage(message);
}

KMSCommunicator::OutgoingPath& KMSCommunicator::outgoing(Path path)
{
    switch (path) {
    case Path::Request: return m_requestsOut;
    case Path::Response: return m_responsesOut;
    case Path::Clipboard: break;
    }
    return m_clipboardOut;
}

KMSCommunicator::Path KMSCommunicator::pathOfSender(ZRBufferSender* sender) const
{
    if (sender == m_requestsOut.sender.get())
        return Path::Request;
    if (sender == m_responsesOut.sender.get())
        return Path::Response;
    return Path::Clipboard;
}

void KMSCommunicator::sendDataCommonRequestMessage(const KMSDataCommonMessage::Ptr& message)
{
    // Not started: dropped whole, so the path never waits on segments that cannot leave.
    if (!isStarted() || !message)
        return;
    m_requestsOut.toSend.push_back(message);
    sendNextDataCommonMessage(Path::Request);
}

void KMSCommunicator::sendDataCommonResponseMessage(const KMSDataCommonMessage::Ptr& message)
{
    if (!isStarted() || !message)
        return;
    m_responsesOut.toSend.push_back(message);
    sendNextDataCommonMessage(Path::Response);
}

void KMSCommunicator::sendNextDataCommonMessage(Path path)
{
    OutgoingPath& out = outgoing(path);
    while (!out.toSend.empty() && !out.sender) {
        const KMSDataCommonMessage::Ptr message = out.toSend.front();
        out.toSend.pop_front();
        const bool request = path == Path::Request;
        VQ_LOG_DEBUG(kTag) << (request ? "KMS DATA COMMON REQUEST (WILL SEND): " : "KMS DATA COMMON RESPONSE (WILL SEND): ")
                           << message->description();
        const QByteArray body = message->jsonData();
        if (body.isEmpty())
            continue; // a message that cannot be written is logged by jsonData and skipped
        std::shared_ptr<KMSDataCommonRequestStartMessage> start =
            request ? std::make_shared<KMSDataCommonRequestStartMessage>() : std::make_shared<KMSDataCommonResponseStartMessage>();
        start->setRequestId(quint32(m_commonDataRequestId++));
        start->setDataLength(quint64(body.size()));
        postMessage(start);
        out.sender = std::make_shared<ZRInMemoryBufferSender>(body);
        out.sender->setDelegate(this);
        startChildOperator(out.sender);
    }
}

void KMSCommunicator::bufferSenderShouldSendData(ZRBufferSender* sender, const QByteArray& segment)
{
    switch (pathOfSender(sender)) {
    case Path::Request: {
        auto message = std::make_shared<KMSDataCommonRequestBufferMessage>();
        message->setCommonData(segment);
        postMessage(message, m_isWifi, TagDataCommonRequest);
        break;
    }
    case Path::Response: {
        auto message = std::make_shared<KMSDataCommonResponseBufferMessage>();
        message->setCommonData(segment);
        postMessage(message, m_isWifi, TagDataCommonResponse);
        break;
    }
    case Path::Clipboard: {
        auto message = std::make_shared<KMSClipboardBufferMessage>();
        message->setClipboardData(segment);
        postMessage(message, m_isWifi, TagClipboard);
        break;
    }
    }
}

void KMSCommunicator::bufferSenderDidFinish(ZRBufferSender* sender)
{
    const Path path = pathOfSender(sender);
    OutgoingPath& out = outgoing(path);
    switch (path) {
    case Path::Request: postMessage(std::make_shared<KMSDataCommonRequestEndMessage>()); break;
    case Path::Response: postMessage(std::make_shared<KMSDataCommonResponseEndMessage>()); break;
    case Path::Clipboard: postMessage(std::make_shared<KMSClipboardEndMessage>()); break;
    }
    const std::shared_ptr<ZRInMemoryBufferSender> finished = std::move(out.sender);
    finished->setDelegate(nullptr);
    finished->stop();
    if (path != Path::Clipboard)
        sendNextDataCommonMessage(path);
}

void KMSCommunicator::requestTerminalInfo() { sendDataCommonRequestMessage(KMSTerminalInfoRequestMessage::standardRequest()); }

void KMSCommunicator::requestFeatureList()
{
    auto request = std::make_shared<KMSFeatureListRequestMessage>();
    request->setParam(KMSFeatureFileTransferSupported);
    sendDataCommonRequestMessage(request);
}

void KMSCommunicator::enableScreenManager(bool enable)
{
    auto message = std::make_shared<KMSHookStateEventMessage>();
    message->setIsHooking(enable);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::postKeyboardStateMessage(bool capsLock, bool numLock, bool scrollLock)
{
    auto message = std::make_shared<KMSKeyboardStateMessage>();
    message->setLocks(capsLock, numLock, scrollLock);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::replyFileTransferRequestWithId(qint64 transferId, bool shouldProceed)
{
    auto response = std::make_shared<KMSInitFileTransferResponseMessage>();
    response->setTransferId(transferId);
    response->setResult(shouldProceed);
    if (!shouldProceed)
        response->setError(KMSError::userCanceledError());
    sendDataCommonResponseMessage(response);
}

void KMSCommunicator::sendDragDropFileTransferNotificationWithId(qint64 transferId, bool shouldProceed)
{
    auto message = std::make_shared<KMSDragDropFileTransferNotificationMessage>();
    message->setTransferId(transferId);
    message->setResult(shouldProceed);
    if (!shouldProceed)
        message->setError(KMSError::userCanceledError());
    sendDataCommonResponseMessage(message);
}

void KMSCommunicator::sendFileTransferRequestWithId(qint64 transferId, const QList<std::shared_ptr<KMSFileInfo>>& fileInfos)
{
    sendDataCommonRequestMessage(initFileTransferRequest(transferId, fileInfos));
}

void KMSCommunicator::sendFileTransferRequestWithId(qint64 transferId, const QList<std::shared_ptr<KMSFileInfo>>& fileInfos,
                                                   const QList<std::shared_ptr<KMSFileInfo>>& emptyFolders)
{
    sendDataCommonRequestMessage(folderTransferRequest(transferId, fileInfos, emptyFolders));
}

KMSDataCommonMessage::Ptr KMSCommunicator::folderTransferRequest(qint64 transferId,
                                                                 const QList<std::shared_ptr<KMSFileInfo>>& fileInfos,
                                                                 const QList<std::shared_ptr<KMSFileInfo>>& emptyFolders)
{
    QList<std::shared_ptr<KMSFileInfo>> entries;
    for (const auto& info : fileInfos) {
        const QString marker = info->parentFolder();
        if (marker == QStringLiteral("clear")) {
            info->setParentFolder(QStringLiteral(""));
        } else {
            const QString fullPath = info->fullPath();
            info->setParentFolder(fullPath.left(qMax<qsizetype>(0, fullPath.size() - info->fileName().size())));
            if (marker == QStringLiteral("previous"))
                info->setFileName(QStringLiteral(""));
        }
        entries << info;
    }
    entries << emptyFolders;
    return initFileTransferRequest(transferId, entries);
}

void KMSCommunicator::cancelOneFileNotification(qint64 transferId, const QString& fileName)
{
    auto message = std::make_shared<KMSCanceledOneFileNotificationMessage>();
    message->setTransferId(transferId);
    message->setFileName(fileName);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::cancelAllFilesNotification(qint64 transferId)
{
    auto message = std::make_shared<KMSCanceledAllFilesNotificationMessage>();
    message->setTransferId(transferId);
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::sendMeNextFileNotification(qint64 transferId, const QString& fileName)
{
    auto message = std::make_shared<KMSsendMeNextFileNotificationMessage>();
    message->setTransferId(transferId);
    message->setFileName(fileName.section(QLatin1Char('/'), -1));
    sendDataCommonRequestMessage(message);
}

void KMSCommunicator::sendWillStartFileTransfer(const VQFile& file)
{
    auto message = std::make_shared<KMSFileTransmissionStartMessage>();
    message->setFileName(fileNameToSend(file));
    message->setFileLength(quint64(qMax<qint64>(0, file.fileSize())));
    postFileTransferMessage(message, false, TagFileTransmission);
}

void KMSCommunicator::sendFileData(const QByteArray& data)
{
    auto message = std::make_shared<KMSFileTransmissionStatusMessage>();
    message->setFileData(data);
    postFileTransferMessage(message, m_isWifi, TagFileTransmission);
}

void KMSCommunicator::sendDidEndFileTransfer(const VQFile& file)
{
    auto message = std::make_shared<KMSFileTransmissionEndMessage>();
    message->setFileName(fileNameToSend(file));
    postFileTransferMessage(message, false, TagFileTransmission);
}

void KMSCommunicator::sendDidFailFileTransfer()
{
    postFileTransferMessage(std::make_shared<KMSFileTransmissionFailedMessage>(), false, TagFileTransmission);
}

void KMSCommunicator::sendDidCancelFileTransfer()
{
    postMessage(std::make_shared<KMSFileTransmissionReceiveCanceledMessage>());
}

void KMSCommunicator::sendFileTransmissionSendCanceledMessage()
{
    postMessage(std::make_shared<KMSFileTransmissionSendCanceledMessage>(), m_isWifi);
    // A running file connection ignores this; one that ended quietly reconnects.
    if (const auto file = fileSocketOperator(); file && isStarted())
        startChildOperator(file);
}

void KMSCommunicator::sendClipboardWithText(const QString& text)
{
    if (!isStarted())
        return;
    const QByteArray bytes = text.toUtf8();
    auto start = std::make_shared<KMSClipboardStartMessage>();
    start->setClipboardDataLength(quint32(bytes.size()));
    postMessage(start);
    // A text still in segments is abandoned: its remaining segments and end are not sent.
    if (m_clipboardOut.sender) {
        m_clipboardOut.sender->setDelegate(nullptr);
        m_clipboardOut.sender->stop();
    }
    m_clipboardOut.sender = std::make_shared<ZRInMemoryBufferSender>(bytes);
    m_clipboardOut.sender->setDelegate(this);
    startChildOperator(m_clipboardOut.sender);
}
