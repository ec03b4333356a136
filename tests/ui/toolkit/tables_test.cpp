#include "ToolkitTestUtil.h"

#include "platform/NotificationCenter.h"
#include "ui/toolkit/CustomTableView.h"
#include "ui/toolkit/SelectionOptionView.h"
#include "ui/toolkit/ToolkitServices.h"
#include "ui/toolkit/ZRTabelView.h"

#include <QStandardItemModel>
#include <QTest>

namespace {
QStandardItemModel* rowsModel(QObject* parent, int rows)
{
    auto* model = new QStandardItemModel(rows, 1, parent);
    for (int r = 0; r < rows; ++r)
        model->setItem(r, new QStandardItem(QStringLiteral("Row %1").arg(r)));
    return model;
}

struct ClickLog : ExtendedTableViewDelegate {
    std::vector<int> rows;
    void tableViewDidClickedRow(ZRTabelView*, int row) override { rows.push_back(row); }
};

void moveTo(QWidget* viewport, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     {});
    QApplication::sendEvent(viewport, &move);
}
}  // namespace

TEST(ZRTabelView, ClickReportsTheRowOnceAndSelectsNothing)
{
    ZRTabelView table;
    table.setModel(rowsModel(&table, 3));
    table.resize(200, 200);
    ClickLog log;
    table.setExtendedDelegate(&log);
    const QPoint onRow1 = table.visualRect(table.model()->index(1, 0)).center();

    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, onRow1);
    EXPECT_EQ(log.rows, std::vector<int>{1});
    EXPECT_FALSE(table.selectionModel()->hasSelection());

    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(10, 190));
    EXPECT_EQ(log.rows, std::vector<int>{1}) << "below the last row nothing is reported";
}

TEST(ZRTextFieldCell, StateRule)
{
    struct Case {
        int previous;
        bool over, down, up;
        int expected;
    };
    const Case cases[] = {
        {0, false, true, true, 2}, {0, true, false, false, 1}, {2, false, true, false, 2},
        {1, false, true, false, 1}, {2, false, false, false, 0}, {2, false, false, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRTextFieldCell::nextState(c.previous, c.over, c.down, c.up), c.expected)
            << c.previous << c.over << c.down << c.up;
}

TEST(ZRTabelView, RowsLightUnderThePointerAndTheClickedRowKeepsThePressedLook)
{
    ZRTabelView table;
    table.setModel(rowsModel(&table, 3));
    table.resize(200, 120);
    auto rowRect = [&](int row) { return QRectF(table.visualRect(table.model()->index(row, 0))); };
    // Draws all rows in order through the shared cell, as the table does.
    auto statesAfterDraw = [&] {
        std::vector<int> states;
        QImage scratch(200, 120, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&scratch);
        for (int row = 0; row < 3; ++row) {
            table.dataCell().drawWithFrame(painter, rowRect(row), "x", table);
            states.push_back(table.dataCell().cellState());
        }
        return states;
    };

    moveTo(table.viewport(), rowRect(0).center().toPoint());
    EXPECT_EQ(statesAfterDraw(), (std::vector<int>{1, 0, 0}));

    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowRect(1).center().toPoint());
    moveTo(table.viewport(), rowRect(2).center().toPoint());
    EXPECT_EQ(statesAfterDraw(), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(table.dataCell().titleColor(), QColor(Qt::white));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(table.viewport(), &leave);
    EXPECT_EQ(statesAfterDraw(), (std::vector<int>{0, 2, 0})) << "leaving clears every hover look";
}

TEST(CustomTableView, PressAsksTheDelegateAboutTheRowWithoutSelectingIt)
{
    struct Delegate : CustomTableViewDelegate {
        std::vector<int> asked;
        bool tableViewShouldSelectRow(CustomTableView*, int row) override
        {
            asked.push_back(row);
            return true;
        }
    } delegate;
    int moreDropChecks = 0;
    toolkit::services().checkMouseLocalToCloseMoreDrop = [&](const QPoint&) { ++moreDropChecks; };
    CustomTableView table;
    table.setModel(rowsModel(&table, 5));
    table.resize(200, 400);
    table.setCustomDelegate(&delegate);

    const QPoint onRow3 = table.visualRect(table.model()->index(3, 0)).center();
    QTest::mousePress(table.viewport(), Qt::LeftButton, {}, onRow3);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, onRow3);
    EXPECT_EQ(delegate.asked, std::vector<int>{3});
    EXPECT_EQ(moreDropChecks, 1);
    EXPECT_FALSE(table.selectionModel()->hasSelection());

    moveTo(table.viewport(), onRow3);
    EXPECT_EQ(table.mouseOverRow(), 3);
    toolkit::services().checkMouseLocalToCloseMoreDrop = nullptr;
}

TEST(CustomCell, FillsOddRowsRollOverAndAGreySquareWithoutImage)
{
    CustomCell cell;
    QImage image(200, 31, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(0, 0, 200, 31), 200);
    EXPECT_EQ(tktest::colorAt(image, 100, 2), QColor(223, 232, 240));
    EXPECT_EQ(tktest::colorAt(image, 10, 10), QColor(128, 128, 128));
    cell.setIsRollOver(true);
    cell.drawWithFrame(painter, QRectF(0, 0, 200, 31), 200);
    EXPECT_EQ(tktest::colorAt(image, 100, 2), QColor(201, 234, 250));
    EXPECT_EQ(cell.titleRectForBounds(QRectF(0, 0, 200, 31), 200).x(), 31);
}

TEST(SelectionOptionView, EveryReleasePostsTheRowsChoice)
{
    std::vector<QString> posted;
    int owner = 0;
    platform::NotificationCenter::defaultCenter().addObserver(&owner, QString(), [&](const platform::Notification& n) {
        posted.push_back(n.name);
    });
    SelectionOptionView applyAll;
    applyAll.setViewType(3);
    applyAll.resize(100, 20);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), applyAll.mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(&applyAll, &release);  // a release without a press of its own
    QTest::mouseClick(&applyAll, Qt::LeftButton, {}, QPoint(5, 5));
    SelectionOptionView unknown;
    unknown.setViewType(4);
    QTest::mouseClick(&unknown, Qt::LeftButton, {}, QPoint(1, 1));
    SelectCheckBoxView checkBox;
    QTest::mouseClick(&checkBox, Qt::LeftButton, {}, QPoint(1, 1));
    platform::NotificationCenter::defaultCenter().removeObserver(&owner);

    EXPECT_EQ(posted, (std::vector<QString>{"APPLYALL_ACTION", "APPLYALL_ACTION", "CLICKCHECKBOX"}));
    EXPECT_EQ(SelectionOptionView::notificationNameForType(1), "NOTCOPY_ACTION");
}
