// First-in first-out queue of shared objects: the channels' queues of messages
// waiting to be written. A doubly linked list between two sentinels, so every
// operation is constant-time.
#pragma once

#include <cstdint>
#include <memory>

template <typename T> class ZRFifoQueue {
public:
    using Ptr = std::shared_ptr<T>;

    ZRFifoQueue()
    {
        m_head.nextNode = &m_tail;
        m_tail.previousNode = &m_head;
    }
    ~ZRFifoQueue()
    {
        while (dequeue()) {
        }
    }
    ZRFifoQueue(const ZRFifoQueue&) = delete;
    ZRFifoQueue& operator=(const ZRFifoQueue&) = delete;

    void enqueue(Ptr object)
    {
        auto* node = new Node{m_tail.previousNode, &m_tail, std::move(object)};
        m_tail.previousNode->nextNode = node;
        m_tail.previousNode = node;
        ++m_count;
    }

    // The oldest object, removed; nullptr when empty.
    Ptr dequeue()
    {
        if (m_count == 0)
            return nullptr;
        Node* node = m_head.nextNode;
        Ptr object = std::move(node->object);
        unlink(node);
        return object;
    }

    Ptr firstObject() const { return m_count ? m_head.nextNode->object : nullptr; }
    Ptr lastObject() const { return m_count ? m_tail.previousNode->object : nullptr; }

    void removeLastObject()
    {
        if (m_count)
            unlink(m_tail.previousNode);
    }

    std::uint64_t count() const { return m_count; }

private:
    struct Node {
        Node* previousNode = nullptr;
        Node* nextNode = nullptr;
        Ptr object;
    };

    void unlink(Node* node)
    {
        node->previousNode->nextNode = node->nextNode;
        node->nextNode->previousNode = node->previousNode;
        delete node;
        --m_count;
    }

    Node m_head;
    Node m_tail;
    std::uint64_t m_count = 0;
};
