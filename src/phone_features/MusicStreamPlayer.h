// The music player over FFmpeg: the phone's track is read over plain HTTP
// (no other protocol, no redirects), decoded and resampled on a thread of its
// own into a bounded buffer that the shared OpenAL output pulls from.
#pragma once

#include "phone_features/MusicPlayerBackend.h"

#include <QObject>

#include <atomic>
#include <memory>

class MusicStreamPlayer : public QObject, public MusicPlayerBackend {
    Q_OBJECT
public:
    explicit MusicStreamPlayer(QObject* parent = nullptr);
    ~MusicStreamPlayer() override;

    void load(const QUrl& url, std::function<void(LoadResult)> done) override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(qint64 seconds) override;
    float volume() const override { return m_volume.load(); }
    void setVolume(float volume) override;
    void setEndOfItemHandler(std::function<void()> handler) override { m_endOfItem = std::move(handler); }

    bool isPlaying() const;

    // Whether the stream at url opens and an audio frame decodes, and whether
    // the container marks it encrypted. Blocking; used off the main thread.
    static LoadResult probe(const QUrl& url);

private:
    struct Playback;
    void endOfItemReached(Playback* playback);

    QUrl m_currentItem;
    std::unique_ptr<Playback> m_playback;
    std::atomic<float> m_volume{1.0f};
    std::function<void()> m_endOfItem;
    // Loads that answer after a newer load began are dropped.
    int m_loadGeneration = 0;
};
