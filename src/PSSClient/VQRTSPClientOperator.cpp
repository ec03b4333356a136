// All of the client runs on the main thread, where the pipeline's answers arrive.
#include "PSSClient/VQRTSPClientOperator.h"

#include "PSSClient/PSSClientLog.h"
#include "platform/RunLoop.h"

// One flag for all operators in the process. It begins false, so a stop asked before any start
// answer still posts its request.
std::atomic<bool> VQRTSPClientOperator::s_stopped{false};

namespace {

// Names the delayed start, so exeStop can cancel it by the same key.
const char* kStartSelector = "startRTSP";

void appLog(const char* function, const QString& line)
{
    PSSClientLog::logToConsoleLogToFileFunctionFormat(1, VQRTSPClientOperator::LogFileName, function, line);
}

QString describe(const Rtsp_Rsp& r)
{
    return QStringLiteral("Rtsp_Rsp{status: %1, resolution: %2x%3, uibc_port: %4, uibc_enable: %5}")
        .arg(r.status)
        .arg(r.resolution_width)
        .arg(r.resolution_height)
        .arg(r.uibc_port)
        .arg(r.uibc_enable);
}

} // namespace

VQRTSPClientOperator::VQRTSPClientOperator(ConnectionInfo::Ptr connectionInfo)
    : PSSClientOperator(std::move(connectionInfo))
{
    if (auto info = this->connectionInfo())
        setScreenSize(QSizeF(info->widthRes(), info->heightRes()));
}

// The delayed start and the observers capture this, so they are withdrawn here in case exeStop did
// not run before destruction.
VQRTSPClientOperator::~VQRTSPClientOperator()
{
    platform::RunLoop::cancelPerforms(this);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void VQRTSPClientOperator::exeStart()
{
    // A provisional size that replaces the one from the connection info until a successful start
    // answer brings the negotiated size.
    setScreenSize(QSizeF(InitialWidth, InitialHeight));
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observers are in place before the start is scheduled, so no answer to it can arrive
    // unheard.
    for (const QString& name :
         {PSSNotification::StartRTSP_Rsp, PSSNotification::Status_Notification, PSSNotification::StopRTSP_Rsp})
        center.addObserver(this, name, [this](const platform::Notification& n) { observe(n); });
    m_observing = true;
    platform::RunLoop::performAfter(this, kStartSelector, StartDelaySeconds, [this] { startRTSP(); });
}

void VQRTSPClientOperator::exeStop()
{
    ++m_stopCount; // endpoints still on their way find nothing to start
    // Without this a stop within the first second would be followed by startRTSP all the same.
    platform::RunLoop::cancelPerforms(this, kStartSelector);
    stopRTSP();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    m_observing = false;
}

void VQRTSPClientOperator::startRTSP()
{
    auto info = connectionInfo();
    if (!info)
        return;
    // The stream's endpoint, then the RTP and RTCP pairs (the same local ports
    // over either road), before the request goes out: over USB each forward is
    // opened on the library's worker, which answers in the order asked.
    auto stream = std::make_shared<ServiceInfo>();
    // The endpoint goes into a shared holder because it is needed only in the last callback below,
    // long after this function has returned.
    info->connectionInfoForPort(m_ports.stream, this, [stream](const ServiceInfo& endpoint) { *stream = endpoint; });
    // No callback is given: answers come in the order asked, so the RTCP answer implies that this
    // one has been dealt with.
    info->bidirectionalUdpListeningInfoForPortClientPort(m_ports.rtpPhone, m_ports.rtpClient);
    // If exeStop raises the count from 0 to 1 before the answer comes, the captured 0 no longer
    // matches and no start request is posted.
    const quint64 stops = m_stopCount;
    info->bidirectionalUdpListeningInfoForPortClientPort(m_ports.rtcpPhone, m_ports.rtcpClient, this,
                                                         [this, stream, stops](const ServiceInfo&) {
                                                             if (stops == m_stopCount)
                                                                 postStartRequest(*stream);
                                                         });
}

void VQRTSPClientOperator::postStartRequest(const ServiceInfo& endpoint)
{
    const Rtsp_Req request{endpoint.ipAddress, endpoint.port};
    appLog(__func__, QStringLiteral("POST StartRTSP_Req: %1:%2").arg(request.rtsp_ipaddr).arg(request.rtsp_port));
    PSSNotification::post(PSSNotification::StartRTSP_Req, this, QVariant::fromValue(request));
}

void VQRTSPClientOperator::stopRTSP()
{
    // While the flag stands, a stop has been answered and no start since, so a second stop request
    // is not posted.
    if (s_stopped.load())
        return;
    PSSNotification::post(PSSNotification::StopRTSP_Req, this);
    appLog(__func__, QStringLiteral("========================== POST StopRTSP_Req ================================="));
}

void VQRTSPClientOperator::observe(const platform::Notification& n)
{
    if (n.name == PSSNotification::StartRTSP_Rsp) {
        // A notification that carries no Rtsp_Rsp is treated as a failed start: status -1 makes
        // evaluateStatus end the attempt.
        Rtsp_Rsp missing;
        missing.status = -1;
        const Rtsp_Rsp rsp = PSSNotification::object<Rtsp_Rsp>(n).value_or(missing);
        // A size of 0x0 is ignored and the 960x540 from exeStart stays. The size is set before
        // evaluateStatus, so it is already in place when didStart runs.
        if (rsp.status == 0 && (rsp.resolution_width != 0 || rsp.resolution_height != 0)) {
            setScreenSize(QSizeF(rsp.resolution_width, rsp.resolution_height));
            appLog(__func__, QStringLiteral("RTSP Response Success. Got screen size: %1x%2")
                                 .arg(rsp.resolution_width)
                                 .arg(rsp.resolution_height));
        }
        evaluateStatus(rsp.status);
        appLog(__func__, QStringLiteral("name: %1, object: %2").arg(n.name, describe(rsp)));
        if (rsp.status == 0) {
            appLog(__func__, QStringLiteral("uibc_input_category_list: %1, uibc_generic_cap_list: %2, uibc_hidc_cap_list: %3")
                                 .arg(rsp.uibc_input_category_list, rsp.uibc_generic_cap_list, rsp.uibc_hidc_cap_list));
            appLog(__func__, QStringLiteral("uibc_port: %1, uibc_enable: %2").arg(rsp.uibc_port).arg(rsp.uibc_enable));
        }
        // Any start answer clears the flag, a failed one included, so the next stop posts its
        // request again.
        s_stopped = false;
        return;
    }
    // Status notifications and stop answers share this path; one without a status object reads as
    // -1, a failure.
    const Rtsp_Status status = PSSNotification::object<Rtsp_Status>(n).value_or(Rtsp_Status{-1, 0});
    evaluateStatus(status.status);
    appLog(__func__, QStringLiteral("name: %1, object: Rtsp_Status{status: %2, error_code: %3}")
                         .arg(n.name)
                         .arg(status.status)
                         .arg(status.error_code));
    if (n.name == PSSNotification::StopRTSP_Rsp)
        s_stopped = true;
}

// Statuses 0 and 2 count as success and matter only while setting up: if the start answer's 0 has
// already started the operator, the 2 sent with the first rendered frame changes nothing. Any
// other status ends it, with an error while setting up or started, and as a plain stop in other
// states.
void VQRTSPClientOperator::evaluateStatus(int status)
{
    const int current = state();
    if (status == 0 || status == 2) {
        if (current == ZROperatorStateSettingUp)
            didStart();
        return;
    }
    if (current == ZROperatorStateSettingUp || current == ZROperatorStateStarted)
        stopWithError(connectionError());
    else
        stop();
}
