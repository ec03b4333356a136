// A callable handed to another thread through Qt's event queue or thread pool,
// to be called once. Qt orders the hand-over with locks inside its own library,
// out of sight of ThreadSanitizer; the wrapper states the same order in our
// code: the callable is published with a release store as the wrapper is moved
// into place and read back with an acquire load before it runs, so whatever the
// posting thread did before the post happens before the call. The captures are
// destroyed on the thread that made the call, right after it (Qt may drop its
// last reference to the wrapper on the posting thread), and the wrapper's own
// end is ordered after them.
#pragma once

#include <atomic>
#include <concepts>
#include <type_traits>
#include <utility>

namespace platform {

template <class F>
class HandOver {
public:
    explicit HandOver(F fn) { m_fn.store(new F(std::move(fn)), std::memory_order_release); }
    HandOver(HandOver&& other) noexcept
    {
        m_fn.store(other.m_fn.exchange(nullptr, std::memory_order_acquire), std::memory_order_release);
    }
    // std::function and Qt's thread pool want a copyable callable.
    HandOver(const HandOver& other)
        requires std::copy_constructible<F>
    {
        F* fn = other.m_fn.load(std::memory_order_acquire);
        m_fn.store(fn ? new F(*fn) : nullptr, std::memory_order_release);
    }
    HandOver& operator=(const HandOver&) = delete;
    HandOver& operator=(HandOver&&) = delete;
    ~HandOver() { delete m_fn.exchange(nullptr, std::memory_order_acquire); }

    void operator()()
    {
        F* fn = m_fn.load(std::memory_order_acquire);
        if (!fn)
            return;
        (*fn)();
        delete fn;
        m_fn.store(nullptr, std::memory_order_release);
    }

private:
    std::atomic<F*> m_fn{nullptr};
};

template <class F>
HandOver<std::decay_t<F>> handOver(F&& fn)
{
    return HandOver<std::decay_t<F>>(std::forward<F>(fn));
}

} // namespace platform
