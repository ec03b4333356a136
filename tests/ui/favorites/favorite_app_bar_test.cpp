// The dashboard's favourite bar: rows and window growth, the hidden
// fifteenth item, the menu's reach, reorder mode, drops and delayed runs.
#include "FavoritesTestUtil.h"

#include "platform/NotificationCenter.h"
#include "platform/View.h"
#include "ui/favorites/FavoriteAppBar.h"

#include <QAction>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <gtest/gtest.h>

using namespace favtest;

namespace {

// Drives a real favourite bar inside an unshown window, with the host callbacks replaced by
// recorders and a simple height counter. Each test feeds in lists made by `dashboard`, acts
// through the bar, its model or its menu actions, and reads back the result from them or from the
// fixture's records. A click posts a notice, the fixture's observer returns it to the bar, and the
// bar then reports the kind and the entry to the host. `bar` is declared last so that it is
// destroyed before the window that owns its container and menu.
class BarTest : public ::testing::Test {
protected:
    QWidget dashboardWindow;
    platform::View* container = new platform::View(QRectF(17, 0, 310, 0), &dashboardWindow);
    QMenu* menu = new QMenu(&dashboardWindow);
    QAction* reorder = menu->addAction("reorder");
    QAction* remove = menu->addAction("delete");
    double windowHeight = 400;
    double heightLimit = 1000;
    QStringList calls;
    QList<QVariantMap> handled;
    bool pickerVisible = false;
    std::unique_ptr<FavoriteAppBar> bar;

    void SetUp() override
    {
        dashboardWindow.resize(344, 400);
        FavoriteBarHost host;
        host.mainState = [] { return 3; };
        // Growth is refused only past `heightLimit`; a window that would end exactly at the limit
        // may still grow.
        host.canResize = [this](double change) { return windowHeight + change <= heightLimit; };
        host.updateSubView = [this](QWidget* view, const QRectF& frame, int) {
            // The old height is read before the new frame is set, so the counter moves by the
            // difference: a view going from 45 to 90 adds 45.
            windowHeight += frame.height() - platform::View::frameOf(view).height();
            platform::View::setFrameOf(view, frame);
        };
        host.resizeWindowAtTop = [this](double change) { windowHeight += change; };
        host.setHeaderImage = [this](const QString& name) { calls << name; };
        host.storeUserCustomize = [this] { calls << "store"; };
        host.setSelectedApp = [this](int kind) { calls << QStringLiteral("kind %1").arg(kind); };
        host.handleSelectedFavouriteApp = [this](const QVariantMap& entry) { handled << entry; };
        host.isPickerVisible = [this] { return pickerVisible; };
        bar = std::make_unique<FavoriteAppBar>(container, nullptr, nullptr, nullptr, menu, reorder, remove, std::move(host));
        bar->setIsLoaded(true);
        bar->setCanRunApp(true);
        // The dashboard hands the click notice back to its bar.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("RunFavouriteAppIsSelected"),
            [this](const platform::Notification&) { bar->setSelectedFavouriteApp(); });
    }
    // The observer's lambda points into this fixture and the notification centre outlives it, so
    // the observer must be removed before the fixture goes.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

TEST_F(BarTest, EighthItemAddsARowAndTheWindowGrowsUnlessAtItsLimit)
{
    bar->setIcons(dashboard(7));
    const double oneRow = windowHeight;
    EXPECT_FALSE(bar->isExpanded());
    bar->setIcons(dashboard(8));
    EXPECT_TRUE(bar->isExpanded());
    EXPECT_EQ(windowHeight, oneRow + 45);
    EXPECT_EQ(platform::View::frameOf(bar->iconCollectionView()).height(), 90);
    bar->setIcons(dashboard(7));
    EXPECT_FALSE(bar->isExpanded());
    EXPECT_EQ(windowHeight, oneRow);
    EXPECT_EQ(calls, (QStringList{"dash_frame_l", "dash_frame"}));

    heightLimit = windowHeight; // already as tall as the screen allows
    // Another 45 would pass the limit, so `canResize` says no; the bar still expands while the
    // window keeps its height.
    bar->setIcons(dashboard(8));
    EXPECT_TRUE(bar->isExpanded());
    EXPECT_EQ(windowHeight, heightLimit);
}

TEST_F(BarTest, SevenItemsFitOneRowAndTheEighthStartsTheSecond)
{
    QListView* grid = bar->iconCollectionView();
    for (int count : {7, 8}) {
        SCOPED_TRACE(count);
        bar->setIcons(dashboard(count));
        // Item rectangles come from the view's layout, which is forced here because the window is
        // never shown.
        grid->doItemsLayout();
        for (int row = 0; row < count; ++row) {
            const QRect item = grid->visualRect(bar->model()->index(row));
            EXPECT_EQ(item.top(), row < 7 ? 0 : 45) << row;
            EXPECT_TRUE(grid->viewport()->rect().contains(item)) << row;
        }
    }
}

TEST_F(BarTest, FifteenthItemHiddenUntilADeleteMakesRoom)
{
    // Two rows of seven hold 14 items, so row 14, which is Add, is the one hidden.
    bar->setIcons(dashboard(15));
    EXPECT_TRUE(bar->isItemHidden(14));
    EXPECT_FALSE(bar->isItemHidden(13));
    ASSERT_TRUE(bar->showFavoriteMenu(5, false));
    // The delete action carries no row; it acts on the one the menu was just opened for, here A2.
    // Fourteen entries remain and Add moves from row 14 to 13.
    remove->trigger();
    EXPECT_EQ(bar->icons().size(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_FALSE(bar->isItemHidden(i)) << i;
    EXPECT_EQ(names(bar->icons()).last(), "Add");
    EXPECT_TRUE(calls.contains("store"));
}

TEST_F(BarTest, MenuOnlyForPhoneAppsAndDisabledWhenEditingIsNotAllowed)
{
    bar->setIcons(dashboard(6));
    for (int fixed : {0, 1, 2, 5})
        EXPECT_FALSE(bar->showFavoriteMenu(fixed, false)) << fixed;
    ASSERT_TRUE(bar->showFavoriteMenu(3, false));
    EXPECT_TRUE(reorder->isEnabled());

    pickerVisible = true;
    bar->showFavoriteMenu(3, false);
    EXPECT_FALSE(reorder->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    pickerVisible = false;
    bar->setIsLoaded(false); // the default list, not the phone's stored one
    bar->showFavoriteMenu(3, false);
    EXPECT_FALSE(remove->isEnabled());
}

TEST_F(BarTest, DropsMoveOnlyThisBarsCurrentItemsBetweenTheFixedOnes)
{
    const QVariantList before = dashboard(8);
    bar->setIcons(before);
    FavoriteIconModel* model = bar->model();
    EXPECT_EQ(model->mimeData({model->index(3)}), nullptr); // not in reorder mode
    bar->setCanEditItem();

    // The payload is made once and used twice below: it moves an entry while the list is unchanged
    // and is refused after that move.
    std::unique_ptr<QMimeData> drag(model->mimeData({model->index(3)}));
    ASSERT_TRUE(drag);
    // Of eight entries, a drop at 0 or 2 would land among the fixed ones at the front, and 8 would
    // land behind Add.
    for (int refused : {0, 2, 8})
        EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, refused, 0, {})) << refused;

    // A payload forged or made by another bar moves nothing.
    QMimeData forged;
    forged.setData(FavoriteIconModel::kDragType, QByteArray::fromHex("83010203"));
    FavoriteIconModel other;
    other.setIcons(before);
    other.setAllowEdit(true);
    QMimeData foreign;
    foreign.setData(FavoriteIconModel::kDragType, other.dragPayload(3));
    QMimeData fixedEntry;
    fixedEntry.setData(FavoriteIconModel::kDragType, model->dragPayload(1));
    for (QMimeData* bad : {&forged, &foreign, &fixedEntry})
        EXPECT_FALSE(model->dropMimeData(bad, Qt::MoveAction, 5, 0, {}));
    EXPECT_EQ(bar->icons(), before);

    // Row 5 counts from before the move: A0 leaves row 3 and goes in front of A2, so it ends at
    // row 4.
    ASSERT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 5, 0, {}));
    EXPECT_EQ(names(bar->icons()).mid(3, 3), (QStringList{"A1", "A0", "A2"}));
    // The same payload is stale once the list has changed.
    EXPECT_FALSE(model->dropMimeData(drag.get(), Qt::MoveAction, 7, 0, {}));

    // Cancelling puts back the list as it was when reorder mode began, so there is nothing to
    // store.
    bar->cancelReorderFavoriteApps();
    EXPECT_FALSE(bar->allowEdit());
    EXPECT_EQ(bar->icons(), before);
    EXPECT_FALSE(calls.contains("store"));
}

TEST_F(BarTest, DoneKeepsTheNewOrderAndStoresIt)
{
    bar->setIcons(dashboard(8));
    bar->setCanEditItem();
    bar->model()->moveForDrop(6, 3);
    bar->doneReorderFavoriteApps();
    EXPECT_EQ(names(bar->icons()).at(3), "A3");
    EXPECT_TRUE(calls.contains("store"));
}

TEST_F(BarTest, ClicksRunByKindAndAnEarlyClickWaitsUntilAppsCanRun)
{
    bar->setIcons(dashboard(6));
    bar->clickItem(4);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_EQ(handled[0]["name"], "A1");
    EXPECT_TRUE(calls.contains("kind 2"));

    bar->setCanRunApp(false);
    // Row 2 is remembered as well as reported. Once apps can run it is replayed and the index
    // returns to -1, so a later call has nothing left to replay.
    bar->clickItem(2);
    EXPECT_EQ(bar->indexOfDelayApp(), 2);
    bar->setCanRunApp(true);
    EXPECT_EQ(handled.size(), 3); // once at the click, once when apps can run
    EXPECT_EQ(handled.last()["name"], "File_Transferor");
    EXPECT_EQ(bar->indexOfDelayApp(), -1);

    bar->setCanEditItem(); // reorder mode runs nothing
    bar->clickItem(3);
    EXPECT_EQ(handled.size(), 3);
}

}  // namespace
