// The settings controls: looks by state and style, painted offscreen, and the
// tab button's pointer tracking.
#include "settings/SettingButtons.h"
#include "settings/SettingViews.h"

#include "platform/ImageStore.h"
#include "ui/toolkit/SkinDrawing.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {
// Tests the settings buttons on three levels: the colours and image names a cell picks for its
// state, the pixels it paints into an offscreen image, and the states and clicks of a live
// ZRSettingButton under simulated pointer events. render() paints over white with no control
// behind the cell, so translucent parts are expected as blends with white and compared with a
// tolerance. For ZRSettingButton the states run 0 at rest, 1 under the pointer, 2 pressed, 3
// selected and 4 disabled. The closing tests cover the radio button and the row of a blocked app.
QImage render(ZRButtonCell& cell, QSize size = QSize(120, 30))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(QPointF(0, 0), size), nullptr);
    return image;
}

// The tolerance holds for each channel by itself, not for their sum, and alpha is ignored: with
// 12, a red of 243 still matches 255, and 242 does not.
bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The width of 8 matters to the drop-down test, which expects the end caps at their natural width.
QImage solid(QColor colour)
{
    QImage image(8, 28, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// colour at alpha over white.
QColor blend(QColor colour, double alpha)
{
    // Blue (44, 163, 225) at 0.8 gives 44 * 0.8 + 51 = 86.2, and in the same way 181.4 and 231, so
    // (86, 181, 231) after rounding.
    const auto mix = [alpha](int c) { return qRound(c * alpha + 255 * (1 - alpha)); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

// The sum of the three channel differences, from 0 for equal colours to 765 for black against
// white.
int distance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel of area least like background: the heart of a glyph stroke.
QColor farthestFrom(const QImage& image, const QRect& area, QColor background)
{
    // Starting from the background, at distance 0, means an area without any ink returns the
    // background itself. Looking for the extreme is needed because antialiasing mixes the edges of
    // a glyph with what lies behind it.
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (distance(image.pixelColor(x, y), background) > distance(best, background))
                best = image.pixelColor(x, y);
    return best;
}

// The leftmost column holding dark title ink, away from the border.
int firstInkColumn(const QImage& image)
{
    // The margins of 4 and 5 pixels keep the border out of the search. Only red is tested, which
    // is enough for a black title on white; with no ink found the result is -1.
    for (int x = 4; x < image.width() - 4; ++x)
        for (int y = 5; y < image.height() - 5; ++y)
            if (image.pixelColor(x, y).red() < 128)
                return x;
    return -1;
}
} // namespace

TEST(ZRSettingButtonCell, LookByStateAndStyle)
{
    struct Row {
        int style, state;
        const char* stringState;
        QColor title;
        QColor border;  // invalid: none
        bool background;
    };
    // A default-constructed QColor is invalid, which is how a row says that its border colour is
    // not checked.
    const QColor none;
    const Row rows[] = {
        {2, 0, "nor", {22, 75, 102}, none, false},        {2, 1, "over", {68, 68, 68}, none, false},
        {2, 2, "over", {68, 68, 68}, none, false},        {2, 3, "press", {247, 247, 247}, none, false},
        {2, 4, "nor", QColor(Qt::gray), none, false},     {1, 0, "", {0, 0, 0}, {195, 195, 195}, false},
        {1, 1, "", {44, 163, 225}, {44, 163, 225}, false}, {1, 2, "", {255, 255, 255}, {44, 163, 225}, true},
        {1, 3, "press", {247, 247, 247}, none, false},    {1, 4, "", QColor(Qt::gray), {195, 195, 195}, false},
    };
    for (const Row& row : rows) {
        ZRSettingButtonCell cell;
        cell.setSettingButtonType(row.style);
        cell.setButtonState(row.state);
        // The look is worked out from style and state, so both are set before this call.
        cell.updateView();
        SCOPED_TRACE(testing::Message() << "style " << row.style << " state " << row.state);
        EXPECT_EQ(cell.stringState(), QString::fromLatin1(row.stringState));
        EXPECT_EQ(cell.titleColor(), row.title);
        if (row.border.isValid()) {
            EXPECT_EQ(cell.borderColor(), row.border);
        }
        EXPECT_EQ(cell.needBgColor(), row.background);
    }

    // Style 0 changes only in state 3.
    ZRSettingButtonCell title;
    // The style is left at its default here, which is style 0.
    title.setButtonState(1);
    title.updateView();
    EXPECT_EQ(title.stringState(), QString());
    title.setButtonState(3);
    title.updateView();
    EXPECT_EQ(title.stringState(), QStringLiteral("press"));
    // The state string becomes the ending of the image name: "press" gives dash_title_btn_press.
    EXPECT_EQ(title.imageNameWitdhType(), QStringLiteral("dash_title_btn_press"));
}

TEST(ZRSettingButtonCell, BorderedButtonPixels)
{
    ZRSettingButtonCell cell;
    cell.setSettingButtonType(1);
    cell.setButtonState(2);  // pressed: a blue fill at 0.8 over the white
    // The point (6, 8) lies inside the border but left of where a centred title would be, so it
    // shows the fill alone.
    EXPECT_TRUE(near(render(cell).pixelColor(6, 8), QColor(86, 181, 231)));
    cell.setButtonState(4);  // disabled: grey border, no fill
    const QImage disabled = render(cell);
    EXPECT_TRUE(near(disabled.pixelColor(6, 8), Qt::white));
    // The line is only half blended, 195 * 0.5 + 255 * 0.5 = 225, which is 30 away from 195; hence
    // the tolerance of 40.
    EXPECT_TRUE(near(disabled.pixelColor(60, 2), QColor(195, 195, 195), 40));
}

// Style 1 painted in each state: border, fill and title colour as the user
// sees them (the 1-wide border straddles a pixel edge, so it shows half blended).
TEST(ZRSettingButtonCell, BorderedButtonPixelsByState)
{
    struct Row {
        int state;
        QColor edge;  // the top border line's pixel
        QColor inside;
        QColor title;
    };
    const QColor blue(44, 163, 225);
    const QColor lightGrey(195, 195, 195);
    // For the pressed state the fill at 0.8 covers a line that already has half of the blue, so 1
    // - 0.5 * 0.2 = 0.9 of it shows at the edge.
    const Row rows[] = {
        {0, blend(lightGrey, 0.5), Qt::white, Qt::black},
        {1, blend(blue, 0.5), Qt::white, blue},
        {2, blend(blue, 0.9), blend(blue, 0.8), Qt::white},  // the fill over the line
        {3, Qt::white, Qt::white, {247, 247, 247}},          // no border
        {4, blend(lightGrey, 0.5), Qt::white, QColor(Qt::gray)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state);
        ZRSettingButtonCell cell;
        cell.setSettingButtonType(1);
        cell.setButtonState(row.state);
        cell.setTitle(QStringLiteral("HHHH"));
        const QImage image = render(cell);
        EXPECT_TRUE(near(image.pixelColor(6, 8), row.inside)) << image.pixelColor(6, 8).name().toStdString();
        const QColor edge = image.pixelColor(60, 2);
        EXPECT_TRUE(near(edge, row.edge, 24)) << edge.name().toStdString();
        // The area keeps clear of the border on all sides, so what differs most from the fill is
        // the title. The tolerance is wide because thin strokes seldom reach the full title
        // colour.
        const QColor ink = farthestFrom(image, QRect(30, 6, 60, 18), row.inside);
        EXPECT_TRUE(near(ink, row.title, 40)) << ink.name().toStdString();
    }
}

TEST(ZRSettingButtonCell, TitleCentredWhileItFitsElseCutFromTen)
{
    ZRSettingButtonCell cell;
    cell.setSettingButtonType(1);
    cell.setButtonState(0);
    cell.setTitle(QStringLiteral("Set"));
    const int shortLeft = firstInkColumn(render(cell));
    const double shortWidth = QFontMetricsF(toolkit::systemFont(13)).horizontalAdvance(QStringLiteral("Set"));
    // The image is 120 wide, so a centred title starts half its own width left of 60: one 20 wide
    // would start at 50. The 2 pixels of slack cover the gap beside the first glyph and its
    // antialiased edge.
    EXPECT_NEAR(shortLeft, std::floor(60 - shortWidth / 2), 2);

    cell.setTitle(QStringLiteral("A title far wider than the button that shows it"));
    // Centring this title would put its start left of the button, so it begins at the fixed inset
    // of 10 and loses its end instead.
    EXPECT_NEAR(firstInkColumn(render(cell)), 10, 2);
}

TEST(ZRSettingButtonCell, DropDownDrawsItsThreeImages)
{
    auto& store = platform::ImageStore::sharedInstance();
    // The three parts are found by the endings _01, _02 and _03 on the cell's image name. A colour
    // for each part tells which one painted a given pixel.
    store.registerImage("dropdown_bg_nor_01", solid(Qt::red));
    store.registerImage("dropdown_bg_nor_02", solid(Qt::green));
    store.registerImage("dropdown_bg_nor_03", solid(Qt::blue));
    ZRSettingButtonCell cell;
    cell.setSettingButtonType(2);
    cell.setButtonState(0);
    const QImage image = render(cell);
    store.clearRegisteredImages();
    EXPECT_EQ(cell.imgName(), QStringLiteral("dropdown_bg_nor"));
    // Caps 8 wide on a button of 120 cover columns 0 to 7 and 112 to 119, so 3 and 116 fall inside
    // them and 60 in the stretched centre.
    EXPECT_EQ(image.pixelColor(3, 26), QColor(Qt::red));    // start cap at its natural width
    EXPECT_EQ(image.pixelColor(60, 26), QColor(Qt::green)); // centre across
    EXPECT_EQ(image.pixelColor(116, 26), QColor(Qt::blue)); // end cap
}

TEST(SettingDashTitleButtonCell, ImageAndColourByState)
{
    // The numbers overlap with those of ZRSettingButtonCell but the looks do not: here states 0
    // and 1 have no background image and differ only in text colour.
    const std::tuple<int, const char*, QColor> rows[] = {
        {0, "", {113, 113, 113}},
        {1, "", {44, 163, 225}},
        {2, "dash_title_btn_press", {22, 107, 151}},
        {3, "dash_title_btn_selected", {44, 163, 225}},
    };
    for (const auto& [state, image, colour] : rows) {
        SettingDashTitleButtonCell cell;
        cell.setButtonState(state);
        cell.updateState();
        EXPECT_EQ(cell.imgBG(), QString::fromLatin1(image)) << state;
        EXPECT_EQ(cell.textColor(), colour) << state;
    }
    SettingDashTitleButtonCell cell;
    cell.setButtonState(2);
    cell.updateState();
    // State 7 matches none of the rows above, so updateState() must leave image and colour as
    // state 2 set them.
    cell.setButtonState(7);  // unknown states keep the last look
    cell.updateState();
    EXPECT_EQ(cell.imgBG(), QStringLiteral("dash_title_btn_press"));
}

class ZRSettingButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        button.resize(100, 30);
        button.show();
    }
    // The enter event is sent by hand so that the test decides whether the button sees one before
    // the press. sendEvent() delivers at once, so an event on the stack is enough.
    void enter() { QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5)); QCoreApplication::sendEvent(&button, &e); }
    void leave() { QEvent e(QEvent::Leave); QCoreApplication::sendEvent(&button, &e); }
    ZRSettingButton button;
    // Declared after the button, because members are initialised in order and the spy connects to
    // it.
    QSignalSpy clicks{&button, &ZRSettingButton::clicked};
};

TEST_F(ZRSettingButtonTest, ClickInsideSendsOnce)
{
    enter();
    EXPECT_EQ(button.cell()->buttonState(), 1);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.cell()->buttonState(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    // The pointer is still over the button after the release, so it returns to state 1 and not to
    // 0.
    EXPECT_EQ(button.cell()->buttonState(), 1);
}

TEST_F(ZRSettingButtonTest, ClickWithNoEnterBeforeItStillSends)
{
    // The window system may send no enter for a pointer that came to rest on
    // the button while a window above it closed: the press tells of it.
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(button.cell()->buttonState(), 2);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ZRSettingButtonTest, ReleaseOutsideSendsNothing)
{
    enter();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // The button is 100 wide, so x = 150 is outside it. The release there must cancel the click
    // and also leave the button at rest, as the pointer is no longer on it.
    QTest::mouseMove(&button, QPoint(150, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button.isDown());
    EXPECT_EQ(button.cell()->buttonState(), 0);
}

TEST_F(ZRSettingButtonTest, SelectedTabKeepsItsState)
{
    // State 3 marks the tab already shown: pointer events neither change its look nor send a
    // click.
    button.cell()->setButtonState(3);
    enter();
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&button, QPoint(20, 10));
    EXPECT_EQ(button.cell()->buttonState(), 3);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 10));
    leave();
    EXPECT_EQ(button.cell()->buttonState(), 3);
    EXPECT_EQ(clicks.count(), 0);

    button.setEnabled(false);
    EXPECT_EQ(button.cell()->buttonState(), 4);
    button.setEnabled(true);
    // Enabling returns the button to rest and not to the selected state it had before, so a
    // selected tab needs its state set again afterwards.
    EXPECT_EQ(button.cell()->buttonState(), 0);
}

TEST(STRadioButton, ImageFollowsState)
{
    STRadioButton radio(QStringLiteral("Dashboard"), 0);
    EXPECT_EQ(radio.getImageName(), QStringLiteral("setting_radio_off.png"));
    // A state of 5 also counts as on, so the image does not depend on the value being exactly 1.
    radio.setSettingRadioState(5);
    EXPECT_EQ(radio.getImageName(), QStringLiteral("setting_radio_on.png"));
}

TEST(STBlockedApsTableCellView, RemoveButtonNamesItsRow)
{
    struct Owner : STBlockedAppsTableCellViewDelegate {
        // Starts at -1, which is no row, so a call for row 0 would still be noticed.
        int removed = -1;
        void removeAppInBlockedListAtIndex(int index) override { removed = index; }
    } owner;
    STBlockedApsTableCellView row;
    // The owner is optional: a click before one is set must pass without effect.
    row.closeButtonDidClick();  // no owner yet: nothing
    row.setOwnerDelegate(&owner);
    row.setCellIndex(4);
    row.closeButtonDidClick();
    // The owner is told the index last given to setCellIndex(), so that index has to be kept in
    // step with the row's place in the list.
    EXPECT_EQ(owner.removed, 4);
}
