// The dashboard's file drop target: the strip above the notification area
// (expanded 110 points, collapsed 20, with its arrow button) and, in the same
// class, the view covering the whole dashboard. A drop of file URLs is
// posted as "SendFileToDashBoardNotification" unless a transfer runs.
#pragma once

#include "platform/View.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QUrl>

#include <functional>

class DropHereView;
class ZRButton;
class ZRTextField;

class DragDropDashBoardView : public platform::View {
    Q_OBJECT
public:
    static constexpr double kExpandedHeight = 110;
    static constexpr double kCollapsedHeight = 20;
    static constexpr double kHeightChange = 90;
    // The key of the URL list in the drop notification's user info.
    static const QString kFileURLsKey;

    struct Hooks {
        // A file transfer runs: drops are ignored.
        std::function<bool()> transferingFile;
        // The arrow was clicked (the dashboard resizes the strip).
        std::function<void()> showAndHideClicked;
        // Whether a drag at this point (in this view, Qt coordinates) is for another view.
        std::function<bool(const QPoint& point)> ignoresDropAt;
    };

    explicit DragDropDashBoardView(const QRectF& frame, QWidget* parent = nullptr);
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // Accepts file drags with the arrow pointing up (expanded) or down.
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    bool isDragOver() const { return m_dragOver; }
    // The whole-dashboard form: it draws nothing and shows no controls.
    void setCoversDashboard(bool covers);

    // A drag event that reached a view under the whole-dashboard view, in
    // this view's coordinates; answers whether the event was taken.
    bool handleDragEvent(QEvent* event);

    bool draggingEntered(QDragEnterEvent* event);
    void draggingExited();
    void concludeDragOperation(QDropEvent* event);

    ZRButton* showAndHideButton = nullptr;
    QWidget* colorView = nullptr;
    // The translucent panel on the coloured box that the picture and prompt sit on.
    DropHereView* dropHereView = nullptr;
    ZRTextField* dropTextView = nullptr;
    QWidget* dragdropImageButtonView = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLook();
    void layoutContent();

    Hooks m_hooks;
    bool m_expanded = true;
    bool m_dragOver = false;
    bool m_coversDashboard = false;
};
