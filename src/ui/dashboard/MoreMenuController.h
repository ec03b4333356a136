// The dashboard's more menu: a pop-up menu whose rows are the application's
// own skinned views, touching its edges, and which clears the main window's
// "more drop-down shown" flag whenever it closes.
#pragma once

#include <QMenu>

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

    // Both close the menu, the flag cleared first.
    void cancelTracking();
    void cancelTrackingWithoutAnimation();

private:
    void clearShowMoreDrop();

    MoreDropFlag m_flag;
};
