// What the side tool box reads of the mirroring window and the calls its
// items make. Defaults: nothing on, nothing happens.
#pragma once

class ToolBoxOwner {
public:
    virtual ~ToolBoxOwner() = default;
    virtual bool isAutoRotate() const { return false; }
    virtual bool isCallConnected() const { return false; }
    virtual bool isOffHooked() const { return false; }
    virtual bool isAlwaysOnTop() const { return false; }
    virtual bool isSkinRotated() const { return false; }
    virtual bool isPresentationOn() const { return false; }

    virtual void toolBoxPin() {}
    virtual void toolBoxRotate() {}
    virtual void toolBoxCapture() {}
    virtual void toolBoxPresentation() {}
    virtual void toolBoxTransparency() {}
    // The pointer entered the transparency item (true) or another item (false).
    virtual void showWinTransparencyView(bool show) {}
};
