// Screens of the sharing controller: the drag source window of phone files.
#include "ScreenRegistry.h"

#include "KMS/Controller/KMSDragDropWindowController.h"

VQ_SCREEN(kmsDragSource, "kms_drag_source", "drag source of phone files, as placed under the pointer")
{
    auto view = std::make_unique<KMSDragDropView>();
    view->resize(KMSDragDropWindowController::kSide, KMSDragDropWindowController::kSide);
    return view;
}
