// Stream client of the framed TCP stream: one connection to the phone's
// port 7236, video chunks queued for the pipeline's decode thread, PCM played
// through the audio output.
#pragma once

#include "PSSClient/NewPSSVideoQueue.h"
#include "PSSClient/PCMQueue.h"
#include "PSSClient/PSSClientOperator.h"

#include <memory>

namespace platform {
class AudioOutput;
}
class NewPSSStreamInput;

class VQNewPSSClientOperator : public PSSClientOperator {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<VQNewPSSClientOperator>;
    static constexpr int StreamPort = 7236;
    // Bytes the audio output pulls at a time (about 21 ms of sound).
    static constexpr std::size_t AudioBlockBytes = 4096;

    explicit VQNewPSSClientOperator(ConnectionInfo::Ptr connectionInfo);
    ~VQNewPSSClientOperator() override;

    // The phone port whose endpoint is used (tests point it elsewhere).
    void setPhonePort(int port) { m_phonePort = port; }

    std::shared_ptr<NewPSSVideoQueue> videoQueue() const { return m_videoQueue; }
    std::shared_ptr<PCMQueue> audioData() const { return m_audioData; }
    bool isDecoding() const { return m_isDecoding; }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    // The stream port has an endpoint: the stream input and audio start, or the
    // set-up time-out ends the attempt.
    void startWithEndpoint(const ServiceInfo& endpoint);
    void firstVideoChunkArrived();

    int m_phonePort = StreamPort;
    // Counts starts, so an endpoint answered for an earlier start is not used.
    quint64 m_startGeneration = 0;
    std::unique_ptr<NewPSSStreamInput> m_input;
    quint64 m_inputGeneration = 0;
    std::shared_ptr<PCMQueue> m_audioData;
    std::unique_ptr<platform::AudioOutput> m_audioOutput;
    std::shared_ptr<NewPSSVideoQueue> m_videoQueue;
    bool m_isDecoding = false;
};

Q_DECLARE_METATYPE(VQNewPSSClientOperator::Ptr)
