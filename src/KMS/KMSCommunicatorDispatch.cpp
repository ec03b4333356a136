// The sharing communicator's receive side: what each message read does, the
// thread it is handled on, and the incoming data-common and clipboard paths.
#include "KMS/KMSCommunicator.h"

#include "KMS/KMSDataCommonMessages.h"
#include "SecurityHandler.h"
#include "common/ZRSystemInfo.h"
#include "platform/QtLog.h"

#include <QStringDecoder>

#include <set>

namespace {

constexpr const char* kTag = "KMS";

// Types that travel only inside protected records once the key is exchanged.
bool isProtectedType(std::uint8_t type)
{
    static const std::set<std::uint8_t> types = {KMSMessageTypeKeyboard, KMSMessageTypeClipboardBuffer,
                                                 KMSMessageTypeFileTransmissionStatus,
                                                 KMSMessageTypeFileTransmissionSendCanceled,
                                                 KMSMessageTypeDataCommonRequestBuffer,
                                                 KMSMessageTypeDataCommonResponseBuffer};
    return types.count(type) > 0;
}

// The file-connection messages that stay on the file thread.
bool isFileTransmissionType(std::uint8_t type)
{
    return type >= KMSMessageTypeFileTransmissionStart && type <= KMSMessageTypeFileTransmissionFailed;
}

template <class T> const T* exactly(const KMSMessage& message)
{
    return typeid(message) == typeid(T) ? static_cast<const T*>(&message) : nullptr;
}

} // namespace

void KMSCommunicator::kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator*, const KMSMessage::Ptr& message)
{
    didReadMessage(message, false);
}

void KMSCommunicator::kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator*, quint64 tag)
{
    handleWriteCompletion(tag);
}

void KMSCommunicator::kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator*, const KMSMessage::Ptr& message)
{
    didReadFileConnectionMessage(message);
}

void KMSCommunicator::kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator*, quint64 tag)
{
    // File chunks are paced here, on the file thread, without waiting for the main thread.
    if (tag == TagFileTransmission) {
        if (m_delegate)
            m_delegate->kmsCommunicatorCanSendMoreFileData(this);
        return;
    }
    handOnMain([tag](KMSCommunicator& self) { self.handleWriteCompletion(tag); });
}

void KMSCommunicator::didReadFileConnectionMessage(const KMSMessage::Ptr& message)
{
    KMSMessage::Ptr handled = message;
    bool decrypted = false;
    if (const auto* encrypted = exactly<KMSEncryptedMessage>(*message)) {
        handled = decryptMessage(*encrypted);
        decrypted = true;
        if (!handled)
            return;
    }
    if (isFileTransmissionType(handled->messageType())) {
        if (!isDroppedAsUnprotected(*handled, decrypted))
            deliverFileTransmissionMessage(*handled);
        return;
    }
    handOnMain([handled, decrypted](KMSCommunicator& self) { self.didReadMessage(handled, decrypted); });
}

bool KMSCommunicator::isDroppedAsUnprotected(const KMSMessage& message, bool decrypted) const
{
    if (decrypted || !m_isWifi || !isProtectedType(message.messageType()))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_securityMutex);
        if (!m_securityHandler->isKeyExchanged())
            return false;
    }
    VQ_LOG_WARN(kTag) << "Dropped a " << message.className() << " that came unprotected";
    return true;
}

void KMSCommunicator::didReadMessage(const KMSMessage::Ptr& message, bool decrypted)
{
    const KMSMessage& m = *message;
    if (isDroppedAsUnprotected(m, decrypted))
        return;
    if (dynamic_cast<const KMSConfirmConnectedMessage*>(&m)) {
        m_didReceiveConfirmConnected = true;
        checkAndSetToStart();
        return;
    }
    if (const auto* exchange = dynamic_cast<const KMSSecurityKeyExchangeMessage*>(&m)) {
        processKeyExchangeMessage(*exchange);
        return;
    }
    if (const auto* resolution = dynamic_cast<const KMSDisplayResolutionMessage*>(&m)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(this, resolution->width(),
                                                                              resolution->height());
        return;
    }
    if (const auto* encrypted = dynamic_cast<const KMSEncryptedMessage*>(&m)) {
        if (const KMSMessage::Ptr inner = decryptMessage(*encrypted))
            didReadMessage(inner, true);
        return;
    }
    using Event = IncomingEvent;
    if (const auto* start = exactly<KMSDataCommonRequestStartMessage>(m))
        return receiveIncomingEvent(Path::Request, {Event::Start, start->dataLength(), {}});
    if (const auto* start = exactly<KMSDataCommonResponseStartMessage>(m))
        return receiveIncomingEvent(Path::Response, {Event::Start, start->dataLength(), {}});
    if (const auto* start = exactly<KMSClipboardStartMessage>(m))
        return receiveIncomingEvent(Path::Clipboard, {Event::Start, start->clipboardDataLength(), {}});
    if (const auto* buffer = exactly<KMSDataCommonRequestBufferMessage>(m))
        return receiveIncomingEvent(Path::Request, {Event::Segment, 0, buffer->commonData()});
    if (const auto* buffer = exactly<KMSDataCommonResponseBufferMessage>(m))
        return receiveIncomingEvent(Path::Response, {Event::Segment, 0, buffer->commonData()});
    if (const auto* buffer = exactly<KMSClipboardBufferMessage>(m))
        return receiveIncomingEvent(Path::Clipboard, {Event::Segment, 0, buffer->clipboardData()});
    if (exactly<KMSDataCommonRequestEndMessage>(m))
        return receiveIncomingEvent(Path::Request, {Event::End, 0, {}});
    if (exactly<KMSDataCommonResponseEndMessage>(m))
        return receiveIncomingEvent(Path::Response, {Event::End, 0, {}});
    if (exactly<KMSClipboardEndMessage>(m))
        return receiveIncomingEvent(Path::Clipboard, {Event::End, 0, {}});
    if (!m_delegate)
        return;
    if (deliverFileTransmissionMessage(m))
        return;
    if (exactly<KMSFileTransmissionSendCanceledMessage>(m))
        m_delegate->kmsCommunicatorDidCancelFileTransfer(this);
    else if (exactly<KMSFileTransmissionReceiveCanceledMessage>(m))
        m_delegate->kmsCommunicatorDidCancelFileTransferByDevice(this);
}

bool KMSCommunicator::deliverFileTransmissionMessage(const KMSMessage& m)
{
    KMSCommunicatorDelegate* delegate = m_delegate;
    if (exactly<KMSFileTransmissionStartMessage>(m)) {
        if (delegate)
            delegate->kmsCommunicatorWillStartFileTransfer(this);
    } else if (const auto* status = exactly<KMSFileTransmissionStatusMessage>(m)) {
        if (delegate)
            delegate->kmsCommunicatorDidReceiveFileData(this, status->fileData());
    } else if (exactly<KMSFileTransmissionEndMessage>(m)) {
        if (delegate)
            delegate->kmsCommunicatorDidEndFileTransfer(this);
    } else if (exactly<KMSFileTransmissionFailedMessage>(m)) {
        if (delegate)
            delegate->kmsCommunicatorDidFailFileTransfer(this);
    } else {
        return false;
    }
    return true;
}

void KMSCommunicator::handleWriteCompletion(quint64 tag)
{
    switch (tag) {
    case TagDataCommonRequest:
        if (m_requestsOut.sender)
            m_requestsOut.sender->canSendMoreData();
        break;
    case TagDataCommonResponse:
        if (m_responsesOut.sender)
            m_responsesOut.sender->canSendMoreData();
        break;
    case TagClipboard:
        if (m_clipboardOut.sender)
            m_clipboardOut.sender->canSendMoreData();
        break;
    case TagFileTransmission:
        if (m_delegate)
            m_delegate->kmsCommunicatorCanSendMoreFileData(this);
        break;
    case TagMouse: mouseMessageCompleted(); break;
    default: break;
    }
}

KMSCommunicator::IncomingPath& KMSCommunicator::incoming(Path path)
{
    switch (path) {
    case Path::Request: return m_requestsIn;
    case Path::Response: return m_responsesIn;
    case Path::Clipboard: break;
    }
    return m_clipboardIn;
}

void KMSCommunicator::receiveIncomingEvent(Path path, IncomingEvent event)
{
    IncomingPath& in = incoming(path);
    const bool waiting = (in.receiver && in.receiver->state() == ZROperatorStateSettingUp) || !in.pending.empty();
    if (!waiting)
        return applyIncomingEvent(path, event);
    // Held until the receiver has started, bounded like what one receiver may take.
    if (in.pendingBytes + quint64(event.segment.size()) > kMaxIncomingDataLength) {
        VQ_LOG_WARN(kTag) << "Dropped an incoming segment: too much is waiting for its receiver";
        return;
    }
    in.pendingBytes += quint64(event.segment.size());
    in.pending.push_back(std::move(event));
}

void KMSCommunicator::replayIncomingEvents(Path path)
{
    IncomingPath& in = incoming(path);
    while (!in.pending.empty() && (!in.receiver || in.receiver->state() != ZROperatorStateSettingUp)) {
        const IncomingEvent event = std::move(in.pending.front());
        in.pending.pop_front();
        in.pendingBytes -= quint64(event.segment.size());
        applyIncomingEvent(path, event);
    }
}

void KMSCommunicator::applyIncomingEvent(Path path, const IncomingEvent& event)
{
    IncomingPath& in = incoming(path);
    switch (event.kind) {
    case IncomingEvent::Start: {
        if (const auto previous = in.receiver) {
            previous->receiveFinished(); // an incomplete payload reports underflow
            previous->setDelegate(nullptr);
            previous->stop();
            in.receiver.reset();
        }
        if (event.length > kMaxIncomingDataLength) {
            // The length comes from the phone: a payload this large is refused and its segments dropped.
            VQ_LOG_WARN(kTag) << "Refused an incoming payload of " << event.length << " bytes";
            return;
        }
        in.receiver = std::make_shared<ZRInMemoryBufferReceiver>(event.length);
        in.receiver->setDelegate(this);
        startChildOperator(in.receiver);
        return;
    }
    case IncomingEvent::Segment:
        if (in.receiver)
            in.receiver->receiveDataSegment(event.segment); // no current receiver: ignored
        return;
    case IncomingEvent::End:
        if (const auto receiver = in.receiver) {
            receiver->receiveFinished();
            in.receiver.reset();
        }
        return;
    }
}

void KMSCommunicator::bufferReceiverFinsihed(ZRBufferReceiver* receiver)
{
    const auto* memory = static_cast<ZRInMemoryBufferReceiver*>(receiver);
    if (receiver == m_clipboardIn.receiver.get()) {
        const QString text = QString::fromUtf8(memory->receivingData());
        if (m_delegate)
            m_delegate->kmsCommunicatorDidReceiveClipboardText(this, text);
        return;
    }
    const bool request = receiver == m_requestsIn.receiver.get();
    if (!request && receiver != m_responsesIn.receiver.get())
        return;
    const std::optional<QVariantMap> body = KMSDataCommonMessage::dictionaryWithJSONData(memory->receivingData());
    if (!body)
        return;
    // The phone's own feature-list request gets no answer and no object.
    if (request && body->value(QStringLiteral("MSG")) == QVariant(QStringLiteral("FeatureList")))
        return;
    const KMSDataCommonMessage::Ptr message = KMSDataCommonMessage::messageWithDictionary(*body);
    if (!message)
        return;
    if (request)
        handleReceivedRequest(message);
    else
        handleReceivedResponse(message);
}

void KMSCommunicator::bufferReceiverOverflowed(ZRBufferReceiver* receiver)
{
    if (receiver == m_requestsIn.receiver.get())
        VQ_LOG_WARN(kTag) << "KMS READING COMMON REQUEST OVERFLOWED";
    else if (receiver == m_responsesIn.receiver.get())
        VQ_LOG_WARN(kTag) << "KMS READING COMMON RESPONSE OVERFLOWED";
}

void KMSCommunicator::bufferReceiverUnderflowed(ZRBufferReceiver* receiver)
{
    if (receiver == m_requestsIn.receiver.get())
        VQ_LOG_WARN(kTag) << "KMS READING COMMON REQUEST UNDERFLOW";
    else if (receiver == m_responsesIn.receiver.get())
        VQ_LOG_WARN(kTag) << "KMS READING COMMON RESPONSE UNDERFLOW";
}

void KMSCommunicator::handleReceivedRequest(const KMSDataCommonMessage::Ptr& message)
{
    VQ_LOG_INFO(kTag) << "KMS DATA COMMON REQUEST (DID READ): " << message->description();
    if (auto drag = std::dynamic_pointer_cast<KMSDragReadyNotificationMessage>(message)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidReceiveDragReadyNotification(this, drag);
    } else if (auto dragStart = std::dynamic_pointer_cast<KMSDragStartNotificationMessage>(message)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidReceiveDragStartNotification(this, dragStart);
    } else if (auto speed = std::dynamic_pointer_cast<KMSMouseSpeedChangedNotificationMessage>(message)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidReceiveMouseSpeedChangedNotification(this, speed->settingNum());
    } else if (auto display = std::dynamic_pointer_cast<KMSDisplayChangedNotificationMessage>(message)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(this, int(display->width()),
                                                                              int(display->height()));
    } else if (std::dynamic_pointer_cast<KMSSinkInfoRequestMessage>(message)) {
        const QString localHost = m_mainSocketOperator ? m_mainSocketOperator->localHost() : QString();
        sendDataCommonResponseMessage(KMSSinkInfoResponseMessage::responseWith(
            m_environment.macAddressForLocalHost(localHost), ZRSystemInfo::hostName(), localHost));
    } else if (auto offer = std::dynamic_pointer_cast<KMSInitFileTransferRequestMessage>(message)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidReceiveFileTransferRequest(this, offer);
    }
}

void KMSCommunicator::handleReceivedResponse(const KMSDataCommonMessage::Ptr& message)
{
    VQ_LOG_INFO(kTag) << "KMS DATA COMMON RESPONSE (DID READ): " << message->description();
    if (auto answer = std::dynamic_pointer_cast<KMSInitFileTransferResponseMessage>(message)) {
        if (m_delegate)
            m_delegate->kmsCommunicatorDidReceiveFileTransferResponse(this, answer);
    } else if (auto features = std::dynamic_pointer_cast<KMSFeatureListResponseMessage>(message)) {
        m_isSupportTransferFolder = features->supportsFileTransferFolder();
    }
}
