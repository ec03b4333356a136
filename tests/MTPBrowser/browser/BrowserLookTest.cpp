// The browser's controls drawn into images and driven offscreen: header,
// rows, cells, check box, alert, overlay, bar, line view, band and fields.
#include "MTPBrowser/Classes/MTPBrowserLoadingView.h"
#include "MTPBrowser/UIControls/BrowserHeaderCell.h"
#include "MTPBrowser/UIControls/LMBrowserFileFieldCell.h"
#include "MTPBrowser/UIControls/LMBrowserMainView.h"
#include "MTPBrowser/UIControls/LMBrowserTableView.h"
#include "MTPBrowser/UIControls/LMCheckBox.h"
#include "MTPBrowser/UIControls/LMLineDrawer.h"
#include "MTPBrowser/UIControls/LumoTableColors.h"
#include "MTPBrowser/UIControls/MTBProgressIndicator.h"
#include "MTPBrowser/UIControls/RQButton.h"
#include "MTPBrowser/UIControls/RQCommonAlert.h"
#include "MTPBrowser/UIControls/RQTextField.h"
#include "QtTestUtil.h"
#include "platform/Log.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Compares single pixels, rectangles and state of the browser's controls with fixed values, so a
// changed colour or offset shows up as a named difference. Cell code that takes a painter draws
// into a white image from canvas(), while whole widgets are turned into images by grabbing them.
// Pointer and key events are sent straight to the controls, so most tests need no window on
// screen. Each test builds its own controls. The application palette and the log sink, however,
// belong to the whole process: a test that relies on the palette sets it itself, and the test that
// installs a sink removes it again.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Grabbing renders a widget without showing it, and the conversion gives every caller the same
// pixel format. pixelColor counts image pixels, so the coordinates used in the tests assume a
// device pixel ratio of 1.
QImage grabbed(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(BrowserHeader, SortedAndUnsortedLooksWithTriangle)
{
    BrowserHeaderCell cell;
    cell.setTitle(QString());
    QImage unsorted = canvas(120, 23);
    {
        // The painter lives in a block of its own so that it has finished before the image is
        // read.
        QPainter painter(&unsorted);
        cell.drawWithFrame(painter, QRectF(0, 0, 120, 23));
    }
    EXPECT_EQ(unsorted.pixelColor(0, 10), QColor(218, 232, 243)); // left highlight
    EXPECT_EQ(unsorted.pixelColor(60, 0), QColor(196, 209, 223));  // border
    EXPECT_EQ(unsorted.pixelColor(60, 12), QColor(218, 232, 243)); // face

    for (bool ascending : {true, false}) {
        // Drawing uses the sorted look up: the priority goes from 0 to 1 in the pass below. It
        // therefore has to be set again for each direction.
        cell.drawSortIndicator(ascending, 0);
        EXPECT_EQ(cell.columnPriority(), 0);
        QImage sorted = canvas(120, 23);
        {
            QPainter painter(&sorted);
            cell.drawWithFrame(painter, QRectF(0, 0, 120, 23));
        }
        EXPECT_EQ(cell.columnPriority(), 1) << "the sorted look lasts one drawing pass";
        EXPECT_EQ(sorted.pixelColor(60, 0), QColor(172, 172, 172));
        EXPECT_EQ(sorted.pixelColor(40, 12), QColor(185, 210, 229));
        const QRectF s = BrowserHeaderCell::sortIndicatorRect(QRectF(0, 0, 120, 23));
        // The apex row is narrow, the base row wide: up when ascending.
        const int top = int(s.top() + 1.5);
        const int bottom = int(s.bottom() - 1.5);
        // A red value under 160 picks out the triangle alone, since the sorted face has 185 and
        // the border 172.
        const auto greyAt = [&](int x, int y) { return sorted.pixelColor(x, y).red() < 160; };
        // One pixel in from the left edge only the wide base row is grey; the row with the apex
        // still shows the face there. Ascending thus gives grey at the bottom and not at the top,
        // and descending the reverse.
        const int edgeX = int(s.left() + 1);
        EXPECT_EQ(greyAt(edgeX, bottom), ascending) << "ascending triangle has its base at the bottom";
        EXPECT_EQ(greyAt(edgeX, top), !ascending);
        EXPECT_TRUE(greyAt(int(s.center().x()), int(s.center().y())));
    }
}

// Selection outranks hover: a row that is both gets the selected colours. A row that is neither
// gets no look at all, which leaves its alternating background visible.
TEST(BrowserTable, RowLooksAndAlternatingColours)
{
    const auto selected = LMBrowserTableView::rowLook(true, true);
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->fill, QColor(127, 172, 207));
    EXPECT_EQ(selected->line, QColor(121, 163, 196));
    const auto hovered = LMBrowserTableView::rowLook(false, true);
    ASSERT_TRUE(hovered);
    EXPECT_EQ(hovered->fill, QColor(185, 210, 229));
    EXPECT_EQ(hovered->line, QColor(176, 199, 217));
    EXPECT_FALSE(LMBrowserTableView::rowLook(false, false));

    LumoTableColors::applyToApplication();
    EXPECT_EQ(QApplication::palette().color(QPalette::AlternateBase), QColor(249, 249, 249));
    EXPECT_EQ(LumoTableColors::controlAlternatingRowBackgroundColors().value(1), QColor(255, 255, 255));
}

// Row 1 is selected, row 2 hovered and row 3 neither, so one image shows all three looks. Odd rows
// have the alternate background (249, 249, 249) and even rows white, which is why row 2 turns
// white once the hover ends while row 3 shows the grey band.
TEST(BrowserTable, SelectedAndHoveredRowsArePaintedWithTheirLooks)
{
    LumoTableColors::applyToApplication();
    QStandardItemModel model(4, 2);
    LMBrowserTableView table;
    table.setModel(&model);
    // The view does not take ownership of a delegate, so the table is also given as its parent to
    // have it deleted.
    table.setItemDelegate(new LMBrowserFileFieldCell(&table));
    table.resize(300, 160);
    table.selectRow(1);
    const auto middleOf = [&](int row) { return table.visualRect(model.index(row, 0)).center(); };
    // Mouse moves reach an item view through its viewport, and visualRect gives viewport
    // coordinates, so the row's centre can be used as it is. No button is held, so the move only
    // hovers and leaves the selection alone.
    QMouseEvent move(QEvent::MouseMove, middleOf(2), table.viewport()->mapToGlobal(middleOf(2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &move);
    ASSERT_EQ(table.mouseOverIndex(), 2);

    // Samples the first column at its horizontal centre, dy pixels below the top of the cell. The
    // rectangle is in viewport coordinates and so fits only an image grabbed from the viewport,
    // not from the table.
    const auto colourAt = [&](const QImage& image, int row, int dy) {
        const QRect cell = table.visualRect(model.index(row, 0));
        return image.pixelColor(cell.center().x(), cell.top() + dy);
    };
    QImage image = table.viewport()->grab().toImage();
    // A cell is one row high less the grid line; its last pixel row carries the bottom line.
    const int lastLine = table.rowHeight(0) - 2;
    EXPECT_EQ(colourAt(image, 1, 10), QColor(127, 172, 207)) << "selected fill";
    // With a row height of 30, for example, the cell is 29 pixels high with offsets 0 to 28, and
    // 30 - 2 = 28 is its last one.
    EXPECT_EQ(colourAt(image, 1, lastLine), QColor(121, 163, 196)) << "selected bottom line";
    EXPECT_EQ(colourAt(image, 2, 10), QColor(185, 210, 229)) << "hovered fill";
    EXPECT_EQ(colourAt(image, 2, lastLine), QColor(176, 199, 217)) << "hovered bottom line";
    EXPECT_EQ(colourAt(image, 3, 10), QColor(249, 249, 249)) << "the alternating band shows";

    // The pointer leaving the list takes the hover look away at once.
    QEvent leave(QEvent::Leave);
    // Leaving is reported to the table itself, not to its viewport as the move was. The hovered
    // row then becomes -1, meaning none.
    QApplication::sendEvent(&table, &leave);
    EXPECT_EQ(table.mouseOverIndex(), -1);
    image = table.viewport()->grab().toImage();
    EXPECT_EQ(colourAt(image, 2, 10), QColor(255, 255, 255));
    EXPECT_EQ(colourAt(image, 1, 10), QColor(127, 172, 207)) << "the selection stays";
}

TEST(BrowserTable, DragBadgeCarriesTheCount)
{
    // The badge rectangle counts y from the bottom of an image 84 high, so its top row is 84 - 49
    // - 25 = 10. The sample at (42, 22) lies three pixels inside the left edge at half height,
    // clear of the area searched for the number.
    const QImage image = LMBrowserTableView::dragImageForClickedImage("drag_icon_music", 5);
    EXPECT_EQ(image.size(), QSize(74, 84));
    // The badge's y-up rectangle (39, 49, 35, 25) is rows 10 to 34 from the top.
    const QColor badge = image.pixelColor(42, 22);
    EXPECT_GT(badge.red(), 200);
    EXPECT_LT(badge.green(), 100);
    // Counts over 14 columns and 15 rows inside the badge. Green tells the two colours apart: the
    // badge stays below 100, while white text goes above 200.
    int white = 0;
    for (int y = 13; y < 28; ++y)
        for (int x = 50; x < 64; ++x)
            white += image.pixelColor(x, y).green() > 200 ? 1 : 0;
    EXPECT_GT(white, 4) << "the count is written in white over the badge";
    EXPECT_EQ(image.pixelColor(73, 0).alpha(), 0);
}

TEST(BrowserCells, TextStartsThreeOrTwentyEightPointsIn)
{
    const QRectF frame(0, 0, 200, 22);
    EXPECT_EQ(LMBrowserFileFieldCell::textRect(frame, false), QRectF(3, 3, 200, 18));
    // Both text rectangles end at x = 203, as 3 + 200 and 28 + 175: room for the icon is taken
    // from the width. The icon itself ends at 1 + 22 = 23, five points before the text.
    EXPECT_EQ(LMBrowserFileFieldCell::textRect(frame, true), QRectF(28, 3, 175, 18));
    EXPECT_EQ(LMBrowserFileFieldCell::iconRect(frame), QRectF(1, 0, 22, 22));

    // Selected rows write white, others black; the icon sits one point in.
    for (bool highlighted : {false, true}) {
        QImage image(200, 22, QImage::Format_ARGB32);
        image.fill(QColor(127, 172, 207));
        QPainter painter(&image);
        LMBrowserFileFieldCell::drawCell(painter, frame, "folder_icon", "WWWWWWWW", highlighted);
        painter.end();
        int ink = 0;
        // The search starts at x = 25, right of the icon, so that icon pixels are not counted as
        // text.
        for (int x = 25; x < 120; ++x)
            for (int y = 3; y < 21; ++y) {
                const QColor c = image.pixelColor(x, y);
                // The background (127, 172, 207) meets neither condition, so only nearly white or
                // nearly black text pixels count.
                ink += highlighted ? (c.red() > 240 && c.blue() > 240) : (c.red() < 40 && c.blue() < 40);
            }
        EXPECT_GT(ink, 20) << highlighted;
        EXPECT_NE(image.pixelColor(10, 12), QColor(127, 172, 207)) << "icon drawn";
        EXPECT_EQ(image.pixelColor(0, 12), QColor(127, 172, 207)) << "first column left free";
    }
}

// Being disabled outranks the pointer: the dim image is used for a disabled box even when it is
// entered. When the box is enabled, tick and hover combine into four images.
TEST(BrowserCheckBox, ImagesByStateAndHover)
{
    struct Case {
        bool enabled, on, entered;
        const char* image;
    };
    const Case cases[] = {
        {true, false, false, "checkbox_normal"},   {true, true, false, "checkbox_select"},
        {true, false, true, "checkbox_over"},      {true, true, true, "checkbox_select_over"},
        {false, false, true, "checkbox_dim"},      {false, true, false, "checkbox_select_dim"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LMCheckBox::boxImageName(c.enabled, c.on, c.entered), QString::fromLatin1(c.image));
    // QColor stores alpha as an integer, so 0.4 does not come back exactly and needs a tolerance.
    EXPECT_NEAR(LMCheckBox::titleColor(false).alphaF(), 0.4, 0.01);

    LMCheckBox box;
    box.setText("Apply");
    const int plain = box.sizeHint().width();
    box.setTextSpace(10);
    EXPECT_EQ(box.sizeHint().width(), plain + 10);
    // A new box with the default spacing is the reference. The 10 points that widen the size hint
    // are the same 10 that move the title to the right.
    EXPECT_DOUBLE_EQ(box.titleRect().x(), LMCheckBox().titleRect().x() + 10);
    box.setEnabled(false);
    box.setIsEntered(false);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(&box, &enter);
    EXPECT_EQ(box.boxImageName(), "checkbox_dim") << "a disabled box ignores the pointer";
}

// The cases sit at the edges of the height bands. Below 32 the field stays 29 high and the window
// keeps its size. From 32 on the field takes the needed height, and the window change is h less
// that height, with a correction for each band: -25 for 32 to 47, 0 for 48 to 63 and +30 from 64.
// With h = 60, a need of 47 gives -12, 48 gives 12 and 64 gives 26.
TEST(CommonAlert, FittingTable)
{
    const double h = 60;
    struct Case {
        double needed, field, change;
    };
    const Case cases[] = {{15, 29, 0}, {31.9, 29, 0}, {32, 32, h - 32 - 25}, {47, 47, h - 47 - 25},
                          {48, 48, h - 48}, {63, 63, h - 63}, {64, 64, h - 34}, {90, 90, h - 60}};
    for (const Case& c : cases) {
        const auto fit = RQCommonAlert::fitMessage(h, c.needed);
        EXPECT_DOUBLE_EQ(fit.fieldHeight, c.field) << c.needed;
        EXPECT_DOUBLE_EQ(fit.windowHeightChange, c.change) << c.needed;
    }
}

// open() returns at once, where exec() would block, so act() can answer the alert from the same
// thread. The result is read once the alert has gone. If it stays up, the wait ends after two
// seconds and the caller compares a result that no answer has set.
int answerWith(RQCommonAlert& alert, const std::function<void()>& act)
{
    alert.open();
    act();
    vqtest::spinUntil([&] { return !alert.isVisible(); }, 2000);
    return alert.result();
}

TEST(CommonAlert, CodesKeysAndCheckboxState)
{
    {
        RQCommonAlert alert("Delete", "Delete it?", false, true, "Don't ask");
        // The state has three values: 0 for an unticked box, 1 for a ticked one and -1 when the
        // alert has no check box.
        EXPECT_EQ(alert.checkboxState(), 0);
        EXPECT_EQ(alert.messageField()->height(), 29) << "a one-line message";
        // The alert is not open yet, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the button would show along with the alert.
        EXPECT_FALSE(alert.confirmButton()->isVisibleTo(&alert));
        alert.checkbox()->click();
        EXPECT_EQ(answerWith(alert, [&] { alert.noButton()->click(); }), RQCommonAlert::kNo);
        EXPECT_EQ(alert.checkboxState(), 1) << "a ticked box stays reported after No";
    }
    {
        RQCommonAlert alert("Delete", "Delete it?", false, false, QString());
        EXPECT_EQ(alert.checkboxState(), -1);
        EXPECT_FALSE(alert.checkbox()->isVisibleTo(&alert));
        EXPECT_EQ(answerWith(alert, [&] { QTest::keyClick(&alert, Qt::Key_Return); }), RQCommonAlert::kYes);
    }
    {
        RQCommonAlert alert("Notice", "Cannot send.", true, true, "Don't show");
        EXPECT_FALSE(alert.yesButton()->isVisibleTo(&alert));
        EXPECT_EQ(answerWith(alert, [&] { QTest::keyClick(&alert, Qt::Key_Escape); }), RQCommonAlert::kNo);
    }
    {
        RQCommonAlert alert("Notice", "Cannot send.", true, false, QString());
        EXPECT_EQ(answerWith(alert, [&] { alert.confirmButton()->click(); }), RQCommonAlert::kConfirm);
    }
    {
        // Return gives kYes even in an alert that hides its Yes button, while clicking the confirm
        // button gives kConfirm. Code that waits for a notice to be acknowledged has to accept
        // both.
        RQCommonAlert alert("Notice", "Cannot send.", true, false, QString());
        EXPECT_EQ(answerWith(alert, [&] { QTest::keyClick(&alert, Qt::Key_Return); }), RQCommonAlert::kYes);
    }
}

// The texts and options as given, a new message fitted again, and every key
// pressed written to the log with its code.
TEST(CommonAlert, FieldsAndTheKeyLine)
{
    RQCommonAlert plain("Delete", "Delete it?", false, false, "not shown");
    EXPECT_EQ(plain.alertTitle(), "Delete");
    EXPECT_EQ(plain.alertText(), "Delete it?");
    EXPECT_FALSE(plain.enableCheckbox());
    EXPECT_FALSE(plain.enableconfirm());
    EXPECT_EQ(plain.alertCheckboxTitle(), QString()) << "kept only with a check box";

    RQCommonAlert alert("Notice", "Cannot send.", true, true, "Don't show");
    EXPECT_TRUE(alert.enableCheckbox());
    EXPECT_TRUE(alert.enableconfirm());
    EXPECT_EQ(alert.alertCheckboxTitle(), "Don't show");
    EXPECT_EQ(alert.checkbox()->text(), "Don't show");
    const int oneLine = alert.height();
    alert.setAlertTitle("Another notice");
    EXPECT_EQ(alert.titleField()->text(), "Another notice");
    const QString longText = QString("A message long enough to need several lines. ").repeated(6);
    alert.setAlertText(longText);
    EXPECT_EQ(alert.alertText(), longText);
    EXPECT_EQ(alert.messageField()->text(), longText);
    EXPECT_GT(alert.messageField()->height(), 29);
    // Only a difference is checked, because the fitting can make the window higher or lower: in
    // the table above a need of 32 gives +3 and one of 47 gives -12.
    EXPECT_NE(alert.height(), oneLine) << "the window follows the fitted message";

    std::vector<std::string> lines;
    // The sink refers to the local vector, so it must be removed before the test body ends.
    // Nothing between here and the reset may return early, as a failing ASSERT would. The views
    // own no text, hence the copies into strings.
    platform::log::setSink([&](platform::log::Level, std::string_view tag, std::string_view message) {
        lines.push_back(std::string(tag) + ": " + std::string(message));
    });
    alert.open();
    QTest::keyClick(&alert, Qt::Key_A);
    // Return comes last because it also answers the alert.
    QTest::keyClick(&alert, Qt::Key_Return);
    platform::log::setSink({});
    // The codes are not Qt's key values: A is logged as 0 and Return as 36.
    EXPECT_EQ(lines, (std::vector<std::string>{"RQCommonAlert: KEY Down: 0", "RQCommonAlert: KEY Down: 36"}));
}

TEST(LoadingOverlay, TurnsFifteenDegreesAndRestartsAtZero)
{
    MTPBrowserLoadingView overlay;
    overlay.resize(200, 150);
    EXPECT_TRUE(overlay.isTimerRunning());
    // These calls run without returning to the event loop, so the running timer cannot add a turn
    // of its own and the angle is exact: 23 × 15 = 345, and the next turn reaches 360.
    for (int i = 0; i < 23; ++i)
        overlay.setLoadingAnimate();
    EXPECT_DOUBLE_EQ(overlay.degree(), 345);
    overlay.setLoadingAnimate();
    EXPECT_DOUBLE_EQ(overlay.degree(), 0) << "360 wraps to 0";
    overlay.setLoadingAnimate();
    overlay.hide();
    EXPECT_FALSE(overlay.isTimerRunning());
    EXPECT_DOUBLE_EQ(overlay.degree(), 0);
    overlay.show();
    EXPECT_TRUE(overlay.isTimerRunning());
    EXPECT_DOUBLE_EQ(overlay.degree(), 0);
    // From 0 this takes two turns of the timer, which can only fire while the wait runs the event
    // loop.
    EXPECT_TRUE(vqtest::spinUntil([&] { return overlay.degree() >= 30; }, 3000)) << "the timer turns it";

    QImage veil(200, 150, QImage::Format_ARGB32);
    veil.fill(Qt::transparent);
    // Drawing without the window background keeps the image transparent beneath the veil, so the
    // alpha read is the veil's own: 0.2 × 255 = 51. The corner pixel lies away from the circle at
    // the centre.
    overlay.render(&veil, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(veil.pixelColor(2, 2).alpha(), 51) << "black at 0.2 opacity over nothing";
}

// Stands for the list under the overlay and keeps the region of each paint.
class PaintedRegions : public QWidget {
public:
    using QWidget::QWidget;
    // Grows with each paint and is not cleared here, so a test empties it just before the step it
    // measures.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        QPainter(this).fillRect(event->rect(), Qt::white);
    }
};

// The veil is translucent: a turn that repainted the whole overlay would
// paint the list under it again, forty times a second while a listing runs.
TEST(LoadingOverlay, ATurnRepaintsTheCircleNotTheListUnderTheVeil)
{
    QWidget window;
    window.resize(400, 300);
    // The list is created before the overlay and so lies beneath it. Qt has to repaint the list
    // wherever the translucent overlay is repainted, which makes the list's painted region a
    // measure of the overlay's.
    PaintedRegions list(&window);
    list.setGeometry(0, 0, 400, 300);
    MTPBrowserLoadingView overlay(&window);
    overlay.setGeometry(0, 0, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // With the timer stopped, the one turn made by hand below is the only one measured. The short
    // wait then lets paints left over from showing the window finish; a full-size one arriving
    // later would spoil the region.
    overlay.stopLoadingTimer();
    vqtest::spinFor(100);
    list.painted = QRegion();
    overlay.setLoadingAnimate();
    ASSERT_TRUE(vqtest::spinUntil([&] { return !list.painted.isEmpty(); }, 3000)) << "the turn painted nothing";
    const QRect turned = list.painted.boundingRect();
    // The limits are half the window in each direction, so a repaint of the whole 400 by 300
    // overlay fails both.
    EXPECT_LT(turned.width(), 200) << "repainted " << turned.width() << "x" << turned.height();
    EXPECT_LT(turned.height(), 150) << "repainted " << turned.width() << "x" << turned.height();
    EXPECT_TRUE(turned.contains(QPoint(200, 150))) << "the circle, at the centre";
}

TEST(BrowserLook, ProgressBarLineDrawerBandAndFields)
{
    MTBProgressIndicator bar;
    bar.resize(300, 6);
    bar.setMaximum(100);
    bar.setValue(50);
    EXPECT_DOUBLE_EQ(bar.barWidth(), 150);

    using Shape = LMLineDrawer::Shape;
    EXPECT_EQ(LMLineDrawer::shapeForSize({200, 2}), Shape::Horizontal);
    EXPECT_EQ(LMLineDrawer::shapeForSize({2, 200}), Shape::Vertical);
    EXPECT_EQ(LMLineDrawer::shapeForSize({3, 3}), Shape::Filled);
    EXPECT_EQ(LMLineDrawer::shapeForSize({200, 200}), Shape::Outline);
    LMLineDrawer red;
    red.resize(3, 3);
    EXPECT_EQ(grabbed(red).pixelColor(1, 1), QColor(Qt::red));
    LMLineDrawer dashed;
    dashed.setFirstColor(QColor(65, 65, 65));
    dashed.setFirstSize(3);
    dashed.setUseDash(true);
    dashed.resize(40, 3);
    const QImage line = grabbed(dashed);
    int on = 0;
    // Counts along the lowest of the three pixel rows. The limits below are a fifth and four
    // fifths of the 40 pixels, so the test does not depend on where the first dash starts.
    for (int x = 0; x < 40; ++x)
        on += line.pixelColor(x, 2) == QColor(65, 65, 65) ? 1 : 0;
    EXPECT_GT(on, 8);
    EXPECT_LT(on, 32) << "dashed, not solid";

    const auto key = LMBrowserMainView::colorsForActiveWindow(true);
    const auto idle = LMBrowserMainView::colorsForActiveWindow(false);
    EXPECT_EQ(key.bottom, QColor(145, 146, 147));
    EXPECT_EQ(key.line, QColor(244, 244, 244));
    EXPECT_EQ(idle.top, QColor(236, 236, 236));
    LMBrowserMainView band;
    band.resize(100, 25);
    // The band was never shown and so is in no active window, which is why the idle colours are
    // expected.
    EXPECT_EQ(grabbed(band).pixelColor(50, 0), idle.line) << "top line of an inactive window";

    using State = RQTextField::State;
    struct Case {
        State state;
        std::optional<QColor> outline;
        std::optional<QColor> inside;
    };
    // A case without an outline expects no look at all. The first case has an outline but no
    // inside colour, so there the look must leave the inside unset.
    const Case cases[] = {
        {{true, true, true, true, false}, QColor(223, 125, 37), std::nullopt},
        {{true, true, true, false, false}, QColor(195, 195, 195), QColor(255, 255, 255)},
        {{false, true, false, false, true}, QColor(195, 195, 195), QColor(255, 255, 255)},
        {{true, false, true, false, false}, QColor(181, 181, 181), QColor(249, 249, 249)},
        {{false, true, false, false, false}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto look = RQTextField::lookForState(c.state);
        // This has to be an ASSERT: the outline of the case is dereferenced below whenever a look
        // was returned.
        ASSERT_EQ(look.has_value(), c.outline.has_value());
        if (look) {
            EXPECT_EQ(look->outline, *c.outline);
            EXPECT_EQ(look->inside, c.inside);
        }
    }
    RQTextField field;
    field.setPlaceholderText("WWWW");
    field.resize(120, 24);
    const QImage placeholder = grabbed(field);
    bool grey = false;
    // Looks for one pixel of exactly the placeholder grey, since smoothed glyph edges blend with
    // the background. The search stays four pixels inside the field because the same grey also
    // serves as an outline colour in one of the states above.
    for (int x = 4; x < 60 && !grey; ++x)
        for (int y = 4; y < 20 && !grey; ++y)
            grey = placeholder.pixelColor(x, y) == QColor(181, 181, 181);
    EXPECT_TRUE(grey) << "the placeholder in (181, 181, 181)";
    EXPECT_EQ(placeholder.pixelColor(60, 0).red(), 195) << "the idle outline";
}

// The pressed image outranks the hover image, and the hover image outranks the normal one. The
// last step sends the same enter event that gave the hover image at first; on the disabled button
// it changes nothing.
TEST(BrowserLook, ImageButtonFollowsPointerWhenEnabled)
{
    RQButton button;
    button.setButtonWithImageNames("cancel_btn_nor.png", "cancel_btn_press.png", "cancel_btn_over.png");
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.currentImageName(), "cancel_btn_over.png");
    button.setDown(true);
    EXPECT_EQ(button.currentImageName(), "cancel_btn_press.png");
    button.setDown(false);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.currentImageName(), "cancel_btn_nor.png");
    button.setEnabled(false);
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.currentImageName(), "cancel_btn_nor.png");
}

} // namespace
