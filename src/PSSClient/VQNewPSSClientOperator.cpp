// The framed-stream client: all socket work runs on the main thread; the
// decode thread and the audio output only touch the two locked queues.
#include "PSSClient/VQNewPSSClientOperator.h"

#include "PSSClient/PSSClientLog.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "platform/AudioOutput.h"

#include <cstring>

VQNewPSSClientOperator::VQNewPSSClientOperator(ConnectionInfo::Ptr connectionInfo)
    : PSSClientOperator(std::move(connectionInfo))
{
    if (auto info = this->connectionInfo())
        setScreenSize(QSizeF(info->widthRes(), info->heightRes()));
}

VQNewPSSClientOperator::~VQNewPSSClientOperator()
{
    exeStop();
}

void VQNewPSSClientOperator::exeStart()
{
    PSS_LOG(QStringLiteral("==>"));
    const ServiceInfo endpoint = connectionInfo()->connectionInfoForPort(m_phonePort);
    if (endpoint.ipAddress.isEmpty() || endpoint.port <= 0 || endpoint.port > 65535) {
        // A refused forward: the set-up time-out ends the attempt.
        PSS_LOG(QStringLiteral("connect error: no endpoint for port %1 (%2)").arg(m_phonePort).arg(endpoint.description()));
        return;
    }
    auto* socket = new QTcpSocket();
    m_newPSSChannels = socket;
    connect(socket, &QTcpSocket::connected, this, &VQNewPSSClientOperator::socketDidConnect);
    connect(socket, &QTcpSocket::readyRead, this, &VQNewPSSClientOperator::socketDidReadData);
    connect(socket, &QTcpSocket::disconnected, this, &VQNewPSSClientOperator::socketDidDisconnect);
    connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError) {
        PSS_LOG(QStringLiteral("socket error: %1").arg(socket->errorString()));
    });
    socket->connectToHost(endpoint.ipAddress, static_cast<quint16>(endpoint.port));

    m_audioData = std::make_shared<PCMQueue>();
    std::weak_ptr<PCMQueue> audio = m_audioData;
    m_audioOutput = std::make_unique<platform::AudioOutput>(
        platform::AudioOutput::Format{48000, 2, 2}, AudioBlockBytes, [audio](char* out, std::size_t bytes) {
            if (auto queue = audio.lock())
                queue->pull(out, bytes);
            else
                std::memset(out, 0, bytes);
        });
    m_audioOutput->start();

    m_videoQueue = std::make_shared<NewPSSVideoQueue>();
    m_isDecoding = false;
    didStart();
}

void VQNewPSSClientOperator::socketDidConnect()
{
    PSS_LOG(QStringLiteral("==> connected to %1:%2").arg(m_newPSSChannels->peerName()).arg(m_newPSSChannels->peerPort()));
    m_newPSSChannels->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SocketBufferSize);
    m_newPSSChannels->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, SocketBufferSize);
}

void VQNewPSSClientOperator::socketDidReadData()
{
    if (!m_newPSSChannels)
        return;
    m_reader.append(m_newPSSChannels->readAll());
    // The decode thread must not take what it has as the end of a picture
    // while these bytes are still being cut into packets.
    if (m_videoQueue)
        m_videoQueue->setMoreExpected(true);
    NewPSSStreamReader::Packet packet;
    for (;;) {
        switch (m_reader.next(packet)) {
        case NewPSSStreamReader::Result::NeedMore:
            if (m_videoQueue)
                m_videoQueue->setMoreExpected(m_reader.bufferedBytes() > 0);
            return;
        case NewPSSStreamReader::Result::BadHeader:
            if (m_videoQueue)
                m_videoQueue->setMoreExpected(false);
            PSS_LOG(m_reader.errorDescription());
            m_newPSSChannels->abort();
            stopWithError(connectionError());
            return;
        case NewPSSStreamReader::Result::Packet:
            break;
        }
        if (packet.type == NewPSSPacketTypeVideo) {
            if (packet.payload.isEmpty())
                continue;
            if (m_videoQueue)
                m_videoQueue->push(std::move(packet.payload));
            if (!m_isDecoding) {
                m_isDecoding = true;
                auto self = std::static_pointer_cast<VQNewPSSClientOperator>(shared_from_this());
                platform::RunLoop::performOnMain([self] {
                    PSSNotification::post(PSSNotification::notifyStartDecodeNewPSSThread, self.get(),
                                          QVariant::fromValue(self));
                });
            }
        } else if (packet.type == NewPSSPacketTypeAudio) {
            // Without a working output nothing drains the buffer.
            const bool playable = m_audioOutput && m_audioOutput->state() != platform::AudioOutput::Failed;
            if (m_audioData && playable)
                m_audioData->append(packet.payload.constData(), packet.payload.size());
        } else {
            PSS_LOG(QStringLiteral("unknown packet type %1 skipped, length %2").arg(packet.type).arg(packet.payload.size()));
        }
    }
}

void VQNewPSSClientOperator::socketDidDisconnect()
{
    // The phone closes the stream when it takes its screen back; the session
    // goes on and the mirrored screen keeps its last picture.
    PSS_LOG(QStringLiteral("stream closed by the phone"));
}

void VQNewPSSClientOperator::exeStop()
{
    m_isDecoding = false;
    if (m_audioOutput) {
        m_audioOutput->stop();
        m_audioOutput.reset();
    }
    m_audioData.reset();
    if (m_videoQueue) {
        m_videoQueue->close();
        m_videoQueue.reset();
    }
    if (m_newPSSChannels) {
        m_newPSSChannels->disconnect(this);
        m_newPSSChannels->abort();
        m_newPSSChannels->deleteLater();
    }
    m_newPSSChannels = nullptr;
}
