// Work a set operator does on the main thread, where its popup lives.
#pragma once

#include "common/ZROperator.h"

#include <functional>
#include <memory>

// Runs `fn` on `op` at once on the main thread, so a report made just before a
// stop reaches the popup first; from any other thread it is queued to the main
// thread and dropped if the operator is gone by then.
template <typename Operator>
void performOnMainWhileAlive(Operator& op, std::function<void(Operator&)> fn)
{
    if (platform::RunLoop::isMainThread()) {
        fn(op);
        return;
    }
    std::weak_ptr<ZROperator> weak = op.weak_from_this();
    platform::RunLoop::performOnMain([weak, fn = std::move(fn)] {
        if (auto self = weak.lock())
            fn(static_cast<Operator&>(*self));
    });
}
