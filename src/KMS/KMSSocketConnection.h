// One TCP connection of the sharing channel on the thread that owns it: exact
// header and body reads into whole messages, writes in call order with a tag
// each, and one report of how the connection ended. Its callbacks run on its
// thread; close() silences them.
#pragma once

#include "KMS/KMSFraming.h"
#include "KMS/KMSMessage.h"
#include "platform/Error.h"

#include <QObject>
#include <QTcpSocket>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

extern const QString KMSSocketErrorDomain;

class KMSSocketConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int kSocketBufferSize = 524288;

    struct Callbacks {
        std::function<void()> connected;
        std::function<void(const KMSMessage::Ptr&)> messageRead;
        std::function<void(quint64 tag)> writeCompleted;
        std::function<void(const platform::ErrorPtr&)> ended;
        // Called before each completed header or body is handled.
        std::function<void()> pauseBeforeRead;
    };

    explicit KMSSocketConnection(Callbacks callbacks);
    ~KMSSocketConnection() override;

    // On the connection's thread.
    void connectToHost(const QString& host, int port);
    // From any thread: queued in call order, written on the connection's thread.
    void write(const QByteArray& bytes, quint64 tag);
    // From any thread: no callback runs after it returns on the connection's
    // thread, or after the connection's thread has handled it.
    void close();

    QString localHost() const;

private:
    void onConnected();
    void onReadyRead();
    void onBytesWritten(qint64);
    void onError(QAbstractSocket::SocketError error);
    void flushWrites();
    // Answers whether some of the bytes wait in the socket's buffer.
    bool writeOrBuffer(const QByteArray& bytes);
    void end(const platform::ErrorPtr& error);
    bool isOpen() const { return !m_closed.load(); }

    struct PendingWrite {
        QByteArray bytes;
        quint64 tag;
    };
    struct InFlightWrite {
        qint64 endOffset;
        quint64 tag;
    };

    Callbacks m_callbacks;
    QTcpSocket* m_socket = nullptr;
    KMSFrameReader m_reader;
    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_flushQueued{false};

    mutable std::mutex m_mutex; // guards the fields below
    std::vector<PendingWrite> m_pending;
    QString m_localHost;

    // Connection thread only.
    std::vector<PendingWrite> m_taking; // swapped with m_pending, so neither reallocates per pass
    std::deque<InFlightWrite> m_inFlight;
    qint64 m_queuedBytes = 0;
    bool m_flushing = false;
};
