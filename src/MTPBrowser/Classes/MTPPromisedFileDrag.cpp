// The browser's drag-out provider.
#include "MTPBrowser/Classes/MTPPromisedFileDrag.h"

#include "MTPBrowser/Classes/XdsPromisedFileDrag.h"

namespace {
// Holds the one shared drag, created on first use; returning a reference lets the setter replace
// it for later callers, while earlier callers keep their own share.
std::shared_ptr<MTPPromisedFileDrag>& current()
{
    static std::shared_ptr<MTPPromisedFileDrag> drag = std::make_shared<XdsPromisedFileDrag>();
    return drag;
}
} // namespace

std::shared_ptr<MTPPromisedFileDrag> mtpPromisedFileDrag() { return current(); }
void setMTPPromisedFileDrag(std::shared_ptr<MTPPromisedFileDrag> drag) { current() = std::move(drag); }
