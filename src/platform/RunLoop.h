// Hand-offs to the main thread's event loop: perform now or later, and cancel
// what is still pending for an owner. Every call is safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class RunLoop {
public:
    struct Pending;

    // A scheduled perform; cancelling a handle that already ran does nothing.
    class Handle {
    public:
        Handle() = default;
        void cancel();
        bool isPending() const;

    private:
        friend class RunLoop;
        explicit Handle(std::shared_ptr<Pending> p) : m_pending(std::move(p)) {}
        std::shared_ptr<Pending> m_pending;
    };

    static bool isMainThread();

    // Runs fn on the main thread. With wait, the caller blocks until it ran
    // (on the main thread itself fn runs at once); without, it runs on a later pass.
    static void performOnMain(std::function<void()> fn, bool wait = false);

    // Runs fn on the main thread after the delay (0 = next pass of the loop).
    // owner and selector identify the request for cancelPerforms.
    static Handle performAfter(const void* owner, std::string selector, double delaySeconds,
                               std::function<void()> fn);

    // Cancels every pending performAfter of owner, or only those with the selector.
    static void cancelPerforms(const void* owner);
    static void cancelPerforms(const void* owner, const std::string& selector);
};

} // namespace platform
