// The resampler is set up again whenever the frames' own form changes.
#include "PSSClient/PSSAudioConverter.h"

#include "PSSClient/PSSClientLog.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

PSSAudioConverter::~PSSAudioConverter()
{
    swr_free(&m_swr);
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
}

std::optional<PSSAudioConverter::Format> PSSAudioConverter::outputFormat() const
{
    if (m_outLayout.nb_channels <= 0)
        return std::nullopt;
    return Format{m_outRate, m_outLayout.nb_channels};
}

bool PSSAudioConverter::prepareFor(const AVFrame* frame)
{
    if (m_swr && m_inFormat == frame->format && m_inRate == frame->sample_rate
        && av_channel_layout_compare(&m_inLayout, &frame->ch_layout) == 0)
        return true;
    swr_free(&m_swr);
    av_channel_layout_uninit(&m_inLayout);
    PSS_LOG(QStringLiteral("sound of %1 channels, %2 Hz, format %3 converted to %4 channels, %5 Hz")
                .arg(frame->ch_layout.nb_channels)
                .arg(frame->sample_rate)
                .arg(frame->format)
                .arg(m_outLayout.nb_channels)
                .arg(m_outRate));
    // Older libswresample takes the input layout as non-const; it is only read.
    auto* inLayout = const_cast<AVChannelLayout*>(&frame->ch_layout);
    if (swr_alloc_set_opts2(&m_swr, &m_outLayout, AV_SAMPLE_FMT_S16, m_outRate, inLayout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr)
            < 0
        || swr_init(m_swr) < 0 || av_channel_layout_copy(&m_inLayout, &frame->ch_layout) < 0) {
        PSS_LOG(QStringLiteral("swr_init failed: the sound is dropped until its form changes"));
        swr_free(&m_swr);
        av_channel_layout_uninit(&m_inLayout);
        return false;
    }
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    return true;
}

QByteArray PSSAudioConverter::convert(const AVFrame* frame)
{
    if (!frame || frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0
        || !av_channel_layout_check(&frame->ch_layout))
        return {};
    if (m_outLayout.nb_channels <= 0) {
        if (av_channel_layout_copy(&m_outLayout, &frame->ch_layout) < 0)
            return {};
        m_outRate = frame->sample_rate;
    }
    const qsizetype frameBytes = qsizetype(m_outLayout.nb_channels) * 2;
    if (frame->format == AV_SAMPLE_FMT_S16 && frame->sample_rate == m_outRate
        && av_channel_layout_compare(&frame->ch_layout, &m_outLayout) == 0)
        return QByteArray(reinterpret_cast<const char*>(frame->data[0]), qsizetype(frame->nb_samples) * frameBytes);
    if (!prepareFor(frame))
        return {};
    const int room = swr_get_out_samples(m_swr, frame->nb_samples);
    if (room <= 0)
        return {};
    QByteArray out(qsizetype(room) * frameBytes, Qt::Uninitialized);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data());
    const int made = swr_convert(m_swr, &target, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (made < 0) {
        PSS_LOG(QStringLiteral("swr_convert, ret: %1").arg(made));
        return {};
    }
    out.truncate(qsizetype(made) * frameBytes);
    return out;
}
