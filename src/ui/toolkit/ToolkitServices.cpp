// The single set of toolkit services, and the modal-child check.
#include "ui/toolkit/ToolkitServices.h"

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
