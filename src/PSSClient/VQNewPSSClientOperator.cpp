// The framed-stream client: the socket is read on the stream input's thread;
// the decode thread and the audio output only touch the two locked queues.
#include "PSSClient/VQNewPSSClientOperator.h"

#include "PSSClient/NewPSSStreamInput.h"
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
    const quint64 generation = ++m_startGeneration;
    connectionInfo()->connectionInfoForPort(m_phonePort, this, [this, generation](const ServiceInfo& endpoint) {
        if (generation == m_startGeneration && state() == ZROperatorStateSettingUp)
            startWithEndpoint(endpoint);
    });
}

void VQNewPSSClientOperator::startWithEndpoint(const ServiceInfo& endpoint)
{
    if (endpoint.ipAddress.isEmpty() || endpoint.port <= 0 || endpoint.port > 65535) {
        // A refused forward: the set-up time-out ends the attempt.
        PSS_LOG(QStringLiteral("connect error: no endpoint for port %1 (%2)").arg(m_phonePort).arg(endpoint.description()));
        return;
    }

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

    // The output outlives the input: exeStop ends the input's thread first.
    platform::AudioOutput* output = m_audioOutput.get();
    m_input = std::make_unique<NewPSSStreamInput>(NewPSSStreamInput::Sinks{
        m_videoQueue, m_audioData, [output] { return output->state() != platform::AudioOutput::Failed; }});
    // Signals still on their way from an earlier input are told apart by
    // the generation they were sent under.
    const quint64 generation = ++m_inputGeneration;
    connect(m_input.get(), &NewPSSStreamInput::firstVideoChunk, this, [this, generation] {
        if (generation == m_inputGeneration && m_input)
            firstVideoChunkArrived();
    });
    connect(m_input.get(), &NewPSSStreamInput::streamBroken, this, [this, generation](const QString&) {
        if (generation == m_inputGeneration && m_input)
            stopWithError(connectionError());
    });
    m_input->start(endpoint.ipAddress, static_cast<quint16>(endpoint.port));
    didStart();
}

void VQNewPSSClientOperator::firstVideoChunkArrived()
{
    m_isDecoding = true;
    auto self = std::static_pointer_cast<VQNewPSSClientOperator>(shared_from_this());
    PSSNotification::post(PSSNotification::notifyStartDecodeNewPSSThread, this, QVariant::fromValue(self));
}

void VQNewPSSClientOperator::exeStop()
{
    m_isDecoding = false;
    // The input goes first: it writes into the queues the rest reads.
    m_input.reset();
    if (m_audioOutput) {
        m_audioOutput->stop();
        m_audioOutput.reset();
    }
    m_audioData.reset();
    if (m_videoQueue) {
        m_videoQueue->close();
        m_videoQueue.reset();
    }
}
