// The phone's media side over libavformat's RTP/SRTP muxer and SDP demuxer
// and libavcodec's G.711 and AMR-NB coders.
#include "VoiceMediaPeer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace phonesim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 8000;
constexpr int kFrameSamples = 160; // 20 ms

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A code of 0 means the failure did not come from FFmpeg, so no FFmpeg error text is appended.
bool fail(std::string* error, const std::string& what, int code = 0)
{
    if (error)
        *error = code ? what + ": " + avError(code) : what;
    return false;
}

// AMR-NB is looked up by name because FFmpeg encodes it only through that external library. The
// result is null in a build without it, so the caller has to check.
const AVCodec* encoderFor(VoiceMediaConfig::Codec codec)
{
    return codec == VoiceMediaConfig::Codec::Pcmu ? avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW)
                                                  : avcodec_find_encoder_by_name("libopencore_amrnb");
}

// Frees whatever send() had created by the time it returned; members still null are skipped or
// accepted by the free functions. The I/O context is closed first because avformat_free_context
// does not close it and pb is unreachable afterwards.
struct OutputGuard {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~OutputGuard()
    {
        if (format) {
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

// Drains the encoder after each frame and once more after the flush. EAGAIN (the encoder wants
// more input) and EOF (it is fully flushed) are the normal ends and become 0; other errors pass
// through.
int writeEncoded(OutputGuard& out, AVStream* stream)
{
    int status = 0;
    while ((status = avcodec_receive_packet(out.codec, out.packet)) == 0) {
        // The encoder stamps packets in its own time base, while the muxer expects the stream's,
        // which writing the header may have changed.
        av_packet_rescale_ts(out.packet, out.codec->time_base, stream->time_base);
        out.packet->stream_index = stream->index;
        status = av_write_frame(out.format, out.packet);
        // av_write_frame leaves ownership with the caller, so the packet is released here even
        // when the write failed.
        av_packet_unref(out.packet);
        if (status < 0)
            return status;
    }
    return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
}

} // namespace

// Sets up encoder, stream, socket and header in that order, since each step needs the one before
// it, then feeds the PCM frame by frame. OutputGuard cleans up on every return.
bool VoiceMediaPeer::send(const VoiceMediaConfig& config, const std::vector<int16_t>& pcm, uint16_t port,
                          std::string* error)
{
    const bool keyed = !config.srtpKeyBase64.empty();
    const std::string url =
        std::string(keyed ? "srtp" : "rtp") + "://127.0.0.1:" + std::to_string(port) + "?localaddr=127.0.0.1";
    OutputGuard out;
    const AVCodec* encoder = encoderFor(config.codec);
    if (!encoder)
        return fail(error, "no encoder for the codec");
    int status = avformat_alloc_output_context2(&out.format, nullptr, "rtp", url.c_str());
    if (status < 0)
        return fail(error, "rtp muxer", status);
    // max_delay is in microseconds and limits how much audio the muxer gathers in a packet: 1
    // frame gives 20000, 3 give 60000, and a setting of 7 is clamped to 3. It must be set before
    // the header is written.
    out.format->max_delay = 20000 * std::clamp(config.framesPerPacket, 1, 3);

    out.codec = avcodec_alloc_context3(encoder);
    out.codec->sample_rate = kRate;
    out.codec->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&out.codec->ch_layout, 1);
    // 12200 is the highest AMR-NB mode; 64000 is simply 8000 samples of 8 bits a second.
    out.codec->bit_rate = config.codec == VoiceMediaConfig::Codec::AmrNb ? 12200 : 64000;
    out.codec->time_base = AVRational{1, kRate};
    if ((status = avcodec_open2(out.codec, encoder, nullptr)) < 0)
        return fail(error, "encoder", status);

    AVStream* stream = avformat_new_stream(out.format, nullptr);
    // The muxer chooses the RTP payload format from these parameters, so they are copied only once
    // the encoder is open and has filled them in.
    avcodec_parameters_from_context(stream->codecpar, out.codec);
    stream->time_base = AVRational{1, kRate};

    AVDictionary* options = nullptr;
    if (keyed) {
        av_dict_set(&options, "srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", 0);
        av_dict_set(&options, "srtp_out_params", config.srtpKeyBase64.c_str(), 0);
    }
    status = avio_open2(&out.format->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
        return fail(error, "open " + url, status);
    if ((status = avformat_write_header(out.format, nullptr)) < 0)
        return fail(error, "rtp header", status);

    // PCM encoders take any number of samples and report a frame_size of 0, so the 20 ms default
    // applies to them. A remainder shorter than one frame is not sent.
    const int frameSamples = out.codec->frame_size > 0 ? out.codec->frame_size : kFrameSamples;
    out.frame = av_frame_alloc();
    out.packet = av_packet_alloc();
    const Clock::time_point start = Clock::now();
    for (size_t at = 0; at + size_t(frameSamples) <= pcm.size(); at += size_t(frameSamples)) {
        // Waits against the common start, so delays do not accumulate: the frame at sample 8000 is
        // due after one second. Without realTime the frames go out as fast as they encode.
        if (config.realTime)
            std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(at) * 1000000 / kRate));
        // av_frame_unref at the end of each round resets these fields, and av_frame_get_buffer
        // needs them to size the buffer, so they are set every time.
        out.frame->nb_samples = frameSamples;
        out.frame->format = AV_SAMPLE_FMT_S16;
        out.frame->sample_rate = kRate;
        av_channel_layout_default(&out.frame->ch_layout, 1);
        if ((status = av_frame_get_buffer(out.frame, 0)) < 0)
            return fail(error, "frame", status);
        std::copy_n(pcm.data() + at, frameSamples, reinterpret_cast<int16_t*>(out.frame->data[0]));
        // With a time base of 1/8000 the sample position is itself the timestamp.
        out.frame->pts = int64_t(at);
        if ((status = avcodec_send_frame(out.codec, out.frame)) < 0 || (status = writeEncoded(out, stream)) < 0)
            return fail(error, "encode and send", status);
        av_frame_unref(out.frame);
    }
    // A null frame tells the encoder that the input has ended, so that it releases any packets it
    // still holds.
    avcodec_send_frame(out.codec, nullptr);
    if ((status = writeEncoded(out, stream)) < 0)
        return fail(error, "flush", status);
    if ((status = av_write_trailer(out.format)) < 0)
        return fail(error, "rtp trailer", status);
    return true;
}

// Reads headerless 16-bit little-endian mono samples and passes them to send(), which takes them
// as 8 kHz.
bool VoiceMediaPeer::sendPcmFile(const VoiceMediaConfig& config, const std::string& path, uint16_t port,
                                 std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot read " + path);
    std::vector<int16_t> pcm;
    uint8_t sample[2];
    // Assembles each sample from its bytes, whatever the host's byte order: 34 12 becomes 0x1234.
    // An odd last byte fails the two-byte read and is dropped.
    while (in.read(reinterpret_cast<char*>(sample), 2))
        pcm.push_back(int16_t(sample[0] | sample[1] << 8));
    return send(config, pcm, port, error);
}

// Holds the FFmpeg objects and the time limit for blocking reads. FFmpeg keeps a pointer to it for
// the callback, so it must stay at one address while format is open; the unique_ptr sees to that.
struct VoiceMediaPeer::Receiver::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    Clock::time_point deadline = Clock::time_point::max();

    // FFmpeg polls this during blocking I/O, and a nonzero result aborts the call. With the
    // initial deadline of max() it never does.
    static int interrupted(void* opaque)
    {
        return Clock::now() > static_cast<State*>(opaque)->deadline;
    }

    ~State()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VoiceMediaPeer::Receiver::Receiver() : state_(std::make_unique<State>()) {}
VoiceMediaPeer::Receiver::~Receiver() = default;

// Describes the expected stream in an SDP file and lets the SDP demuxer open the sockets from it.
// The receiver must be open before the other end sends, or the first packets are lost.
bool VoiceMediaPeer::Receiver::open(const VoiceMediaConfig& config, uint16_t port, const std::string& scratchDir,
                                    std::string* error)
{
    const bool keyed = !config.srtpKeyBase64.empty();
    const bool amr = config.codec == VoiceMediaConfig::Codec::AmrNb;
    // The port in the name keeps receivers that share a scratch directory apart.
    const std::string sdpPath = scratchDir + "/phone-" + std::to_string(port) + ".sdp";
    {
        // The inner scope closes the file, so its contents are written out before libavformat
        // reads it.
        std::ofstream sdp(sdpPath);
        // PCMU has the fixed payload type 0, while AMR needs a dynamic one, here 97, bound to its
        // codec by rtpmap. The SAVP profile goes together with the crypto line added below.
        sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=phone\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            << "m=audio " << port << (keyed ? " RTP/SAVP " : " RTP/AVP ") << (amr ? 97 : 0) << "\r\n"
            << (amr ? "a=rtpmap:97 AMR/8000/1\r\na=fmtp:97 octet-align=1\r\n" : "a=rtpmap:0 PCMU/8000\r\n");
        if (keyed)
            sdp << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" << config.srtpKeyBase64 << "\r\n";
        if (!sdp)
            return fail(error, "cannot write " + sdpPath);
    }

    State& s = *state_;
    s.format = avformat_alloc_context();
    // The callback has to be in place before the open, which can itself block; the deadline set
    // next gives it 30 seconds.
    s.format->interrupt_callback = AVIOInterruptCB{&State::interrupted, &s};
    s.deadline = Clock::now() + std::chrono::seconds(30);
    AVDictionary* options = nullptr;
    // The SDP is read as a file but leads to network protocols, which FFmpeg refuses to open from
    // a file unless they are listed.
    av_dict_set(&options, "protocol_whitelist", "file,udp,rtp,srtp,crypto", 0);
    av_dict_set(&options, "localaddr", "127.0.0.1", 0);
    // On failure this frees the context and sets s.format to null, so a later decode() returns
    // nothing and the destructor has nothing to close.
    int status = avformat_open_input(&s.format, sdpPath.c_str(), av_find_input_format("sdp"), &options);
    av_dict_free(&options);
    if (status < 0)
        return fail(error, "open " + sdpPath, status);
    if (s.format->nb_streams != 1)
        return fail(error, "the SDP gave no audio stream");

    const AVCodecParameters* parameters = s.format->streams[0]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (!decoder)
        return fail(error, "no decoder for the stream");
    s.codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(s.codec, parameters);
    if ((status = avcodec_open2(s.codec, decoder, nullptr)) < 0)
        return fail(error, "decoder", status);
    return true;
}

// Returns at most the requested length, and less when the stream pauses for longer than
// idleSeconds or ends. Before a successful open the result is empty.
std::vector<int16_t> VoiceMediaPeer::Receiver::decode(double seconds, double idleSeconds)
{
    State& s = *state_;
    std::vector<int16_t> pcm;
    if (!s.format || !s.codec)
        return pcm;
    // Seconds become samples at 8 kHz: 2.5 gives 20000.
    const size_t wanted = size_t(seconds * kRate);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready and turns it into 16-bit samples. With a single
    // channel, planar and interleaved layouts are the same, so data[0] serves for both.
    auto collect = [&] {
        while (avcodec_receive_frame(s.codec, frame) == 0) {
            for (int i = 0; i < frame->nb_samples; ++i) {
                switch (frame->format) {
                case AV_SAMPLE_FMT_S16:
                case AV_SAMPLE_FMT_S16P:
                    pcm.push_back(reinterpret_cast<const int16_t*>(frame->data[0])[i]);
                    break;
                case AV_SAMPLE_FMT_FLT:
                case AV_SAMPLE_FMT_FLTP: {
                    const float v = reinterpret_cast<const float*>(frame->data[0])[i];
                    // Clamping comes first because a decoder may overshoot full scale: 1.5 becomes
                    // 32767 instead of overflowing int16_t.
                    pcm.push_back(int16_t(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
                    break;
                }
                default:
                    break;
                }
            }
            av_frame_unref(frame);
        }
    };
    while (pcm.size() < wanted) {
        // Renewed before each read, so the limit applies to one wait for a packet and not to the
        // whole recording.
        s.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(idleSeconds));
        if (av_read_frame(s.format, packet) < 0)
            break;
        // A packet the decoder rejects is skipped, and reading goes on with the next.
        if (avcodec_send_packet(s.codec, packet) == 0)
            collect();
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    // Whole frames can overshoot: 1000 wanted samples take seven frames of 160, or 1120, and the
    // last 120 are cut.
    if (pcm.size() > wanted)
        pcm.resize(wanted);
    return pcm;
}

} // namespace phonesim
