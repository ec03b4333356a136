#include "KMS/KMSFileSocketOperator.h"

#include "platform/RunLoop.h"

#include <thread>

void KMSFileSocketOperator::connectionDidEnd(const platform::ErrorPtr& error)
{
    // Stops run on the main thread, which also ends this thread.
    const std::weak_ptr<ZROperator> weak = weak_from_this();
    platform::RunLoop::performOnMain([weak, error] {
        if (const auto self = weak.lock())
            self->stopWithError(error);
    });
}

void KMSFileSocketOperator::deliverMessage(const KMSMessage::Ptr& message)
{
    if (auto* delegate = m_delegate.load())
        delegate->kmsFileSocketOperatorDidReadMessage(this, message);
}

void KMSFileSocketOperator::deliverWriteCompletion(quint64 tag)
{
    if (auto* delegate = m_delegate.load())
        delegate->kmsFileSocketOperatorDidWriteMessageWithTag(this, tag);
}

void KMSFileSocketOperator::pauseBeforeRead() { std::this_thread::sleep_for(std::chrono::microseconds(500)); }
