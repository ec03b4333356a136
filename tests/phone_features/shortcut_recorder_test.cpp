// The application's own shortcuts, which the notification views keep from the phone.
#include "settings/ShortCutRecorder.h"

#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ShortCutRecorder;

TEST(ShortCutRecorder, ModeSwitchQuitAndPreferences)
{
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults.conf"));
    constexpr quint16 tab = 48, q = 12, comma = 43, a = 0;
    const std::tuple<quint16, quint32, bool> fresh[] = {
        {tab, kControlFlag, true},         {tab, kControlFlag | kShiftFlag, false}, {tab, 0, false},
        {q, kControlFlag, true},           {comma, kControlFlag, true},             {q, kControlFlag | kAltFlag, false},
        {tab, kControlFlag | 0x10000, true}, // Caps Lock is no modifier
        {a, kControlFlag, false},
    };
    for (const auto& [key, modifier, registered] : fresh)
        EXPECT_EQ(isRegisteredShortCut(defaults, key, modifier), registered) << key << " " << modifier;

    defaults.setObject("ModeChangeKeyCode", a);
    defaults.setObject("ModeChangeKeyModifier", kAltFlag);
    EXPECT_TRUE(isRegisteredShortCut(defaults, a, kAltFlag));
    EXPECT_FALSE(isRegisteredShortCut(defaults, tab, kControlFlag));
    defaults.setObject("ModeChangeKeyModifier", 0);
    EXPECT_FALSE(isRegisteredShortCut(defaults, a, 0));
    EXPECT_TRUE(isRegisteredShortCut(defaults, q, kControlFlag));

    EXPECT_EQ(getFilteredModifierFromFlags(Qt::ControlModifier | Qt::ShiftModifier), kControlFlag | kShiftFlag);
    EXPECT_EQ(getFilteredModifierFromFlags(Qt::MetaModifier | Qt::AltModifier), kSuperFlag | kAltFlag);
}
