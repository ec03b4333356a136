// The settings' keyboard and mouse pane: a line chosen in the add-or-edit
// dialog reaches the pane and, on Save, the settings' record.
#include "app/AppKeyboardMousePane.h"

#include <gtest/gtest.h>

TEST(AppKeyboardMousePane, ChosenLineReachesTheRecordAndEditReopensTheDialog)
{
    QMap<QString, int> record;
    auto pane = std::make_unique<AppKeyboardMousePane>(nullptr);
    pane->setRecordValue(&record);
    auto* list = static_cast<KeyboardMouseWindowController*>(pane->window());

    list->Addkeyboard();
    AddShortcutWindowController* dialog = pane->hotKeyDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isEdit());
    dialog->dropDownListeItemClick();
    dialog->tableViewDidClickedRow(dialog->dropDownTable(), 1);  // the first phone function
    dialog->clickSaveKeyboardShortcutButton();
    ASSERT_EQ(list->listArrayShortCuts().size(), 1);

    list->didClickSaveButton();
    EXPECT_EQ(record.size(), 1);

    list->didClickEditButton();
    ASSERT_NE(pane->hotKeyDialog(), nullptr);
    EXPECT_TRUE(pane->hotKeyDialog()->isEdit());
    pane.reset();  // with the dialog still open
}
