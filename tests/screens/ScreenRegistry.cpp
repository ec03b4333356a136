// The catalogue of screens, filled at static start-up by VQ_SCREEN.
#include "ScreenRegistry.h"

namespace screens {
namespace {
std::vector<Screen>& registry()
{
    static std::vector<Screen> screens;
    return screens;
}
}  // namespace

int add(Screen screen)
{
    registry().push_back(std::move(screen));
    return static_cast<int>(registry().size());
}

const std::vector<Screen>& all() { return registry(); }

}  // namespace screens
