// Operators that move one payload larger than a message: the sender hands out
// segments of at most 512 bytes, one per request of its channel; the receiver
// collects segments up to an announced total and says how the payload ended.
#pragma once

#include "common/ZROperator.h"

#include <QByteArray>

#include <cstdint>

class ZRBufferSender;
class ZRBufferReceiver;

class ZRBufferSenderDelegate {
public:
    virtual ~ZRBufferSenderDelegate() = default;
    virtual void bufferSenderShouldSendData(ZRBufferSender* sender, const QByteArray& segment) = 0;
    virtual void bufferSenderDidFinish(ZRBufferSender* sender) {}
};

class ZRBufferSender : public ZROperator {
    Q_OBJECT
public:
    static constexpr int kMaxSegmentLength = 512;

    ZRBufferSenderDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRBufferSenderDelegate* delegate) { m_delegate = delegate; }

    // Asks for the next segment; the channel calls it after each completed write.
    virtual void canSendMoreData() {}
    // One is made for each message sent.
    platform::log::Level lifecycleLogLevel() const override { return platform::log::Level::Debug; }

protected:
    void exeStart() override;

private:
    ZRBufferSenderDelegate* m_delegate = nullptr;
};

class ZRInMemoryBufferSender : public ZRBufferSender {
    Q_OBJECT
public:
    explicit ZRInMemoryBufferSender(QByteArray data) : m_data(std::move(data)) {}

    const QByteArray& data() const { return m_data; }
    std::uint64_t sentLength() const { return m_sentLength; }
    void canSendMoreData() override;

protected:
    void exeStart() override;

private:
    const QByteArray m_data;
    std::uint64_t m_sentLength = 0;
};

class ZRBufferReceiverDelegate {
public:
    virtual ~ZRBufferReceiverDelegate() = default;
    virtual void bufferReceiverFinsihed(ZRBufferReceiver* receiver) {}
    virtual void bufferReceiverOverflowed(ZRBufferReceiver* receiver) {}
    virtual void bufferReceiverUnderflowed(ZRBufferReceiver* receiver) {}
};

class ZRBufferReceiver : public ZROperator {
    Q_OBJECT
public:
    explicit ZRBufferReceiver(std::uint64_t bufferLength) : m_bufferLength(bufferLength) {}

    std::uint64_t bufferLength() const { return m_bufferLength; }
    std::uint64_t receivedLength() const { return m_receivedLength; }
    ZRBufferReceiverDelegate* delegate() const { return m_delegate; }
    void setDelegate(ZRBufferReceiverDelegate* delegate) { m_delegate = delegate; }

    // Feeds one received segment; ignored unless started.
    void receiveDataSegment(const QByteArray& segment);
    // The peer ended the payload; ignored unless started.
    void receiveFinished();
    // One is made for each message received.
    platform::log::Level lifecycleLogLevel() const override { return platform::log::Level::Debug; }

protected:
    virtual void processDataSegment(const QByteArray& segment) {}
    void resetReceivedLength() { m_receivedLength = 0; }

private:
    const std::uint64_t m_bufferLength;
    std::uint64_t m_receivedLength = 0;
    ZRBufferReceiverDelegate* m_delegate = nullptr;
};

class ZRInMemoryBufferReceiver : public ZRBufferReceiver {
    Q_OBJECT
public:
    // The announced length comes from the peer: only this much is reserved up
    // front; the buffer grows as bytes really arrive.
    static constexpr std::uint64_t kMaxCapacityHint = 64 * 1024;

    explicit ZRInMemoryBufferReceiver(std::uint64_t bufferLength) : ZRBufferReceiver(bufferLength) {}

    // The bytes collected so far; emptied when the receiver stops.
    const QByteArray& receivingData() const { return m_receivingData; }

protected:
    void exeStart() override;
    void exeStop() override;
    void processDataSegment(const QByteArray& segment) override;

private:
    QByteArray m_receivingData;
};
