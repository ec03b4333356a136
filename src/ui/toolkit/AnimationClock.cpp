// Steady-clock time with a replaceable source.
#include "ui/toolkit/AnimationClock.h"

#include <chrono>

namespace toolkit {
namespace {
std::function<double()>& source()
{
    static std::function<double()> instance;
    return instance;
}
}  // namespace

double AnimationClock::nowMs()
{
    if (source())
        return source()();
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void AnimationClock::setTimeSourceForTesting(std::function<double()> s) { source() = std::move(s); }

}  // namespace toolkit
