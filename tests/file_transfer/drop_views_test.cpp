// Drops on the mirrored screen's target, the drop zone's background, the
// drop-down panel with its entries, and the file cursor window.
#include "TransferUiFixture.h"

#include "file_transfer/ui/DragDropView.h"
#include "file_transfer/ui/DropBoxButtonCell.h"
#include "file_transfer/ui/DropBoxView.h"
#include "file_transfer/ui/DropHereView.h"
#include "file_transfer/ui/FileCursorWindowController.h"
#include "file_transfer/ui/ZRSideBySideTransferFilePopup.h"
#include "platform/NotificationCenter.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRTextField.h"

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <gtest/gtest.h>

using namespace fttest;

namespace {

// Fixture for drops sent to a real widget in a shown window. The handlers it registers write into
// its own members, so they hold only while the fixture lives; setup and teardown work as a pair.
struct Drops : ::testing::Test {
    TransferUi ui;
    QWidget window;
    DragDropView* view = nullptr;
    // Name and user info of each observed notification in order of arrival, so a test can check
    // the order as well as the content.
    QList<QPair<QString, QVariantMap>> posted;
    bool sideBySide = false;
    bool transfering = false;

    void SetUp() override
    {
        // The refusal popup opens through the application's registry.
        filetransferui::registerFileTransferPopups(MLPopupManager::sharedInstance());
        // Both lambdas read the flags when they are called, so a test can flip a flag between two
        // drops without installing the services again.
        filetransferui::services().sideBySideEnable = [this] { return sideBySide; };
        filetransferui::services().transferingFile = [this] { return transfering; };
        auto& center = platform::NotificationCenter::defaultCenter();
        // The fixture's address is the observer key for both names, which lets one removeObserver
        // call in TearDown drop the pair.
        for (const char* name : {"GetPositionDragEnd", "SendFileToPSSNotification"})
            center.addObserver(this, name, [this, name](const platform::Notification& n) { posted.append({name, n.userInfo}); });
    }
    void TearDown() override
    {
        // The default center outlives the fixture, and its callbacks append through this pointer,
        // so they have to go before the fixture does.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        // The registry is shared by the whole process: a refusal popup left open would still be
        // found by a later test that expects none.
        MLPopupManager::sharedInstance().closeAllPopups();
        TransferUi::flush();
    }
    // A window W x H with the view w x h at the y-up origin (x, y).
    void place(QSize windowSize, QRectF viewFrame)
    {
        window.resize(windowSize);
        // The window owns the view as its parent. A test may delete the view earlier, since a
        // destroyed child leaves its parent's list.
        view = new DragDropView(&window);
        platform::View::setFrameOf(view, viewFrame);
        window.show();
    }
    void drop(QPointF inView, QList<QUrl> urls = {QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt")})
    {
        QMimeData data;
        data.setUrls(urls);
        // The drop goes to the widget that accepted the drag's entry.
        QDragEnterEvent enter(inView.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &enter);
        QDropEvent event(inView, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers before it returns, so tests look at the posted list right after a
        // drop without running an event loop.
        QCoreApplication::sendEvent(view, &event);
    }
};

TEST_F(Drops, PositionsAsFractionsOfTheView)
{
    struct Case {
        const char* name;
        QSize window;
        QRectF view;
        QPointF at; // Qt coordinates in the view
        QString x, y;
    };
    // Expected values are fractions of the view, not of the window, with y counted upwards and
    // printed to six decimals. Qt's (0, 0) is the top-left corner and gives x 0, y 1; (150, 250)
    // in 300 x 500 gives 0.5 for both, whatever the margins.
    const Case cases[] = {
        {"centre, no margins", {300, 500}, {0, 0, 300, 500}, {150, 250}, "0.500000", "0.500000"},
        // 78 points of vertical margin, 44 of them below the view.
        {"top-left with margins", {400, 578}, {50, 44, 300, 500}, {0, 0}, "0.000000", "1.000000"},
        {"centre with margins", {400, 578}, {50, 44, 300, 500}, {150, 250}, "0.500000", "0.500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        // Null on the first pass, which delete accepts. Later passes remove the old view so that
        // the reused window holds just the one under test.
        delete view;
        place(c.window, c.view);
        drop(c.at);
        // Fatal on a mismatch, because the lines below index both entries.
        ASSERT_EQ(posted.size(), 2);
        EXPECT_EQ(posted[0].first, "GetPositionDragEnd");
        EXPECT_EQ(posted[0].second.value("positionX").toString(), c.x);
        EXPECT_EQ(posted[0].second.value("positionY").toString(), c.y);
        EXPECT_EQ(posted[1].first, "SendFileToPSSNotification");
        EXPECT_EQ(posted[1].second.value("VQFileURLsKey").toList().size(), 2);
    }
}

TEST_F(Drops, RefusedInPresentationModeAndIgnoredWhileBusy)
{
    place({300, 500}, {0, 0, 300, 500});
    transfering = true;
    drop({10, 10});
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(MLPopupManager::sharedInstance().popupForClass(ZRSideBySideTransferFilePopup::className), nullptr);

    // The busy flag is still set here, so this also checks that presentation mode takes
    // precedence: the user gets the refusal instead of silence.
    sideBySide = true;
    drop({10, 10});
    EXPECT_TRUE(posted.isEmpty());
    auto* refusal = dynamic_cast<ZRSideBySideTransferFilePopup*>(
        MLPopupManager::sharedInstance().popupForClass(ZRSideBySideTransferFilePopup::className));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->contentText()->text(), "Files can't be transferred while presentation mode is on.");

    // Non-file URLs are no files.
    sideBySide = transfering = false;
    // Both flags are cleared first, so the URL's scheme is the one thing left that can stop this
    // drop.
    drop({10, 10}, {QUrl("https://example.org/x")});
    EXPECT_TRUE(posted.isEmpty());
}

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // DrawChildren without DrawWindowBackground keeps the palette's background out, so translucent
    // paint blends with the black fill and gives predictable values.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(DropHereView, TranslucentWhitePanelInsetFromTheEdges)
{
    DropHereView view(QRectF(0, 0, 100, 60), nullptr);
    // Insets in y-up coordinates: 8 on the left and right (100 - 16 = 84), 12 below and 4 above
    // (60 - 12 - 4 = 44).
    EXPECT_EQ(view.panelRect(), QRectF(8, 12, 84, 44));
    const QImage image = render(view);
    // 0.7 white over black; y-up 12..56 is Qt rows 4..48.
    EXPECT_NEAR(image.pixelColor(50, 30).red(), 178, 2);
    EXPECT_EQ(image.pixelColor(50, 52), QColor(Qt::black)); // the 12 points below the panel
    EXPECT_EQ(image.pixelColor(4, 30), QColor(Qt::black));
}

TEST(DropBoxView, BorderFramesAndFill)
{
    DropBoxView view(QRectF(0, 0, 200, 120), nullptr);
    view.setBorderWithImageFileName("dashboard_drop_bg");
    const QSizeF top = toolkit::imageSize(toolkit::skinImage("dashboard_drop_bg_02"));
    // Measured from the skin image, so the check follows the artwork's size. With y pointing up,
    // the top strip starts at 120 minus its height and the bottom one at 0.
    EXPECT_EQ(view.topFrame(), QRectF(0, 120 - top.height(), 200, top.height()));
    EXPECT_EQ(view.botFrame().y(), 0);
    const QImage image = render(view);
    EXPECT_EQ(image.pixelColor(100, 60), DropBoxView::kFillColor);
}

TEST(DropBoxButtonCell, ColoursFollowTheState)
{
    struct Case {
        int state;
        QColor title, background;
    };
    // One cell goes through all the rows, so their order matters: state 3 keeps what state 1 set
    // just before it and would fail if moved behind state 2.
    DropBoxButtonCell cell;
    const Case cases[] = {
        {1, {22, 75, 102}, {229, 229, 229}},
        {3, {22, 75, 102}, {229, 229, 229}}, // selected keeps the previous colours
        {2, {250, 250, 250}, {85, 180, 230}},
        {4, {200, 200, 200}, {250, 250, 250}},
        {0, {0, 0, 0}, {250, 250, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        cell.setButtonState(c.state);
        cell.updateViews();
        EXPECT_EQ(cell.titleColor(), c.title);
        EXPECT_EQ(cell.bgColor(), c.background);
    }

    // An empty title fills the background, draws no text and clears the tool tip.
    QWidget control;
    control.resize(120, 30);
    control.setToolTip("old");
    // The last row left the background at 250 grey, and updateViews isn't called again here. The
    // blue pixel below therefore shows that the new state reaches the drawing without that call.
    cell.setButtonState(2);
    QImage image(120, 30, QImage::Format_ARGB32);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(0, 0, 120, 30), &control);
    painter.end();
    EXPECT_EQ(image.pixelColor(20, 15), QColor(85, 180, 230));
    EXPECT_TRUE(control.toolTip().isEmpty());
}

TEST(FileCursorWindowController, NeverDraggingAFile)
{
    auto& cursor = FileCursorWindowController::sharedInstance();
    EXPECT_FALSE(cursor.isDraggingFile());
    // No drag was begun in this test, so closing has to leave the dragging flag false.
    cursor.closeWindow();
    EXPECT_FALSE(cursor.isDraggingFile());
    EXPECT_EQ(cursor.fileDragState(), 2);
}

} // namespace
