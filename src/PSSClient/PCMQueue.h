// PCM waiting to be played, shared by the thread that appends it and the
// audio output that pulls fixed blocks from it. The pull rule is the same for
// both stream transports.
#pragma once

#include <QByteArray>

#include <cstddef>
#include <mutex>

// More buffered than this is dropped whole at the next pull, capping the
// delay at about 0.34 s of 48 kHz stereo 16-bit sound.
constexpr qsizetype PCMQueueLatencyCap = 65536;

// One pull of `asked` bytes into out: over the cap everything buffered is
// dropped; with no more bytes buffered than asked, silence is played and the
// bytes stay; otherwise the oldest bytes are moved into out.
void pullPCMBlock(QByteArray& buffered, char* out, std::size_t asked);

class PCMQueue {
public:
    void append(const char* data, qsizetype size);
    void pull(char* out, std::size_t asked);
    void clear();
    qsizetype size() const;

private:
    mutable std::mutex m_mutex;
    QByteArray m_bytes;
};
