// The dashboard on a private X server: xdotool presses and drags on the
// resize strips and the title, a file drag from another window of the test,
// and the indicators closing when a drag starts.
#include "DashboardPart2Doubles.h"

#include "QtTestUtil.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "ui/dashboard/DashBoardViewController.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>

#include <cstdlib>
#include <thread>

namespace {

using namespace dashtest;

bool xdotool(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string at(const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

// A press, moves in steps and a release, with the event loop turning between.
void dragWithMouse(const QPoint& from, const QPoint& to)
{
    ASSERT_TRUE(xdotool("mousemove " + at(from) + " mousedown 1"));
    vqtest::spinFor(100);
    for (int step = 1; step <= 4; ++step) {
        const QPoint p = from + (to - from) * step / 4;
        ASSERT_TRUE(xdotool("mousemove " + at(p)));
        vqtest::spinFor(60);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    vqtest::spinFor(150);
}

struct DashboardOnX {
    NeighboursScope neighbours;
    ConnectedRelay relay;
    WindowHost host;
    std::unique_ptr<DashBoardViewController> controller;

    DashboardOnX()
    {
        controller = std::make_unique<DashBoardViewController>(host.make(nullptr), &relay);
        host.window = controller->contentView();
        host.window->setWindowFlag(Qt::FramelessWindowHint);
        host.window->move(300, 200);
        host.window->show();
        vqtest::spinUntil([this] { return host.window->isVisible() && host.window->pos() == QPoint(300, 200); }, 5000);
        vqtest::spinFor(100);
    }
    QWidget* window() const { return host.window; }
    QPoint global(const QPointF& yUpLocal) const
    {
        return window()->mapToGlobal(QPoint(int(yUpLocal.x()), window()->height() - int(yUpLocal.y())));
    }
};

TEST(DashboardOnX, BottomStripDragStopsAtTheMinimumKeepsTheTopEdgeAndSavesTheFrame)
{
    DashboardOnX d;
    d.host.minSize = d.window()->height() - 40;
    const QRect before = d.window()->geometry();
    // Upward by 50 with 40 to spare: the minimum, top edge where it was.
    dragWithMouse(d.global({100, 12}), d.global({100, 12}) - QPoint(0, 50));
    ASSERT_TRUE(vqtest::spinUntil([&] { return d.window()->height() == d.host.minSize; }, 5000))
        << d.window()->height();
    EXPECT_EQ(d.window()->geometry().top(), before.top());
    EXPECT_EQ(d.host.saved, QStringList{QStringLiteral("VeloquinDashboardView %1").arg(d.host.minSize)});
    EXPECT_FALSE(d.controller->isTrackingMouse());
}

TEST(DashboardOnX, TopStripDragGrowsUpwardToTheMinimumOnly)
{
    DashboardOnX d;
    const int height = d.window()->height();
    const QRect before = d.window()->geometry();
    d.host.minSize = height - 30;
    // The top edge dragged down by 60: the height stops at the minimum, the bottom edge stays.
    dragWithMouse(d.global({100, double(height) - 2}), d.global({100, double(height) - 2}) + QPoint(0, 60));
    ASSERT_TRUE(vqtest::spinUntil([&] { return d.window()->height() == d.host.minSize; }, 5000))
        << d.window()->height();
    EXPECT_EQ(d.window()->geometry().bottom(), before.bottom());
    EXPECT_EQ(d.window()->geometry().top(), before.top() + 30);
    EXPECT_EQ(d.host.saved.size(), 1);
}

TEST(DashboardOnX, ATitlePressMovesTheWindowAndDragClosesTheIndicators)
{
    DashboardOnX d;
    dashboard::neighbours().makeBatteryPopoverContent = [] {
        auto* content = new QWidget;
        content->resize(160, 50);
        return content;
    };
    d.controller->ShowPopOver();
    d.controller->ShowWifiSignal();
    ASSERT_TRUE(d.controller->popOverBattery());
    ASSERT_TRUE(d.controller->wifiMattachWindow());
    const QPoint title = d.controller->titleText->mapToGlobal(d.controller->titleText->rect().center());
    const QPoint start = d.window()->pos();
    dragWithMouse(title, title + QPoint(40, 30));
    ASSERT_TRUE(vqtest::spinUntil([&] { return d.window()->pos() == start + QPoint(40, 30); }, 5000))
        << d.window()->pos().x() << "," << d.window()->pos().y();
    EXPECT_FALSE(d.controller->popOverBattery());
    EXPECT_FALSE(d.controller->wifiMattachWindow());
    EXPECT_EQ(d.host.saved.size(), 1);
}

// The pointer moving onto the phone during a drag of the window ends the drag
// there: the window stays where it was dragged, fitted onto the screen, and
// the rest of the drag moves it no more.
TEST(DashboardOnX, DroppingAWindowDragEndsItWhereThePointerLeftIt)
{
    DashboardOnX d;
    const QPoint title = d.controller->titleText->mapToGlobal(d.controller->titleText->rect().center());
    const QPoint start = d.window()->pos();
    ASSERT_TRUE(xdotool("mousemove " + at(title) + " mousedown 1"));
    vqtest::spinFor(100);
    for (int step = 1; step <= 2; ++step) {
        ASSERT_TRUE(xdotool("mousemove " + at(title + QPoint(20, 15) * step)));
        vqtest::spinFor(60);
    }
    ASSERT_TRUE(vqtest::spinUntil([&] { return d.window()->pos() == start + QPoint(40, 30); }, 5000));
    ASSERT_TRUE(d.controller->isTrackingMouse());
    const int fitsBefore = d.host.fits;

    d.controller->dropWindowDrag();
    EXPECT_FALSE(d.controller->isTrackingMouse());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(d.host.fits, fitsBefore + 1);
    ASSERT_TRUE(xdotool("mousemove " + at(title + QPoint(80, 60))));
    vqtest::spinFor(150);
    ASSERT_TRUE(xdotool("mouseup 1"));
    vqtest::spinFor(150);
    EXPECT_EQ(d.window()->pos(), start + QPoint(40, 30));
    EXPECT_TRUE(d.host.saved.isEmpty()) << "only a release on the dashboard saves the frame";

    d.controller->dropWindowDrag();  // no drag: nothing
    EXPECT_EQ(d.host.fits, fitsBefore + 1);
}

// A window that starts a drag of two files when pressed.
class DragSource : public QWidget {
public:
    QList<QUrl> files;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls(files);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    }
};

TEST(DashboardOnX, AFileDragFromAnotherWindowPostsBothUrlsInOrder)
{
    DashboardOnX d;
    d.controller->addDragDropViewToDashboard();
    vqtest::spinFor(100);
    QList<QVariantList> drops;
    platform::NotificationCenter::defaultCenter().addObserver(
        &drops, "SendFileToDashBoardNotification",
        [&](const platform::Notification& note) { drops << note.userInfo.value("VQFileURLsKey").toList(); });

    DragSource source;
    source.files = {QUrl::fromLocalFile("/tmp/second.txt"), QUrl::fromLocalFile("/tmp/first.txt")};
    source.setWindowFlag(Qt::FramelessWindowHint);
    source.setGeometry(20, 200, 150, 150);
    source.show();
    ASSERT_TRUE(vqtest::spinUntil([&] { return source.isVisible(); }, 5000));
    vqtest::spinFor(200);

    const QPoint from = source.mapToGlobal(source.rect().center());
    const QPoint to = d.controller->dragdropNewView->mapToGlobal(d.controller->dragdropNewView->rect().center());
    // The drag runs its own loop inside the press: xdotool plays the pointer from another thread.
    std::thread pointer([from, to] {
        xdotool("mousemove " + at(from) + " mousedown 1 sleep 0.3 mousemove " + at(from + QPoint(20, 0))
                + " sleep 0.3 mousemove " + at(to) + " sleep 0.3 mousemove " + at(to + QPoint(2, 2))
                + " sleep 0.3 mouseup 1");
    });
    const bool dropped = vqtest::spinUntil([&] { return !drops.isEmpty(); }, 8000);
    pointer.join();
    platform::NotificationCenter::defaultCenter().removeObserver(&drops);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(drops.size(), 1);
    EXPECT_EQ(drops[0], (QVariantList{source.files[0], source.files[1]}));
}

}  // namespace
