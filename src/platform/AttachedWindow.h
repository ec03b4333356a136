// A borderless popup window that shows a view next to a point of another
// window: on a chosen side at a distance, or centred on the point, with an
// optional arrow pointing at it. It stays above that window and moves with it.
#pragma once

#include "platform/WindowLevels.h"

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace platform {

class AttachedWindow : public QWidget {
    Q_OBJECT
public:
    // Where the window lies relative to the anchor point. Two-word sides name
    // the side first and then the direction the window extends along it:
    // BottomRight hangs below the point and reaches to the right.
    enum Side {
        Left = 0,
        Right = 1,
        Top = 2,
        Bottom = 3,
        LeftTop = 4,
        LeftBottom = 5,
        RightTop = 6,
        RightBottom = 7,
        TopLeft = 8,
        TopRight = 9,
        BottomLeft = 10,
        BottomRight = 11,
        Automatic = 12,  // the first of bottom, top, right, left that fits on the screen
        Centered = 13,   // centred on the point; never an arrow
    };

    struct Options {
        Side side = Automatic;
        double distance = 0;      // from the point to the arrow's tip, or to the window's edge
        double viewMargin = 0;    // around the view, inside the border
        double borderWidth = 0;
        QColor borderColor = QColor(128, 128, 128);
        QColor backgroundColor = Qt::white;
        double cornerRadius = 0;
        bool hasArrow = false;
        double arrowBaseWidth = 20;
        double arrowHeight = 12;
    };

    // anchor: a point of parentWindow in its y-up coordinates. The window
    // takes the view (made a child of it) and keeps it at its present size.
    AttachedWindow(QWidget* view, const QPointF& anchor, QWidget* parentWindow, const Options& options);

    // The y-up global frame of a window for a view of this size attached at
    // a global point; screen is the y-up area Automatic must stay inside.
    static QRectF frameFor(const QSizeF& viewSize, const QPointF& globalAnchor, const Options& options,
                           const QRectF& screen);
    // The side Automatic resolves to (the side itself otherwise).
    static Side resolveSide(const QSizeF& viewSize, const QPointF& globalAnchor, const Options& options,
                            const QRectF& screen);

    QWidget* view() const { return m_view; }
    const Options& options() const { return m_options; }
    Side side() const { return m_side; }
    QPointF anchor() const { return m_anchor; }
    void setAnchor(const QPointF& anchor);

    // Shows the window above its parent window and makes it follow the
    // parent's moves, until detached or closed.
    void attachToParent();
    void detachFromParent();
    bool isAttached() const { return m_attached; }

    // Sets the window's level through the one level manager.
    void setLevel(WindowLevel level);

    // Recomputes the frame from the parent's present frame.
    void reposition();

signals:
    // The window stopped being the active window.
    void resignedKey();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QRectF parentGlobalFrame() const;
    QRectF screenFrame() const;

    QPointer<QWidget> m_view;
    QPointer<QWidget> m_parentWindow;
    QPointF m_anchor;
    Options m_options;
    Side m_side = Automatic;
    QPointF m_globalAnchor;  // as of the last layout, y-up
    bool m_attached = false;
};

}  // namespace platform
