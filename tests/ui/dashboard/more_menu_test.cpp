// The more menu clears the main window's drop-down flag on either close; the
// separator and the dividing lines fill what they should.
#include "ui/dashboard/MoreMenuController.h"
#include "ui/dashboard/MoreMenuViews.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>

#include <gtest/gtest.h>

TEST(MoreMenu, BothClosesClearTheFlagFirst)
{
    for (bool animated : {true, false}) {
        bool flag = true;
        QStringList order;
        // The menu reaches the flag through this getter and setter pair, so the setter can log
        // when it is cleared.
        MoreMenuController menu({[&] { return flag; },
                                 [&](bool v) {
                                     flag = v;
                                     order << "flag";
                                 }});
        auto* row = new QWidget;
        row->setFixedSize(200, 30);
        menu.addRowView(row);
        menu.popup(QPoint(100, 100));
        // Hooked up before the close, so the log shows both events: a menu that hid before
        // clearing the flag would put "hide" first.
        QObject::connect(&menu, &QMenu::aboutToHide, [&] { order << "hide"; });
        animated ? menu.cancelTracking() : menu.cancelTrackingWithoutAnimation();
        EXPECT_FALSE(flag);
        EXPECT_FALSE(menu.isVisible());
        EXPECT_EQ(order.first(), "flag") << animated;

        // Already clear: stays clear, still closes.
        menu.popup(QPoint(100, 100));
        // The flag is already false here, and the close must not depend on finding it set.
        animated ? menu.cancelTracking() : menu.cancelTrackingWithoutAnimation();
        EXPECT_FALSE(flag);
        EXPECT_FALSE(menu.isVisible());
    }
}

TEST(MoreMenu, RowsTouchTheMenuEdges)
{
    MoreMenuController menu({[] { return false; }, [](bool) {}});
    auto* row = new QWidget;
    row->setFixedSize(200, 30);
    menu.addRowView(row);
    menu.popup(QPoint(100, 100));
    QApplication::processEvents();
    // A row at y 0 in a menu exactly as high as the row means no style margin is left above or
    // below it.
    EXPECT_EQ(row->mapTo(&menu, QPoint(0, 0)).y(), 0);
    EXPECT_EQ(menu.height(), 30);
    menu.hide();
}

TEST(MoreMenu, SeparatorFillsTheAskedAreaAndLinesTheWholeView)
{
    // Draws the view's own background onto a transparent image, limited to the area asked for; a
    // pixel with alpha 0 was therefore not painted.
    const auto render = [](QWidget& view, const QRect& area) {
        QImage image(view.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        view.render(&image, QPoint(), QRegion(area), QWidget::DrawWindowBackground);
        return image;
    };
    // Half of the view is asked for: x 10 lies inside and is filled, x 80 outside and stays clear.
    SeparatorView separator;
    separator.resize(100, 10);
    QImage image = render(separator, QRect(0, 0, 50, 10));
    EXPECT_EQ(image.pixelColor(10, 5), QColor(250, 250, 250));
    EXPECT_EQ(image.pixelColor(80, 5).alpha(), 0) << "outside the area nothing is drawn";

    ItemLineView line;
    line.resize(100, 1);
    image = render(line, line.rect());
    // The last column, so a fill that stops short of the right edge is caught.
    EXPECT_EQ(image.pixelColor(99, 0), QColor(200, 200, 200));
    EXPECT_EQ(line.bgColor(), QColor(200, 200, 200));

    HorizontalLineView horizontal;
    horizontal.resize(100, 2);
    image = render(horizontal, QRect(0, 0, 20, 2));
    EXPECT_EQ(image.pixelColor(5, 1), QColor(200, 200, 200));
    EXPECT_EQ(image.pixelColor(60, 1).alpha(), 0);
}
