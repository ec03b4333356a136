// The keyboard and mouse pane: a borderless window-modal child of the
// settings window listing "function:hot key" lines, with Add, Edit, Delete,
// Save, Cancel and its own close button. Save stores the map and rebuilds the
// key tables; Cancel and the close button store nothing.
#pragma once

#include "KMS/ui/KMSFunctionHotKeys.h"
#include "ui/toolkit/ZRTabelView.h"

#include <QDialog>
#include <QStringList>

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

    void tableViewDidClickedRow(ZRTabelView* tableView, int row) override;
    // The lines of a record in the hot keys' order.
    static QStringList sortListArrayShortCuts(const KMSFunctionHotKeys::HotKeyMap& record);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void setHotkeyAndFunctionKey();
    void showChildWindow();
    void reloadData();

    ZRButton* m_saveButton;
    ZRButton* m_cancelButton;
    ZRButton* m_addButton;
    ZRButton* m_editButton;
    ZRButton* m_deleteButton;
    ZRButton* m_closebutton;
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
