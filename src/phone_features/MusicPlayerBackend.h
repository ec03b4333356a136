// What the music view asks of its player: load a track and say whether it can
// be played, then play, pause, seek and stop it, and tell when it ended.
#pragma once

#include <QUrl>

#include <functional>

class MusicPlayerBackend {
public:
    enum class LoadResult {
        Playable,
        // The track's properties could not be read (no answer, not media).
        Failed,
        // Read, but no playable audio or protected content.
        NotPlayable,
    };

    virtual ~MusicPlayerBackend() = default;

    // Answers on the main thread; a Playable track becomes the current item,
    // otherwise the current item stays.
    virtual void load(const QUrl& url, std::function<void(LoadResult)> done) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Rate 0 and no current item.
    virtual void stop() = 0;
    virtual void seek(qint64 seconds) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // Runs on the main thread when the current item has played to its end.
    virtual void setEndOfItemHandler(std::function<void()> handler) = 0;
};
