// Screens of the interface toolkit: every button cell kind in states 0 to 4,
// and the toolkit's panels, animated images, check boxes, text controls and tables.
#include "ScreenRegistry.h"

#include "platform/ImageStore.h"
#include "ui/toolkit/AnimationClock.h"
#include "ui/toolkit/ArrowViews.h"
#include "ui/toolkit/CustomTableView.h"
#include "ui/toolkit/CyclingImageView.h"
#include "ui/toolkit/DefineRGBColor.h"
#include "ui/toolkit/DownUpButton.h"
#include "ui/toolkit/NASSequenceImageView.h"
#include "ui/toolkit/SignalWifiFirstLauchView.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VQBubblePopupView.h"
#include "ui/toolkit/VQImageViewCell.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/VeloquinSliderViewBase.h"
#include "ui/toolkit/VeloquinSubViewBase.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRCheckBox.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRMatrix.h"
#include "ui/toolkit/ZRTabelView.h"
#include "ui/toolkit/ZRTextField.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QHeaderView>
#include <QStandardItemModel>

#include <functional>

namespace {

// A sheet of one cell kind: a row per configuration, a column per state 0..4.
// Each row draws its cell at its own size (image cells at their images' size).
class CellSheet : public QWidget {
public:
    struct Row {
        QString label;
        std::function<std::unique_ptr<ZRButtonCell>()> make;
        QSize size;
    };

    CellSheet(std::vector<Row> rows, QColor backdrop) : m_rows(std::move(rows)), m_backdrop(backdrop)
    {
        int height = kHeaderHeight + kGap;
        for (const Row& r : m_rows) {
            m_columnWidth = std::max(m_columnWidth, r.size.width() + kGap);
            height += r.size.height() + kGap;
        }
        resize(kLabelWidth + 5 * m_columnWidth + kGap, height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        static const char* const states[] = {"0 normal", "1 hover", "2 pressed", "3 selected", "4 disabled"};
        QPainter painter(this);
        painter.fillRect(rect(), QColor(236, 236, 236));
        painter.setFont(toolkit::systemFont(11));
        painter.setPen(QColor(68, 68, 68));
        for (int s = 0; s < 5; ++s)
            painter.drawText(QRect(columnX(s), 0, m_columnWidth, kHeaderHeight), Qt::AlignCenter,
                             QString::fromLatin1(states[s]));
        int y = kHeaderHeight;
        for (const Row& row : m_rows) {
            painter.setPen(QColor(68, 68, 68));
            painter.drawText(QRect(kGap, y, kLabelWidth - kGap, row.size.height()), Qt::AlignVCenter | Qt::AlignLeft,
                             row.label);
            for (int s = 0; s < 5; ++s) {
                auto cell = row.make();
                cell->setButtonState(s);
                painter.save();
                painter.translate(columnX(s) + (m_columnWidth - row.size.width()) / 2, y);
                const QRect box(QPoint(0, 0), row.size);
                painter.fillRect(box.adjusted(-4, -4, 4, 4), m_backdrop);
                painter.setClipRect(box);
                cell->drawWithFrame(painter, QRectF(box), nullptr);
                painter.restore();
            }
            y += row.size.height() + kGap;
        }
    }

private:
    static constexpr int kLabelWidth = 190;
    static constexpr int kHeaderHeight = 24;
    static constexpr int kGap = 12;
    int columnX(int state) const { return kLabelWidth + state * m_columnWidth; }

    std::vector<Row> m_rows;
    QColor m_backdrop;
    int m_columnWidth = 80;
};

template <class Cell>
CellSheet::Row row(const QString& label, QSize size, std::function<void(Cell&)> configure)
{
    return {label,
            [configure] {
                auto cell = std::make_unique<Cell>();
                configure(*cell);
                return std::unique_ptr<ZRButtonCell>(std::move(cell));
            },
            size};
}

const QColor kPanel(250, 250, 250);
const QColor kDark(40, 44, 52);

// Holds every animation at a chosen moment.
double& screenTime()
{
    static double now = 0;
    return now;
}

void fixAnimationClockAt(double ms)
{
    toolkit::AnimationClock::setTimeSourceForTesting([] { return screenTime(); });
    screenTime() = ms;
}

// A plain window holding child views at fixed places.
std::unique_ptr<QWidget> panel(QSize size, const QColor& color = kPanel)
{
    auto window = std::make_unique<QWidget>();
    window->resize(size);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, color);
    window->setPalette(p);
    window->setAutoFillBackground(true);
    return window;
}

void sendMove(QWidget* target, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(target, &move);
}

void sendClick(QWidget* target, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, {});
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(target, &release);
}

}  // namespace

// Button cells

VQ_SCREEN(cellsDashboard, "toolkit_cells_dashboard", "dashboard button cells, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    for (int kind : {0, 1, 2, 5, 9, 13, 16, 18, 22})
        rows.push_back(row<ZRDashBoardButtonCell>(QStringLiteral("kind %1").arg(kind), QSize(24, 24),
                                                  [kind](auto& c) { c.setDashBoardType(kind); }));
    rows.push_back(row<ZRDashBoardButtonCell>("7 phone, title", QSize(110, 80), [](auto& c) {
        c.setDashBoardType(7);
        c.setTitle(QStringLiteral("Phone"));
    }));
    rows.push_back(row<ZRDashBoardButtonCell>("7 phone, loaded", QSize(110, 80), [](auto& c) {
        c.setDashBoardType(7);
        c.setIsLoaded(true);
        c.setTitle(QStringLiteral("Phone"));
    }));
    rows.push_back(row<ZRDashBoardButtonCell>("8 tablet, loaded", QSize(110, 80), [](auto& c) {
        c.setDashBoardType(8);
        c.setIsLoaded(true);
        c.setTitle(QStringLiteral("Tablet"));
    }));
    return std::make_unique<CellSheet>(std::move(rows), kDark);
}

VQ_SCREEN(cellsFullScreen, "toolkit_cells_full_screen", "full-screen tool bar cells, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    for (int kind = 0; kind <= 11; ++kind)
        rows.push_back(row<ZRFullScreenButtonCell>(ZRFullScreenButtonCell::imageFormatWithType(kind), QSize(40, 40),
                                                   [kind](auto& c) { c.setFullScreenButtonType(kind); }));
    return std::make_unique<CellSheet>(std::move(rows), kDark);
}

VQ_SCREEN(cellsToolBox, "toolkit_cells_tool_box", "mirroring tool box cells, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    for (int kind = 0; kind <= 7; ++kind)
        rows.push_back(row<ZRToolbarButtonCell>(QStringLiteral("kind %1").arg(kind), QSize(32, 32),
                                                [kind](auto& c) { c.setToolBarType(kind); }));
    return std::make_unique<CellSheet>(std::move(rows), kPanel);
}

VQ_SCREEN(cellsControl, "toolkit_cells_control", "mirroring frame cells, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    for (int kind = 0; kind <= 6; ++kind)
        rows.push_back(row<ZRControlButtonCell>(QStringLiteral("kind %1").arg(kind), QSize(20, 20),
                                                [kind](auto& c) { c.setControlType(kind); }));
    return std::make_unique<CellSheet>(std::move(rows), kDark);
}

VQ_SCREEN(cellsFunction, "toolkit_cells_function", "function cells and block icon, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    rows.push_back(row<ZRFunctionButtonCell>("0 hotspot", QSize(24, 24), [](auto& c) { c.setFunctionType(0); }));
    rows.push_back(row<ZRFunctionButtonCell>("1 list close", QSize(16, 16), [](auto& c) { c.setFunctionType(1); }));
    rows.push_back(row<VQBlockIconButtonCell>("block icon", QSize(20, 20), [](auto&) {}));
    return std::make_unique<CellSheet>(std::move(rows), kPanel);
}

VQ_SCREEN(cellsTitles, "toolkit_cells_titles", "title cells (round-rect; gradient; clear; reject message), states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    rows.push_back(row<ZRRoundRectButtonCell>("round-rect blue", QSize(100, 30), [](auto& c) {
        c.setRoundRectType(0);
        c.setTitle(QStringLiteral("OK"));
    }));
    rows.push_back(row<ZRRoundRectButtonCell>("round-rect white-silver", QSize(100, 30), [](auto& c) {
        c.setRoundRectType(1);
        c.setTitle(QStringLiteral("Cancel"));
    }));
    rows.push_back(row<ZRGradientRectButton>("gradient", QSize(100, 30), [](auto& c) { c.setTitle(QStringLiteral("Settings")); }));
    rows.push_back(row<ZRClearButtonCell>("clear", QSize(100, 24), [](auto& c) { c.setTitle(QStringLiteral("Clear all")); }));
    rows.push_back(row<VQRejectMessageButtonCell>("reject message", QSize(150, 32), [](auto& c) {
        c.setTitle(QStringLiteral("Sorry, I can't talk right now, I will call you back later."));
    }));
    return std::make_unique<CellSheet>(std::move(rows), kPanel);
}

VQ_SCREEN(cellsBubble, "toolkit_cells_bubble", "notification bubble button cells, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    static const char* const titles[] = {"Reject", "Answer", "Reply", "Dismiss"};
    for (int kind = 0; kind <= 3; ++kind)
        rows.push_back(row<VQBubblePopupButtonCell>(QStringLiteral("kind %1").arg(kind), QSize(110, 34), [kind](auto& c) {
            c.setBubblePopupButtonType(kind);
            c.setTitle(QString::fromLatin1(titles[kind]));
        }));
    rows.push_back(row<VQBubblePopupButtonCell>("long title", QSize(110, 34), [](auto& c) {
        c.setBubblePopupButtonType(1);
        c.setTitle(QStringLiteral("Answer with the speaker on"));
    }));
    return std::make_unique<CellSheet>(std::move(rows), kPanel);
}

VQ_SCREEN(cellsPhoneKeys, "toolkit_cells_phone_keys", "phone key cells, states 0 to 4")
{
    std::vector<CellSheet::Row> rows;
    const char* keys[] = {"0 home", "1 menu", "2 back", "3 recent"};
    for (int kind = 0; kind <= 3; ++kind)
        rows.push_back(row<DownUpControlButtonCell>(QString::fromLatin1(keys[kind]), QSize(36, 24),
                                                    [kind](auto& c) { c.setDownUpType(kind); }));
    return std::make_unique<CellSheet>(std::move(rows), kDark);
}

// Panels

VQ_SCREEN(panelTitleFrame, "toolkit_panel_title_frame", "bordered panel, settings border")
{
    auto view = std::make_unique<VeloquinViewBase>(QRectF(0, 0, 360, 240), nullptr);
    view->setBorderWithImageFileName(QStringLiteral("dash_title_frame"));
    return view;
}

VQ_SCREEN(panelDashboard, "toolkit_panel_dashboard", "bordered panel, dashboard border with its second header")
{
    auto window = panel(QSize(600, 260), kDark);
    auto* plain = new VeloquinViewBase(QRectF(10, 10, 280, 240), window.get());
    plain->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    auto* header = new VeloquinViewBase(QRectF(310, 10, 280, 240), window.get());
    header->setBorderWithImageFileName(QStringLiteral("dash_frame"));
    header->setHeaderImage(QStringLiteral("dash_frame_l"));
    return window;
}

VQ_SCREEN(panelOptions, "toolkit_panel_options", "bordered panel, option popup and notification popup borders")
{
    auto window = panel(QSize(560, 200), kDark);
    auto* drop = new VeloquinViewBase(QRectF(10, 10, 260, 180), window.get());
    drop->setBorderWithImageFileName(QStringLiteral("dashboard_drop_bg"));
    auto* call = new VeloquinViewBase(QRectF(290, 10, 260, 180), window.get());
    call->setBorderWithImageFileName(QStringLiteral("call_popup_bg"));
    return window;
}

VQ_SCREEN(strips, "toolkit_strips", "strip views and slider, caps; centre only; one image; volume")
{
    auto window = panel(QSize(320, 220));
    auto* caps = new VeloquinSubViewBase(window.get());
    caps->setFrame(QRectF(20, 170, 200, 30));
    caps->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);
    auto* centre = new VeloquinSubViewBase(QRectF(20, 120, 200, 30), window.get());
    centre->setBackgroundWithImage(QStringLiteral("btn_bg_nor"), false);
    auto* music = new VeloquinSubViewBase(QRectF(240, 20, 60, 180), window.get());
    music->setBackgroundWithOneImage(QStringLiteral("dashboard_music_bg"), true);
    auto* slider = new VeloquinSliderViewBase(Qt::Vertical, window.get());
    slider->setRange(0, 100);
    slider->setValue(60);
    slider->setGeometry(40, 110, 24, 100);
    return window;
}

VQ_SCREEN(bubble, "toolkit_bubble", "bubble popup view, with its arrows on the left and right and below")
{
    auto window = panel(QSize(380, 200), QColor(200, 200, 200));
    new VQBubblePopupView(QRectF(40, 50, 300, 120), window.get());
    auto* left = new LeftArrowView(window.get());
    left->setFrame(QRectF(30, 100, 10, 20));
    auto* right = new RightArrowView(window.get());
    right->setFrame(QRectF(340, 100, 10, 20));
    auto* bottom = new BottomArrowView(window.get());
    bottom->setFrame(QRectF(180, 40, 20, 10));
    return window;
}

VQ_SCREEN(roundImage, "toolkit_round_image", "image view cell, round frame")
{
    class RoundImage : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), kPanel);
            VQImageViewCell cell;
            // A picture that fills its square, so the round frame shows.
            QImage picture(36, 36, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor(44, 163, 225));
            QPainter(&picture).fillRect(0, 18, 36, 18, QColor(22, 107, 151));
            cell.setImage(picture);
            cell.drawWithFrame(painter, QRectF(12, 12, 36, 36));
        }
    };
    auto widget = std::make_unique<RoundImage>();
    widget->resize(60, 60);
    return widget;
}

// Animated images and the Wi-Fi icon

VQ_SCREEN(cyclingFrames, "toolkit_cycling_frames", "busy indicator, frames 0; 8; 17 and 25 (a quarter turn apart)")
{
    fixAnimationClockAt(0);
    auto window = panel(QSize(200, 56));
    for (int i = 0; i < 4; ++i) {
        screenTime() = 0;
        auto* view = new CyclingImageView(window.get());
        view->setFrame(QRectF(20 + i * 44, 20, 16, 16));
        view->startCycling(QStringLiteral("Loading_00"));
        // Each view started a sixteenth of the cycle (a quarter turn of the spinner) earlier.
        screenTime() = (3 - i) * CyclingImageView::kCycleMs / 16;
        view->startCycling(QStringLiteral("Loading_00"));
        screenTime() = 0;
    }
    screenTime() = 3 * CyclingImageView::kCycleMs / 16 + 1;
    return window;
}

VQ_SCREEN(cyclingTurn, "toolkit_cycling_turn", "turning busy image, turned by 0; 45; 90 and 135 degrees")
{
    fixAnimationClockAt(0);
    auto window = panel(QSize(220, 60));
    for (int i = 0; i < 4; ++i) {
        auto* view = new CyclingImageView(window.get());
        view->setFrame(QRectF(10 + i * 52, 10, 40, 40));
        view->setImageName(QStringLiteral("Loading_connecting_00257"));
        screenTime() = 1000 - i * CyclingImageView::kQuarterTurnMs / 2;
        view->refreshAnimation();
    }
    screenTime() = 1000;
    return window;
}

VQ_SCREEN(sequence, "toolkit_sequence", "image sequence, arrow frames 0; 8 and 16 and sync frame 2")
{
    fixAnimationClockAt(0);
    auto window = panel(QSize(200, 52));
    const int arrowFrames[] = {0, 8, 16};
    for (int i = 0; i < 3; ++i) {
        auto* view = new NASSequenceImageView(window.get());
        view->setFrame(QRectF(10 + i * 40, 10, 24, 32));
        view->loadingSequenceImagesWithFileName(QStringLiteral("arrow_00"), 17, 1.7, false);
        screenTime() = 1000 - arrowFrames[i] * 100;
        view->startCycling();
    }
    auto* sync = new NASSequenceImageView(window.get());
    sync->setFrame(QRectF(140, 20, 40, 12));
    sync->loadingSequenceImagesWithFileName(QStringLiteral("launch_sync_00"), 4, 1.0, true);
    screenTime() = 1000 - 2 * 250;
    sync->startCycling();
    screenTime() = 1000;
    return window;
}

VQ_SCREEN(wifiIcons, "toolkit_wifi_signal", "Wi-Fi signal icon, levels 00 to 04 and the strength popup")
{
    auto window = panel(QSize(500, 80));
    for (int level = 0; level <= 4; ++level) {
        auto* icon = new SignalWifiFirstLauchView(window.get());
        icon->setFrame(QRectF(10 + level * 34, 40, 30, 30));
        icon->setImageName(QStringLiteral("app_bar_icon_wifi_0%1").arg(level));
    }
    auto* popup = new SignalWifiPopupContent(window.get());
    popup->setAutoFillBackground(true);
    popup->showStrength(-60);
    popup->move(190, 8);
    return window;
}

// Check boxes and radio rows

VQ_SCREEN(checkBoxes, "toolkit_check_boxes", "check boxes, off and on in states 0 to 3")
{
    auto window = panel(QSize(440, 110));
    const char* states[] = {"normal", "hover", "pressed", "disabled"};
    for (int value = 0; value <= 1; ++value)
        for (int state = 0; state <= 3; ++state) {
            auto* box = new ZRCheckBox(QString::fromLatin1(states[state]), window.get());
            box->setChecked(value == 1);
            box->setCheckBoxState(state);
            box->setGeometry(10 + state * 105, 15 + value * 45, 100, 30);
        }
    return window;
}

VQ_SCREEN(radioRows, "toolkit_radio_matrix", "radio matrix, enabled with hover and disabled")
{
    auto window = panel(QSize(500, 80));
    auto* enabled = new ZRMatrix(window.get());
    enabled->setGeometry(10, 10, 230, 60);
    enabled->cellAtRow(0).setTitle(QStringLiteral("Screen mirroring"));
    enabled->cellAtRow(1).setTitle(QStringLiteral("Keyboard and mouse sharing"));
    enabled->cellAtRow(1).setRadioButtonState(1);
    auto* disabled = new ZRMatrix(window.get());
    disabled->setGeometry(260, 10, 230, 60);
    disabled->cellAtRow(0).setTitle(QStringLiteral("Screen mirroring"));
    disabled->cellAtRow(1).setTitle(QStringLiteral("Keyboard and mouse sharing"));
    disabled->selectRow(1);
    disabled->setEnabled(false);
    return window;
}

// Text controls

VQ_SCREEN(textLinks, "toolkit_text_links", "text view, links; pass key; six-line cut")
{
    auto window = panel(QSize(560, 190));
    auto* links = new VQTextView(window.get());
    links->setGeometry(10, 10, 260, 80);
    links->setPlainText(QStringLiteral("Read http://help.example.com/start and https://example.org/notice before use."));
    links->detectAndAddLinks();
    auto* key = new VQTextView(window.get());
    key->setGeometry(10, 100, 260, 60);
    key->setPlainText(QStringLiteral("Check that the phone shows this pass key: 482913"));
    key->detectPassKey(QStringLiteral("482913"));
    auto* cut = new VQTextView(window.get());
    cut->setGeometry(290, 10, 260, 170);
    QStringList lines;
    for (int i = 1; i <= 8; ++i)
        lines << QStringLiteral("Message line %1 of a long reply").arg(i);
    cut->setPlainText(lines.join('\n'));
    cut->getNumOfLine();
    return window;
}

VQ_SCREEN(textFields, "toolkit_text_fields", "text fields, normal; link; dimmed; auto-resizing")
{
    auto window = panel(QSize(420, 110));
    auto* normal = new ZRTextField(QStringLiteral("Phone storage"), window.get());
    normal->setGeometry(10, 10, 180, 20);
    auto* link = new ZRTextField(QStringLiteral("Learn more"), window.get());
    link->setGeometry(10, 40, 180, 20);
    QObject::connect(link, &ZRTextField::clicked, link, [] {});
    auto* dim = new ZRTextField(QStringLiteral("Not available over USB"), window.get());
    dim->setGeometry(10, 70, 180, 20);
    dim->setIsDimText(true);
    auto* grow = new ZRTextField(QStringLiteral("A longer explanation that needs more than one line to be read whole"),
                                 window.get());
    grow->setGeometry(210, 70, 200, 20);  // grows upwards, keeping its bottom edge
    grow->setIsAutoResize(true);
    return window;
}

// Tables

VQ_SCREEN(menuTable, "toolkit_menu_table", "menu-like table, row 0 hovered and row 2 clicked")
{
    auto table = std::make_unique<ZRTabelView>();
    auto* model = new QStandardItemModel(5, 1, table.get());
    const char* items[] = {"Ctrl + Shift + M", "Ctrl + Alt + K", "Ctrl + Shift + Q", "Alt + F2", "None"};
    for (int r = 0; r < 5; ++r)
        model->setItem(r, new QStandardItem(QString::fromLatin1(items[r])));
    table->setModel(model);
    table->resize(220, 5 * table->verticalHeader()->defaultSectionSize());
    sendClick(table->viewport(), table->visualRect(model->index(2, 0)).center());
    sendMove(table->viewport(), table->visualRect(model->index(0, 0)).center());
    return table;
}

VQ_SCREEN(customTable, "toolkit_custom_table", "acting table, alternate rows and a rolled-over row")
{
    auto table = std::make_unique<CustomTableView>();
    auto* model = new QStandardItemModel(4, 1, table.get());
    const char* files[] = {"Photos", "Downloads", "Music", "Documents"};
    for (int r = 0; r < 4; ++r) {
        auto* item = new QStandardItem(QString::fromLatin1(files[r]));
        if (r != 3)
            item->setData(platform::imageNamed(QStringLiteral("skin_icon_folder")), Qt::DecorationRole);
        model->setItem(r, item);
    }
    table->setModel(model);
    table->verticalHeader()->setDefaultSectionSize(31);
    table->setCellConfigurator([](CustomCell& cell, const QModelIndex& index) {
        cell.setIsEven(index.row() % 2 == 0);
        cell.setIsRollOver(index.row() == 1);
    });
    table->resize(240, 4 * 31);
    return table;
}
