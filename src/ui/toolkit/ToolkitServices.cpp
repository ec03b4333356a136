// The single set of toolkit services, and the modal-child check.
#include "ui/toolkit/ToolkitServices.h"
#include "platform/Wiring.h"

#include "ui/toolkit/ModalParentWindow.h"

#include <QWidget>

namespace toolkit {

ToolkitServices& services()
{
    static ToolkitServices instance;
    return instance;
}

bool windowHasModalChild(const QWidget* widget)
{
    const auto* host = widget ? dynamic_cast<const ModalParentWindow*>(widget->window()) : nullptr;
    return host && host->isDisable();
}

}  // namespace toolkit

// What the program must fill in before any of it is asked.
VQ_WIRED_SLOT("toolkit::services().closeSideToolBox", toolkit::services().closeSideToolBox);
VQ_WIRED_SLOT("toolkit::services().checkMouseLocalToCloseMoreDrop", toolkit::services().checkMouseLocalToCloseMoreDrop);
