// Screens of the sharing controller: the drag source window of phone files
// and the image dragged beside the pointer.
#include "ScreenRegistry.h"

#include "KMS/Controller/KMSDragDropWindowController.h"

VQ_SCREEN(kmsDragSource, "kms_drag_source", "drag source of phone files, as placed under the pointer")
{
    auto view = std::make_unique<KMSDragDropView>();
    view->resize(KMSDragDropWindowController::kSide, KMSDragDropWindowController::kSide);
    return view;
}

VQ_SCREEN(kmsDragImage, "kms_drag_image", "dragged image of phone files, beside the pointer")
{
    return std::make_unique<KMSDragImageWindow>();
}
