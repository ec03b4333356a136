// The mirrored screen's drag of phone files out to the desktop on X11: the
// held button moved by XTest, then a direct-save drag carrying the files' picture
// whose target names the destination folder.
#pragma once

#include "PSSWindow/MouseCapturingView.h"

class X11DragOutDriver final : public DragOutDriver {
public:
    QPoint pointerPosition() const override;
    bool synthesizeLeftDrag(const QPoint& globalTopLeft) override;
    void synthesizeLeftRelease(const QPoint& globalTopLeft) override;
    std::optional<QUrl> runPromisedFileDrag(QWidget* source, const QImage& image, const QPoint& hotSpot) override;
};
