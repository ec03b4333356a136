// Demuxer set-up over the video queue, then decoding access unit by access
// unit, each handed over as soon as its bytes are in; the demuxer's parser,
// which holds a picture until the next begins, serves the analysis only.
#include "PSSClient/NewPSSDecodeThread.h"

#include "PSSClient/AnnexBSplitter.h"
#include "PSSClient/FrameSkipPolicy.h"
#include "PSSClient/PSSClientLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <QDateTime>

#include <pthread.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kIOBufferSize = 4096;
constexpr int kMaxAnalyzeRetries = 5;
constexpr int kReadSize = 65536;

// The read callback's state: every byte handed to the demuxer is kept, so
// decoding starts from the first byte of the stream.
struct ReadState {
    NewPSSDecodeThreadContext* context = nullptr;
    QByteArray consumed;
};

int ffmpeg_read_newPSS_cb(void* opaque, std::uint8_t* buf, int size)
{
    auto* state = static_cast<ReadState*>(opaque);
    const int n = state->context->videoQueue->read(buf, size, true, state->context->running);
    if (n <= 0) {
        PSS_LOG(QStringLiteral("videoSocket->m_read_queue: nil, close read_cb"));
        return AVERROR_EOF;
    }
    state->consumed.append(reinterpret_cast<const char*>(buf), n);
    return n;
}

struct Demuxer {
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    ~Demuxer()
    {
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

AVCodecContext* openVideoDecoder(const AVCodecParameters* parameters)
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
    context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    // Frame threads would hold pictures back; slices may still run in parallel.
    context->thread_type = FF_THREAD_SLICE;
    const int ret = avcodec_open2(context, codec, nullptr);
    if (ret < 0) {
        PSS_LOG(QStringLiteral("avcodec_open2, ret: %1").arg(ret));
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

// Runs the analysis (with its retries) and answers the video parameters.
AVCodecParameters* analyseStream(ReadState& readState)
{
    Demuxer demuxer;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIOBufferSize));
    if (!buffer) {
        PSS_LOG(QStringLiteral("malloc, ret: null"));
        return nullptr;
    }
    demuxer.io = avio_alloc_context(buffer, kIOBufferSize, 0, &readState, ffmpeg_read_newPSS_cb, nullptr, nullptr);
    if (!demuxer.io) {
        av_free(buffer);
        PSS_LOG(QStringLiteral("avio_alloc_context, ret: null"));
        return nullptr;
    }
    for (int retry = 0; retry <= kMaxAnalyzeRetries;) {
        demuxer.format = avformat_alloc_context();
        if (!demuxer.format)
            return nullptr;
        demuxer.format->pb = demuxer.io;
        demuxer.format->flags |= AVFMT_FLAG_CUSTOM_IO;
        int ret = avformat_open_input(&demuxer.format, "", av_find_input_format("H264"), nullptr);
        if (ret < 0) {
            PSS_LOG(QStringLiteral("avformat_open_input, ret: %1").arg(ret));
            return nullptr;
        }
        PSS_LOG(QStringLiteral("[timestamp] first rtp data demuxed"));
        demuxer.format->max_analyze_duration = retry == 0 ? 500000 : 2000000;
        // The stream has no timing of its own and a still screen sends few
        // pictures: the set-up needs the size alone, which the first picture
        // (its parameter sets) gives, so the analysis stops there.
        demuxer.format->fps_probe_size = 0;
        demuxer.format->probesize = 32;
        ret = avformat_find_stream_info(demuxer.format, nullptr);
        if (ret < 0) {
            PSS_LOG(QStringLiteral("error: avformat_find_stream_info, 1st, ret: %1").arg(ret));
            return nullptr;
        }
        for (unsigned i = 0; i < demuxer.format->nb_streams; ++i) {
            const AVCodecParameters* p = demuxer.format->streams[i]->codecpar;
            PSS_LOG(QStringLiteral("codec_id: %1, codec_type: %2").arg(p->codec_id).arg(p->codec_type));
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->width > 0 && p->height > 0) {
                AVCodecParameters* found = avcodec_parameters_alloc();
                if (found && avcodec_parameters_copy(found, p) >= 0)
                    return found;
                avcodec_parameters_free(&found);
                return nullptr;
            }
        }
        avformat_close_input(&demuxer.format);
        ++retry;
        PSS_LOG(QStringLiteral("width: 0, height: 0, invalid resolution, retry_analyze_cnt: %1").arg(retry));
        if (!demuxer.io || avio_feof(demuxer.io))
            return nullptr;
    }
    return nullptr;
}

class Decoder {
public:
    Decoder(NewPSSDecodeThreadContext& context, AVCodecContext* codec)
        : m_context(context), m_codec(codec), m_frame(av_frame_alloc()), m_packet(av_packet_alloc())
    {
    }
    ~Decoder()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_codec);
    }
    bool isReady() const { return m_frame && m_packet; }
    // Pictures that came out so far, shown or hidden.
    std::uint64_t pictureCount() const { return m_sequence; }

    // Decodes one access unit, or a piece of one; false on a failure that
    // ends the thread. repairsCut: the piece is a slice that the piece
    // before held cut short, whole again.
    bool decode(const QByteArray& units, bool repairsCut = false)
    {
        if (units.isEmpty())
            return true;
        m_unitContinuesPicture = !AnnexBSplitter::opensAccessUnit(units);
        m_cutSliceRepaired = m_unitContinuesPicture && (m_cutSliceRepaired || repairsCut);
        if (!m_unitContinuesPicture) {
            // The decoder takes pictures in pieces and ends one only when its
            // last macroblock is decoded: a picture that broke off before
            // that stays open and makes it refuse every later picture. An
            // IDR picture needs nothing before it; otherwise the decoder may
            // hold pictures back for reordering, and a frame's two fields
            // may come as units of their own.
            if (m_unitsOpenedWithoutPicture > 0
                && (AnnexBSplitter::holdsIdrPicture(units)
                    || m_unitsOpenedWithoutPicture > m_codec->has_b_frames + 1)) {
                // Once between pictures: a phone sending nonsense would fill the log.
                if (std::exchange(m_resetLoggedAt, m_sequence) != m_sequence)
                    PSS_LOG(QStringLiteral("picture in progress never ended, decoder reset"));
                avcodec_flush_buffers(m_codec);
                m_unitsOpenedWithoutPicture = 0;
                damaged();
            }
            ++m_unitsOpenedWithoutPicture;
        }
        m_packet->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(units.constData()));
        m_packet->size = static_cast<int>(units.size());
        m_unitBytes = m_packet->size;
        int ret = avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
        if (ret == AVERROR_INVALIDDATA) {
            // A damaged unit from the phone: hidden until the next I picture.
            PSS_LOG(QStringLiteral("avcodec_send_packet, ret: %1").arg(ret));
            damaged(ret);
            return true;
        }
        if (ret < 0) {
            PSS_LOG(QStringLiteral("avcodec_send_packet, ret: %1").arg(ret));
            return false;
        }
        for (;;) {
            ret = avcodec_receive_frame(m_codec, m_frame);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0) {
                PSS_LOG(QStringLiteral("avcodec_receive_frame, ret: %1").arg(ret));
                return false;
            }
            picture();
            av_frame_unref(m_frame);
        }
    }

    // decodeResult: the decoder's answer, 0 for a break the splitter found.
    void damaged(int decodeResult = 0)
    {
        QString line;
        applyFrameSkipRule(m_skip, FrameSkipPolicyUntilIFrame, false, FrameSkipPictureNone, 0, &line, decodeResult);
        if (!line.isEmpty())
            PSS_LOG(line);
    }

private:
    void picture()
    {
        QString line;
        // On this stream a concealed picture was cut short or spoilt: it
        // counts as none, like a damaged unit. But the decoder conceals what
        // is still missing at the end of every piece it is given, so a picture
        // that its own later pieces finished carries that mark although all
        // of it came, and a slice error too when a piece ended inside a slice
        // that came again whole. With reordering the picture that comes out
        // may be an earlier one: there the mark counts.
        int fromPieces = 0;
        if (m_unitContinuesPicture && m_codec->has_b_frames == 0)
            fromPieces = FF_DECODE_ERROR_CONCEALMENT_ACTIVE | (m_cutSliceRepaired ? FF_DECODE_ERROR_DECODE_SLICES : 0);
        const bool whole = (m_frame->decode_error_flags & ~fromPieces) == 0;
        // The start phase counts each of its pictures aloud: debug lines.
        const bool starting = m_skip.countedAtStart < FrameSkipStartPhasePictures;
        const bool hidden = applyFrameSkipRule(m_skip, FrameSkipPolicyUntilIFrame, whole, m_frame->pict_type,
                                               m_frame->coded_picture_number, &line, m_unitBytes);
        if (!line.isEmpty() && starting)
            PSS_DEBUG(line);
        else if (!line.isEmpty())
            PSS_LOG(line);
        m_unitsOpenedWithoutPicture = 0;
        m_cutSliceRepaired = false;
        const std::uint64_t sequence = m_sequence++;
        if (hidden)
            return;
        auto shown = PSSPicture::fromFrame(m_frame, sequence);
        if (!shown) {
            PSS_LOG(QStringLiteral("picture format %1 not drawn").arg(m_frame->format));
            return;
        }
        auto operation = std::make_shared<VideoDecodeOperation>(m_context.renderTarget, std::move(shown));
        m_context.renderQueue->addOperation([operation] { operation->main(); });
    }

    NewPSSDecodeThreadContext& m_context;
    AVCodecContext* m_codec;
    AVFrame* m_frame;
    AVPacket* m_packet;
    FrameSkipState m_skip;
    int m_unitBytes = 0; // of the unit being decoded
    std::uint64_t m_sequence = 0;
    // Units that began a picture since the last picture came out.
    int m_unitsOpenedWithoutPicture = 0;
    bool m_unitContinuesPicture = false; // the unit being decoded opens no picture
    bool m_cutSliceRepaired = false; // a slice of the picture in progress came again whole
    std::uint64_t m_resetLoggedAt = ~std::uint64_t(0); // pictures out at the last reset logged
};

void decodeLoop(NewPSSDecodeThreadContext& context, Decoder& decoder, const QByteArray& consumed)
{
    AnnexBSplitter splitter;
    splitter.append(consumed.constData(), consumed.size());
    std::vector<std::uint8_t> buffer(kReadSize);
    PSS_LOG(QStringLiteral("start av_read_frame"));
    while (context.running.load()) {
        // A break counts where it is in the stream: before the unit after it.
        for (QByteArray unit = splitter.takeAccessUnit(); !unit.isEmpty(); unit = splitter.takeAccessUnit()) {
            if (splitter.takeDamaged())
                decoder.damaged();
            if (!decoder.decode(unit, splitter.tookRepairedUnit()))
                return;
        }
        if (splitter.takeDamaged())
            decoder.damaged();
        int n = context.videoQueue->read(buffer.data(), kReadSize, false, context.running);
        if (n == 0 && !context.videoQueue->moreExpected()) {
            // Nothing more has come: the unit in progress is taken as whole
            // now rather than when the next picture begins.
            const std::uint64_t before = decoder.pictureCount();
            const QByteArray tail = splitter.takeTail();
            if (splitter.takeDamaged())
                decoder.damaged();
            if (!decoder.decode(tail, splitter.tookRepairedUnit()))
                return;
            if (decoder.pictureCount() > before)
                splitter.tailFinishedPicture();
        }
        if (n == 0)
            n = context.videoQueue->read(buffer.data(), kReadSize, true, context.running);
        if (n == NewPSSVideoQueue::EndOfInput) {
            PSS_LOG(QStringLiteral("videoSocket->m_read_queue: nil, close read_cb"));
            return;
        }
        if (n > 0) {
            if (context.videoQueue->takeDropped())
                splitter.markDiscontinuity();
            splitter.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
    }
    PSS_LOG(QStringLiteral("decode thread stop signalled"));
}

} // namespace

void DecodeNewPSSThread(std::shared_ptr<NewPSSDecodeThreadContext> context)
{
    pthread_setname_np(pthread_self(), NewPSSDecodeThreadName);
    PSS_LOG(QStringLiteral("==>"));
    av_log_set_level(AV_LOG_ERROR);
    {
        ReadState readState{context.get(), {}};
        AVCodecParameters* parameters = analyseStream(readState);
        AVCodecContext* codec = parameters ? openVideoDecoder(parameters) : nullptr;
        if (codec)
            PSS_LOG(QStringLiteral("decoded video => width: %1, height: %2").arg(codec->width).arg(codec->height));
        avcodec_parameters_free(&parameters);
        if (codec) {
            Decoder decoder(*context, codec);
            if (decoder.isReady() && context->running.load())
                decodeLoop(*context, decoder, readState.consumed);
            else if (!context->running.load())
                PSS_LOG(QStringLiteral("decode thread stop signalled"));
            waitForRenderQueue(*context->renderQueue);
        }
    }
    PSS_LOG(QStringLiteral("<=="));
    if (context->didEnd)
        context->didEnd();
    context->finished = true;
}
