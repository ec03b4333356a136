// What the toolkit's controls ask of the windows above them. The mirroring
// window and the main window controller fill these in; an empty one is skipped.
#pragma once

#include <QPoint>

#include <functional>

namespace toolkit {

struct ToolkitServices {
    // Closes the mirroring window's side tool box (every phone-key press does).
    std::function<void()> closeSideToolBox;
    // Closes the main window's more drop-down when a press (global Qt
    // coordinates) lies outside it.
    std::function<void(const QPoint& globalPosition)> checkMouseLocalToCloseMoreDrop;
};

ToolkitServices& services();

}  // namespace toolkit
