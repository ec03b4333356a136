// The operator around one TCP connection of the sharing channel: connects on
// start, hands over each whole message read and each completed write by its
// tag, and stops with the connection's error when it ends. Subclasses choose
// the thread the socket lives on and deliver to their own delegate.
#pragma once

#include "KMS/KMSMessage.h"
#include "common/ZROperator.h"
#include "platform/WorkerThread.h"

#include <QString>

#include <mutex>

class KMSSocketConnection;

class KMSSocketOperator : public ZROperator {
    Q_OBJECT
public:
    KMSSocketOperator(const QString& hostName, int port);
    ~KMSSocketOperator() override;

    const QString& hostName() const { return m_hostName; }
    int port() const { return m_port; }

    // Writes the serialised message when started; otherwise logs and drops it
    // (no completion follows). Safe from any thread: writes leave in call order.
    // Answers whether the write was queued.
    bool postMessage(const KMSMessage::Ptr& message, quint64 tag);

    // The local address of the connection; empty before it is made.
    QString localHost() const;
    // The MAC address of the interface holding localHost ("AA:BB:..."); empty when unknown.
    QString localMacAddress() const;

protected:
    void exeStart() override;
    void exeStop() override;

    // With a name, the socket runs on a thread of its own by that name.
    virtual QString socketThreadName() const { return {}; }
    // Called on the socket's thread.
    virtual void connectionDidConnect() { didStart(); }
    virtual void connectionDidEnd(const platform::ErrorPtr& error) { stopWithError(error); }
    virtual void deliverMessage(const KMSMessage::Ptr& message) = 0;
    virtual void deliverWriteCompletion(quint64 tag) = 0;
    virtual void pauseBeforeRead() {}

private:
    void dropConnection();

    const QString m_hostName;
    const int m_port;

    mutable std::mutex m_mutex; // guards the connection pointer
    KMSSocketConnection* m_connection = nullptr;
    platform::WorkerThread* m_thread = nullptr; // main thread only
};
