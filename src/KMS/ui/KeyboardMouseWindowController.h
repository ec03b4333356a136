// The keyboard and mouse pane: a borderless window-modal child of the
// settings window listing "function:hot key" lines, with Add, Edit, Delete,
// Save, Cancel and its own close button. Save stores the map and rebuilds the
// key tables; Cancel and the close button store nothing. Below the list the
// mode-switch shortcut is shown with its own Change and Delete: a change is
// stored at once, apart from the map, and the menus and the mirroring
// window's tool tip are told.
#pragma once

#include "KMS/ui/KMSFunctionHotKeys.h"
#include "ui/toolkit/ZRTabelView.h"

#include <QDialog>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QLabel;
class QStringListModel;
class ZRButton;
class KeyboardMouseWindowController;

// Opens the hot-key dialog that hands one line back through
// addItemInListArrayShortCuts (the settings' dialog, or a test).
class KMSHotKeyDialogOpener {
public:
    virtual ~KMSHotKeyDialogOpener() = default;
    virtual void openHotKeyDialog(KeyboardMouseWindowController* pane, const QStringList& freeHotKeys,
                                  const QStringList& freeFunctions, bool isEdit) = 0;
};

class KeyboardMouseWindowController : public QDialog, public ExtendedTableViewDelegate {
    Q_OBJECT
public:
    explicit KeyboardMouseWindowController(QWidget* settingsWindow = nullptr);

    // The opener's record (hot key -> code); Save rewrites it in place.
    void setRecordValue(KMSFunctionHotKeys::HotKeyMap* record);
    void setHotKeyDialogOpener(KMSHotKeyDialogOpener* opener) { m_opener = opener; }

    const QStringList& listArrayShortCuts() const { return m_listArrayShortCuts; }
    qint64 rowSelected() const { return m_rowSelected; }
    const QStringList& hotKeys() const { return m_hotKeys; }
    const QStringList& scanCodes() const { return m_scanCodes; }
    bool isEdit() const { return m_isEdit; }
    bool editAndDeleteEnabled() const;
    // The title bar's close button (dashboard kind 3).
    ZRButton* closebutton() const { return m_closebutton; }

    // Button actions.
    void Addkeyboard();
    void didClickEditButton();
    void didClickDeleteButton();
    void didClickSaveButton();
    void didClickCancelButton();
    // The hot-key dialog's result: "function:hot key".
    void addItemInListArrayShortCuts(const QString& line);

    // The mode-switch shortcut: Change waits for the next shortcut typed in
    // the pane (Escape, or Change again, gives up); Delete removes it.
    void didClickChangeModeShortcutButton();
    void didClickDeleteModeShortcutButton();
    // Stores the record (none: the removed state), writes it to disk and
    // posts "UpdateMenuForShortCutNotification".
    void updateShortcutWithRecordValue(const std::optional<QVariantMap>& record);
    bool isRecordingModeShortcut() const { return m_isRecordingModeShortcut; }
    QLabel* modeShortcutText() const { return m_modeShortcutText; }
    ZRButton* changeModeShortcutButton() const { return m_changeModeShortcutButton; }
    ZRButton* deleteModeShortcutButton() const { return m_deleteModeShortcutButton; }
    ZRButton* addButton() const { return m_addButton; }
    ZRButton* editButton() const { return m_editButton; }
    ZRButton* deleteButton() const { return m_deleteButton; }

    void tableViewDidClickedRow(ZRTabelView* tableView, int row) override;
    // The lines of a record in the hot keys' order.
    static QStringList sortListArrayShortCuts(const KMSFunctionHotKeys::HotKeyMap& record);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void setHotkeyAndFunctionKey();
    void showChildWindow();
    void reloadData();
    void showModeShortcut();
    void setRecordingModeShortcut(bool recording);
    // A key typed while Change waits: true when the pane took it.
    bool recordModeShortcut(QKeyEvent* event);

    ZRButton* m_saveButton;
    ZRButton* m_cancelButton;
    ZRButton* m_addButton;
    ZRButton* m_editButton;
    ZRButton* m_deleteButton;
    ZRButton* m_closebutton;
    ZRButton* m_changeModeShortcutButton;
    ZRButton* m_deleteModeShortcutButton;
    QLabel* m_modeShortcutTitle;
    QLabel* m_modeShortcutText;
    bool m_isRecordingModeShortcut = false;
    QLabel* m_windowTitle;
    QStringList m_listArrayShortCuts;
    ZRTabelView* m_shortCutTableView;
    QStringListModel* m_model;
    KMSFunctionHotKeys::HotKeyMap* m_recordValue = nullptr;
    KMSFunctionHotKeys::HotKeyMap m_ownRecord;
    qint64 m_rowSelected = 0;
    QStringList m_hotKeys;
    QStringList m_scanCodes;
    QStringList m_keysSeted;
    QStringList m_funcsSeted;
    bool m_isEdit = false;
    KMSHotKeyDialogOpener* m_opener = nullptr;
};
