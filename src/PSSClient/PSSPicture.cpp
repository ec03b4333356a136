// Plane copies of a decoded picture.
#include "PSSClient/PSSPicture.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

std::shared_ptr<const PSSPicture> PSSPicture::copyOf(const AVFrame* frame, std::uint64_t sequence)
{
    if (!frame || (frame->format != AV_PIX_FMT_YUV420P && frame->format != AV_PIX_FMT_YUVJ420P) || frame->width <= 0
        || frame->height <= 0)
        return nullptr;
    auto picture = std::make_shared<PSSPicture>();
    picture->width = frame->width;
    picture->height = frame->height;
    picture->sequence = sequence;
    for (int i = 0; i < 3; ++i) {
        if (frame->linesize[i] < picture->planeWidth(i))
            return nullptr;
        picture->strides[i] = frame->linesize[i];
        picture->planes[i] = QByteArray(reinterpret_cast<const char*>(frame->data[i]),
                                        qsizetype(frame->linesize[i]) * picture->planeHeight(i));
    }
    return picture;
}
