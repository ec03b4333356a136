#include "ToolkitTestUtil.h"

#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QFontMetricsF>

#include <functional>
#include <memory>

using tktest::colorAt;

namespace {
struct NameCase {
    const char* cell;
    int kind;
    ZRButtonState state;
    const char* expected;  // "" for no image
};

std::unique_ptr<ZRImageButtonCell> imageCell(const std::string& cell, int kind)
{
    if (cell == "dashboard") {
        auto c = std::make_unique<ZRDashBoardButtonCell>();
        c->setDashBoardType(kind);
        return c;
    }
    if (cell == "dashboard-loaded") {
        auto c = std::make_unique<ZRDashBoardButtonCell>();
        c->setDashBoardType(kind);
        c->setIsLoaded(true);
        return c;
    }
    if (cell == "full-screen") {
        auto c = std::make_unique<ZRFullScreenButtonCell>();
        c->setFullScreenButtonType(kind);
        return c;
    }
    if (cell == "tool box") {
        auto c = std::make_unique<ZRToolbarButtonCell>();
        c->setToolBarType(kind);
        return c;
    }
    if (cell == "control") {
        auto c = std::make_unique<ZRControlButtonCell>();
        c->setControlType(kind);
        return c;
    }
    if (cell == "function") {
        auto c = std::make_unique<ZRFunctionButtonCell>();
        c->setFunctionType(kind);
        return c;
    }
    return std::make_unique<VQBlockIconButtonCell>();
}
}  // namespace

TEST(ButtonCellNames, EveryKindAndStateGivesItsImageName)
{
    const NameCase cases[] = {
        {"dashboard", 0, 0, "dash_btn_more_nor"},
        {"dashboard", 0, 1, "dash_btn_more_over"},
        {"dashboard", 2, 2, "dash_btn_close_press"},
        {"dashboard", 9, 3, "dash_btn_edit_sel"},
        {"dashboard", 18, 4, "Dashboard_noti_call_disable"},
        {"dashboard", 23, 7, "dashboard_expand_up"},
        {"dashboard", 24, 0, ""},
        {"dashboard", 7, 0, "app_bar_icon_phone_mirroring_nor"},
        {"dashboard-loaded", 7, 0, "app_bar_icon_phone_mirroring_after_loaded"},
        {"dashboard-loaded", 7, 1, "app_bar_icon_phone_mirroring_over"},
        {"dashboard-loaded", 8, 0, "app_bar_icon_tablet_mirroring_after_loaded"},
        {"dashboard-loaded", 9, 0, "dash_btn_edit_nor"},
        {"full-screen", 0, 0, "full_size_nor"},
        {"full-screen", 4, 1, "full_appswitch_menu_over"},
        {"full-screen", 11, 2, "full_hotspot_press"},
        {"full-screen", 5, 3, "full_home_sel"},
        {"full-screen", 6, 4, "full_back_disa"},
        {"full-screen", 6, 5, ""},
        {"full-screen", 12, 0, ""},
        {"tool box", 0, 0, "skin_icon_kms"},
        {"tool box", 0, 1, "skin_icon_kms_over"},
        {"tool box", 3, 2, "skin_icon_rotate_ri_press"},
        {"tool box", 7, 3, "skin_icon_symmetric_screen_sel"},
        {"tool box", 5, 4, "skin_icon_folder_disable"},
        {"tool box", 8, 0, ""},
        {"control", 0, 0, "pss_opentool_nor"},
        {"control", 1, 1, "pss_opentool_over_up"},
        {"control", 6, 2, "pss_text_input_press"},
        {"control", 4, 3, ""},
        {"control", 4, 4, ""},
        {"control", 7, 0, ""},
        {"function", 0, 0, "pss_hotspot_nor"},
        {"function", 0, 4, "pss_hotspot_nor"},
        {"function", 1, 1, "list_icon_close_over"},
        {"function", 1, 2, "list_icon_close_press"},
        {"function", 0, 3, "pss_hotspot_activate"},
        {"function", 2, 0, ""},
        {"block icon", 0, 2, "ic_block_notification"},
    };
    for (const NameCase& c : cases) {
        auto cell = imageCell(c.cell, c.kind);
        cell->setButtonState(c.state);
        EXPECT_EQ(cell->imageFileNameWithState(), QString::fromLatin1(c.expected))
            << c.cell << " kind " << c.kind << " state " << c.state;
    }
}

TEST(ButtonCellNames, DownUpKeysClearAndRoundRectNames)
{
    DownUpControlButtonCell key;
    key.setDownUpType(2);
    key.setButtonState(1);
    EXPECT_EQ(key.imageFileNameWithState(), "bottom_btn_back_over");
    key.setDownUpType(3);
    key.setButtonState(2);
    EXPECT_EQ(key.imageFileNameWithState(), "bottom_btn_recent_press");
    key.setButtonState(3);
    EXPECT_EQ(key.imageFileNameWithState(), "");

    ZRClearButtonCell clear;
    const char* clearNames[] = {"sub_title_icon_clear_nor", "sub_title_icon_clear_over", "sub_title_icon_clear_press",
                                "", ""};
    for (int state = 0; state <= 4; ++state) {
        clear.setButtonState(state);
        EXPECT_EQ(clear.imageFileNameWithState(), QString::fromLatin1(clearNames[state])) << state;
    }

    ZRRoundRectButtonCell roundRect;
    roundRect.setRoundRectType(1);
    roundRect.setButtonState(1);
    EXPECT_EQ(roundRect.imageFileNameWithPosition(1), "btn_whitesilver_o_01");
    roundRect.setRoundRectType(0);
    roundRect.setButtonState(4);
    EXPECT_EQ(roundRect.imageFileNameWithPosition(3), "btn_blue_d_03");
    roundRect.setButtonState(3);
    EXPECT_EQ(roundRect.imageFileNameWithPosition(2), "");
}

namespace {
QImage paintCell(ZRButtonCell& cell, QSize size, const QColor& backdrop)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    QPainter painter(&image);
    cell.drawWithFrame(painter, QRectF(QPointF(0, 0), size), nullptr);
    return image;
}
}  // namespace

TEST(ButtonCellPainting, SourceAtopKeepsTransparencySourceOverDoesNot)
{
    tktest::FixtureImages images;
    images.add("skin_icon_kms", Qt::red);
    images.add("dash_btn_more_nor", Qt::red);
    ZRToolbarButtonCell toolBox;
    toolBox.setToolBarType(0);
    ZRDashBoardButtonCell dashboard;
    dashboard.setDashBoardType(0);

    EXPECT_EQ(colorAt(paintCell(toolBox, {10, 10}, Qt::white), 5, 5), QColor(Qt::red));
    EXPECT_EQ(colorAt(paintCell(toolBox, {10, 10}, Qt::transparent), 5, 5).alpha(), 0)
        << "source-atop paints nothing over a transparent backdrop";
    EXPECT_EQ(colorAt(paintCell(dashboard, {10, 10}, Qt::transparent), 5, 5), QColor(Qt::red));
}

TEST(ButtonCellPainting, ImageFillsTheCellAndAMissingImageDrawsNothing)
{
    tktest::FixtureImages images;
    images.add("full_size_nor", Qt::blue, 4, 4);
    images.missing("full_size_over");
    ZRFullScreenButtonCell cell;
    cell.setFullScreenButtonType(0);
    const QImage image = paintCell(cell, {20, 12}, Qt::white);
    EXPECT_EQ(colorAt(image, 0, 0), QColor(Qt::blue));
    EXPECT_EQ(colorAt(image, 19, 11), QColor(Qt::blue));

    cell.setButtonState(1);  // no "full_size_over" registered
    EXPECT_EQ(colorAt(paintCell(cell, {20, 12}, Qt::white), 10, 6), QColor(Qt::white));

    cell.setFullScreenButtonType(40);  // unlisted: keeps the images it had
    cell.setButtonState(0);
    EXPECT_EQ(colorAt(paintCell(cell, {20, 12}, Qt::white), 10, 6), QColor(Qt::blue));
}

TEST(ButtonCellPainting, RoundRectSlicesAreFiveWideAtTheEnds)
{
    tktest::FixtureImages images;
    images.add("btn_blue_n_01", Qt::red);
    images.add("btn_blue_n_02", Qt::green);
    images.add("btn_blue_n_03", Qt::blue);
    ZRRoundRectButtonCell cell;
    cell.setup();
    const QImage image = paintCell(cell, {60, 20}, Qt::white);
    EXPECT_EQ(colorAt(image, 4, 10), QColor(Qt::red));
    EXPECT_EQ(colorAt(image, 5, 10), QColor(Qt::green));
    EXPECT_EQ(colorAt(image, 54, 10), QColor(Qt::green));
    EXPECT_EQ(colorAt(image, 55, 10), QColor(Qt::blue));
}

TEST(ButtonCellColours, GradientCellColoursPerState)
{
    struct Case {
        ZRButtonState state;
        QColor fill, border, title;
    };
    const QColor grey = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    const Case cases[] = {
        {0, QColor(), QColor(44, 163, 225, 77), QColor(44, 163, 225)},
        {3, QColor(), QColor(44, 163, 225, 77), QColor(44, 163, 225)},
        {1, QColor(33, 163, 225, 204), QColor(33, 163, 225, 204), Qt::white},
        {2, QColor(22, 107, 151), QColor(22, 107, 151), Qt::white},
        {4, QColor(), grey, grey},
    };
    for (const Case& c : cases) {
        const auto colors = ZRGradientRectButton::colorsForState(c.state);
        EXPECT_EQ(colors.fill.isValid(), c.fill.isValid()) << c.state;
        if (c.fill.isValid()) {
            EXPECT_EQ(colors.fill.rgba(), c.fill.rgba()) << c.state;
        }
        EXPECT_EQ(colors.border.rgba(), c.border.rgba()) << c.state;
        EXPECT_EQ(colors.title.rgba(), c.title.rgba()) << c.state;
    }
}

TEST(ButtonCellColours, BubbleBackgroundsAndTitles)
{
    struct Case {
        int kind;
        ZRButtonState state;
        QColor background;  // invalid: none
    };
    const Case cases[] = {
        {0, 0, QColor(219, 48, 48)},      {0, 1, QColor(219, 48, 48, 77)}, {0, 2, QColor(175, 38, 38)},
        {0, 3, QColor()},                 {0, 4, QColor()},                {1, 4, QColor(196, 196, 196)},
        {2, 2, QColor(221, 135, 22)},     {3, 3, QColor(196, 196, 196)},   {4, 0, QColor()},
    };
    for (const Case& c : cases) {
        const QColor got = VQBubblePopupButtonCell::backgroundColor(c.kind, c.state);
        EXPECT_EQ(got.isValid(), c.background.isValid()) << c.kind << "/" << c.state;
        if (c.background.isValid()) {
            EXPECT_EQ(got.rgba(), c.background.rgba()) << c.kind << "/" << c.state;
        }
    }
    EXPECT_EQ(VQBubblePopupButtonCell::titleColorForState(1), QColor(Qt::black));
    EXPECT_EQ(VQBubblePopupButtonCell::titleColorForState(2), QColor(250, 250, 250));
    EXPECT_FALSE(VQBubblePopupButtonCell::titleColorForState(3).isValid());
}

TEST(ButtonCellColours, RejectMessageRowKeepsItsColoursInStatesThreeAndFour)
{
    VQRejectMessageButtonCell cell;
    cell.setButtonState(1);
    EXPECT_EQ(cell.backgroundColor(), QColor(22, 107, 152));
    cell.setButtonState(4);
    EXPECT_EQ(cell.backgroundColor(), QColor(22, 107, 152));
    cell.setButtonState(2);
    EXPECT_EQ(cell.backgroundColor(), QColor(22, 75, 102));
    cell.setButtonState(0);
    EXPECT_EQ(cell.backgroundColor(), QColor(250, 250, 250));
    EXPECT_NEAR(cell.titleColor().alphaF(), 0.8, 0.01);

    const QImage image = paintCell(cell, {80, 20}, Qt::black);
    EXPECT_EQ(colorAt(image, 2, 2), QColor(250, 250, 250)) << "the whole control is filled";
}

TEST(ButtonCellColours, ClearCellTakesItsTitleColourFromTheState)
{
    ZRClearButtonCell cell;
    cell.setButtonState(1);
    cell.imageFileNameWithState();
    const QColor hover = cell.titleColor();
    EXPECT_NEAR(hover.greenF(), 0.9778, 0.001);
    cell.setButtonState(3);
    cell.imageFileNameWithState();
    EXPECT_EQ(cell.titleColor(), hover) << "state 3 keeps the colour last set";
}

TEST(ButtonCellTitles, DashboardTitleTooWideAtElevenIsNine)
{
    const QString title = QStringLiteral("A rather long dashboard title");
    const double wide = QFontMetricsF(toolkit::systemFont(11)).horizontalAdvance(title);
    EXPECT_EQ(ZRDashBoardButtonCell::titlePointSize(title, wide + 1), 11);
    EXPECT_EQ(ZRDashBoardButtonCell::titlePointSize(title, wide - 1), 9);
}

TEST(ButtonCellTitles, DashboardPhoneIconTitleColourFollowsIsLoaded)
{
    ZRDashBoardButtonCell cell;
    cell.setDashBoardType(7);
    cell.setTitle(QStringLiteral("WWWW"));
    auto titleHasColour = [&](const QColor& wanted) {
        const QImage image = paintCell(cell, {110, 60}, Qt::black);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 39; x < 71; ++x)
                if (colorAt(image, x, y) == wanted)
                    return true;
        return false;
    };
    EXPECT_TRUE(titleHasColour(Qt::white));
    cell.setIsLoaded(true);
    EXPECT_TRUE(titleHasColour(QColor(22, 107, 151)));
}
