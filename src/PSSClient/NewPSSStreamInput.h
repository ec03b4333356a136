// The framed stream's socket, read on a thread of its own: the phone's bytes
// are cut into packets and queued for the decoder and the audio output even
// while the main thread is busy drawing a picture.
#pragma once

#include "PSSClient/NewPSSFraming.h"
#include "platform/WorkerThread.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class NewPSSVideoQueue;
class PCMQueue;
class QTcpSocket;

class NewPSSStreamInput : public QObject {
    Q_OBJECT
public:
    struct Sinks {
        std::shared_ptr<NewPSSVideoQueue> video;
        std::shared_ptr<PCMQueue> audio;
        // Whether anything drains the PCM buffer (called on the input thread).
        std::function<bool()> audioPlayable;
    };
    static constexpr int SocketBufferSize = 524288;

    explicit NewPSSStreamInput(Sinks sinks);
    ~NewPSSStreamInput() override;

    // Starts the input thread and connects to host:port on it.
    void start(const QString& host, quint16 port);
    // Closes the connection and ends the thread.
    void stop();

signals:
    // Both are sent from the input thread, so they reach a receiver on
    // another thread queued, possibly after stop(). At most once per start:
    void firstVideoChunk();
    // The stream broke its framing; the connection is already closed.
    void streamBroken(const QString& description);

private:
    class Reader;
    platform::WorkerThread* m_thread = nullptr;
    Reader* m_reader = nullptr;
    Sinks m_sinks;
};
