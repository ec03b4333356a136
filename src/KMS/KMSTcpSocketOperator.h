// The sharing channel's main connection: its socket and every event on the main thread.
#pragma once

#include "KMS/KMSSocketOperator.h"

class KMSTcpSocketOperator;

class KMSTcpSocketOperatorDelegate {
public:
    virtual ~KMSTcpSocketOperatorDelegate() = default;
    virtual void kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator* op, const KMSMessage::Ptr& message) {}
    virtual void kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator* op, quint64 tag) {}
};

class KMSTcpSocketOperator : public KMSSocketOperator {
    Q_OBJECT
public:
    using KMSSocketOperator::KMSSocketOperator;
    ~KMSTcpSocketOperator() override { stop(); }

    void setDelegate(KMSTcpSocketOperatorDelegate* delegate) { m_delegate = delegate; }
    KMSTcpSocketOperatorDelegate* delegate() const { return m_delegate; }

protected:
    void deliverMessage(const KMSMessage::Ptr& message) override
    {
        if (m_delegate)
            m_delegate->kmsTcpSocketOperatorDidReadMessage(this, message);
    }
    void deliverWriteCompletion(quint64 tag) override
    {
        if (m_delegate)
            m_delegate->kmsTcpSocketOperatorDidWriteMessageWithTag(this, tag);
    }

private:
    KMSTcpSocketOperatorDelegate* m_delegate = nullptr;
};
