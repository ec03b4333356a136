// The Wi-Fi Display session's decode thread ("PSS_THREAD"): MPEG-TS demuxed
// from the RTP payloads, H.264 pictures to the render queue by the skip
// policy, AAC or LPCM sound as 16-bit PCM to the audio output, and captures
// of the next shown picture when asked.
#pragma once

#include "PSSClient/PCMQueue.h"
#include "PSSClient/PSSRenderQueue.h"
#include "PSSClient/VideoDecodeOperation.h"
#include "PSSClient/rtsp/WfdTsReader.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Everything the thread uses, shared with the pipeline so a thread that
// outlives a close frees nothing still in use.
struct TsDecodeThreadContext {
    std::shared_ptr<WfdTsReader> reader;
    std::shared_ptr<PSSRenderTarget> renderTarget;
    std::shared_ptr<PSSRenderQueue> renderQueue;
    std::shared_ptr<PCMQueue> audioData = std::make_shared<PCMQueue>();
    QString dumpPath;     // "RTP_TS_DUMP"; empty for none
    int skipPolicy = 0;   // "UseAllDecodedFrames"
    bool verticalDisplay = false;
    std::atomic<bool> running{true};
    // The session's RTSP thread flag, owned by the pipeline; null counts as running.
    std::shared_ptr<const std::atomic<bool>> rtspRunning;
    // The pipeline's capture request: taken by the next shown picture.
    std::shared_ptr<std::atomic<bool>> captureRequested = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> finished{false};
    std::atomic<int> audioFramesQueued{0};
    // A capture, turned upright; called on the thread.
    std::function<void(const QImage&)> captured;
    // Called last on the thread, whatever ended it.
    std::function<void()> didEnd;
};

inline constexpr const char* TsDecodeThreadName = "PSS_THREAD";

void DecodeThread(std::shared_ptr<TsDecodeThreadContext> context);

// One pull of the session's sound output (its own thread): the oldest queued
// sound by the pull rule while the RTSP and decode threads both run, silence
// (the queue kept) once either stopped.
void au_render_cb(TsDecodeThreadContext& context, char* out, std::size_t bytes);
