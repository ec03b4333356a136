// Default makers of the mirroring window's borrowed views.
#include "PSSWindow/PSSWindowViews.h"

#include "PSSWindow/MouseCapturingView.h"
#include "PSSWindow/NewToolBoxView.h"
#include "PSSWindow/TipFileTransferPartsView.h"
#include "PSSWindow/X11DragOutDriver.h"

// Fills each maker with something callable. The video surface is handed over as a unique_ptr for
// its holder to own, while the other views are plain pointers created under the given parent,
// which deletes them.
PSSWindowViews PSSWindowViews::defaults()
{
    PSSWindowViews views;
    views.videoSurface = [](QWidget* parent) { return std::make_unique<PSSGLVideoSurface>(parent); };
    views.inputView = [](QWidget* parent) {
        return new MouseCapturingView(nullptr, std::make_unique<X11DragOutDriver>(), parent);
    };
    views.callForwardView = [](QWidget* parent) { return new PSSStandInView(parent); };
    views.dragDropView = [](QWidget* parent) { return new PSSStandInView(parent); };
    views.tipView = [](QWidget* parent) { return new TipFileTransferPartsView(parent); };
    views.toolBoxView = [](QWidget* parent) { return new NewToolBoxView(parent); };
    // The quick input maker answers null and the popup maker does nothing, so callers must cope
    // with no window appearing.
    views.quickInputWindow = [](QWidget*) -> QWidget* { return nullptr; };
    views.showDisconnectionPopup = [](VeloquinMainWindow*) {};
    return views;
}

// Starts from the full set and overwrites it with the makers that were given, so no member of the
// result is an empty function. SkinContentView relies on this and calls its makers unchecked.
PSSWindowViews PSSWindowViews::withDefaults() const
{
    PSSWindowViews result = defaults();
    if (videoSurface)
        result.videoSurface = videoSurface;
    if (inputView)
        result.inputView = inputView;
    if (callForwardView)
        result.callForwardView = callForwardView;
    if (dragDropView)
        result.dragDropView = dragDropView;
    if (tipView)
        result.tipView = tipView;
    if (toolBoxView)
        result.toolBoxView = toolBoxView;
    if (quickInputWindow)
        result.quickInputWindow = quickInputWindow;
    if (showDisconnectionPopup)
        result.showDisconnectionPopup = showDisconnectionPopup;
    return result;
}
