// The framed stream's decode thread: the demuxer's analysis finds the video
// decoder's parameters, then the raw H.264 is fed to the decoder as whole
// access units and the shown pictures go to the render queue.
#pragma once

#include "PSSClient/NewPSSVideoQueue.h"
#include "PSSClient/PSSRenderQueue.h"
#include "PSSClient/VideoDecodeOperation.h"

#include <atomic>
#include <functional>
#include <memory>

// Everything the thread uses, shared with the controller, so a thread that
// outlives a close frees nothing that is still in use.
struct NewPSSDecodeThreadContext {
    std::shared_ptr<NewPSSVideoQueue> videoQueue;
    std::shared_ptr<PSSRenderTarget> renderTarget;
    std::shared_ptr<PSSRenderQueue> renderQueue;
    std::atomic<bool> running{true};
    std::atomic<bool> finished{false};
    // Called last on the thread, whatever ended it.
    std::function<void()> didEnd;
};

// The thread's name as the system shows it (at most 15 characters).
inline constexpr const char* NewPSSDecodeThreadName = "DecodeNewPSS";

void DecodeNewPSSThread(std::shared_ptr<NewPSSDecodeThreadContext> context);
