// Stream client of the Wi-Fi Display sink: it asks the pipeline to run the
// RTSP session by notification, follows the pipeline's answers and keeps the
// negotiated screen size. The RTSP work itself runs in the pipeline.
#pragma once

#include "PSSClient/PSSClientOperator.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "Veloquin/MirroringPorts.h"

#include <atomic>
#include <memory>

class VQRTSPClientOperator : public PSSClientOperator {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<VQRTSPClientOperator>;
    // The RTSP start follows the operator's start by this much.
    static constexpr double StartDelaySeconds = 1.0;
    static constexpr double InitialWidth = 960;
    static constexpr double InitialHeight = 540;
    // The mirroring log's file.
    static constexpr const char* LogFileName = "applog.txt";

    explicit VQRTSPClientOperator(ConnectionInfo::Ptr connectionInfo);
    ~VQRTSPClientOperator() override;

    // Tests hand in ports of their own.
    void setPorts(const MirroringPorts& ports) { m_ports = ports; }

    // The process-wide stop flag: set by a stop answer, cleared by a start answer.
    static bool stopFlag() { return s_stopped.load(); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void startRTSP();
    // The stream's endpoint and both pairs are ready: the pipeline is asked to start.
    void postStartRequest(const ServiceInfo& endpoint);
    void stopRTSP();
    void observe(const platform::Notification& notification);
    void evaluateStatus(int status);

    MirroringPorts m_ports;
    bool m_observing = false;
    // Counts stops, so endpoints answered for an earlier start are not used.
    quint64 m_stopCount = 0;
    static std::atomic<bool> s_stopped;
};

Q_DECLARE_METATYPE(VQRTSPClientOperator::Ptr)
