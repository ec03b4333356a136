// Demuxer set-up with its retries on one input, then the read-decode loop.
// Sound starts at the first decoded audio frame, in that frame's rate and
// channel count, which the output keeps for the whole session.
#include "PSSClient/TsDecodeThread.h"

#include "PSSClient/FrameSkipPolicy.h"
#include "PSSClient/PSSCapture.h"
#include "PSSClient/PSSClientLog.h"
#include "platform/AudioOutput.h"
#include "platform/SoundFrameConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kIOBufferSize = 4096;
// Counts the retries after the first analysis, so up to six run in all: the check fails first when
// retry reaches 6.
constexpr int kMaxAnalyzeRetries = 5;
constexpr std::size_t kAudioBlockBytes = 4096;

// opaque is the raw reader pointer handed to avio_alloc_context. The thread's context holds the
// reader by shared pointer, so it outlives each call made from inside the demuxer.
int ffmpeg_read_cb(void* opaque, std::uint8_t* buf, int size)
{
    return static_cast<WfdTsReader*>(opaque)->read(buf, size);
}

// Returns an opened decoder that the caller must free, or null. avcodec_free_context also nulls
// the pointer, so after a failed avcodec_open2 the last return gives null.
AVCodecContext* openDecoder(const AVCodecParameters* parameters, bool video)
{
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        PSS_LOG(QStringLiteral("avcodec_find_decoder, ret: null"));
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, parameters) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    if (video) {
        // Both settings must stand before avcodec_open2, which sets up the threading. The chunks
        // flag allows packets that end in the middle of a picture, and slice threads share the
        // work within one picture, so they add no delay of whole frames as frame threading would.
        context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
        context->thread_type = FF_THREAD_SLICE;
    }
    const int ret = avcodec_open2(context, codec, nullptr);
    if (ret < 0) {
        PSS_LOG(QStringLiteral("avcodec_open2, ret: %1").arg(ret));
        avcodec_free_context(&context);
    }
    return context;
}

// Owns the FFmpeg objects and the sound output of one run. setUp must succeed before loop is
// called; when it fails, it may leave some members set, and the destructor releases whatever is
// there.
struct Session {
    explicit Session(TsDecodeThreadContext& c)
        : context(c)
    {
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TsDecodeThreadContext& context;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    platform::SoundFrameConverter sound;
    std::unique_ptr<platform::AudioOutput> audioOutput;
    bool outputFailureLogged = false;
    FrameSkipState skip;
    std::uint64_t sequence = 0;

    // The sound output stops first because its callback pulls from the context's queue on another
    // thread. The demuxer closes before the I/O context it reads through.
    ~Session()
    {
        if (audioOutput)
            audioOutput->stop();
        context.audioData->clear();
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avformat_close_input(&format);
        // avformat_close_input leaves a custom I/O context to its owner, so it is freed here. The
        // buffer is taken from io->buffer, not from the pointer setUp allocated, because FFmpeg
        // may have replaced it meanwhile.
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool setUp()
    {
        if (!frame) {
            PSS_LOG(QStringLiteral("avcodec_alloc_frame, ret: null"));
            return false;
        }
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIOBufferSize));
        if (!buffer || !packet) {
            PSS_LOG(QStringLiteral("malloc, ret: null"));
            // The buffer may be the allocation that failed or may be fine while the packet is
            // missing; av_free accepts null, so one branch serves both.
            av_free(buffer);
            return false;
        }
        // The input is read-only and cannot seek: the write flag is 0 and both other callbacks are
        // null. After success the buffer belongs to io, so later failures leave it to the
        // destructor.
        io = avio_alloc_context(buffer, kIOBufferSize, 0, context.reader.get(), ffmpeg_read_cb, nullptr, nullptr);
        if (!io) {
            av_free(buffer);
            PSS_LOG(QStringLiteral("avio_alloc_context, ret: null"));
            return false;
        }
        // Each round builds a new demuxer on the same io. As the input cannot be rewound to its
        // start, a retry analyses the data that follows what earlier rounds consumed.
        for (int retry = 0;;) {
            format = avformat_alloc_context();
            if (!format)
                return false;
            format->pb = io;
            format->flags |= AVFMT_FLAG_CUSTOM_IO;
            // On failure this call frees the format context and nulls the pointer, so returning
            // here leaves the destructor nothing to free twice.
            int ret = avformat_open_input(&format, "", av_find_input_format("mpegts"), nullptr);
            if (ret < 0) {
                PSS_LOG(QStringLiteral("avformat_open_input, ret: %1").arg(ret));
                return false;
            }
            PSS_LOG(QStringLiteral("[timestamp] first rtp data demuxed"));
            // The limit is in microseconds: the first analysis may cover 0.5 s of stream, which
            // keeps a normal start short, and each retry 2 s, which gives the picture size more
            // time to appear.
            format->max_analyze_duration = retry == 0 ? 500000 : 2000000;
            ret = avformat_find_stream_info(format, nullptr);
            if (ret < 0) {
                PSS_LOG(QStringLiteral("error: avformat_find_stream_info, 1st, ret: %1").arg(ret));
                return false;
            }
            if (!openStreams())
                return false;
            if (video && video->width > 0 && video->height > 0)
                return true;
            // The decoders must be null again before the next round, since openStreams opens one
            // only where the pointer is null. They belong to the analysis being dropped.
            avcodec_free_context(&video);
            avcodec_free_context(&audio);
            avformat_close_input(&format);
            ++retry;
            PSS_LOG(QStringLiteral("width: 0, height: 0, invalid resolution, retry_analyze_cnt: %1").arg(retry));
            // At the end of the input another analysis would have nothing to read, so the
            // remaining retries are given up.
            if (retry > kMaxAnalyzeRetries || avio_feof(io))
                return false;
        }
    }

    // Takes the first video and the first audio stream; further ones are passed over because the
    // decoder pointer is already set. A missing stream is no error here, but a decoder that fails
    // to open ends the set-up, for sound as well as for video.
    bool openStreams()
    {
        // Another analysis may number the streams otherwise: the indices of
        // an earlier one would send packets to a decoder that is gone.
        videoIndex = audioIndex = -1;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters* p = format->streams[i]->codecpar;
            PSS_LOG(QStringLiteral("codec_id: %1, codec_type: %2").arg(p->codec_id).arg(p->codec_type));
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && !video) {
                if (!(video = openDecoder(p, true)))
                    return false;
                videoIndex = int(i);
                PSS_LOG(QStringLiteral("decoded video => width: %1, height: %2").arg(video->width).arg(video->height));
            } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && !audio) {
                if (!(audio = openDecoder(p, false)))
                    return false;
                audioIndex = int(i);
                PSS_LOG(QStringLiteral("decoded audio => sample_fmt: %1, sample_rate: %2, channels: %3")
                            .arg(audio->sample_fmt)
                            .arg(audio->sample_rate)
                            .arg(audio->ch_layout.nb_channels));
            }
        }
        av_dump_format(format, 0, "", 0);
        return true;
    }

    // Sends one packet and drains each picture it completes, since one packet may yield none or
    // several. Returning false ends the loop and with it the session.
    bool decodeVideo()
    {
        int ret = avcodec_send_packet(video, packet);
        // A packet the decoder reports as invalid data is let through to the drain, so one damaged
        // packet does not end the session at this step.
        if (ret < 0 && ret != AVERROR_INVALIDDATA) {
            PSS_LOG(QStringLiteral("avcodec_send_packet, ret: %1").arg(ret));
            return false;
        }
        bool gotPicture = false;
        while ((ret = avcodec_receive_frame(video, frame)) >= 0) {
            gotPicture = true;
            picture();
            av_frame_unref(frame);
        }
        // A packet that gave no picture is still reported to the skip rule, whose state thus
        // follows the packets and not just the pictures.
        if (!gotPicture)
            applyFrameSkipRule(skip, context.skipPolicy, false, FrameSkipPictureNone, 0);
        // EAGAIN means the decoder wants the next packet and EOF that it is drained; both end the
        // drain normally, and any other error stops the loop.
        return ret == AVERROR(EAGAIN) || ret == AVERROR_EOF;
    }

    void picture()
    {
        QString line;
        // The start phase counts each of its pictures aloud: debug lines.
        const bool starting = skip.countedAtStart < FrameSkipStartPhasePictures;
        // starting was read before this call because the rule receives the state by reference and
        // may move the count; read afterwards, the last picture of the start phase could be logged
        // as a later one.
        const bool hidden = applyFrameSkipRule(skip, context.skipPolicy, true, frame->pict_type,
                                               frame->coded_picture_number, &line, packet->size);
        if (!line.isEmpty() && starting)
            PSS_DEBUG(line);
        else if (!line.isEmpty())
            PSS_LOG(line);
        // Hidden pictures use up a number as well: when the second of three is hidden, the other
        // two carry 0 and 2.
        const std::uint64_t number = sequence++;
        if (hidden)
            return;
        auto shown = PSSPicture::fromFrame(frame, number);
        if (!shown)
            return;
        // The exchange takes the request, so one request gives at most one capture. Hidden
        // pictures have returned above and leave it pending.
        if (context.captureRequested->exchange(false)) {
            const QImage rgb = pssCaptureRGBImage(*shown);
            if (!rgb.isNull() && context.captured)
                context.captured(pssUprightCapture(rgb, 1, context.renderTarget->currentRotation.load(),
                                                   context.verticalDisplay));
        }
        // The queued lambda holds the operation, which holds the render target and the picture, so
        // both stay alive until it has run, even if the session goes first.
        auto operation = std::make_shared<VideoDecodeOperation>(context.renderTarget, std::move(shown));
        context.renderQueue->addOperation([operation] { operation->main(); });
    }

    // Returns true on every path: a sound error must not end the loop, which would stop the
    // pictures too.
    bool decodeAudio()
    {
        if (avcodec_send_packet(audio, packet) < 0)
            return true; // the rest of a damaged packet is dropped
        while (avcodec_receive_frame(audio, frame) >= 0) {
            queueAudio();
            av_frame_unref(frame);
        }
        return true;
    }

    // Sound that cannot be converted is dropped; the pictures go on.
    void queueAudio()
    {
        // With no output that plays, nothing drains the buffer: the session
        // goes on without sound and decoded sound is dropped.
        if (audioOutput && audioOutput->state() == platform::AudioOutput::Failed) {
            if (!outputFailureLogged) {
                PSS_LOG(QStringLiteral("init_au, ret: -1"));
                outputFailureLogged = true;
            }
            context.audioData->clear();
            return;
        }
        // Each frame is read in its own layout; what is queued keeps the
        // output's, whatever the phone changes in the stream.
        const std::vector<std::int16_t> samples = sound.convert(frame);
        const std::optional<platform::SoundFrameConverter::Format> format = sound.outputFormat();
        if (samples.empty() || !format)
            return;
        // The queue counts bytes, not samples: 2048 converted values make 4096 bytes, the size of
        // one block the output pulls.
        const auto bytes = qsizetype(samples.size() * sizeof(std::int16_t));
        context.audioData->append(reinterpret_cast<const char*>(samples.data()), bytes);
        ++context.audioFramesQueued;
        // The output is opened after the first sound has been queued, so its first pull can
        // already find data.
        if (!audioOutput) {
            const auto decoded = AVSampleFormat(frame->format);
            PSS_LOG(QStringLiteral("FLTP: bytes_per_sample: %1, data_size: %2, nb_samples: %3")
                        .arg(av_get_bytes_per_sample(decoded))
                        .arg(av_samples_get_buffer_size(nullptr, frame->ch_layout.nb_channels, frame->nb_samples,
                                                        decoded, 1))
                        .arg(frame->nb_samples));
            PSS_LOG(QStringLiteral("S16 : bytes_per_sample: 2, data_size: %1, nb_samples: %2").arg(bytes).arg(frame->nb_samples));
            // The output is stopped before the session, and so the context, goes.
            TsDecodeThreadContext* session = &context;
            audioOutput = std::make_unique<platform::AudioOutput>(
                platform::AudioOutput::Format{format->sampleRate, format->channels, 2}, kAudioBlockBytes,
                [session](char* out, std::size_t n) { au_render_cb(*session, out, n); });
            audioOutput->start();
        }
    }

    // Ends when running is cleared, when a read fails or reaches the end, or when decodeVideo
    // returns false. The flag is tested between packets, so a stop is noticed only once the
    // current read has returned.
    void loop()
    {
        PSS_LOG(QStringLiteral("start av_read_frame"));
        while (context.running.load()) {
            const int ret = av_read_frame(format, packet);
            if (ret < 0) {
                PSS_LOG(QStringLiteral("av_read_frame, ret: %1").arg(ret));
                return;
            }
            bool ok = true;
            if (packet->stream_index == videoIndex)
                ok = decodeVideo();
            else if (packet->stream_index == audioIndex)
                ok = decodeAudio();
            // Released before ok is tested, so the packet's data goes on the failing path too.
            // Packets of streams that were not opened are simply dropped here.
            av_packet_unref(packet);
            if (!ok)
                return;
        }
        PSS_LOG(QStringLiteral("decode thread stop signalled"));
    }
};

} // namespace

void au_render_cb(TsDecodeThreadContext& context, char* out, std::size_t bytes)
{
    // A close clears the flags first and stops the output only when the
    // thread gets there: sound still queued then is not heard.
    const bool rtspRunning = !context.rtspRunning || context.rtspRunning->load();
    if (!rtspRunning || !context.running.load()) {
        std::fill(out, out + bytes, 0);
        return;
    }
    context.audioData->pull(out, bytes);
}

// The thread's body, from set-up to the final callback. It takes the context by value, so
// everything the session uses lives until this function returns, whoever else lets go of it.
void DecodeThread(std::shared_ptr<TsDecodeThreadContext> context)
{
    pthread_setname_np(pthread_self(), TsDecodeThreadName);
    PSS_LOG(QStringLiteral("==>"));
    av_log_set_level(AV_LOG_ERROR);
    std::FILE* dump = nullptr;
    if (!context->dumpPath.isEmpty()) {
        // A dump that cannot be opened does not stop the session: the reader is given null and
        // decoding goes on without it.
        dump = std::fopen(context->dumpPath.toLocal8Bit().constData(), "wb");
        if (!dump)
            PSS_LOG(QStringLiteral("fopen, ret: null"));
        context->reader->setDump(dump);
    }
    {
        // The inner scope ends the session, and with it the demuxer's reads, before the dump file
        // is detached and closed.
        Session session(*context);
        if (session.setUp()) {
            if (context->running.load())
                session.loop();
            else
                PSS_LOG(QStringLiteral("decode thread stop signalled"));
        }
        // Placed inside the scope, so rendering is waited for while the session's objects still
        // exist; it runs after a failed set-up too.
        waitForRenderQueue(*context->renderQueue);
    }
    // The reader must let go of the file before fclose, or a later read could write to a closed
    // handle.
    context->reader->setDump(nullptr);
    if (dump)
        std::fclose(dump);
    PSS_LOG(QStringLiteral("<=="));
    if (context->didEnd)
        context->didEnd();
    // Set after didEnd has returned, so whoever sees true knows that the callback is over as well.
    context->finished = true;
}
