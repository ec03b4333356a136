// Decoded pictures kept by reference to the decoder's buffers.
#include "PSSClient/PSSPicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

std::shared_ptr<const PSSPicture> PSSPicture::fromFrame(const AVFrame* frame, std::uint64_t sequence)
{
    if (!frame || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) || frame->width <= 0
        || frame->height <= 0)
        return nullptr;
    auto picture = std::make_shared<PSSPicture>();
    picture->width = frame->width;
    picture->height = frame->height;
    picture->sequence = sequence;
    for (int i = 0; i < 3; ++i) {
        if (frame->linesize[i] < picture->planeWidth(i) || !frame->data[i])
            return nullptr;
    }
    // A new reference shares the decoder's buffers (a frame without buffers
    // of its own is copied by it), so the bytes outlive the decoder's frame.
    AVFrame* reference = av_frame_alloc();
    if (!reference || av_frame_ref(reference, frame) < 0) {
        av_frame_free(&reference);
        return nullptr;
    }
    picture->m_frame = std::shared_ptr<const AVFrame>(reference, [](const AVFrame* f) {
        AVFrame* owned = const_cast<AVFrame*>(f);
        av_frame_free(&owned);
    });
    for (int i = 0; i < 3; ++i) {
        picture->strides[i] = reference->linesize[i];
        picture->planes[i] = QByteArray::fromRawData(reinterpret_cast<const char*>(reference->data[i]),
                                                     qsizetype(reference->linesize[i]) * picture->planeHeight(i));
    }
    return picture;
}
