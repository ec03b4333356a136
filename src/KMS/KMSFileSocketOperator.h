// The sharing channel's file connection: its socket lives on the thread
// "kmsfiletransfer", where its messages and write completions are delivered,
// pausing 0.5 ms before each read is handled; its end is handed to the main thread.
#pragma once

#include "KMS/KMSSocketOperator.h"

#include <atomic>

class KMSFileSocketOperator;

class KMSFileSocketOperatorDelegate {
public:
    virtual ~KMSFileSocketOperatorDelegate() = default;
    // On the file thread.
    virtual void kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator* op, const KMSMessage::Ptr& message) {}
    virtual void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator* op, quint64 tag) {}
};

class KMSFileSocketOperator : public KMSSocketOperator {
    Q_OBJECT
public:
    static constexpr const char* kThreadName = "kmsfiletransfer";

    using KMSSocketOperator::KMSSocketOperator;
    ~KMSFileSocketOperator() override { stop(); }

    // Set while the operator is stopped.
    void setDelegate(KMSFileSocketOperatorDelegate* delegate) { m_delegate.store(delegate); }
    KMSFileSocketOperatorDelegate* delegate() const { return m_delegate.load(); }

protected:
    QString socketThreadName() const override { return QString::fromLatin1(kThreadName); }
    void connectionDidEnd(const platform::ErrorPtr& error) override;
    void deliverMessage(const KMSMessage::Ptr& message) override;
    void deliverWriteCompletion(quint64 tag) override;
    void pauseBeforeRead() override;

private:
    std::atomic<KMSFileSocketOperatorDelegate*> m_delegate{nullptr};
};
