// The favourite bar's reorder drag on a real display, where a drag runs a
// loop of its own until it ends (the offscreen platform's drag returns at once).
#include "FavoritesTestUtil.h"

#include "platform/View.h"
#include "ui/favorites/FavoriteAppBar.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace favtest;

namespace {

// The phone leaves while the user drags an icon: the dashboard deletes its bar
// and then its views from inside the drag's loop, which runs on the grid's own
// stack. The grid must live until its drag has returned, and the drag must end.
TEST(FavoriteBarDrag, TheDashboardGoingUnderAReorderDragEndsTheDragAndTheGridGoesAfterIt)
{
    QWidget dashboardWindow;
    dashboardWindow.resize(344, 400);
    auto* container = new platform::View(QRectF(17, 0, 310, 0), &dashboardWindow);
    auto* menu = new QMenu(&dashboardWindow);
    FavoriteBarHost host;
    host.mainState = [] { return 3; };
    host.canResize = [](double) { return true; };
    host.updateSubView = [](QWidget* view, const QRectF& frame, int) { platform::View::setFrameOf(view, frame); };
    host.resizeWindowAtTop = [](double) {};
    host.setHeaderImage = [](const QString&) {};
    host.storeUserCustomize = [] {};
    host.setSelectedApp = [](int) {};
    host.handleSelectedFavouriteApp = [](const QVariantMap&) {};
    host.isPickerVisible = [] { return false; };
    auto bar = std::make_unique<FavoriteAppBar>(container, nullptr, nullptr, nullptr, menu, menu->addAction("reorder"),
                                                menu->addAction("delete"), std::move(host));
    bar->setIcons(dashboard(8));
    bar->setCanEditItem();
    dashboardWindow.show();
    QListView* view = bar->iconCollectionView();
    view->doItemsLayout();
    const QPoint start = view->visualRect(bar->model()->index(3)).center();
    ASSERT_TRUE(view->viewport()->rect().contains(start));
    QPointer<QListView> grid(view);

    bool gridAliveUnderItsDrag = false;
    bool dragRanOn = false;
    QTimer::singleShot(0, view, [&] {
        bar.reset();
        delete container;
        gridAliveUnderItsDrag = !grid.isNull();
    });
    // Ends a drag nobody else ends, so that a fault fails the test rather than hanging it.
    QTimer::singleShot(3000, &dashboardWindow, [&] {
        dragRanOn = true;
        QDrag::cancel();
    });

    auto send = [&](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    };
    send(QEvent::MouseButtonPress, start);
    send(QEvent::MouseMove, start + QPoint(2, 0));
    // This move starts the drag; it returns once the drag has ended.
    send(QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 20, 0));
    ASSERT_FALSE(bar) << "the drag never started";
    EXPECT_TRUE(gridAliveUnderItsDrag) << "the grid was deleted under its own drag";
    EXPECT_FALSE(dragRanOn) << "the drag ran on after its dashboard went";
    if (grid) {
        EXPECT_FALSE(grid->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(grid.isNull()) << "the grid outlived its drag";
    }
}

} // namespace
