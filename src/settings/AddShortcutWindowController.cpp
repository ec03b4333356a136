// The dialog keeps the function and hot key it shows on its two drop-down
// buttons; the lists open upwards from a fixed top edge 245 points above the
// hot-key button's bottom, 35 points a row, scrolling beyond six rows.
#include "settings/AddShortcutWindowController.h"

#include "common/LocalExtensions.h"
#include "platform/QtLog.h"
#include "platform/View.h"
#include "settings/SettingButtons.h"
#include "settings/SettingsWindowController.h"
#include "settings/ShortcutKeyForwarding.h"
#include "ui/toolkit/SkinDrawing.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QStringListModel>
#include <QWindow>

#include <algorithm>

namespace {
constexpr double kWidth = 300;
constexpr double kHeight = 340;
constexpr QRectF kFunctionButtonFrame(24, 70, 112, 28);  // y-up
constexpr QRectF kHotKeyButtonFrame(164, 70, 112, 28);
constexpr double kListWidth = 112;
constexpr double kRowHeight = 35;
constexpr double kListMaxHeight = 260;

QString text(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

ZRButton* dropDown(QWidget* parent, const QRectF& frame)
{
    auto cell = std::make_unique<ZRSettingButtonCell>();
    cell->setSettingButtonType(2);
    auto* button = new ZRButton(parent, std::move(cell));
    platform::View::setFrameOf(button, frame);
    return button;
}

ZRButton* textButton(QWidget* parent, const QString& title, const QRectF& frame)
{
    auto cell = std::make_unique<ZRGradientRectButton>();
    cell->setGradientRectType(1);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setTitle(title);
    platform::View::setFrameOf(button, frame);
    return button;
}
} // namespace

AddShortcutWindowController::AddShortcutWindowController(QWidget* pane)
    : QDialog(pane, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AddShortcutWindowController"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(int(kWidth), int(kHeight));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(250, 250, 250));
    setPalette(p);

    m_title = new QLabel(this);
    QFont bold = toolkit::systemFont(14);
    bold.setBold(true);
    m_title->setFont(bold);
    platform::View::setFrameOf(m_title, QRectF(24, kHeight - 44, 240, 24));
    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_closeButton = new ZRButton(this, std::move(closeCell));
    platform::View::setFrameOf(m_closeButton, QRectF(kWidth - 30, kHeight - 30, 20, 20));

    m_functionButton = dropDown(this, kFunctionButtonFrame);
    m_hotKeyButton = dropDown(this, kHotKeyButtonFrame);
    m_saveButton = textButton(this, text("NAS_SAVE"), QRectF(kWidth - 24 - 190, 16, 90, 28));
    m_cancelButton = textButton(this, text("NAS_CANCEL"), QRectF(kWidth - 24 - 90, 16, 90, 28));

    m_table = new ZRTabelView(this);
    m_model = new QStringListModel(this);
    m_table->setModel(m_model);
    m_table->setExtendedDelegate(this);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->hide();

    connect(m_functionButton, &ZRButton::clicked, this, [this] { dropDownListeItemClick(); });
    connect(m_hotKeyButton, &ZRButton::clicked, this, [this] { dropDownListShortcutClick(); });
    connect(m_saveButton, &ZRButton::clicked, this, [this] { clickSaveKeyboardShortcutButton(); });
    connect(m_cancelButton, &ZRButton::clicked, this, [this] { CloseAddshortcut(); });
    connect(m_closeButton, &ZRButton::clicked, this, [this] { CloseAddshortcut(); });
}

AddShortcutWindowController::~AddShortcutWindowController()
{
    disconnect(m_focusConnection);
}

bool AddShortcutWindowController::acceptsMouseButtons(const QString& function)
{
    return function == text("NAS_SETTING_HOME") || function == text("NAS_SETTING_MENU") ||
           function == text("NAS_SETTING_BACK") || function == text("NAS_SETTING_SEARCH");
}

void AddShortcutWindowController::removeMouseHotKeys()
{
    m_shortcutsTemp.removeAll(text("NAS_SETTING_RIGHT_MOUSE"));
    m_shortcutsTemp.removeAll(text("NAS_SETTING_MOUSE_WHEEL"));
}

void AddShortcutWindowController::windowDidLoad()
{
    m_loaded = true;
    const QString first = m_itemsTemp.value(0);
    m_functionButton->setTitle(first);
    if (m_isEdit && !acceptsMouseButtons(first))
        removeMouseHotKeys();
    m_hotKeyButton->setEnabled(false);
    // A press in another program's window deactivates this one.
    m_focusConnection = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (m_isShowListItems && focus != windowHandle())
            setListShown(false);
    });
}

void AddShortcutWindowController::showWindow()
{
    if (!m_loaded)
        windowDidLoad();
    if (m_isEdit) {
        m_functionButton->setEnabled(false);
        m_functionButton->setTitle(m_itemsTemp.value(0));
        if (!m_shortcutsTemp.isEmpty()) {
            m_hotKeyButton->setEnabled(true);
            m_hotKeyButton->setTitle(m_shortcutsTemp.first());
        } else {
            VQ_LOG_INFO("Settings") << "There is no more shortcuts to change!";
            m_functionButton->setEnabled(false);
            m_hotKeyButton->setEnabled(false);
        }
        m_title->setText(text("NAS_SETTING_EDIT_SHORTCUT"));
    } else {
        m_hotKeyButton->setTitle(QString());
        m_hotKeyButton->setEnabled(false);
        m_functionButton->setEnabled(true);
        m_functionButton->setTitle(m_itemsTemp.value(0));
        m_title->setText(text("NAS_SETTING_ADD_SHORTCUT"));
    }
    setToolTips();
    // Just inside the pane's top-left corner, over the list it edits, rather
    // than where the window system would centre a dialog.
    if (QWidget* pane = parentWidget())
        move(pane->mapToGlobal(QPoint(7, 7)));
    SettingsWindowController::fadeIn(this);
    show();
    raise();
}

int AddShortcutWindowController::numberOfRows() const
{
    switch (m_tableID) {
    case 1: return int(m_itemsTemp.size());
    case 2: return int(m_shortcutsTemp.size());
    default: return 0;
    }
}

QRectF AddShortcutWindowController::dropDownListFrame() const
{
    const int rows = numberOfRows();
    const double height = rows <= 6 ? kRowHeight * rows : kListMaxHeight;
    double bottom = kHotKeyButtonFrame.y() - 15;
    if (rows <= 6)
        bottom += kListMaxHeight - kRowHeight * rows;
    const double x = m_tableID == 2 ? kHotKeyButtonFrame.x() : kFunctionButtonFrame.x();
    return QRectF(x, bottom, kListWidth, height);
}

void AddShortcutWindowController::shouldShowDropdownListItems(int tableID)
{
    m_tableID = tableID;
    setListShown(!m_isShowListItems);
}

void AddShortcutWindowController::setListShown(bool shown)
{
    m_isShowListItems = shown;
    m_model->setStringList(m_tableID == 1 ? m_itemsTemp : m_tableID == 2 ? m_shortcutsTemp : QStringList());
    if (shown) {
        platform::View::setFrameOf(m_table, dropDownListFrame());
        for (int row = 0; row < m_model->rowCount(); ++row) {
            m_table->setRowHeight(row, int(kRowHeight));
            m_model->setData(m_model->index(row), m_model->index(row).data(), Qt::ToolTipRole);
        }
        m_table->show();
        m_table->raise();
    } else {
        m_table->hide();
    }
}

void AddShortcutWindowController::tableViewDidClickedRow(ZRTabelView*, int row)
{
    const QStringList& list = m_tableID == 1 ? m_itemsTemp : m_shortcutsTemp;
    if (row < 0 || row >= list.size())
        return;
    if (m_tableID == 1)
        chooseFunction(list.at(row), true);
    else if (m_tableID == 2)
        chooseHotKey(list.at(row));
}

void AddShortcutWindowController::chooseFunction(const QString& function, bool recomputeHotKeys)
{
    m_functionButton->setTitle(function);
    if (function == text("NAS_NONE")) {
        m_hotKeyButton->setEnabled(false);
    } else {
        if (m_parent && recomputeHotKeys)
            m_shortcutsTemp = m_parent->recomputedFreeHotKeys();
        if (!acceptsMouseButtons(function))
            removeMouseHotKeys();
        m_hotKeyButton->setEnabled(true);
        m_hotKeyButton->setTitle(m_shortcutsTemp.value(0));
    }
    setListShown(false);
    applyNoneRule();
    setToolTips();
}

void AddShortcutWindowController::selectRowByKeyboard(int step)
{
    const QStringList& list = m_tableID == 1 ? m_itemsTemp : m_shortcutsTemp;
    if (list.isEmpty())
        return;
    const QString shown = (m_tableID == 1 ? m_functionButton : m_hotKeyButton)->title();
    const int current = int(list.indexOf(shown));
    const int row = current < 0 ? (step > 0 ? 0 : int(list.size()) - 1)
                                : std::clamp(current + step, 0, int(list.size()) - 1);
    m_table->clearSelection();
    if (m_tableID == 1)
        chooseFunction(list.at(row), false);
    else
        chooseHotKey(list.at(row));
}

void AddShortcutWindowController::chooseHotKey(const QString& hotKey)
{
    m_hotKeyButton->setTitle(hotKey);
    setListShown(false);
    applyNoneRule();
    setToolTips();
}

void AddShortcutWindowController::applyNoneRule()
{
    if (m_functionButton->title() == text("NAS_NONE")) {
        m_hotKeyButton->setEnabled(false);
        m_hotKeyButton->setTitle(QString());
    } else {
        m_hotKeyButton->setEnabled(true);
    }
}

void AddShortcutWindowController::setToolTips()
{
    m_functionButton->setToolTip(m_functionButton->title());
    m_hotKeyButton->setToolTip(m_hotKeyButton->title());
}

void AddShortcutWindowController::clickSaveKeyboardShortcutButton()
{
    const QString function = m_functionButton->title();
    const QString hotKey = m_hotKeyButton->title();
    if (function != text("NAS_NONE") && !function.isEmpty() && !hotKey.isEmpty() && m_parent)
        m_parent->addItemInListArrayShortCuts(QStringLiteral("%1:%2").arg(function, hotKey));
    CloseAddshortcut();
}

void AddShortcutWindowController::CloseAddshortcut()
{
    if (m_isShowListItems)
        setListShown(false);
    // Gone during the fade, or already fading out for an earlier click.
    if (isVisible() && !SettingsWindowController::fadeOut(this))
        return;
    close();
}

bool AddShortcutWindowController::event(QEvent* event)
{
    // Up and Down choose from an open list, as a click in the row would.
    if (event->type() == QEvent::KeyPress && m_isShowListItems) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            selectRowByKeyboard(key == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (ShortcutKeyForwarding::forwardUnlessShortcut(this, *static_cast<QKeyEvent*>(event),
                                                         event->type() == QEvent::KeyPress))
            return true;
    }
    return QDialog::event(event);
}

void AddShortcutWindowController::mousePressEvent(QMouseEvent* event)
{
    // Only presses outside every control reach the dialog itself.
    if (m_isShowListItems && !m_table->geometry().contains(event->position().toPoint()))
        setListShown(false);
    QDialog::mousePressEvent(event);
}
