// First-in first-out queue of shared objects: the channels' queues of messages
// waiting to be written. A doubly linked list between two sentinels, so every
// operation is constant-time.
#pragma once

#include <cstdint>
#include <memory>

// Not synchronised: threads sharing a queue need their own lock. Objects should be non-null,
// because the destructor's loop reads a nullptr from dequeue as the end of the queue.
template <typename T> class ZRFifoQueue {
public:
    using Ptr = std::shared_ptr<T>;

    ZRFifoQueue()
    {
        m_headNode.nextNode = &m_tailNode;
        m_tailNode.previousNode = &m_headNode;
    }
    ~ZRFifoQueue()
    {
        while (dequeue()) {
        }
    }
    // The first and last nodes point at sentinels inside this object, so a memberwise copy would
    // link into the old queue and free its nodes twice.
    ZRFifoQueue(const ZRFifoQueue&) = delete;
    ZRFifoQueue& operator=(const ZRFifoQueue&) = delete;

    void enqueue(Ptr object)
    {
        auto* node = new ZRFifoQueueNode{m_tailNode.previousNode, &m_tailNode, std::move(object)};
        // The old last node is reached through the tail's back link, so it must be updated before
        // that link is overwritten.
        m_tailNode.previousNode->nextNode = node;
        m_tailNode.previousNode = node;
        ++m_count;
    }

    // The oldest object, removed; nullptr when empty.
    Ptr dequeue()
    {
        if (m_count == 0)
            return nullptr;
        ZRFifoQueueNode* node = m_headNode.nextNode;
        // Taken out first, because unlink deletes the node.
        Ptr object = std::move(node->object);
        unlink(node);
        return object;
    }

    Ptr firstObject() const { return m_count ? m_headNode.nextNode->object : nullptr; }
    Ptr lastObject() const { return m_count ? m_tailNode.previousNode->object : nullptr; }

    void removeLastObject()
    {
        if (m_count)
            unlink(m_tailNode.previousNode);
    }

    std::uint64_t count() const { return m_count; }

private:
    struct ZRFifoQueueNode {
        ZRFifoQueueNode* previousNode = nullptr;
        ZRFifoQueueNode* nextNode = nullptr;
        Ptr object;
    };

    // Only for nodes made by enqueue: the sentinels are members and must not be deleted, hence the
    // count checks in the callers. Sentinels on both sides spare any special case for the ends.
    void unlink(ZRFifoQueueNode* node)
    {
        node->previousNode->nextNode = node->nextNode;
        node->nextNode->previousNode = node->previousNode;
        delete node;
        --m_count;
    }

    ZRFifoQueueNode m_headNode;
    ZRFifoQueueNode m_tailNode;
    std::uint64_t m_count = 0;
};
