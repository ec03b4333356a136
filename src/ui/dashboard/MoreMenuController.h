// The dashboard's more menu: a pop-up menu whose rows are the application's
// own skinned views, touching its edges, and which clears the main window's
// "more drop-down shown" flag whenever it closes.
#pragma once

#include <QMargins>
#include <QMenu>
#include <QPointer>

#include <functional>

class MoreMenuController : public QMenu {
    Q_OBJECT
public:
    // The main window controller's showMoreDrop flag.
    struct MoreDropFlag {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    explicit MoreMenuController(MoreDropFlag flag, QWidget* parent = nullptr);

    // Adds a row view as a menu item.
    QAction* addRowView(QWidget* view);
    // A panel drawn behind the rows over the menu's whole area (taken over by
    // the menu); the rows stand inside its border, which needs this much room.
    void setBackgroundPanel(QWidget* panel, const QMargins& border);
    QWidget* backgroundPanel() const { return m_panel; }

    // Both close the menu, the flag cleared first.
    void cancelTracking();
    void cancelTrackingWithoutAnimation();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void clearShowMoreDrop();

    MoreDropFlag m_flag;
    QPointer<QWidget> m_panel;
};
