// Pictures are drawn in RGB and converted to 4:2:0 with the video-range
// Rec. 601 matrix, the one the mirroring view converts back with.
#include "PhoneVideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace phonesim {

struct PhoneVideoSource::Encoder {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    std::vector<std::uint8_t> rgb;
    std::int64_t index = 0;

    ~Encoder()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

std::vector<QColor> PhoneVideoSource::barColours()
{
    return {QColor(191, 191, 191), QColor(191, 191, 0), QColor(0, 191, 191), QColor(0, 191, 0),
            QColor(191, 0, 191),   QColor(191, 0, 0),   QColor(0, 0, 191),   QColor(0, 0, 0)};
}

PhoneVideoSource::PhoneVideoSource(const Options& options)
    : m_options(options), m_encoder(std::make_unique<Encoder>())
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return;
    Encoder& e = *m_encoder;
    e.codec = avcodec_alloc_context3(codec);
    e.codec->width = options.width;
    e.codec->height = options.height;
    e.codec->time_base = AVRational{1, options.fps};
    e.codec->framerate = AVRational{options.fps, 1};
    e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    e.codec->gop_size = options.keyint;
    e.codec->max_b_frames = 0;
    if (options.bitrateKbps > 0)
        e.codec->bit_rate = std::int64_t(options.bitrateKbps) * 1000;
    av_opt_set(e.codec->priv_data, "preset", "veryfast", 0);
    av_opt_set(e.codec->priv_data, "tune", "zerolatency", 0);
    av_opt_set(e.codec->priv_data, "profile", "high", 0);
    QByteArray params = "scenecut=0:repeat-headers=1";
    if (options.slices > 0)
        params += ":threads=" + QByteArray::number(options.slices) + ":slices=" + QByteArray::number(options.slices);
    av_opt_set(e.codec->priv_data, "x264-params", params.constData(), 0);
    if (options.bitrateKbps <= 0)
        av_opt_set(e.codec->priv_data, "crf", "18", 0);
    if (avcodec_open2(e.codec, codec, nullptr) < 0) {
        avcodec_free_context(&e.codec);
        return;
    }
    e.frame = av_frame_alloc();
    e.frame->format = AV_PIX_FMT_YUV420P;
    e.frame->width = options.width;
    e.frame->height = options.height;
    av_frame_get_buffer(e.frame, 0);
    e.packet = av_packet_alloc();
    e.sws = sws_getContext(options.width, options.height, AV_PIX_FMT_RGB24, options.width, options.height,
                           AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    e.rgb.resize(std::size_t(options.width) * options.height * 3);
}

PhoneVideoSource::~PhoneVideoSource() = default;

bool PhoneVideoSource::isValid() const
{
    return m_encoder->codec && m_encoder->sws;
}

QByteArray PhoneVideoSource::nextAccessUnit()
{
    if (!isValid())
        return {};
    Encoder& e = *m_encoder;
    const int w = m_options.width;
    const int h = m_options.height;
    const int barsBottom = int(h * BarsHeightFraction);
    const auto colours = barColours();
    const int box = std::max(4, h / 8);
    const int boxX = int((e.index * 8) % std::max(1, w - box));
    const std::size_t rowBytes = std::size_t(w) * 3;
    auto paint = [](std::uint8_t* px, const QColor& c) {
        px[0] = std::uint8_t(c.red());
        px[1] = std::uint8_t(c.green());
        px[2] = std::uint8_t(c.blue());
    };
    for (int x = 0; x < w; ++x)
        paint(e.rgb.data() + x * 3, colours[std::size_t(x) * colours.size() / w]);
    for (int y = 1; y < barsBottom; ++y)
        std::memcpy(e.rgb.data() + y * rowBytes, e.rgb.data(), rowBytes);
    for (int y = barsBottom; y < h; ++y) {
        std::uint8_t* row = e.rgb.data() + y * rowBytes;
        const bool boxRow = y >= barsBottom + 2 && y < barsBottom + 2 + box;
        for (int x = 0; x < w; ++x)
            paint(row + x * 3, boxRow && x >= boxX && x < boxX + box ? QColor(235, 235, 235) : QColor(16, 16, 16));
    }
    av_frame_make_writable(e.frame);
    const std::uint8_t* src[1] = {e.rgb.data()};
    const int srcStride[1] = {w * 3};
    sws_scale(e.sws, src, srcStride, 0, h, e.frame->data, e.frame->linesize);
    e.frame->pts = e.index++;

    QByteArray unit;
    if (avcodec_send_frame(e.codec, e.frame) < 0)
        return {};
    while (avcodec_receive_packet(e.codec, e.packet) == 0) {
        unit.append(reinterpret_cast<const char*>(e.packet->data), e.packet->size);
        av_packet_unref(e.packet);
    }
    return unit;
}

QByteArray PhoneVideoSource::accessUnits(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += nextAccessUnit();
    return bytes;
}

} // namespace phonesim
