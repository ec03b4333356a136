// FFmpeg reading and decoding of the phone's track, resampled to 48 kHz
// stereo 16-bit for the OpenAL output; the decoder thread waits while the
// buffer is full, the output thread never waits.
#include "phone_features/MusicStreamPlayer.h"

#include "platform/AudioOutput.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/SoundFrameConverter.h"

#include <QPointer>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr const char* kTag = "MusicPlayer";
constexpr int kOutputRate = 48000;
constexpr int kOutputChannels = 2;
constexpr std::size_t kBlockBytes = 4096;
// About two seconds of sound ahead of the output.
constexpr std::size_t kBufferSamples = kOutputRate * kOutputChannels * 2;
constexpr int kProbePackets = 64;

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;

int interruptRequested(void* flag) { return flag && static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; }

// Plain HTTP over TCP only, no redirect to another host, and a bounded wait.
FormatPtr openInput(const QUrl& url, std::atomic<bool>* stop)
{
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return nullptr;
    raw->interrupt_callback = {interruptRequested, stop};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "http,tcp", 0);
    av_dict_set(&options, "max_redirects", "0", 0);
    av_dict_set(&options, "rw_timeout", "10000000", 0);
    const QByteArray address = url.toEncoded();
    const int result = avformat_open_input(&raw, address.constData(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0)
        return nullptr;  // avformat_open_input frees the context on failure
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return nullptr;
    return format;
}

bool isEncrypted(const AVStream* stream)
{
    return av_stream_get_side_data(stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr) != nullptr;
}

CodecPtr openDecoder(const AVStream* stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0
        || avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

}  // namespace

struct MusicStreamPlayer::Playback {
    QUrl url;
    const std::atomic<float>* volume = nullptr;
    std::function<void()> reachedEnd;  // runs on the output thread; hands over to the main thread

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> paused{false};
    std::atomic<qint64> seekTo{-1};

    std::mutex mutex;
    std::condition_variable space;
    std::deque<int16_t> samples;
    bool decoderDone = false;
    bool endReported = false;

    std::thread decoder;
    std::unique_ptr<platform::AudioOutput> output;

    ~Playback()
    {
        stopRequested = true;
        space.notify_all();
        if (output)
            output->stop();
        if (decoder.joinable())
            decoder.join();
    }

    void pull(char* out, std::size_t bytes)
    {
        auto* target = reinterpret_cast<int16_t*>(out);
        const std::size_t wanted = bytes / sizeof(int16_t);
        std::size_t taken = 0;
        bool ended = false;
        {
            std::lock_guard lock(mutex);
            if (!paused) {
                const float gain = std::clamp(volume->load(), 0.0f, 1.0f);
                taken = std::min(wanted, samples.size());
                for (std::size_t i = 0; i < taken; ++i)
                    target[i] = static_cast<int16_t>(samples[i] * gain);
                samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(taken));
                if (samples.empty() && decoderDone && !endReported)
                    ended = endReported = true;
            }
        }
        std::memset(target + taken, 0, (wanted - taken) * sizeof(int16_t));
        space.notify_one();
        if (ended && reachedEnd)
            reachedEnd();
    }

    void push(const int16_t* data, std::size_t count)
    {
        std::unique_lock lock(mutex);
        space.wait(lock, [&] { return stopRequested || seekTo >= 0 || samples.size() < kBufferSamples; });
        if (stopRequested || seekTo >= 0)
            return;
        samples.insert(samples.end(), data, data + count);
    }

    void finish()
    {
        std::lock_guard lock(mutex);
        decoderDone = true;
    }

    void decode()
    {
        FormatPtr format = openInput(url, &stopRequested);
        const int index = format ? av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
        CodecPtr codec = index >= 0 ? openDecoder(format->streams[index]) : nullptr;
        if (!codec) {
            VQ_LOG_WARN(kTag) << "the track could not be opened for playing";
            finish();
            return;
        }
        // A track may change its channels or rate from frame to frame (an
        // mp3 with mono frames among stereo ones): each frame is read in its own.
        platform::SoundFrameConverter converter({kOutputRate, kOutputChannels});
        std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
        std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
        bool draining = false;
        while (!stopRequested) {
            const qint64 target = seekTo.exchange(-1);
            if (target >= 0) {
                av_seek_frame(format.get(), -1, target * AV_TIME_BASE, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec.get());
                std::lock_guard lock(mutex);
                samples.clear();
                draining = false;
            }
            if (!draining) {
                const int read = av_read_frame(format.get(), packet.get());
                if (read < 0) {
                    draining = true;
                    avcodec_send_packet(codec.get(), nullptr);
                }
                else {
                    if (packet->stream_index == index)
                        avcodec_send_packet(codec.get(), packet.get());
                    av_packet_unref(packet.get());
                }
            }
            int received = 0;
            while ((received = avcodec_receive_frame(codec.get(), frame.get())) == 0) {
                const std::vector<int16_t> converted = converter.convert(frame.get());
                av_frame_unref(frame.get());
                if (!converted.empty())
                    push(converted.data(), converted.size());
            }
            if (draining && received == AVERROR_EOF) {
                // Wait here for a seek back or the end of the playback.
                finish();
                std::unique_lock lock(mutex);
                space.wait(lock, [&] { return stopRequested || seekTo >= 0; });
                if (seekTo >= 0) {
                    decoderDone = false;
                    endReported = false;
                }
            }
        }
    }
};

MusicStreamPlayer::MusicStreamPlayer(QObject* parent) : QObject(parent) {}

MusicStreamPlayer::~MusicStreamPlayer() = default;

MusicPlayerBackend::LoadResult MusicStreamPlayer::probe(const QUrl& url)
{
    if (url.scheme() != QLatin1String("http"))
        return LoadResult::Failed;
    FormatPtr format = openInput(url, nullptr);
    if (!format)
        return LoadResult::Failed;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return LoadResult::NotPlayable;
    if (isEncrypted(format->streams[index]))
        return LoadResult::NotPlayable;
    CodecPtr codec = openDecoder(format->streams[index]);
    if (!codec)
        return LoadResult::NotPlayable;
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    for (int i = 0; i < kProbePackets && av_read_frame(format.get(), packet.get()) >= 0; ++i) {
        const bool ours = packet->stream_index == index;
        if (ours && (packet->side_data_elems > 0
                     && av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr))) {
            av_packet_unref(packet.get());
            return LoadResult::NotPlayable;
        }
        if (ours)
            avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (avcodec_receive_frame(codec.get(), frame.get()) == 0)
            return LoadResult::Playable;
    }
    return LoadResult::NotPlayable;
}

void MusicStreamPlayer::load(const QUrl& url, std::function<void(LoadResult)> done)
{
    const int generation = ++m_loadGeneration;
    QPointer<MusicStreamPlayer> self(this);
    std::thread([self, url, generation, done = std::move(done)] {
        const LoadResult result = probe(url);
        platform::RunLoop::performOnMain([self, url, generation, result, done] {
            if (!self || generation != self->m_loadGeneration)
                return;
            if (result == LoadResult::Playable) {
                const bool wasPlaying = self->isPlaying();
                self->m_playback.reset();
                self->m_currentItem = url;
                if (wasPlaying)
                    self->play();
            }
            done(result);
        });
    }).detach();
}

bool MusicStreamPlayer::isPlaying() const { return m_playback && !m_playback->paused; }

void MusicStreamPlayer::play()
{
    if (m_currentItem.isEmpty())
        return;
    if (m_playback) {
        m_playback->paused = false;
        return;
    }
    auto playback = std::make_unique<Playback>();
    playback->url = m_currentItem;
    playback->volume = &m_volume;
    Playback* raw = playback.get();
    QPointer<MusicStreamPlayer> self(this);
    playback->reachedEnd = [self, raw] {
        platform::RunLoop::performOnMain([self, raw] {
            if (self)
                self->endOfItemReached(raw);
        });
    };
    playback->output = std::make_unique<platform::AudioOutput>(
        platform::AudioOutput::Format{kOutputRate, kOutputChannels, 2}, kBlockBytes,
        [raw](char* out, std::size_t bytes) { raw->pull(out, bytes); });
    playback->decoder = std::thread([raw] { raw->decode(); });
    playback->output->start();
    m_playback = std::move(playback);
}

void MusicStreamPlayer::endOfItemReached(Playback* playback)
{
    if (m_playback.get() != playback)
        return;
    if (m_endOfItem)
        m_endOfItem();
}

void MusicStreamPlayer::pause()
{
    if (m_playback)
        m_playback->paused = true;
}

void MusicStreamPlayer::stop()
{
    m_playback.reset();
    m_currentItem.clear();
}

void MusicStreamPlayer::seek(qint64 seconds)
{
    if (!m_playback || seconds < 0)
        return;
    m_playback->seekTo = seconds;
    m_playback->space.notify_all();
}

void MusicStreamPlayer::setVolume(float volume) { m_volume = std::clamp(volume, 0.0f, 1.0f); }
