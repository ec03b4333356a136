// Render operations and the first-frame status.
#include "PSSClient/VideoDecodeOperation.h"

#include "PSSClient/PSSClientLog.h"
#include "PSSClient/PSSPipelineRecords.h"
#include "platform/RunLoop.h"

// The pointer is copied under the lock, so the caller's picture stays alive when a render replaces
// it.
std::shared_ptr<const PSSPicture> PSSRenderTarget::lastShownPicture() const
{
    std::lock_guard lock(m_pictureMutex);
    return m_lastShown;
}

void PSSRenderTarget::setLastShownPicture(std::shared_ptr<const PSSPicture> picture)
{
    std::lock_guard lock(m_pictureMutex);
    m_lastShown = std::move(picture);
}

VideoDecodeOperation::VideoDecodeOperation(std::shared_ptr<PSSRenderTarget> target,
                                           std::shared_ptr<const PSSPicture> picture)
    : m_parent(std::move(target)), m_picture(std::move(picture))
{
}

void VideoDecodeOperation::main()
{
    if (!m_parent || !m_parent->frameStore) {
        PSS_LOG(QStringLiteral("pController: %1, ignore operation").arg(m_parent ? 1 : 0));
        return;
    }
    m_parent->frameStore->renderYuvImage(m_parent->currentRotation.load(), m_picture);
    m_parent->setLastShownPicture(m_picture);

    if (m_parent->firstFrameRendered.load())
        return;
    // Counting from 0 with a limit of N, the first N pictures only raise the count and picture N +
    // 1 reports the first frame.
    const int count = m_parent->renderCountBeforeFirstFrame.load();
    if (count < PSSRenderTarget::PicturesBeforeFirstFrame) {
        PSS_DEBUG(QStringLiteral("m_render_cnt_before_ffr: %1").arg(count));
        m_parent->renderCountBeforeFirstFrame = count + 1;
        return;
    }
    // The exchange lets a single caller pass, so the status is not posted twice.
    if (m_parent->firstFrameRendered.exchange(true))
        return;
    PSS_LOG(QStringLiteral("[timestamp] first frame rendered"));
    // Held weakly, so the pending main-thread call does not keep the target alive; a target gone
    // or retired by then posts nothing.
    std::weak_ptr<PSSRenderTarget> weak = m_parent;
    platform::RunLoop::performOnMain([weak] {
        const auto target = weak.lock();
        if (!target || target->retired.load())
            return;
        // Status 2 is one VQRTSPClientOperator takes as success, so it starts an operator still
        // setting up.
        PSSNotification::post(PSSNotification::Status_Notification, target->statusSender,
                              QVariant::fromValue(Rtsp_Status{2, 0}));
    });
}
