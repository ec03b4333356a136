// What the screen manager reports to the sharing controller, always on the
// main thread; positions are in the phone's pixels.
#pragma once

#include <QPointF>

#include <cstdint>

class KMSScreenManager;
class KMSVirtualScreen;
class QScreen;
class ZROperator;

class KMSScreenManagerDelegate {
public:
    virtual ~KMSScreenManagerDelegate() = default;

    virtual void screenManagerActivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen*) {}
    virtual void screenManagerDeactivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen*) {}
    virtual void screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    virtual void screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF) {}
    // Phone files were dropped on a display.
    virtual void screenManagerLeftMouseUpInPCScreen(KMSScreenManager*, QScreen*) {}
    // The first left-drag on a display after the pointer left the phone.
    virtual void screenManagerLeftMouseDragInPCScreen(KMSScreenManager*, QScreen*) {}
    // A left press or a move without a button on a display: no desktop drag of
    // files is running from here on (one may begin with this press).
    virtual void screenManagerLeftDownOrMoveInPCScreen(KMSScreenManager*) {}
    // A null virtual screen: the key-up of a key still down on the phone when the pointer left it.
    virtual void screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen*, int32_t) {}
    virtual void screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen*, int32_t) {}
    // The running phone-to-desktop download, if any; only its state is read.
    virtual ZROperator* getDownloader() { return nullptr; }
};
