// The registry of slots the program's assembly must fill.
#include "platform/Wiring.h"

#include <mutex>

namespace platform::wiring {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<Slot> entries;
};

// Made on first use: registrars of other files run before this file's statics.
Registry& registry()
{
    static Registry* shared = new Registry;
    return *shared;
}

} // namespace

Registrar::Registrar(const char* name, bool (*isSet)())
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    r.entries.push_back({name, isSet});
}

std::vector<Slot> declaredSlots()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> guard(r.lock);
    return r.entries;
}

} // namespace platform::wiring
