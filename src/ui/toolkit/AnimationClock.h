// The time source of the toolkit's frame animations: the steady clock in the
// application, a hand-set one in tests and the screens program, so a frame can
// be taken at a fixed moment.
#pragma once

#include <functional>

namespace toolkit {

class AnimationClock {
public:
    // Milliseconds on a steady clock.
    static double nowMs();
    // Replaces the time source; an empty function restores the steady clock.
    static void setTimeSourceForTesting(std::function<double()> source);
};

}  // namespace toolkit
