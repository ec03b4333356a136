// The mode-switch shortcut: what stays on the computer, the default record
// and the text menus and tool tips show.
#include "settings/ShortCutRecorder.h"

#include "platform/KeyMap.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShortCutRecorder;

namespace {
// Virtual key codes, not characters. A has code 0, so 0 is a real key and can't be used to mean
// that no key is stored.
constexpr quint16 kTab = 48, kQ = 12, kComma = 43, kA = 0;
constexpr quint32 kCapsLock = 0x10000;

// Each test gets its own file in a fresh folder. The folder is declared first because the defaults
// take their path from it, and so it also outlives them.
class ShortCutRecorderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath("defaults.conf")};
};
} // namespace

TEST_F(ShortCutRecorderTest, RegisteredKeysWithTheDefaultStored)
{
    // Passing false stores the default record, Control+Tab, as well as returning it.
    getDefaultShortCut(defaults, false);
    // The modifiers have to match exactly once Caps Lock is left out: Control+Tab counts,
    // Control+Shift+Tab doesn't. Control+Q and Control+comma count although they aren't the stored
    // switch.
    const std::tuple<quint16, quint32, bool> cases[] = {
        {kTab, kControlFlag, true},
        {kTab, kControlFlag | kShiftFlag, false},
        {kTab, kControlFlag | kCapsLock, true},  // Caps Lock is no modifier
        {kTab, 0, false},
        {kQ, kControlFlag, true},
        {kComma, kControlFlag, true},
        {kQ, kControlFlag | kShiftFlag, false},
        {kQ, kSuperFlag, false},
        {kA, kControlFlag, false},
    };
    for (const auto& [key, modifier, registered] : cases)
        EXPECT_EQ(isRegisteredShortCut(defaults, key, modifier), registered) << key << " " << modifier;
}

TEST_F(ShortCutRecorderTest, StoredSwitchReplacesTheDefaultButNeverTheReservedPair)
{
    constexpr quint16 kM = 46;
    // Nothing stored yet: the default stands in, the menus showing it too.
    EXPECT_TRUE(isRegisteredShortCut(defaults, kTab, kControlFlag));

    // Four keys make up one record: key code, modifier mask, the text to show and the text for the
    // menu. Here they describe Alt+Shift+M.
    defaults.setObject(kKeyCodeKey, int(kM));
    defaults.setObject(kModifierKey, int(kAltFlag | kShiftFlag));
    defaults.setObject(kVisualizeStringKey, QStringLiteral("M"));
    defaults.setObject(kMenuApplyStringKey, QStringLiteral("m"));
    // The mask is compared as a whole, so Alt alone isn't enough for a stored Alt+Shift. Q and
    // comma stay registered whatever is stored, while the default gives way.
    const std::tuple<quint16, quint32, bool> cases[] = {
        {kM, kAltFlag | kShiftFlag, true},
        {kM, kAltFlag | kShiftFlag | kCapsLock, true},
        {kM, kAltFlag, false},
        {kTab, kControlFlag, false},  // the default no longer counts
        {kQ, kControlFlag, true},
        {kComma, kControlFlag, true},
    };
    for (const auto& [key, modifier, registered] : cases)
        EXPECT_EQ(isRegisteredShortCut(defaults, key, modifier), registered) << key << " " << modifier;
}

TEST_F(ShortCutRecorderTest, RemovedShortcutLeavesOnlyTheReservedPair)
{
    getDefaultShortCut(defaults, false);
    for (const char* name : {kKeyCodeKey, kModifierKey, kVisualizeStringKey})
        defaults.removeObject(name);
    // This mark in the menu text is what tells a removed shortcut from one never stored. With all
    // four keys missing, Control+Tab would stand in again.
    defaults.setObject(kMenuApplyStringKey, QString::fromLatin1(kUserDeleted));
    EXPECT_EQ(getCurrentShortCutString(defaults), QString());
    EXPECT_FALSE(isRegisteredShortCut(defaults, kTab, kControlFlag));
    EXPECT_TRUE(isRegisteredShortCut(defaults, kQ, kControlFlag));
    EXPECT_TRUE(isRegisteredShortCut(defaults, kComma, kControlFlag));
}

TEST_F(ShortCutRecorderTest, DefaultRecordIsStoredOnlyWhenAsked)
{
    const QVariantMap record = getDefaultShortCut(defaults, true);
    EXPECT_EQ(record.value(kKeyCodeKey).toInt(), 48);
    // 0x40000 is the bit for Control, and 48 above is the Tab key.
    EXPECT_EQ(record.value(kModifierKey).toInt(), 0x40000);
    // The shown text is the tab symbol, while the menu text below is a real tab character; the two
    // are stored apart.
    EXPECT_EQ(record.value(kVisualizeStringKey).toString(), QStringLiteral("\u21E5"));
    EXPECT_EQ(record.value(kMenuApplyStringKey).toString(), QStringLiteral("\t"));
    for (const char* name : {kKeyCodeKey, kModifierKey, kVisualizeStringKey, kMenuApplyStringKey})
        EXPECT_FALSE(defaults.hasStoredValue(name)) << name;

    // The same record comes back as before, but this time it is stored too.
    EXPECT_EQ(getDefaultShortCut(defaults, false), record);
    defaults.waitUntilWritten();
    platform::UserDefaults reread(defaults.filePath());
    // Compared as text, because a number written to the file may come back as a string.
    for (const char* name : {kKeyCodeKey, kModifierKey, kVisualizeStringKey, kMenuApplyStringKey})
        EXPECT_EQ(reread.objectForKey(name).toString(), record.value(name).toString()) << name;
}

TEST_F(ShortCutRecorderTest, ShownText)
{
    // The modifiers have four places in the order Control, Alt, Shift, Super, separated by single
    // spaces, and an unused place stays empty. Control alone therefore leaves three spaces before
    // the plus sign.
    const QString controlTab = QStringLiteral("\u2303   + \u21E5");
    EXPECT_EQ(getCurrentShortCutString(defaults), controlTab);  // nothing stored: the default
    defaults.setObject(kKeyCodeKey, 0);
    defaults.setObject(kModifierKey, int(kAltFlag | kShiftFlag | kSuperFlag));
    defaults.setObject(kVisualizeStringKey, QStringLiteral("A"));
    // Three of the four keys are stored, and the text still shows the default: without the menu
    // text the record doesn't count.
    EXPECT_EQ(getCurrentShortCutString(defaults), controlTab);  // no menu text yet
    defaults.setObject(kMenuApplyStringKey, QStringLiteral("a"));
    // Control's place is empty, so the text starts with a space; Super is last and stands right
    // before the plus sign.
    EXPECT_EQ(getCurrentShortCutString(defaults), QStringLiteral(" \u2325 \u21E7 \u2318+ A"));
    defaults.setObject(kModifierKey, 0);
    EXPECT_EQ(getCurrentShortCutString(defaults), controlTab);  // a mask of 0 shows the default
    // Key and mask equal the stored pair 0 and 0, yet this isn't a shortcut: a plain A must still
    // be typed as a key.
    EXPECT_FALSE(isRegisteredShortCut(defaults, kA, 0));
}

TEST(ShortCutRecorderModifiers, ByKeyPosition)
{
    EXPECT_EQ(getFilteredModifierFromFlags(Qt::ControlModifier | Qt::ShiftModifier), kControlFlag | kShiftFlag);
    EXPECT_EQ(getFilteredModifierFromFlags(Qt::MetaModifier | Qt::AltModifier), kSuperFlag | kAltFlag);
    // Flags outside the four modifiers are dropped, which leaves 0, the same as no modifier.
    EXPECT_EQ(getFilteredModifierFromFlags(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
    EXPECT_EQ(platform::modifierFlagsForModifiers(Qt::ControlModifier), 0x40000u);
}

TEST(ShortCutRecorderRecord, TypedKeysThatCannotSwitchModes)
{
    constexpr quint16 kM = 46;
    // A record needs at least one real modifier, a key with a virtual key code, and a combination
    // other than the reserved Control+Q and Control+comma. A row breaks one of these rules and has
    // to give no record.
    const std::tuple<const char*, int, Qt::KeyboardModifiers, std::optional<quint16>> refused[] = {
        {"no modifier", Qt::Key_M, Qt::NoModifier, kM},
        {"a modifier alone", Qt::Key_Control, Qt::ControlModifier, std::nullopt},
        {"the keypad flag is no modifier", Qt::Key_M, Qt::KeypadModifier, kM},
        {"quit", Qt::Key_Q, Qt::ControlModifier, kQ},
        {"preferences", Qt::Key_Comma, Qt::ControlModifier, kComma},
        {"no virtual key code", Qt::Key_F20, Qt::ControlModifier, std::nullopt},
    };
    for (const auto& [what, key, modifiers, code] : refused)
        EXPECT_EQ(recordForKey(key, modifiers, code), std::nullopt) << what;

    // Shift+Tab arrives as Backtab and is stored as the Tab key it is.
    const auto shiftTab = recordForKey(Qt::Key_Backtab, Qt::ShiftModifier | Qt::ControlModifier, kTab);
    ASSERT_TRUE(shiftTab);
    EXPECT_EQ(shiftTab->value(kVisualizeStringKey).toString(), QStringLiteral("\u21E5"));
    EXPECT_EQ(shiftTab->value(kMenuApplyStringKey).toString(), QStringLiteral("\t"));
    // Turning Backtab into Tab must not lose Shift: the mask keeps both Control and Shift, or the
    // stored shortcut would be Control+Tab.
    EXPECT_EQ(shiftTab->value(kModifierKey).toUInt(), kControlFlag | kShiftFlag);
}

TEST_F(ShortCutRecorderTest, StoredRecordAndRemovedStateDriveKeysTextAndMenu)
{
    constexpr quint16 kM = 46;
    const auto record = recordForKey(Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, kM);
    ASSERT_TRUE(record);
    // Writes the whole record over whatever was there, so Control+Tab stops counting as soon as
    // Control+Alt+M does.
    storeShortCut(defaults, record);
    EXPECT_TRUE(isRegisteredShortCut(defaults, kM, kControlFlag | kAltFlag));
    EXPECT_FALSE(isRegisteredShortCut(defaults, kTab, kControlFlag)) << "the old switch stays registered";
    // Control and Alt fill the first two places; the empty Shift and Super places leave two spaces
    // before the plus sign.
    EXPECT_EQ(getCurrentShortCutString(defaults), QStringLiteral("\u2303 \u2325  + M"));
    EXPECT_EQ(keySequenceForStoredShortCut(defaults), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M));
    {
        defaults.waitUntilWritten();  // handed to the disk at once
        QFile file(defaults.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Read straight from the file, not from the defaults object, which would answer from
        // memory whether or not anything was written. 46 is the code of M.
        EXPECT_TRUE(file.readAll().contains("ModeChangeKeyCode=46"));
    }

    // No record means the user removed the shortcut: the mark is written and the other three keys
    // are deleted, so the default doesn't come back.
    storeShortCut(defaults, std::nullopt);
    EXPECT_EQ(defaults.stringForKey(kMenuApplyStringKey), QString::fromLatin1(kUserDeleted));
    for (const char* name : {kKeyCodeKey, kModifierKey, kVisualizeStringKey})
        EXPECT_FALSE(defaults.hasStoredValue(name)) << name;
    EXPECT_FALSE(isRegisteredShortCut(defaults, kM, kControlFlag | kAltFlag));
    EXPECT_EQ(getCurrentShortCutString(defaults), QString());
    // The menu entry loses its key equivalent too, in step with the empty text and the
    // unregistered keys.
    EXPECT_TRUE(keySequenceForStoredShortCut(defaults).isEmpty());

    // Storing the default replaces the removed mark with a full record, so text, keys and menu
    // work again.
    getDefaultShortCut(defaults, false);
    EXPECT_EQ(keySequenceForStoredShortCut(defaults), QKeySequence(Qt::CTRL | Qt::Key_Tab));
    defaults.setObject(kModifierKey, 0);  // a mask of 0 gives the menu no key equivalent
    EXPECT_TRUE(keySequenceForStoredShortCut(defaults).isEmpty());
}
