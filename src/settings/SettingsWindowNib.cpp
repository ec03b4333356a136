// The settings window's layout: header, close button, three tabs and the
// three tab views, in the window's own (top-down) coordinates.
#include "settings/SettingsWindowController.h"

#include "settings/STGeneralView.h"
#include "settings/SettingButtons.h"
#include "settings/SettingViews.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/VQTextView.h"
#include "ui/toolkit/VeloquinViewBase.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTextField.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>

namespace {
// The sizes fit together: the content area runs from x 17 to 363, leaving 17 free on both sides of
// the 380 wide window, and from y 90 to 545, leaving 15 below. Changing the window size alone
// breaks these margins, since the tabs and controls use fixed positions.
constexpr int kWindowWidth = 380;
constexpr int kWindowHeight = 560;
const QRect kContentFrame(17, 90, 346, 455);

// The position is relative to the given tab view, not the window. The parent owns the box. Its
// caption is a separate boxText, so the box itself stays empty.
ZRCheckBox* box(QWidget* parent, int x, int y)
{
    auto* b = new ZRCheckBox(QString(), parent);
    b->setGeometry(x, y, 16, 16);
    return b;
}

// Room for two lines below its top; these tab views lay out top-down.
ZRTextField* boxText(QWidget* parent, int x, int y, int width)
{
    auto* t = new ZRTextField(QString(), parent);
    t->setGeometry(x, y, width, 36);
    t->setWordWrap(true);
    // Top alignment keeps a one-line caption beside its check box; centred in 36 points, it would
    // sink below the box.
    t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return t;
}

// Spans the full content width from x 0, while the controls beneath it start at x 22.
SettingTitleView* title(QWidget* parent, int y)
{
    auto* t = new SettingTitleView(parent);
    t->setGeometry(0, y, kContentFrame.width(), 30);
    return t;
}

ZRSettingButton* tab(QWidget* parent, int x)
{
    auto* button = new ZRSettingButton(parent);
    button->setGeometry(x, 48, 115, 34);
    return button;
}
} // namespace

// Builds the widget tree and fills m_o, but sets no texts, connects no signals and hides no tab
// view. Code that reads m_o must run after this, as the pointers are null until then.
void SettingsWindowController::buildWindow()
{
    // m_window tracks the window weakly and turns null when it is destroyed. It is set before the
    // layout exists, so isWindowLoaded() is already true during the rest of this method.
    m_window = new SettingsWindow(this, m_mainWindow);
    SettingsWindow* w = m_window;
    w->resize(kWindowWidth, kWindowHeight);
    auto* root = new SettingsMainView(w);
    root->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    // Root and frame both fill the window from 0, 0, so positions inside the frame equal window
    // positions.
    auto* frame = new VeloquinViewBase(QRectF(0, 0, kWindowWidth, kWindowHeight), root);
    frame->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    m_o.contentFrame = frame;

    m_o.settingTitle = new QLabel(frame);
    QFont headerFont = toolkit::systemFont(15);
    headerFont.setBold(true);
    m_o.settingTitle->setFont(headerFont);
    m_o.settingTitle->setGeometry(22, 14, 280, 24);
    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    // The type must be set before the cell is moved into the button, because closeCell is null
    // afterwards.
    closeCell->setDashBoardType(2);
    m_o.closeButton = new ZRButton(frame, std::move(closeCell));
    m_o.closeButton->setGeometry(kWindowWidth - 36, 14, 22, 22);

    // Each tab is 115 wide and starts where the previous one ends: 17, 132, 247, with the last
    // ending at 362.
    m_o.connectionsTab = tab(frame, 17);
    m_o.notificationsTab = tab(frame, 132);
    m_o.generalTab = tab(frame, 247);

    // Connections.
    auto* connections = new QWidget(frame);
    // Shares its rectangle with the notifications view, so the two cover each other and visibility
    // decides which one is seen.
    connections->setGeometry(kContentFrame);
    m_o.connectionsView = connections;
    m_o.startAtLoginCheckBox = box(connections, 22, 14);
    m_o.startAtLoginText = boxText(connections, 46, 12, 276);
    m_o.autoConnectTitle = title(connections, 50);
    m_o.autoConnectCheckBox = box(connections, 22, 94);
    m_o.autoConnectText = boxText(connections, 46, 92, 276);
    m_o.modeTitle = title(connections, 136);
    m_o.modeDescription = boxText(connections, 22, 174, 300);
    // The array index is also the mode number given to the button. The rows start at y 222, 250
    // and 278, so the last ends at 298, above the title at 316.
    for (int mode = 0; mode < 3; ++mode) {
        m_o.modeRadios[mode] = new STRadioButton(QString(), mode, connections);
        m_o.modeRadios[mode]->setGeometry(22, 222 + 28 * mode, 300, 20);
    }
    m_o.passKeyTitle = title(connections, 316);
    m_o.passKeyText = new VQTextView(connections);
    m_o.passKeyText->setGeometry(22, 354, 300, 34);
    m_o.passKeyText->setFrameShape(QFrame::NoFrame);
    m_o.passKeyText->setStyleSheet(QStringLiteral("background: transparent;"));
    // Without keyboard focus the text view does not take key presses away from the window, which
    // handles them itself.
    m_o.passKeyText->setFocusPolicy(Qt::NoFocus);

    // Notifications.
    auto* notifications = new QWidget(frame);
    notifications->setGeometry(kContentFrame);
    m_o.notificationsView = notifications;
    m_o.receiveTitle = title(notifications, 0);
    m_o.receiveCheckBox = box(notifications, 22, 44);
    m_o.receiveText = boxText(notifications, 46, 42, 276);
    // Indented by 24 to line up with the caption above. The caption's narrower width keeps the
    // right edge at 322, as 70 + 252 equals 46 + 276.
    m_o.popupCheckBox = box(notifications, 46, 82);
    m_o.popupText = boxText(notifications, 70, 80, 252);
    m_o.internetCheckBox = box(notifications, 46, 120);
    m_o.internetText = boxText(notifications, 70, 118, 252);
    m_o.blockedAppsTitle = title(notifications, 164);
    m_o.blockedAppsTable = new QTableWidget(0, 1, notifications);
    m_o.blockedAppsTable->setGeometry(0, 200, kContentFrame.width(), 250);
    // With a single column, stretching the last section makes it fill the table's width.
    m_o.blockedAppsTable->horizontalHeader()->setStretchLastSection(true);
    m_o.blockedAppsTable->verticalHeader()->hide();
    m_o.blockedAppsTable->setShowGrid(false);
    m_o.blockedAppsTable->setFrameShape(QFrame::NoFrame);
    m_o.blockedAppsTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_o.blockedAppsTable->setFocusPolicy(Qt::NoFocus);

    // General.
    m_o.generalScrollView = new QScrollArea(frame);
    // The column keeps its 346 points beside the scroll bar.
    m_o.generalScrollView->setGeometry(kContentFrame.x() - 5, kContentFrame.y(), kContentFrame.width() + 16,
                                       kContentFrame.height());
    m_o.generalScrollView->setFrameShape(QFrame::NoFrame);
    // Content wider than the viewport is cut off rather than scrolled sideways.
    m_o.generalScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_o.generalScrollView->setFocusPolicy(Qt::NoFocus);
    m_o.generalView = new STGeneralView;
    m_o.generalView->awakeFromNib();
    m_o.generalView->layoutViews();
}
