// The hot-key dialog: which hot keys it offers for which function, what Save
// hands back, and its list geometry.
#include "settings/AddShortcutWindowController.h"

#include "common/LocalExtensions.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {
// Drives AddShortcutWindowController through its public calls and arrow keys against a pane
// double, checking that the chosen function decides which hot keys are offered and that Save hands
// the pane one "function:hot key" line. The tests fill the dialog through open(), then read its
// button titles, its lists and PaneDouble::added. Expected texts come from localizedString instead
// of literals, so they follow the loaded language. The double works out the free keys from bound
// at each call, so a change to bound after opening shows whether the dialog asked again.
QString t(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

QStringList allHotKeys()
{
    // The order matters because tests choose rows by position: right mouse is 0, mouse wheel 1,
    // and F1 to F12 are 2 to 13, which makes 14 entries.
    QStringList keys{t("NAS_SETTING_RIGHT_MOUSE"), t("NAS_SETTING_MOUSE_WHEEL")};
    for (int i = 1; i <= 12; ++i)
        keys << QStringLiteral("F%1").arg(i);
    return keys;
}

// The pane: its free hot keys are all but the bound ones.
struct PaneDouble : AddShortcutParent {
    QStringList bound;
    QStringList added;
    QStringList recomputedFreeHotKeys() override
    {
        QStringList free = allHotKeys();
        // Removing bound keys keeps the order of the rest, so with F2 bound F3 moves up to the
        // place right after F1.
        for (const QString& k : bound)
            free.removeAll(k);
        return free;
    }
    void addItemInListArrayShortCuts(const QString& line) override { added << line; }
};

class AddShortcutDialogTest : public ::testing::Test {
protected:
    void open(bool edit, const QStringList& functions)
    {
        // Parent, mode and both lists are in place before showWindow(). The hot keys passed here
        // are those free at this moment; a later change to pane.bound reaches the dialog only when
        // it asks the pane again.
        dialog.setParentWindowController(&pane);
        dialog.setIsEdit(edit);
        dialog.setItemsTemp(functions);
        dialog.setShortcutsTemp(pane.recomputedFreeHotKeys());
        dialog.showWindow();
    }
    // The key has to be in the list: indexOf returns -1 for a text it does not find, which is no
    // valid row.
    int rowOf(const QStringList& list, const char* key) { return int(list.indexOf(t(key))); }
    // Declared before the dialog and so destroyed after it, which keeps the pointer given to
    // setParentWindowController() valid for the dialog's whole life.
    PaneDouble pane;
    AddShortcutWindowController dialog;
};
} // namespace

TEST_F(AddShortcutDialogTest, MouseButtonsOnlyForHomeMenuBackSearch)
{
    const QStringList functions{t("NAS_NONE"), t("NAS_SETTING_HOME"), t("NAS_SETTING_VOLUME_UP")};
    open(false, functions);
    EXPECT_EQ(dialog.addAndEditShortcutText()->text(), t("NAS_SETTING_ADD_SHORTCUT"));
    // The dialog opens on "None", the first function, and that one takes no hot key.
    EXPECT_FALSE(dialog.dropDownListShortcutsButton()->isEnabled());

    dialog.dropDownListeItemClick();
    dialog.tableViewDidClickedRow(dialog.dropDownTable(), rowOf(functions, "NAS_SETTING_VOLUME_UP"));
    EXPECT_FALSE(dialog.shortcutsTemp().contains(t("NAS_SETTING_RIGHT_MOUSE")));
    EXPECT_FALSE(dialog.shortcutsTemp().contains(t("NAS_SETTING_MOUSE_WHEEL")));
    // All 14 keys less the two mouse buttons leave F1 to F12, so the title falls on F1, the first
    // of them.
    EXPECT_EQ(dialog.shortcutsTemp().size(), 12);
    EXPECT_EQ(dialog.dropDownListShortcutsButton()->title(), QStringLiteral("F1"));
    EXPECT_FALSE(dialog.isShowListItems());

    dialog.dropDownListeItemClick();
    dialog.tableViewDidClickedRow(dialog.dropDownTable(), rowOf(functions, "NAS_SETTING_HOME"));
    // Moving on to Home brings the mouse buttons back, so the offer is built anew from the free
    // keys and not narrowed further from the 12 left by Volume up.
    EXPECT_EQ(dialog.shortcutsTemp().first(), t("NAS_SETTING_RIGHT_MOUSE"));
    EXPECT_EQ(dialog.shortcutsTemp().size(), 14);
    dialog.dropDownListShortcutClick();
    // Row 0 is the right mouse button, so row 1 is the wheel.
    dialog.tableViewDidClickedRow(dialog.dropDownTable(), 1);
    dialog.clickSaveKeyboardShortcutButton();
    EXPECT_EQ(pane.added, QStringList{t("NAS_SETTING_HOME") + ":" + t("NAS_SETTING_MOUSE_WHEEL")});
}

TEST_F(AddShortcutDialogTest, NoneAddsNothing)
{
    open(false, {t("NAS_NONE"), t("NAS_SETTING_BACK")});
    EXPECT_TRUE(dialog.dropDownListShortcutsButton()->title().isEmpty());
    dialog.clickSaveKeyboardShortcutButton();
    EXPECT_TRUE(pane.added.isEmpty());
}

TEST_F(AddShortcutDialogTest, EditingCallNeverOffersTheMouseButtons)
{
    pane.bound = {QStringLiteral("F2")};  // Call's own hot key
    open(true, {t("NAS_SETTING_CALL"), t("NAS_NONE")});
    EXPECT_EQ(dialog.addAndEditShortcutText()->text(), t("NAS_SETTING_EDIT_SHORTCUT"));
    // Editing changes only the hot key: the function is fixed to the first entry passed in, here
    // Call.
    EXPECT_FALSE(dialog.functionButton()->isEnabled());
    EXPECT_EQ(dialog.functionButton()->title(), t("NAS_SETTING_CALL"));
    EXPECT_FALSE(dialog.shortcutsTemp().contains(t("NAS_SETTING_RIGHT_MOUSE")));
    EXPECT_FALSE(dialog.shortcutsTemp().contains(QStringLiteral("F2")));
    // With F2 bound and the mouse buttons left out, the offer runs F1, F3, F4 and on, so F1 is row
    // 0 and F3 row 1.
    EXPECT_EQ(dialog.dropDownListShortcutsButton()->title(), QStringLiteral("F1"));
    dialog.dropDownListShortcutClick();
    dialog.tableViewDidClickedRow(dialog.dropDownTable(), 1);  // F3: F2 is bound
    dialog.clickSaveKeyboardShortcutButton();
    EXPECT_EQ(pane.added, QStringList{t("NAS_SETTING_CALL") + ":F3"});
}

TEST_F(AddShortcutDialogTest, EditingWithEveryHotKeyBoundDisablesBoth)
{
    pane.bound = allHotKeys();
    open(true, {t("NAS_SETTING_HOME")});
    EXPECT_FALSE(dialog.functionButton()->isEnabled());
    // With no free hot key there is nothing to choose, and Save then leaves the pane uncalled.
    EXPECT_FALSE(dialog.dropDownListShortcutsButton()->isEnabled());
    dialog.clickSaveKeyboardShortcutButton();
    EXPECT_TRUE(pane.added.isEmpty());
}

TEST_F(AddShortcutDialogTest, ListsOfSixAndSevenShareTheirTopEdge)
{
    QStringList six{t("NAS_NONE")};
    for (const char* key : {"NAS_SETTING_HOME", "NAS_SETTING_BACK", "NAS_SETTING_MENU", "NAS_SETTING_SEARCH",
                            "NAS_SETTING_CALL"})
        six << t(key);
    open(false, six);
    dialog.dropDownListeItemClick();
    const QRectF sixFrame = dialog.dropDownListFrame();
    EXPECT_EQ(sixFrame.height(), 210);
    EXPECT_EQ(sixFrame.width(), 112);
    dialog.dropDownListeItemClick();  // closes
    EXPECT_FALSE(dialog.isShowListItems());

    dialog.setItemsTemp(six + QStringList{t("NAS_SETTING_INTERNET")});
    dialog.dropDownListeItemClick();
    const QRectF sevenFrame = dialog.dropDownListFrame();
    EXPECT_EQ(sevenFrame.height(), 260);
    // Here y is measured from the bottom, so y + height is the top edge. The seventh row makes the
    // list 50 higher (260 - 210), and its y must drop by the same 50 for the top to stay put.
    EXPECT_EQ(sixFrame.y() + sixFrame.height(), sevenFrame.y() + sevenFrame.height());
    EXPECT_EQ(dialog.numberOfRows(), 7);
}

TEST_F(AddShortcutDialogTest, ArrowKeysChooseFromTheOpenListWithoutReachingThePhone)
{
    const QStringList functions{t("NAS_NONE"), t("NAS_SETTING_VOLUME_UP"), t("NAS_SETTING_HOME")};
    open(false, functions);
    pane.bound = {QStringLiteral("F1")};  // bound since the opening: a click would drop it
    dialog.dropDownListeItemClick();
    QTest::keyClick(&dialog, Qt::Key_Down);  // from "None" to Volume up; the list closes
    EXPECT_EQ(dialog.functionButton()->title(), t("NAS_SETTING_VOLUME_UP"));
    EXPECT_FALSE(dialog.isShowListItems());
    // The key press leaves no row selected in the table, although the choice has been taken over
    // into the button's title.
    EXPECT_TRUE(dialog.dropDownTable()->selectionModel()->selectedIndexes().isEmpty());
    // The free hot keys of the opening, without the mouse buttons.
    EXPECT_EQ(dialog.dropDownListShortcutsButton()->title(), QStringLiteral("F1"));
    EXPECT_FALSE(dialog.shortcutsTemp().contains(t("NAS_SETTING_MOUSE_WHEEL")));

    dialog.dropDownListShortcutClick();
    QTest::keyClick(&dialog, Qt::Key_Down);
    // One step down from F1 in the list of the opening, where F2 comes next.
    EXPECT_EQ(dialog.dropDownListShortcutsButton()->title(), QStringLiteral("F2"));
    QTest::keyClick(&dialog, Qt::Key_Up);  // no list open: goes to the phone, changes nothing
    EXPECT_EQ(dialog.dropDownListShortcutsButton()->title(), QStringLiteral("F2"));
    dialog.clickSaveKeyboardShortcutButton();
    EXPECT_EQ(pane.added, QStringList{t("NAS_SETTING_VOLUME_UP") + ":F2"});
}
