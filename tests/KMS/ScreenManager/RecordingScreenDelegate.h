// A screen-manager delegate that writes every call as one line.
#pragma once

#include "KMS/ScreenManager/KMSScreenManager.h"

#include <QString>
#include <QStringList>

class RecordingScreenDelegate : public KMSScreenManagerDelegate {
public:
    QStringList calls;
    ZROperator* downloader = nullptr;
    int downOrMovesInPC = 0;

    static QString pos(QPointF p) { return QStringLiteral("(%1,%2)").arg(p.x()).arg(p.y()); }
    void add(const char* name, QPointF p) { calls << QString::fromLatin1(name) + pos(p); }

    void screenManagerActivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen* v) override
    {
        calls << QStringLiteral("activated ") + v->relativePositionString();
    }
    void screenManagerDeactivatedVirtualScreen(KMSScreenManager*, KMSVirtualScreen*) override { calls << "deactivated"; }
    void screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("move", p); }
    void screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("leftDown", p); }
    void screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("leftUp", p); }
    void screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("rightDown", p); }
    void screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("rightUp", p); }
    void screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("otherDown", p); }
    void screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("otherUp", p); }
    void screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("scrollUp", p); }
    void screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*, KMSVirtualScreen*, QPointF p) override { add("scrollDown", p); }
    void screenManagerLeftMouseDragInPCScreen(KMSScreenManager*, QScreen*) override { calls << "dragInPC"; }
    // Counted apart: every plain move on a display reports it.
    void screenManagerLeftDownOrMoveInPCScreen(KMSScreenManager*) override { ++downOrMovesInPC; }
    void screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen* v, int32_t code) override
    {
        calls << QStringLiteral("keyDown %1%2").arg(code).arg(v ? "" : " (left)");
    }
    void screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, KMSVirtualScreen* v, int32_t code) override
    {
        calls << QStringLiteral("keyUp %1%2").arg(code).arg(v ? "" : " (left)");
    }
    ZROperator* getDownloader() override { return downloader; }
};
