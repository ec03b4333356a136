// The socket operators against a bare loopback server: exact reads however the
// stream is cut (a table of deliveries for both connections), the dropped post before the connection, a fresh reader after
// a restart, the file connection's own thread, and writes that outrun the peer.
#include "QtTestUtil.h"
#include "SocketCuts.h"
#include "StreamCuts.h"

#include "KMS/KMSFileSocketOperator.h"
#include "KMS/KMSMessages.h"
#include "KMS/KMSTcpSocketOperator.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mutex>

namespace {

QByteArray bytes(std::initializer_list<unsigned char> list)
{
    return QByteArray(reinterpret_cast<const char*>(std::data(list)), qsizetype(list.size()));
}

struct Recorder : KMSTcpSocketOperatorDelegate, KMSFileSocketOperatorDelegate, ZROperatorParent {
    std::mutex mutex;
    std::vector<KMSMessage::Ptr> messages;
    std::vector<quint64> tags;
    QStringList threadNames;
    std::vector<platform::ErrorPtr> stops;
    int starts = 0;

    void record(const KMSMessage::Ptr& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(message);
        threadNames << QThread::currentThread()->objectName();
    }
    void kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator*, const KMSMessage::Ptr& m) override { record(m); }
    void kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator*, quint64 tag) override { tags.push_back(tag); }
    void kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator*, const KMSMessage::Ptr& m) override { record(m); }
    void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator*, quint64 tag) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        tags.push_back(tag);
    }
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr& error) override { stops.push_back(error); }
    void childOperatorDidStart(ZROperator*) override { ++starts; }
    size_t messageCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
    size_t tagCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return tags.size();
    }
};

struct Server {
    QTcpServer server;
    QTcpSocket* peer = nullptr;
    Server() { EXPECT_TRUE(server.listen(QHostAddress::LocalHost)); }
    bool accept()
    {
        return vqtest::spinUntil([&] {
            if (QTcpSocket* next = server.nextPendingConnection())
                peer = next;
            return peer != nullptr;
        });
    }
};

} // namespace

TEST(KMSSocketOperator, MainConnectionReadsWholeMessagesAndReportsWritesByTag)
{
    Server server;
    Recorder recorder;
    auto op = std::make_shared<KMSTcpSocketOperator>(QStringLiteral("127.0.0.1"), server.server.serverPort());
    op->setDelegate(&recorder);
    op->setParentOperator(&recorder);

    // Before the connection a post is dropped, and no completion follows.
    EXPECT_FALSE(op->postMessage(std::make_shared<KMSHeartBeatMessage>(), 7));
    op->start();
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(op->localHost(), "127.0.0.1");

    const QByteArray heartbeat = bytes({0x03, 0x01, 0x00, 0x05, 0x01});
    const QByteArray headerOnly = bytes({0x03, 0x22, 0x00, 0x04});
    server.peer->write(heartbeat + headerOnly);
    server.peer->write(heartbeat.left(2));
    server.peer->flush();
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.messageCount() == 2; }));
    server.peer->write(heartbeat.mid(2));
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.messageCount() == 3; }));
    EXPECT_EQ(recorder.messages[0]->originalData(), heartbeat);
    EXPECT_EQ(recorder.messages[1]->originalData(), headerOnly);
    EXPECT_EQ(recorder.messages[2]->originalData(), heartbeat);
    for (const QString& name : recorder.threadNames)
        EXPECT_NE(name, KMSFileSocketOperator::kThreadName);

    EXPECT_TRUE(op->postMessage(std::make_shared<KMSHeartBeatMessage>(), 10));
    EXPECT_TRUE(op->postMessage(std::make_shared<KMSClipboardEndMessage>(), 11));
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.tags.size() == 2; }));
    EXPECT_EQ(recorder.tags, (std::vector<quint64>{10, 11}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return server.peer->bytesAvailable() == 9; }));
    EXPECT_EQ(server.peer->readAll(), heartbeat + headerOnly);

    // A restart reads from the beginning of a new message.
    server.peer->write(heartbeat.left(3));
    server.peer->flush();
    vqtest::spinFor(50);
    op->stop();
    server.peer = nullptr;
    op->start();
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
    server.peer->write(headerOnly);
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.messageCount() == 4; }));
    EXPECT_EQ(recorder.messages[3]->originalData(), headerOnly);
    op->setDelegate(nullptr);
}

namespace {

// Starts a file connection to the test server and waits until it is up.
void startFileOperator(Server& server, Recorder& recorder, std::shared_ptr<KMSFileSocketOperator>& op)
{
    op = std::make_shared<KMSFileSocketOperator>(QStringLiteral("127.0.0.1"), server.server.serverPort());
    op->setDelegate(&recorder);
    op->setParentOperator(&recorder);
    op->start();
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
}

} // namespace

TEST(KMSSocketOperator, FileConnectionDeliversOnItsOwnThreadAndEndsOnTheMainThread)
{
    Server server;
    Recorder recorder;
    std::shared_ptr<KMSFileSocketOperator> op;
    ASSERT_NO_FATAL_FAILURE(startFileOperator(server, recorder, op));

    server.peer->write(bytes({0x03, 0x2B, 0x00, 0x04, 0x03, 0x2B, 0x00, 0x04}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.messageCount() == 2; }));
    EXPECT_EQ(recorder.threadNames, (QStringList{"kmsfiletransfer", "kmsfiletransfer"}));
    EXPECT_TRUE(op->postMessage(std::make_shared<KMSFileTransmissionFailedMessage>(), 13));
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.tagCount() == 1; }));

    // A length below the header's ends the connection with an error, reported on the main thread.
    server.peer->write(bytes({0x03, 0x01, 0x00, 0x02}));
    ASSERT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStopped; }));
    ASSERT_EQ(recorder.stops.size(), 1u);
    EXPECT_TRUE(recorder.stops[0]);
}

TEST(KMSSocketOperator, WritesThatOutrunThePeerArriveInOrderAndCompleteOnlyOnceTheKernelHasThem)
{
    Server server;
    Recorder recorder;
    std::shared_ptr<KMSFileSocketOperator> op;
    ASSERT_NO_FATAL_FAILURE(startFileOperator(server, recorder, op));
    // The peer takes 64 KiB and no more until asked: with the kernel's buffers
    // that is far below the 8 MiB posted, so the sender's buffer must fill.
    server.peer->setReadBufferSize(64 * 1024);

    constexpr int kMessages = 8000;
    QByteArray expected;
    const auto post = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            auto message = std::make_shared<KMSFileTransmissionStatusMessage>();
            const QByteArray data(1024, char(i));
            message->setFileData(data);
            ASSERT_TRUE(op->postMessage(message, quint64(i)));
            expected += bytes({0x03, 0x29, 0x04, 0x04}) + data; // version 3, type 41, length 1028; the data
        }
    };
    post(0, kMessages);
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.tagCount() > 0; }));
    vqtest::spinFor(100);
    EXPECT_LT(recorder.tagCount(), size_t(kMessages));

    // Read everything; the messages after the backlog are written as it drains.
    QByteArray received;
    const auto readUntil = [&](qsizetype size) {
        return vqtest::spinUntil([&] {
            received += server.peer->readAll();
            return received.size() >= size;
        }, 30000);
    };
    server.peer->setReadBufferSize(0);
    post(kMessages, kMessages + 100);
    ASSERT_TRUE(readUntil(expected.size()));
    EXPECT_TRUE(received == expected);
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.tagCount() == size_t(kMessages + 100); }));
    // With nothing left behind, later writes go out and complete as before.
    post(kMessages + 100, kMessages + 110);
    ASSERT_TRUE(readUntil(expected.size()));
    EXPECT_TRUE(received == expected);
    ASSERT_TRUE(vqtest::spinUntil([&] { return recorder.tagCount() == size_t(kMessages + 110); }));
    std::lock_guard<std::mutex> lock(recorder.mutex);
    for (size_t i = 0; i < recorder.tags.size(); ++i)
        ASSERT_EQ(recorder.tags[i], quint64(i));
}

TEST(KMSSocketOperator, AConnectionThatCannotBeMadeStopsWithAnError)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    Recorder recorder;
    auto op = std::make_shared<KMSTcpSocketOperator>(QStringLiteral("127.0.0.1"), port);
    op->setParentOperator(&recorder);
    op->start();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !recorder.stops.empty(); }));
    ASSERT_TRUE(recorder.stops[0]);
    EXPECT_EQ(op->state(), ZROperatorStateStopped);
}

TEST(KMSSocketOperator, BothConnectionsReadTheSameMessagesHoweverTheStreamIsCut)
{
    streamcuts::Conversation c;
    c.addBytes(bytes({0x03, 0x01, 0x00, 0x05, 0x01}));             // a heartbeat
    c.addBytes(bytes({0x03, 0x22, 0x00, 0x04}));                   // a header alone
    c.addBytes(bytes({0x03, 0x29, 0x00, 0x2C}) + QByteArray(40, 'f')); // file data
    c.addBytes(bytes({0x03, 0x01, 0x00, 0x05, 0x01}));
    c.addBytes(bytes({0x03, 0x01, 0x00, 0x02}));                   // a length below the header's: the end
    Server server;
    const auto read = [&](bool file, const std::vector<std::string_view>& pieces) {
        Recorder recorder;
        std::shared_ptr<ZROperator> keep;
        if (file) {
            std::shared_ptr<KMSFileSocketOperator> op;
            startFileOperator(server, recorder, op);
            keep = op;
        } else {
            auto op = std::make_shared<KMSTcpSocketOperator>(QStringLiteral("127.0.0.1"), server.server.serverPort());
            op->setDelegate(&recorder);
            op->setParentOperator(&recorder);
            op->start();
            EXPECT_TRUE(server.accept());
            EXPECT_TRUE(vqtest::spinUntil([&] { return op->state() == ZROperatorStateStarted; }));
            keep = op;
        }
        streamcuts::deliverPieces(int(server.peer->socketDescriptor()), pieces, [] {
            QCoreApplication::processEvents();
            QThread::usleep(50);
        });
        vqtest::spinUntil([&] { return !recorder.stops.empty(); }, 2000);
        std::string outcome;
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            for (const KMSMessage::Ptr& message : recorder.messages)
                outcome += message->originalData().toHex().toStdString() + " ";
        }
        for (const platform::ErrorPtr& error : recorder.stops)
            outcome += "stopped " + std::to_string(error ? error->code : 0);
        keep->stop();
        server.peer = nullptr;
        return outcome;
    };
    const std::string expected = "0301000501 03220004 0329002c" + QByteArray(40, 'f').toHex().toStdString()
        + " 0301000501 stopped 1000";
    streamcuts::expectSameOutcome(c, expected, [&](const auto& pieces) { return read(false, pieces); });
    streamcuts::expectSameOutcome(c, expected, [&](const auto& pieces) { return read(true, pieces); });
}
