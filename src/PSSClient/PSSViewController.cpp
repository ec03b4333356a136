// The pipeline owner's notifications, thread start and close, rotation and capture.
#include "PSSClient/PSSViewController.h"

#include "PSSClient/PSSCapture.h"
#include "PSSClient/PSSClientLog.h"
#include "PSSClient/ScreenView/PSSGLView.h"
#include "PSSClient/VQNewPSSClientOperator.h"
#include "platform/RunLoop.h"

#include <chrono>

namespace {

const QString kObserved[] = {
    PSSNotification::notifyStartDecodeNewPSSThread,
    PSSNotification::WindowRotation_Notification,
    PSSNotification::CaptureSCR_Req,
    PSSNotification::UpdateVideoDecodeMode,
    PSSNotification::StartRTSP_Req,
    PSSNotification::StopRTSP_Req,
    PSSNotification::notifyStartRtpRtcpThread,
    PSSNotification::notifyStartDecodeThread,
};

} // namespace

PSSViewController::PSSViewController(QObject* parent)
    : QObject(parent)
{
    m_renderTarget = makeRenderTarget();
    m_wfd = std::make_unique<WfdSinkPipeline>([this] { return m_renderTarget; }, m_video_decode_op,
                                              [this] { CloseAllThreads(); }, this);
    auto& center = platform::NotificationCenter::defaultCenter();
    for (const QString& name : kObserved)
        center.addObserver(this, name, [this](const platform::Notification& n) { observe(n); });
}

PSSViewController::~PSSViewController()
{
    PSS_LOG(QStringLiteral("dealloc called"));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    CloseAllThreads();
}

std::shared_ptr<PSSRenderTarget> PSSViewController::makeRenderTarget() const
{
    auto target = std::make_shared<PSSRenderTarget>();
    target->frameStore = m_view ? m_view->frameStore() : nullptr;
    target->statusSender = this;
    target->currentRotation = m_renderTarget ? m_renderTarget->currentRotation.load() : 0;
    return target;
}

void PSSViewController::setM_gv_screen(PSSGLView* view)
{
    m_view = view;
    if (m_view) {
        m_view->setPssType(m_pssType);
        m_view->setNaturalLandscape(m_naturalLandscape);
    }
    m_renderTarget = makeRenderTarget();
}

void PSSViewController::setConnectionInfo(const ConnectionInfo::Ptr& info)
{
    const bool turned = info && info->orientationType() == QStringLiteral("H") && info->isTabletMode();
    m_renderTarget->currentRotation = turned ? 1 : 0;
    m_naturalLandscape = turned;
    if (m_view)
        m_view->setNaturalLandscape(turned);
}

void PSSViewController::setPssType(int pssType)
{
    m_pssType = pssType;
    if (m_view)
        m_view->setPssType(pssType);
}

void PSSViewController::setVerticalDisplay(bool vertical)
{
    m_verticalDisplay = vertical;
    m_wfd->setVerticalDisplay(vertical);
}

std::optional<int> PSSViewController::pictureQuarterTurns() const
{
    return m_view ? m_view->pictureQuarterTurns() : std::nullopt;
}

bool PSSViewController::isDecodeThreadRunning() const
{
    return (m_decodeContext && m_decodeContext->running.load()) || m_wfd->isDecodeThreadRunning();
}

int PSSViewController::currentRotation() const
{
    return m_renderTarget->currentRotation.load();
}

void PSSViewController::observe(const platform::Notification& n)
{
    const QVariant object = n.userInfo.value(PSSNotification::ObjectKey);
    PSS_DEBUG(QStringLiteral("name: %1, object: %2").arg(n.name, object.typeName() ? object.typeName() : "null"));
    if (n.name == PSSNotification::notifyStartDecodeNewPSSThread)
        startDecodeNewPSSThread(n);
    else if (n.name == PSSNotification::WindowRotation_Notification)
        windowRotation(object.toInt());
    else if (n.name == PSSNotification::CaptureSCR_Req)
        captureScreen();
    else if (n.name == PSSNotification::UpdateVideoDecodeMode)
        update_video_decode_mode(object.toInt());
    else if (n.name == PSSNotification::StartRTSP_Req) {
        if (const auto request = PSSNotification::object<Rtsp_Req>(n)) {
            m_wfd->startRTSP(*request);
            update_video_decode_mode(m_video_decode_mode);
        }
    } else if (n.name == PSSNotification::StopRTSP_Req)
        m_wfd->stopRTSP([this] { CloseAllThreads(); });
    else if (n.name == PSSNotification::notifyStartRtpRtcpThread)
        m_wfd->startRtpRtcp(PSSNotification::object<CRTSPSocket::Ptr>(n).value_or(nullptr));
    else if (n.name == PSSNotification::notifyStartDecodeThread)
        m_wfd->startDecode();
}

void PSSViewController::startDecodeNewPSSThread(const platform::Notification& n)
{
    if (isDecodeThreadRunning()) {
        PSS_LOG(QStringLiteral("decode thread is already started"));
        return;
    }
    const auto client = PSSNotification::object<VQNewPSSClientOperator::Ptr>(n);
    if (!client || !*client || !(*client)->videoQueue()) {
        PSS_LOG(QStringLiteral("video socket invalid"));
        return;
    }
    // A thread left behind by an earlier close is already detached.
    if (m_decodeThread.joinable())
        m_decodeThread.detach();
    m_NewPSSClient = *client;
    auto context = std::make_shared<NewPSSDecodeThreadContext>();
    context->videoQueue = (*client)->videoQueue();
    context->renderTarget = m_renderTarget;
    context->renderQueue = m_video_decode_op;
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<NewPSSDecodeThreadContext> weakContext = context;
    context->didEnd = [this, alive, weakContext] {
        platform::RunLoop::performOnMain([this, alive, weakContext] {
            auto ended = weakContext.lock();
            if (alive.lock() && ended)
                PostInMainDecodeNewPSSThreadStopped(ended);
        });
    };
    m_decodeContext = context;
    m_decodeThread = std::thread([context] { DecodeNewPSSThread(context); });
}

void PSSViewController::PostInMainDecodeNewPSSThreadStopped(const std::shared_ptr<NewPSSDecodeThreadContext>& context)
{
    PSS_LOG(QStringLiteral("m_decodeThreadRunning: %1").arg(context->running.load() ? 1 : 0));
    // A stopped thread finds its flag cleared; only one that ended by itself closes the rest.
    if (context == m_decodeContext && context->running.load())
        CloseAllThreads();
}

void PSSViewController::CloseAllThreads()
{
    if (m_decodeContext)
        m_decodeContext->running = false;
    // The next stream counts its first pictures on a target of its own; the
    // last shown picture stays for a capture.
    const auto closed = std::exchange(m_renderTarget, makeRenderTarget());
    closed->retired = true;
    m_renderTarget->setLastShownPicture(closed->lastShownPicture());
    CloseNewPSSDecodeThread();
    m_wfd->closeThreads();
}

void PSSViewController::CloseNewPSSDecodeThread()
{
    auto context = std::move(m_decodeContext);
    m_decodeContext.reset();
    if (context) {
        for (int i = 0; i < CloseWaitChecks && !context->finished.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(CloseWaitIntervalMs));
    }
    if (m_decodeThread.joinable()) {
        if (!context || context->finished.load()) {
            m_decodeThread.join();
        } else {
            // It holds its own share of everything it uses.
            PSS_LOG(QStringLiteral("decode thread still running, left to end by itself"));
            m_decodeThread.detach();
        }
    }
    m_NewPSSClient.reset();
}

void PSSViewController::windowRotation(int degree)
{
    PSS_LOG(QStringLiteral("degree: %1").arg(degree));
    m_renderTarget->currentRotation = degree;
    if (isDecodeThreadRunning() && m_video_decode_mode == 1 && m_view) {
        m_view->initTexcoord(degree);
        m_view->frameStore()->setRotation(degree);
        m_view->reshape();
    }
}

void PSSViewController::update_video_decode_mode(int mode)
{
    m_video_decode_mode = mode;
    // A view inside a window is shown here; a view of its own is shown by its owner.
    if (mode != 0 && m_view && m_view->parentWidget())
        m_view->setHidden(false);
}

void PSSViewController::captureScreen()
{
    if (m_pssType != 2) {
        m_wfd->requestCapture();
        return;
    }
    const auto picture = m_renderTarget->lastShownPicture();
    if (!picture)
        return;
    const QImage rgb = pssCaptureRGBImage(*picture);
    if (rgb.isNull())
        return;
    const QImage upright = pssUprightCapture(rgb, m_pssType, currentRotation(), m_verticalDisplay);
    PSSNotification::post(PSSNotification::CaptureSCR_Rsp, this, QVariant::fromValue(CaptureSCR_Rsp{upright}));
}
