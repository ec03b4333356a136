// The add-or-edit dialog of the function hot-key map: one free phone function
// and one free hot key, handed back to the keyboard and mouse pane as a
// "function:hot key" line. The mouse buttons carry only Home, Menu, Back and Search.
#pragma once

#include "ui/toolkit/ZRTabelView.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QStringListModel;
class ZRButton;

// What the dialog needs of the pane that opened it.
class AddShortcutParent {
public:
    virtual ~AddShortcutParent() = default;
    // The pane's free hot keys, recomputed from its lines.
    virtual QStringList recomputedFreeHotKeys() = 0;
    // Takes a new or changed "function:hot key" line.
    virtual void addItemInListArrayShortCuts(const QString& line) = 0;
};

class AddShortcutWindowController : public QDialog, public ExtendedTableViewDelegate {
    Q_OBJECT
public:
    explicit AddShortcutWindowController(QWidget* pane = nullptr);
    ~AddShortcutWindowController() override;

    void setParentWindowController(AddShortcutParent* parent) { m_parent = parent; }
    void setShortcutsTemp(const QStringList& hotKeys) { m_shortcutsTemp = hotKeys; }
    void setItemsTemp(const QStringList& functions) { m_itemsTemp = functions; }
    void setIsEdit(bool edit) { m_isEdit = edit; }
    const QStringList& shortcutsTemp() const { return m_shortcutsTemp; }
    const QStringList& itemsTemp() const { return m_itemsTemp; }
    bool isEdit() const { return m_isEdit; }

    ZRButton* functionButton() const { return m_functionButton; }
    ZRButton* dropDownListShortcutsButton() const { return m_hotKeyButton; }
    ZRButton* saveButton() const { return m_saveButton; }
    ZRButton* cancelButton() const { return m_cancelButton; }
    QLabel* addAndEditShortcutText() const { return m_title; }
    ZRTabelView* dropDownTable() const { return m_table; }
    bool isShowListItems() const { return m_isShowListItems; }
    int tableID() const { return m_tableID; }
    // The open list's frame in the dialog's y-up coordinates.
    QRectF dropDownListFrame() const;

    // Runs once the pane has set the lists (the window load), then shows.
    void showWindow();
    void dropDownListeItemClick() { shouldShowDropdownListItems(1); }
    void dropDownListShortcutClick() { shouldShowDropdownListItems(2); }
    void clickSaveKeyboardShortcutButton();
    void CloseAddshortcut();
    int numberOfRows() const;
    void tableViewDidClickedRow(ZRTabelView* tableView, int row) override;

    // Home, Menu, Back or Search, by their localised names.
    static bool acceptsMouseButtons(const QString& function);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void windowDidLoad();
    void shouldShowDropdownListItems(int tableID);
    void setListShown(bool shown);
    // A keyboard choice keeps the free hot keys the list was opened with.
    void chooseFunction(const QString& function, bool recomputeHotKeys);
    void selectRowByKeyboard(int step);
    void chooseHotKey(const QString& hotKey);
    void applyNoneRule();
    void removeMouseHotKeys();
    void setToolTips();

    AddShortcutParent* m_parent = nullptr;
    QStringList m_itemsTemp;
    QStringList m_shortcutsTemp;
    bool m_isEdit = false;
    bool m_loaded = false;
    bool m_isShowListItems = false;
    int m_tableID = 0;
    QLabel* m_title;
    ZRButton* m_functionButton;
    ZRButton* m_hotKeyButton;
    ZRButton* m_saveButton;
    ZRButton* m_cancelButton;
    ZRButton* m_closeButton;
    ZRTabelView* m_table;
    QStringListModel* m_model;
    QMetaObject::Connection m_focusConnection;
};
