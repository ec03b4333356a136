// The transparent view over the mirrored screen: pointer buttons, drags and
// the wheel become mirroring input notifications carrying the pointer as
// ratios of the picture, and files dragged out of the phone become a drag of
// promised files whose drop folder is reported back.
#pragma once

#include "PSSWindow/MouseInputMapping.h"
#include "PSSWindow/PSSInputView.h"

#include <QImage>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QuickPanel;

// What the input view reads of the connection, the skin and the full-screen
// window, and what it closes on a press. Defaults: an upright phone, nothing open.
class MouseCapturingContext {
public:
    virtual ~MouseCapturingContext() = default;
    virtual bool isTabletMode() const { return false; }
    virtual int pssType() const { return 0; }
    virtual bool isHorizontalOrientation() const { return false; }
    virtual bool isPressedCtrl() const { return false; }
    virtual bool isZooming() const { return false; }
    virtual void setIsZooming(bool zooming) {}
    virtual bool skinRotated() const { return false; }
    // Quarter turns clockwise of the mirrored picture as drawn on the screen,
    // when the video view knows it.
    virtual std::optional<int> pictureQuarterTurns() const { return std::nullopt; }
    virtual bool isShowTip() const { return false; }
    virtual int currentRotateDegree() const { return 0; }
    virtual bool fullScreenActiveAndHidden() const { return false; }
    // Brings the full-screen controls back (they were hidden).
    virtual void showFullScreenButtons() {}
    // Closes the side tool box and the main window's drop-down.
    virtual void closeToolBoxAndMoreDrop() {}
};

// The desktop's side of a drag out of the phone: synthesised pointer buttons
// at global top-left positions and the drag of promised files.
class DragOutDriver {
public:
    virtual ~DragOutDriver() = default;
    virtual QPoint pointerPosition() const = 0;
    // Moves the held button so the move becomes a drag; false when the
    // button is no longer held and no drag can follow.
    virtual bool synthesizeLeftDrag(const QPoint& globalTopLeft) = 0;
    virtual void synthesizeLeftRelease(const QPoint& globalTopLeft) = 0;
    // Runs the drag to its end; the folder the drop target chose, if any.
    virtual std::optional<QUrl> runPromisedFileDrag(QWidget* source, const QImage& image, const QPoint& hotSpot) = 0;
};

class MouseCapturingView : public PSSInputView {
    Q_OBJECT
public:
    MouseCapturingView(MouseCapturingContext* context, std::unique_ptr<DragOutDriver> dragOut,
                       QWidget* parent = nullptr);
    ~MouseCapturingView() override;

    void setContext(MouseCapturingContext* context) { m_context = context ? context : &m_noContext; }
    void setDragOutDriver(std::unique_ptr<DragOutDriver> driver) { m_dragOut = std::move(driver); }

    QPointF mouseLocationRatio(const QPointF& yUpPoint) const;

    void rightMouseDown(QMouseEvent* event) override;
    void rightMouseUp(QMouseEvent* event) override;
    void mouseUpDirect(QMouseEvent* event) override;
    void setBDragStart(bool start) override { m_bDragStart = start; }
    // Both quick panel zones take the flag; the top one shows for an upright
    // display, the side one otherwise.
    void updateQuickPanel(bool vertical) override;
    // The quick panel buttons' click: the connection controller opens or
    // closes the phone's notification shade.
    void setQuickPanelAction(std::function<void()> action) { m_quickPanelAction = std::move(action); }
    QuickPanel* quickPanelH() const;
    QuickPanel* quickPanelV() const;

    bool bDragStart() const { return m_bDragStart; }
    bool isStart() const { return m_isStart; }
    QString countItem() const { return m_countItem; }
    QImage currentDragImage() const { return m_dragImage; }
    const MouseInputMapping::ScrollZoomCounter& zoomCounter() const { return m_zoom; }

    // The phone announced a drag out ("DRAGSTART").
    void dragStartFromPhone();
    void setCountItem(const QString& count);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void leftDown(const QPointF& yUp);
    // A directed release (the file drag's end) goes out without a press of this view's.
    void leftUp(const QPointF& yUp, bool directed);
    void leftDrag(const QPointF& yUp);
    void runDragOut(const QPointF& yUp);
    void post(const QString& name, const QVariantMap& info = {}, bool withObject = true);
    QVariantMap ratioInfo(const QPointF& yUp) const;
    QPointF yUpOf(QMouseEvent* event) const;
    void placeQuickPanels();

    MouseCapturingContext m_noContext;
    MouseCapturingContext* m_context;
    std::unique_ptr<DragOutDriver> m_dragOut;
    MouseInputMapping::WheelLines m_wheel;
    MouseInputMapping::ScrollZoomCounter m_zoom;
    bool m_bDragStart = false;
    bool m_isStart = false;
    bool m_dragging = false;
    // The phone holds this view's press: only then do drags and the release follow it.
    bool m_touchDown = false;
    QString m_countItem;
    QImage m_dragImage;
    std::function<void()> m_quickPanelAction;
    QPointer<QuickPanel> m_quickPanelH;
    QPointer<QuickPanel> m_quickPanelV;
};
