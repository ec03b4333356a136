// The muxer writes through a custom output whose packet size is one RTP
// datagram, so every write is exactly one packet.
#include "WfdMediaSource.h"

#include "PhoneStreamFraming.h"
#include "PhoneVideoSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <random>

namespace phonesim {

namespace {

constexpr int kRtpPacketSize = 1328; // 12-byte header and seven TS packets
constexpr int kSampleRate = 48000;

constexpr int kPayloadTypeMP2T = 33;

// The muxer's sender reports come through the same output; a phone sends
// them to the sink's RTCP port, so they are left out here.
int collect(void* opaque, std::uint8_t* buf, int size)
{
    if (size >= 12 && (buf[1] & 0x7F) == kPayloadTypeMP2T)
        static_cast<std::vector<QByteArray>*>(opaque)->emplace_back(reinterpret_cast<const char*>(buf), size);
    return size;
}

AVCodecContext* openAacEncoder(const AVCodec* aac, int channels)
{
    AVCodecContext* encoder = avcodec_alloc_context3(aac);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = kSampleRate;
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = 64000 * channels;
    encoder->time_base = {1, kSampleRate};
    if (avcodec_open2(encoder, aac, nullptr) < 0)
        avcodec_free_context(&encoder);
    return encoder;
}

// A raw AAC LC frame of 48 kHz sound in an ADTS header naming its channels:
// the TS muxer passes such a frame on as it is.
void prependAdtsHeader(AVPacket* packet, int channels)
{
    const int length = packet->size + 7;
    std::uint8_t header[7] = {
        0xFF, 0xF1,                                                 // sync, MPEG-4, no CRC
        std::uint8_t((1 << 6) | (3 << 2) | (channels >> 2)),        // LC, 48 kHz
        std::uint8_t(((channels & 3) << 6) | (length >> 11)),
        std::uint8_t(length >> 3),
        std::uint8_t(((length & 7) << 5) | 0x1F),                   // buffer fullness 0x7FF
        0xFC,                                                       // one raw data block
    };
    AVPacket* framed = av_packet_alloc();
    av_new_packet(framed, length);
    memcpy(framed->data, header, sizeof header);
    memcpy(framed->data + 7, packet->data, std::size_t(packet->size));
    av_packet_copy_props(framed, packet);
    av_packet_unref(packet);
    av_packet_move_ref(packet, framed);
    av_packet_free(&framed);
}

} // namespace

std::vector<QByteArray> wfdRtpMpegtsPackets(const WfdMediaOptions& options)
{
    std::vector<QByteArray> packets;
    PhoneVideoSource video({options.width, options.height, 30, 30, 0});
    const AVOutputFormat* format = av_guess_format("rtp_mpegts", nullptr, nullptr);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!video.isValid() || !format || (options.audio && !aac))
        return packets;

    AVFormatContext* mux = nullptr;
    avformat_alloc_output_context2(&mux, format, nullptr, nullptr);
    auto* ioBuffer = static_cast<std::uint8_t*>(av_malloc(kRtpPacketSize));
    mux->pb = avio_alloc_context(ioBuffer, kRtpPacketSize, 1, &packets, nullptr, collect, nullptr);
    mux->pb->max_packet_size = kRtpPacketSize;
    mux->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVStream* vs = avformat_new_stream(mux, nullptr);
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_H264;
    vs->codecpar->width = options.width;
    vs->codecpar->height = options.height;
    vs->time_base = {1, 90000};

    AVCodecContext* encoder = nullptr;
    AVCodecContext* monoEncoder = nullptr;
    AVStream* as = nullptr;
    if (options.audio) {
        encoder = openAacEncoder(aac, 2);
        if (encoder && options.monoSoundFromPicture >= 0 && !(monoEncoder = openAacEncoder(aac, 1)))
            avcodec_free_context(&encoder);
        if (encoder) {
            as = avformat_new_stream(mux, nullptr);
            avcodec_parameters_from_context(as->codecpar, encoder);
            as->time_base = {1, kSampleRate};
        }
    }
    AVStream* secondVideo = nullptr;
    if (options.secondVideoStream) {
        secondVideo = avformat_new_stream(mux, nullptr);
        avcodec_parameters_copy(secondVideo->codecpar, vs->codecpar);
        secondVideo->time_base = vs->time_base;
    }
    AVDictionary* muxOptions = nullptr;
    if (options.tablesOnce)
        av_dict_set(&muxOptions, "mpegts_muxer_options", "pat_period=1000:sdt_period=1000", 0);
    const int headerWritten = avformat_write_header(mux, &muxOptions);
    av_dict_free(&muxOptions);
    if (headerWritten < 0) {
        packets.clear();
        return packets;
    }
    packets.clear(); // nothing of the header is a packet of its own

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t audioSamples = 0;
    for (int i = 0; i < options.pictures; ++i) {
        QByteArray unit = video.nextAccessUnit();
        for (AVStream* stream : {vs, secondVideo}) {
            if (!stream || i < options.soundOnlyBeforePicture)
                continue;
            av_new_packet(packet, int(unit.size()));
            memcpy(packet->data, unit.constData(), std::size_t(unit.size()));
            packet->stream_index = stream->index;
            packet->pts = packet->dts = av_rescale_q(i, {1, 30}, stream->time_base);
            if (i % 30 == 0)
                packet->flags |= AV_PKT_FLAG_KEY;
            av_interleaved_write_frame(mux, packet);
        }
        // Sound up to this picture's time.
        const bool mono = monoEncoder && i >= options.monoSoundFromPicture;
        AVCodecContext* sound = mono ? monoEncoder : encoder;
        while (sound && audioSamples * 30 < std::int64_t(i + 1) * kSampleRate) {
            frame->nb_samples = sound->frame_size;
            frame->format = AV_SAMPLE_FMT_FLTP;
            av_channel_layout_copy(&frame->ch_layout, &sound->ch_layout);
            frame->sample_rate = kSampleRate;
            av_frame_get_buffer(frame, 0);
            for (int c = 0; c < sound->ch_layout.nb_channels; ++c) {
                auto* samples = reinterpret_cast<float*>(frame->data[c]);
                for (int s = 0; s < frame->nb_samples; ++s)
                    samples[s] = 0.3f * float(std::sin(2 * M_PI * 440 * double(audioSamples + s) / kSampleRate));
            }
            frame->pts = audioSamples;
            audioSamples += frame->nb_samples;
            avcodec_send_frame(sound, frame);
            av_frame_unref(frame);
            while (avcodec_receive_packet(sound, packet) == 0) {
                if (mono)
                    prependAdtsHeader(packet, 1);
                packet->stream_index = as->index;
                av_packet_rescale_ts(packet, sound->time_base, as->time_base);
                av_interleaved_write_frame(mux, packet);
            }
        }
    }
    av_write_trailer(mux);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    avcodec_free_context(&monoEncoder);
    av_freep(&mux->pb->buffer);
    avio_context_free(&mux->pb);
    avformat_free_context(mux);
    return packets;
}

std::vector<QByteArray> wfdRelay(const std::vector<QByteArray>& packets, const WfdRelayOptions& o)
{
    std::mt19937 random(o.seed);
    std::uniform_real_distribution<double> roll(0, 1);
    std::vector<QByteArray> out;
    for (const QByteArray& p : packets) {
        if (roll(random) < o.dropRate)
            continue;
        out.push_back(p);
        if (roll(random) < o.duplicateRate)
            out.push_back(p);
        if (out.size() >= 2 && roll(random) < o.reorderRate)
            std::swap(out[out.size() - 1], out[out.size() - 2]);
    }
    return out;
}

WfdUdpPeer::~WfdUdpPeer()
{
    m_quit = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

int WfdUdpPeer::bind(const char* address, int port)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    socklen_t size = sizeof a;
    if (m_fd < 0 || inet_pton(AF_INET, address, &a.sin_addr) != 1
        || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), size) != 0
        || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return 0;
    m_thread = std::thread([this] {
        char buffer[2048];
        while (!m_quit.load()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                m_received.emplace_back(buffer, int(n));
            }
        }
    });
    return ntohs(a.sin_port);
}

bool WfdUdpPeer::sendTo(int port, const QByteArray& datagram)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(std::uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(m_fd, datagram.constData(), std::size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == datagram.size();
}

std::vector<QByteArray> WfdUdpPeer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

} // namespace phonesim
