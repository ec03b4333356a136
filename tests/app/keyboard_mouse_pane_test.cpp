// The settings' keyboard and mouse pane: a line chosen in the add-or-edit
// dialog reaches the pane and, on Save, the settings' record.
#include "app/AppKeyboardMousePane.h"
#include "ui/toolkit/ZRButton.h"
#include "ui/toolkit/ZRImageButtonCells.h"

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
    // It opens just inside the pane's top-left corner.
    list->move(200, 150);
    dialog->showWindow();
    EXPECT_EQ(dialog->pos(), list->mapToGlobal(QPoint(7, 7)));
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

// The pane's own close button, which the settings window shows as the
// dashboard's close kind, ends it without storing anything.
TEST(AppKeyboardMousePane, CloseButtonClosesWithoutStoring)
{
    QMap<QString, int> record{{QStringLiteral("F1"), 7}};
    AppKeyboardMousePane pane(nullptr);
    pane.setRecordValue(&record);
    auto* list = static_cast<KeyboardMouseWindowController*>(pane.window());
    list->show();
    list->didClickDeleteButton();
    ASSERT_TRUE(list->listArrayShortCuts().isEmpty());

    auto* close = qobject_cast<ZRButton*>(pane.closebutton());
    ASSERT_NE(close, nullptr);
    auto* cell = close->cellAs<ZRDashBoardButtonCell>();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->dashBoardType(), 3);
    emit close->clicked(close);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(record.value(QStringLiteral("F1")), 7) << "the deleted line is not stored";
}
