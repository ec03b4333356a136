// The view over the mirrored screen that turns pointer input into mirroring
// input. The window routes right-button and file-drag releases to it and the
// skin stacks the phone-in-use overlay and the drop target inside it. This
// base takes nothing; the input handling derives from it.
#pragma once

#include "platform/View.h"

class QMouseEvent;

class PSSInputView : public platform::View {
    Q_OBJECT
public:
    using platform::View::View;

    virtual void rightMouseDown(QMouseEvent* event) {}
    virtual void rightMouseUp(QMouseEvent* event) {}
    // A left release the window hands over directly (the end of a file drag).
    virtual void mouseUpDirect(QMouseEvent* event) {}
    // Input off while the phone uses its own screen.
    virtual void setDisableMode(bool disabled) { m_disabled = disabled; }
    bool disableMode() const { return m_disabled; }
    // The phone reports an upright display: the quick panel follows.
    virtual void updateQuickPanel(bool vertical) {}
    // The mirrored view becomes the source of a file drag.
    virtual void setBDragStart(bool start) {}

private:
    bool m_disabled = false;
};
