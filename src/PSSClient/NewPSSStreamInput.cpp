// The reader object lives on the input thread with its socket; it reaches the
// rest of the pipeline only through the locked queues and queued signals.
#include "PSSClient/NewPSSStreamInput.h"

#include "PSSClient/NewPSSVideoQueue.h"
#include "PSSClient/PCMQueue.h"
#include "PSSClient/PSSClientLog.h"
#include "platform/HandOver.h"

#include <QTcpSocket>
#include <QThread>

class NewPSSStreamInput::Reader : public QObject {
public:
    Reader(NewPSSStreamInput* owner, Sinks sinks) : m_owner(owner), m_sinks(std::move(sinks)) {}

    void connectTo(const QString& host, quint16 port)
    {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, [this] {
            PSS_LOG(QStringLiteral("==> connected to %1:%2").arg(m_socket->peerName()).arg(m_socket->peerPort()));
            m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SocketBufferSize);
            m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, SocketBufferSize);
        });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readAvailable(); });
        connect(m_socket, &QTcpSocket::disconnected, this, [] {
            // The phone closes the stream when it takes its screen back; the
            // session goes on and the mirrored screen keeps its last picture.
            PSS_LOG(QStringLiteral("stream closed by the phone"));
        });
        connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            PSS_LOG(QStringLiteral("socket error: %1").arg(m_socket->errorString()));
        });
        m_socket->connectToHost(host, port);
    }

private:
    void readAvailable()
    {
        m_framing.append(m_socket->readAll());
        auto& video = m_sinks.video;
        // The decode thread must not take what it has as the end of a picture
        // while these bytes are still being cut into packets.
        video->setMoreExpected(true);
        NewPSSStreamReader::Packet packet;
        for (;;) {
            switch (m_framing.next(packet)) {
            case NewPSSStreamReader::Result::NeedMore:
                video->setMoreExpected(m_framing.bufferedBytes() > 0);
                return;
            case NewPSSStreamReader::Result::BadHeader: {
                video->setMoreExpected(false);
                const QString description = m_framing.errorDescription();
                PSS_LOG(description);
                m_socket->disconnect(this);
                m_socket->abort();
                emit m_owner->streamBroken(description);
                return;
            }
            case NewPSSStreamReader::Result::Packet:
                break;
            }
            take(std::move(packet));
        }
    }

    void take(NewPSSStreamReader::Packet&& packet)
    {
        if (packet.type == NewPSSPacketTypeVideo) {
            if (packet.payload.isEmpty())
                return;
            m_sinks.video->push(std::move(packet.payload));
            if (!m_sentFirstVideo) {
                m_sentFirstVideo = true;
                emit m_owner->firstVideoChunk();
            }
        } else if (packet.type == NewPSSPacketTypeAudio) {
            // Without a working output nothing drains the buffer.
            if (m_sinks.audioPlayable())
                m_sinks.audio->append(packet.payload.constData(), packet.payload.size());
        } else {
            PSS_LOG(QStringLiteral("unknown packet type %1 skipped, length %2").arg(packet.type).arg(packet.payload.size()));
        }
    }

    NewPSSStreamInput* m_owner;
    Sinks m_sinks;
    QTcpSocket* m_socket = nullptr;
    NewPSSStreamReader m_framing;
    bool m_sentFirstVideo = false;
};

NewPSSStreamInput::NewPSSStreamInput(Sinks sinks) : m_sinks(std::move(sinks)) {}

NewPSSStreamInput::~NewPSSStreamInput()
{
    stop();
}

void NewPSSStreamInput::start(const QString& host, quint16 port)
{
    stop();
    m_thread = new platform::WorkerThread();
    m_thread->setObjectName(QStringLiteral("NewPSSStreamIn"));
    m_reader = new Reader(this, m_sinks);
    m_reader->moveToThread(m_thread);
    // The reader and its socket are freed on their own thread as it ends.
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread->start();
    QMetaObject::invokeMethod(m_reader, platform::handOver([reader = m_reader, host, port] { reader->connectTo(host, port); }));
}

void NewPSSStreamInput::stop()
{
    if (!m_thread)
        return;
    m_thread->quitAndJoin();
    delete m_thread;
    m_thread = nullptr;
    m_reader = nullptr;
}
