// Decoded pictures held by reference: the bytes stay those of the picture
// after the decoder's frame is released or reused; other layouts are refused.
#include "PSSClient/PSSPicture.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A width x height picture of the given layout whose every byte is `fill`.
AVFrame* filledFrame(int format, int width, int height, std::uint8_t fill)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int i = 0; i < 3 && frame->data[i]; ++i)
        std::memset(frame->data[i], fill, std::size_t(frame->linesize[i]) * std::size_t(i == 0 ? height : (height + 1) / 2));
    return frame;
}

bool planesAre(const PSSPicture& p, char value)
{
    for (int i = 0; i < 3; ++i) {
        for (int y = 0; y < p.planeHeight(i); ++y) {
            const char* row = p.planes[i].constData() + qsizetype(y) * p.strides[i];
            for (int x = 0; x < p.planeWidth(i); ++x) {
                if (row[x] != value)
                    return false;
            }
        }
    }
    return true;
}

// A 4:2:0 picture in a buffer from `pool`, as a decoder hands them out.
AVFrame* pooledFrame(AVBufferPool* pool, int width, int height, std::uint8_t fill)
{
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->buf[0] = av_buffer_pool_get(pool);
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P, width, height, 32);
    std::memset(frame->buf[0]->data, fill, std::size_t(frame->buf[0]->size));
    return frame;
}

TEST(PSSPicture, KeepsItsBytesAfterTheDecoderReleasesAndReusesItsFrame)
{
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, 66, 34, 32);
    AVBufferPool* pool = av_buffer_pool_init(std::size_t(size), nullptr);
    AVFrame* frame = pooledFrame(pool, 66, 34, 40);
    const auto picture = PSSPicture::fromFrame(frame, 7);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 66);
    EXPECT_EQ(picture->height, 34);
    EXPECT_EQ(picture->sequence, 7u);
    EXPECT_EQ(picture->planeWidth(1), 33);
    EXPECT_EQ(picture->planeHeight(2), 17);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picture->strides[i], frame->linesize[i]);

    // The decoder drops its reference and decodes the next picture into
    // whatever buffer its pool has free.
    av_frame_free(&frame);
    AVFrame* next = pooledFrame(pool, 66, 34, 90);
    EXPECT_TRUE(planesAre(*picture, 40));
    av_frame_free(&next);
    av_buffer_pool_uninit(&pool);
}

TEST(PSSPicture, AFrameWithoutBuffersOfItsOwnIsCopied)
{
    // Planes lent by the caller, not reference-counted: changing them later
    // must not change the picture.
    static std::uint8_t y[16 * 8], u[8 * 4], v[8 * 4];
    std::memset(y, 20, sizeof y);
    std::memset(u, 20, sizeof u);
    std::memset(v, 20, sizeof v);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 16;
    frame->height = 8;
    frame->data[0] = y;
    frame->data[1] = u;
    frame->data[2] = v;
    frame->linesize[0] = 16;
    frame->linesize[1] = frame->linesize[2] = 8;
    const auto picture = PSSPicture::fromFrame(frame, 0);
    ASSERT_NE(picture, nullptr);
    std::memset(y, 200, sizeof y);
    std::memset(u, 200, sizeof u);
    EXPECT_TRUE(planesAre(*picture, 20));
    av_frame_free(&frame);
}

TEST(PSSPicture, RefusesWhatIsNotAWholeEightBitFourTwoZeroPicture)
{
    struct Case {
        const char* name;
        int format;
        int width;
        int height;
    };
    const Case cases[] = {
        {"4:4:4", AV_PIX_FMT_YUV444P, 16, 8},
        {"NV12", AV_PIX_FMT_NV12, 16, 8},
        {"10-bit 4:2:0", AV_PIX_FMT_YUV420P10LE, 16, 8},
        {"RGB", AV_PIX_FMT_RGB24, 16, 8},
    };
    for (const Case& c : cases) {
        AVFrame* frame = filledFrame(c.format, c.width, c.height, 0);
        ASSERT_NE(frame, nullptr) << c.name;
        EXPECT_EQ(PSSPicture::fromFrame(frame, 0), nullptr) << c.name;
        av_frame_free(&frame);
    }
    EXPECT_EQ(PSSPicture::fromFrame(nullptr, 0), nullptr);

    // Rows shorter than the picture is wide.
    AVFrame* narrow = filledFrame(AV_PIX_FMT_YUV420P, 16, 8, 0);
    ASSERT_NE(narrow, nullptr);
    narrow->linesize[1] = 4;
    EXPECT_EQ(PSSPicture::fromFrame(narrow, 0), nullptr);
    av_frame_free(&narrow);
}

} // namespace
