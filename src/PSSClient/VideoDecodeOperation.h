// One picture on its way to the view, run on the render queue, and the
// render target that the operations share: the view's frame store, the
// rotation, the first-frame bookkeeping and the last shown picture.
#pragma once

#include "PSSClient/PSSPicture.h"
#include "PSSClient/ScreenView/PSSGLView.h"

#include <atomic>
#include <memory>
#include <mutex>

// One per stream: a close gives the next stream a target of its own and
// retires this one, so drawings of the closed stream that end later count
// for no other stream.
struct PSSRenderTarget {
    // Pictures drawn without a status before the first-frame status (2).
    static constexpr int PicturesBeforeFirstFrame = 3;

    std::shared_ptr<PSSFrameStore> frameStore; // null: no view
    const void* statusSender = nullptr;
    std::atomic<int> currentRotation{0};
    std::atomic<bool> firstFrameRendered{false};
    std::atomic<int> renderCountBeforeFirstFrame{0};
    // Set on the main thread when its stream is closed; a first-frame status
    // still on its way to the main thread is then dropped.
    std::atomic<bool> retired{false};

    std::shared_ptr<const PSSPicture> lastShownPicture() const;
    void setLastShownPicture(std::shared_ptr<const PSSPicture> picture);

private:
    mutable std::mutex m_pictureMutex;
    std::shared_ptr<const PSSPicture> m_lastShown;
};

class VideoDecodeOperation {
public:
    VideoDecodeOperation(std::shared_ptr<PSSRenderTarget> target, std::shared_ptr<const PSSPicture> picture);
    // Hands the picture to the view and posts "Status_Notification" 2 at the
    // fourth picture of a stream.
    void main();

private:
    std::shared_ptr<PSSRenderTarget> m_parent;
    std::shared_ptr<const PSSPicture> m_picture;
};
