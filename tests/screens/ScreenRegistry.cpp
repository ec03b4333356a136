// The catalogue of screens, filled at static start-up by VQ_SCREEN.
#include "ScreenRegistry.h"

namespace screens {
namespace {
std::vector<Screen>& registry()
{
    static std::vector<Screen> screens;
    return screens;
}
std::vector<std::shared_ptr<void>>& kept()
{
    static std::vector<std::shared_ptr<void>> owners;
    return owners;
}
}  // namespace

int add(Screen screen)
{
    registry().push_back(std::move(screen));
    return static_cast<int>(registry().size());
}

const std::vector<Screen>& all() { return registry(); }

void keep(std::shared_ptr<void> owner) { kept().push_back(std::move(owner)); }

void releaseKept()
{
    while (!kept().empty())
        kept().pop_back();
}

}  // namespace screens
