// The keyboard and mouse pane: listing, adding, moving, deleting and saving
// hot-key lines, with lines handed in as the hot-key dialog would.
#include "KMS/ui/KeyboardMouseWindowController.h"
#include "common/LocalExtensions.h"
#include "common/ScanCode.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingButtons.h"
#include "settings/ShortCutRecorder.h"
#include "ui/toolkit/ZRButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Map = KMSFunctionHotKeys::HotKeyMap;

QString name(const char* key)
{
    return localizedString(QString::fromLatin1(key));
}

QString line(const char* function, const QString& hotKey)
{
    return name(function) + ":" + hotKey;
}

class RecordingOpener : public KMSHotKeyDialogOpener {
public:
    int opened = 0;
    QStringList hotKeys, functions;
    bool isEdit = false;
    void openHotKeyDialog(KeyboardMouseWindowController*, const QStringList& h, const QStringList& f, bool e) override
    {
        ++opened;
        hotKeys = h;
        functions = f;
        isEdit = e;
    }
};

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& d = platform::UserDefaults::standardUserDefaults();
        for (const QString& k : KMSFunctionHotKeys::sortedHotKeys())
            d.removeObject(k);
        for (const char* k : {"ModeChangeKeyCode", "ModeChangeKeyModifier", "ModeChangeVisualizeString",
                              "ModeChangeMenuApplyString"})
            d.removeObject(k);
    }
};

// Counts "UpdateMenuForShortCutNotification" while it lives.
struct ShortcutNotices {
    int count = 0;
    ShortcutNotices()
    {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("UpdateMenuForShortCutNotification"), [this](const auto&) { ++count; });
    }
    ~ShortcutNotices() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

TEST_F(PaneTest, ListsTheRecordInHotKeyOrder)
{
    struct Case {
        Map record;
        QStringList lines;
    } cases[] = {
        {{}, {}},
        {{{"F3", 172}, {"F1", 158}}, {line("NAS_SETTING_BACK", "F1"), line("NAS_SETTING_HOME", "F3")}},
        {{{name("NAS_SETTING_MOUSE_WHEEL"), -2}, {"F12", 114}, {name("NAS_SETTING_RIGHT_MOUSE"), 158}},
         {line("NAS_SETTING_VOLUME_DOWN", "F12"), line("NAS_SETTING_BACK", name("NAS_SETTING_RIGHT_MOUSE")),
          line("NAS_SETTING_ENABLE_DISABLE_PSS", name("NAS_SETTING_MOUSE_WHEEL"))}},
        {{{"F2", 999}}, {"#999:F2"}},                    // a code without a function keeps its number
        {{{"Rechte Maustaste", 172}}, {}},               // a mouse key saved in another language
    };
    for (Case& c : cases) {
        KeyboardMouseWindowController pane;
        pane.setRecordValue(&c.record);
        EXPECT_EQ(pane.listArrayShortCuts(), c.lines);
        EXPECT_EQ(pane.editAndDeleteEnabled(), !c.lines.isEmpty());
    }
}

TEST_F(PaneTest, AddingKeepsOneFunctionPerHotKeyAndOneHotKeyPerFunction)
{
    struct Case {
        const char* what;
        Map record;
        QString added;
        QStringList lines;
    } cases[] = {
        {"first line", {}, line("NAS_SETTING_HOME", "F2"), {line("NAS_SETTING_HOME", "F2")}},
        {"a used hot key changes nothing", {{"F2", 172}}, line("NAS_SETTING_BACK", "F2"), {line("NAS_SETTING_HOME", "F2")}},
        {"a used function moves", {{"F2", 172}, {"F1", 158}}, line("NAS_SETTING_HOME", "F5"),
         {line("NAS_SETTING_BACK", "F1"), line("NAS_SETTING_HOME", "F5")}},
        {"a new pair is sorted in", {{"F5", 172}}, line("NAS_SETTING_MENU", "F1"),
         {line("NAS_SETTING_MENU", "F1"), line("NAS_SETTING_HOME", "F5")}},
    };
    for (Case& c : cases) {
        KeyboardMouseWindowController pane;
        pane.setRecordValue(&c.record);
        pane.addItemInListArrayShortCuts(c.added);
        EXPECT_EQ(pane.listArrayShortCuts(), c.lines) << c.what;
    }
}

TEST_F(PaneTest, AddAndEditOfferTheFreeEntries)
{
    Map record{{"F1", 158}};
    RecordingOpener opener;
    KeyboardMouseWindowController pane;
    pane.setRecordValue(&record);
    pane.setHotKeyDialogOpener(&opener);
    pane.Addkeyboard();
    ASSERT_EQ(opener.opened, 1);
    EXPECT_FALSE(opener.isEdit);
    EXPECT_EQ(opener.hotKeys.size(), 13);
    EXPECT_FALSE(opener.hotKeys.contains("F1"));
    EXPECT_EQ(opener.hotKeys.first(), name("NAS_SETTING_RIGHT_MOUSE"));
    EXPECT_EQ(opener.functions.size(), 16);
    EXPECT_FALSE(opener.functions.contains(name("NAS_SETTING_BACK")));
    pane.didClickEditButton();
    EXPECT_TRUE(opener.isEdit);
    EXPECT_EQ(opener.functions.first(), name("NAS_SETTING_BACK"));
}

TEST_F(PaneTest, DeletingTheLastRowResetsTheSelection)
{
    Map record{{"F1", 158}, {"F2", 172}, {"F3", 127}};
    KeyboardMouseWindowController pane;
    pane.setRecordValue(&record);
    pane.tableViewDidClickedRow(nullptr, 2);
    pane.didClickDeleteButton();
    EXPECT_EQ(pane.listArrayShortCuts().size(), 2);
    EXPECT_EQ(pane.rowSelected(), 0);
}

TEST_F(PaneTest, SaveStoresOnlyTheMapAndRebuildsTheKeyTables)
{
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setInteger("F4", 115);
    d.setInteger("ModeChangeKeyCode", 48);
    Map record{{"F1", 158}, {"F4", 115}, {"F7", 999}};
    KeyboardMouseWindowController pane;
    pane.setRecordValue(&record);
    pane.tableViewDidClickedRow(nullptr, 1);  // F4
    pane.didClickDeleteButton();
    pane.didClickSaveButton();
    EXPECT_EQ(record, (Map{{"F1", 158}, {"F7", 999}})) << "the opener's record is rewritten";
    EXPECT_EQ(d.integerForKey("F1"), 158);
    EXPECT_EQ(d.integerForKey("F7"), 999);
    EXPECT_FALSE(d.hasStoredValue("F4"));
    EXPECT_EQ(d.integerForKey("ModeChangeKeyCode"), 48);
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(122), 158) << "F1 follows the saved map";
    EXPECT_EQ(ScanCode::scanCodeWithKeyCode(118), 0) << "F4 lost its function";
}

TEST_F(PaneTest, SavingAnEmptyListRemovesEveryMappingAndCancelStoresNothing)
{
    auto& d = platform::UserDefaults::standardUserDefaults();
    d.setInteger(name("NAS_SETTING_RIGHT_MOUSE"), 158);
    Map record{{name("NAS_SETTING_RIGHT_MOUSE"), 158}};
    {
        KeyboardMouseWindowController pane;
        pane.setRecordValue(&record);
        pane.didClickDeleteButton();
        pane.didClickCancelButton();
        EXPECT_EQ(record.size(), 1);
        EXPECT_TRUE(d.hasStoredValue(name("NAS_SETTING_RIGHT_MOUSE")));
    }
    KeyboardMouseWindowController pane;
    pane.setRecordValue(&record);
    pane.didClickDeleteButton();
    pane.didClickSaveButton();
    EXPECT_TRUE(record.isEmpty());
    EXPECT_FALSE(d.hasStoredValue(name("NAS_SETTING_RIGHT_MOUSE")));
    ScanCode::load();
}

TEST_F(PaneTest, ListButtonsAreBorderedTextButtons)
{
    KeyboardMouseWindowController pane;
    for (ZRButton* button : {pane.addButton(), pane.editButton(), pane.deleteButton(), pane.changeModeShortcutButton(),
                             pane.deleteModeShortcutButton()}) {
        auto* cell = button->cellAs<ZRSettingButtonCell>();
        ASSERT_NE(cell, nullptr) << button->title().toStdString();
        EXPECT_EQ(cell->settingButtonType(), 1) << button->title().toStdString();
    }
}

// The mode-switch shortcut is changed and removed in the pane, stored at once
// apart from Save, and announced to the menus and the mirroring window.
TEST_F(PaneTest, ModeShortcutIsRecordedAndRemovedAtOnce)
{
    auto& d = platform::UserDefaults::standardUserDefaults();
    ShortcutNotices notices;
    KeyboardMouseWindowController pane;
    pane.show();
    EXPECT_EQ(pane.modeShortcutText()->text(), ShortCutRecorder::getCurrentShortCutString()) << "the default shows";

    // Escape gives up; keys that cannot switch modes keep it waiting.
    pane.didClickChangeModeShortcutButton();
    ASSERT_TRUE(pane.isRecordingModeShortcut());
    QTest::keyClick(&pane, Qt::Key_M);                        // no modifier
    QTest::keyClick(&pane, Qt::Key_Q, Qt::ControlModifier);   // quit
    EXPECT_TRUE(pane.isRecordingModeShortcut());
    QTest::keyClick(&pane, Qt::Key_Escape);
    EXPECT_FALSE(pane.isRecordingModeShortcut());
    EXPECT_FALSE(pane.isHidden()) << "Escape while waiting does not close the pane";
    EXPECT_EQ(notices.count, 0);
    EXPECT_FALSE(d.hasStoredValue("ModeChangeMenuApplyString"));

    pane.didClickChangeModeShortcutButton();
    QTest::keyClick(&pane, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(pane.isRecordingModeShortcut());
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(d.integerForKey("ModeChangeKeyCode"), 46);
    EXPECT_EQ(d.integerForKey("ModeChangeKeyModifier"), ShortCutRecorder::kControlFlag | ShortCutRecorder::kShiftFlag);
    EXPECT_EQ(pane.modeShortcutText()->text(), QStringLiteral("\u2303  \u21E7 + M"));

    pane.didClickDeleteModeShortcutButton();
    EXPECT_EQ(notices.count, 2);
    EXPECT_EQ(d.stringForKey("ModeChangeMenuApplyString"), QStringLiteral("UserDeleted"));
    EXPECT_FALSE(d.hasStoredValue("ModeChangeKeyCode"));
    EXPECT_EQ(pane.modeShortcutText()->text(), name("NAS_NONE"));
    EXPECT_FALSE(pane.deleteModeShortcutButton()->isEnabled());

    pane.didClickCancelButton();  // Cancel leaves the shortcut as it was changed
    EXPECT_EQ(d.stringForKey("ModeChangeMenuApplyString"), QStringLiteral("UserDeleted"));
}

}  // namespace
