// Chunks of the framed stream's raw H.264 waiting for the decode thread. The
// stream client appends on the main thread; the decode thread takes bytes out
// and waits for more. Closing it is how the client ends the decode thread.
#pragma once

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class NewPSSVideoQueue {
public:
    // Read answer for the end of input: the queue was closed.
    static constexpr int EndOfInput = -1;
    // A backlog beyond this many chunks is cut down to the newest few.
    static constexpr std::size_t FlushThreshold = 100;
    static constexpr std::size_t FlushKeep = 5;
    // A waiting read looks again at least this often (ms).
    static constexpr int WaitStepMs = 10;
    // With no reader (the decode thread ended), the queue is cut at this many
    // chunks as they come, so a streaming phone cannot fill the memory, and
    // at this many bytes: a chunk may be as large as the framing lets a packet be.
    static constexpr std::size_t MaxChunks = 1000;
    static constexpr qsizetype MaxBytes = 64 * 1024 * 1024;

    void push(QByteArray chunk);
    void close();
    bool isClosed() const;
    std::size_t chunkCount() const;

    // Copies queued bytes into buf, whole chunks while they fit and otherwise
    // the front of the first one (the rest stays for the next read). With
    // nothing queued it waits while `running` holds and, if more was expected
    // when it began, until it no longer is (0 when it stops waiting), or
    // answers 0 at once when not waiting; EndOfInput once closed.
    int read(std::uint8_t* buf, int size, bool wait, const std::atomic<bool>& running);

    // Whether chunks were thrown away since the last call: the bytes that follow do not continue what was read.
    bool takeDropped();

    // The client holds part of a packet: more bytes are on their way, so what
    // was read last is not yet the end of anything.
    void setMoreExpected(bool more);
    bool moreExpected() const;

private:
    // Under the lock.
    void popFront();

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<QByteArray> m_chunks;
    qsizetype m_frontOffset = 0; // bytes of the front chunk already read
    qsizetype m_bytes = 0; // of the chunks queued, whole
    bool m_closed = false;
    bool m_dropped = false;
    int m_waits = 0; // rounds a read waited for data, counted for its trace
    bool m_moreExpected = false;
};
