#include "platform/UserDefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using platform::UserDefaults;

TEST(UserDefaults, RegisteredDefaultsAnswerButAreNeverWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("test.conf");
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"VELOQUIN_MODE", 1}, {"StartAtLogIn", true}});
        EXPECT_EQ(defaults.integerForKey("VELOQUIN_MODE"), 1);
        EXPECT_TRUE(defaults.boolForKey("StartAtLogIn"));
        EXPECT_FALSE(defaults.hasStoredValue("VELOQUIN_MODE"));
        EXPECT_FALSE(defaults.objectForKey("Missing").isValid());

        defaults.setInteger("VELOQUIN_MODE", 2);
        defaults.setObject("List", QVariantList{QVariantMap{{"a", "b"}}, 3});
        defaults.synchronize();
    }
    UserDefaults reread(path);
    EXPECT_EQ(reread.integerForKey("VELOQUIN_MODE"), 2);
    EXPECT_FALSE(reread.hasStoredValue("StartAtLogIn"));
    const QVariantList list = reread.arrayForKey("List");
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap().value("a").toString(), "b");

    reread.removeObject("VELOQUIN_MODE");
    EXPECT_FALSE(reread.objectForKey("VELOQUIN_MODE").isValid());
}

TEST(UserDefaults, StandardStoreLivesUnderTheXdgConfigFolder)
{
    EXPECT_TRUE(UserDefaults::standardUserDefaults().filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().filePath().endsWith("Veloquin/Veloquin.conf"));
}
