// FFmpeg encodes and muxes into memory: each flush of the RTP muxer's I/O is one packet.
#include "FfmpegRtp.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace conntest {

namespace {

// Room for the 12-byte fixed RTP header and seven 188-byte transport stream packets: 12 + 1316 =
// 1328 bytes.
constexpr int kPacketSize = 1316 + 12;

// The write callback of the muxer's I/O context. opaque is the packet vector given to
// avio_alloc_context. The bytes are copied because FFmpeg fills the same buffer again; returning
// size reports them all as written.
int collect(void* opaque, uint8_t* buffer, int size)
{
    static_cast<std::vector<std::vector<uint8_t>>*>(opaque)->emplace_back(buffer, buffer + size);
    return size;
}

} // namespace

// Runs frames + 1 passes: one for each picture, then one with a null frame that drains the
// encoder. A failure on the way ends the loop and empties the result, so a caller gets a whole
// stream or nothing.
std::vector<std::vector<uint8_t>> ffmpegRtpPackets(int frames)
{
    std::vector<std::vector<uint8_t>> packets;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    const AVOutputFormat* format = av_guess_format("rtp_mpegts", nullptr, nullptr);
    if (!codec || !format)
        return {};
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 160;
    encoder->height = 120;
    encoder->time_base = {1, 25};
    encoder->framerate = {25, 1};
    encoder->gop_size = 10;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->bit_rate = 400000;
    AVFormatContext* muxer = nullptr;
    avformat_alloc_output_context2(&muxer, format, nullptr, nullptr);
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(kPacketSize));
    if (!muxer || !ioBuffer || avcodec_open2(encoder, codec, nullptr) < 0) {
        av_free(ioBuffer);
        avformat_free_context(muxer);
        avcodec_free_context(&encoder);
        return {};
    }
    muxer->pb = avio_alloc_context(ioBuffer, kPacketSize, 1, &packets, nullptr, collect, nullptr);
    // The RTP muxer sizes its packets by this field, so it has to be set before the header is
    // written.
    muxer->pb->max_packet_size = kPacketSize;
    AVStream* stream = avformat_new_stream(muxer, nullptr);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    bool ok = avformat_write_header(muxer, nullptr) >= 0;

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; ok && i <= frames; ++i) {
        AVFrame* input = nullptr;
        if (i < frames) {
            // The encoder may still hold a reference to the last picture; this gives the frame its
            // own copy before it is drawn over.
            av_frame_make_writable(frame);
            for (int y = 0; y < frame->height; ++y)
                for (int x = 0; x < frame->width; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + i * 3);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < frame->height / 2; ++y)
                    for (int x = 0; x < frame->width / 2; ++x)
                        frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(128 + plane * i);
            frame->pts = i;
            input = frame;
        }
        ok = avcodec_send_frame(encoder, input) >= 0;
        while (ok && avcodec_receive_packet(encoder, packet) >= 0) {
            // avformat_write_header may have replaced the stream's time base, so timestamps are
            // converted from the encoder's 1/25 s units.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            ok = av_interleaved_write_frame(muxer, packet) >= 0;
        }
    }
    if (ok)
        av_write_trailer(muxer);
    av_packet_free(&packet);
    av_frame_free(&frame);
    // Freed through pb, since FFmpeg may have swapped ioBuffer for another; avio_context_free
    // leaves the buffer to its caller.
    av_freep(&muxer->pb->buffer);
    avio_context_free(&muxer->pb);
    avformat_free_context(muxer);
    avcodec_free_context(&encoder);
    if (!ok)
        packets.clear();
    return packets;
}

} // namespace conntest
