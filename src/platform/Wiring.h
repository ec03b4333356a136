// The hosts, registries, environments and hooks that a class reads and that
// the program's assembly must give it. Each declares itself once, beside the
// storage it reads, with a test of whether it is set; the wiring check walks
// them after assembling the program as main does.
#pragma once

#include <string>
#include <vector>

namespace platform::wiring {

struct Slot {
    std::string name;
    bool (*isSet)();
};

// Declares a slot at static initialisation; keep one as a file-scope object.
class Registrar {
public:
    Registrar(const char* name, bool (*isSet)());
};

// Every declared slot of the program's linked code, in no fixed order.
std::vector<Slot> declaredSlots();

} // namespace platform::wiring

#define VQ_WIRING_CONCAT_(a, b) a##b
#define VQ_WIRING_CONCAT(a, b) VQ_WIRING_CONCAT_(a, b)
// VQ_WIRED_SLOT("Class::host", expression): declares a slot whose expression
// is true once the program set it.
#define VQ_WIRED_SLOT(name, ...)                                                                             \
    static const ::platform::wiring::Registrar VQ_WIRING_CONCAT(vqWiredSlot_, __COUNTER__)(                   \
        name, []() -> bool { return static_cast<bool>(__VA_ARGS__); })
