// Editing the hot-key lines: every hot key carries at most one function and
// every function sits on at most one hot key; nothing is stored before Save.
#include "KMS/ui/KeyboardMouseWindowController.h"

#include "settings/SettingButtons.h"
#include "settings/Settings.h"
#include "settings/ShortCutRecorder.h"
#include "settings/ShortcutKeyForwarding.h"
#include "common/LocalExtensions.h"
#include "platform/KeyMap.h"
#include "platform/NotificationCenter.h"
#include "platform/QtLog.h"
#include "platform/UserDefaults.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"
#include "ui/toolkit/ZRTitleButtonCells.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStringListModel>

using KMSFunctionHotKeys::HotKeyMap;

namespace {
ZRButton* titledButton(const char* key, const QRect& frame, QWidget* parent)
{
    auto* button = new ZRButton(parent, std::make_unique<ZRRoundRectButtonCell>());
    button->setTitle(localizedString(QString::fromLatin1(key)));
    button->setGeometry(frame);
    return button;
}

// The list's own buttons: bordered text, as the settings windows draw them.
ZRButton* borderedButton(const char* key, const QRect& frame, QWidget* parent)
{
    auto cell = std::make_unique<ZRSettingButtonCell>();
    cell->setSettingButtonType(1);
    auto* button = new ZRButton(parent, std::move(cell));
    button->setTitle(localizedString(QString::fromLatin1(key)));
    button->setGeometry(frame);
    return button;
}

QString functionOf(const QString& line)
{
    return line.section(QLatin1Char(':'), 0, 0);
}

QString hotKeyOf(const QString& line)
{
    return line.section(QLatin1Char(':'), 1, 1);
}
}  // namespace

KeyboardMouseWindowController::KeyboardMouseWindowController(QWidget* settingsWindow)
    : QDialog(settingsWindow, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(420, 364);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.98, 0.98, 0.98));
    setPalette(p);
    setWindowTitle(localizedString(QStringLiteral("NAS_KEYBOARD_MOUSE_SHORTCUT")));

    m_windowTitle = new QLabel(windowTitle(), this);
    m_windowTitle->setGeometry(16, 10, 358, 24);
    QFont titleFont = m_windowTitle->font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    m_windowTitle->setFont(titleFont);

    m_shortCutTableView = new ZRTabelView(this);
    m_shortCutTableView->setGeometry(16, 42, 388, 176);
    m_model = new QStringListModel(this);
    m_shortCutTableView->setModel(m_model);
    m_shortCutTableView->horizontalHeader()->hide();
    m_shortCutTableView->verticalHeader()->hide();
    m_shortCutTableView->horizontalHeader()->setStretchLastSection(true);
    m_shortCutTableView->setShowGrid(false);
    m_shortCutTableView->setExtendedDelegate(this);

    m_addButton = borderedButton("NAS_ADD", QRect(16, 226, 80, 26), this);
    m_editButton = borderedButton("NAS_EDIT", QRect(102, 226, 80, 26), this);
    m_deleteButton = borderedButton("NAS_DELETE", QRect(188, 226, 80, 26), this);

    m_modeShortcutTitle = new QLabel(localizedString(QStringLiteral("NAS_MODE_SWITCH_SHORTCUT")), this);
    m_modeShortcutTitle->setGeometry(16, 264, 388, 18);
    QFont sectionFont = m_modeShortcutTitle->font();
    sectionFont.setBold(true);
    m_modeShortcutTitle->setFont(sectionFont);
    m_modeShortcutText = new QLabel(this);
    m_modeShortcutText->setGeometry(16, 289, 214, 20);
    m_changeModeShortcutButton =
        borderedButton("NAS_SETTINGS_BTN_CHANGE_AUTO_CONNECT_DEVICE", QRect(238, 286, 80, 26), this);
    m_deleteModeShortcutButton = borderedButton("NAS_DELETE", QRect(324, 286, 80, 26), this);
    connect(m_changeModeShortcutButton, &ZRButton::clicked, this, [this] { didClickChangeModeShortcutButton(); });
    connect(m_deleteModeShortcutButton, &ZRButton::clicked, this, [this] { didClickDeleteModeShortcutButton(); });

    m_saveButton = titledButton("NAS_SAVE", QRect(238, 326, 80, 26), this);
    m_cancelButton = titledButton("NAS_CANCEL", QRect(324, 326, 80, 26), this);
    connect(m_addButton, &ZRButton::clicked, this, [this] { Addkeyboard(); });
    connect(m_editButton, &ZRButton::clicked, this, [this] { didClickEditButton(); });
    connect(m_deleteButton, &ZRButton::clicked, this, [this] { didClickDeleteButton(); });
    connect(m_saveButton, &ZRButton::clicked, this, [this] { didClickSaveButton(); });
    connect(m_cancelButton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });

    auto closeCell = std::make_unique<ZRDashBoardButtonCell>();
    closeCell->setDashBoardType(3);
    m_closebutton = new ZRButton(this, std::move(closeCell));
    m_closebutton->setGeometry(width() - 30, 12, 20, 20);
    connect(m_closebutton, &ZRButton::clicked, this, [this] { didClickCancelButton(); });

    m_hotKeys = KMSFunctionHotKeys::initialHotKeys();
    m_scanCodes = KMSFunctionHotKeys::initialFunctions();
    setRecordValue(&m_ownRecord);
    showModeShortcut();
}

void KeyboardMouseWindowController::setRecordValue(HotKeyMap* record)
{
    m_recordValue = record;
    m_listArrayShortCuts.clear();
    if (!m_recordValue->isEmpty()) {
        VQ_LOG_INFO("KMS") << "co " << m_recordValue->size() << " short cut ";
        m_listArrayShortCuts = sortListArrayShortCuts(*m_recordValue);
    }
    m_rowSelected = 0;
    reloadData();
}

bool KeyboardMouseWindowController::editAndDeleteEnabled() const
{
    return !m_listArrayShortCuts.isEmpty();
}

void KeyboardMouseWindowController::reloadData()
{
    m_model->setStringList(m_listArrayShortCuts);
    m_editButton->setEnabled(editAndDeleteEnabled());
    m_deleteButton->setEnabled(editAndDeleteEnabled());
}

QStringList KeyboardMouseWindowController::sortListArrayShortCuts(const HotKeyMap& record)
{
    QStringList lines;
    for (const QString& hotKey : KMSFunctionHotKeys::sortedHotKeys())
        if (record.contains(hotKey))
            lines << KMSFunctionHotKeys::lineFor(record.value(hotKey), hotKey);
    return lines;
}

void KeyboardMouseWindowController::setHotkeyAndFunctionKey()
{
    m_keysSeted.clear();
    m_funcsSeted.clear();
    m_hotKeys = KMSFunctionHotKeys::initialHotKeys();
    m_scanCodes = KMSFunctionHotKeys::initialFunctions();
    for (const QString& line : m_listArrayShortCuts) {
        m_hotKeys.removeAll(hotKeyOf(line));
        m_scanCodes.removeAll(functionOf(line));
        m_keysSeted << hotKeyOf(line);
        m_funcsSeted << functionOf(line);
    }
}

void KeyboardMouseWindowController::Addkeyboard()
{
    m_isEdit = false;
    setHotkeyAndFunctionKey();
    showChildWindow();
}

void KeyboardMouseWindowController::didClickEditButton()
{
    if (m_listArrayShortCuts.isEmpty())
        return;
    m_isEdit = true;
    setHotkeyAndFunctionKey();
    m_scanCodes.prepend(functionOf(m_listArrayShortCuts.value(static_cast<int>(m_rowSelected))));
    showChildWindow();
}

void KeyboardMouseWindowController::showChildWindow()
{
    if (m_opener)
        m_opener->openHotKeyDialog(this, m_hotKeys, m_scanCodes, m_isEdit);
}

void KeyboardMouseWindowController::addItemInListArrayShortCuts(const QString& line)
{
    const QString function = functionOf(line);
    const QString hotKey = hotKeyOf(line);
    VQ_LOG_INFO("KMS") << "function name = " << function;
    setHotkeyAndFunctionKey();
    if (m_listArrayShortCuts.isEmpty()) {
        m_listArrayShortCuts << line;
    } else if (m_keysSeted.contains(hotKey)) {
        return;
    } else if (const int at = static_cast<int>(m_funcsSeted.indexOf(function)); at >= 0) {
        m_listArrayShortCuts[at] = line;
    } else {
        m_listArrayShortCuts.prepend(line);
    }
    HotKeyMap record;
    for (const QString& l : m_listArrayShortCuts)
        if (const auto code = KMSFunctionHotKeys::codeOfFunction(functionOf(l)))
            record.insert(hotKeyOf(l), *code);
    m_listArrayShortCuts = sortListArrayShortCuts(record);
    reloadData();
}

void KeyboardMouseWindowController::didClickDeleteButton()
{
    if (m_listArrayShortCuts.isEmpty())
        return;
    m_listArrayShortCuts.removeAt(static_cast<int>(m_rowSelected));
    reloadData();
    if (m_rowSelected == m_listArrayShortCuts.size())
        m_rowSelected = 0;
}

void KeyboardMouseWindowController::didClickSaveButton()
{
    m_recordValue->clear();
    for (const QString& line : m_listArrayShortCuts)
        if (const auto code = KMSFunctionHotKeys::codeOfFunction(functionOf(line)))
            m_recordValue->insert(hotKeyOf(line), *code);
    KMSFunctionHotKeys::saveMap(*m_recordValue);
    close();
}

void KeyboardMouseWindowController::didClickCancelButton()
{
    close();
}

void KeyboardMouseWindowController::showModeShortcut()
{
    const QString shown = ShortCutRecorder::getCurrentShortCutString();
    m_modeShortcutText->setText(m_isRecordingModeShortcut ? localizedString(QStringLiteral("NAS_MODE_SWITCH_SHORTCUT_TYPE"))
                                : shown.isEmpty()           ? localizedString(QStringLiteral("NAS_NONE"))
                                                            : shown);
    m_deleteModeShortcutButton->setEnabled(!shown.isEmpty() && !m_isRecordingModeShortcut);
}

void KeyboardMouseWindowController::setRecordingModeShortcut(bool recording)
{
    if (recording == m_isRecordingModeShortcut)
        return;
    m_isRecordingModeShortcut = recording;
    // Every key comes here while it waits, whichever control has the focus.
    if (recording)
        grabKeyboard();
    else
        releaseKeyboard();
    showModeShortcut();
}

void KeyboardMouseWindowController::didClickChangeModeShortcutButton()
{
    setRecordingModeShortcut(!m_isRecordingModeShortcut);
}

void KeyboardMouseWindowController::didClickDeleteModeShortcutButton()
{
    setRecordingModeShortcut(false);
    updateShortcutWithRecordValue(std::nullopt);
}

void KeyboardMouseWindowController::updateShortcutWithRecordValue(const std::optional<QVariantMap>& record)
{
    ShortCutRecorder::storeShortCut(platform::UserDefaults::standardUserDefaults(), record);
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(Settings::kUpdateMenuForShortCutNotification), nullptr, {});
    showModeShortcut();
}

bool KeyboardMouseWindowController::recordModeShortcut(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        setRecordingModeShortcut(false);
        return true;
    }
    // Modifiers alone, a key without one and the reserved pair keep it waiting.
    const auto record = ShortCutRecorder::recordForKey(event->key(), event->modifiers(), platform::macKeyCodeForEvent(*event));
    if (!record)
        return true;
    setRecordingModeShortcut(false);
    updateShortcutWithRecordValue(record);
    return true;
}

bool KeyboardMouseWindowController::event(QEvent* event)
{
    if (m_isRecordingModeShortcut) {
        switch (event->type()) {
        case QEvent::ShortcutOverride:  // no menu or window shortcut takes the keys meanwhile
            event->accept();
            return true;
        case QEvent::KeyPress:
            return recordModeShortcut(static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
            return true;
        case QEvent::Hide:
            setRecordingModeShortcut(false);
            break;
        default:
            break;
        }
    }
    return QDialog::event(event);
}

void KeyboardMouseWindowController::tableViewDidClickedRow(ZRTabelView*, int row)
{
    m_rowSelected = row;
}

void KeyboardMouseWindowController::keyPressEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, true))
        QDialog::keyPressEvent(event);
}

void KeyboardMouseWindowController::keyReleaseEvent(QKeyEvent* event)
{
    if (!ShortcutKeyForwarding::forwardUnlessShortcut(this, *event, false))
        QDialog::keyReleaseEvent(event);
}
