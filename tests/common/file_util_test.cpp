// Destination paths of names a peer sends: inside the chosen folder or refused.
#include "common/FileUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(FileUtil, SafeDestinationPathKeepsNamesInsideTheFolder)
{
    QTemporaryDir outside;
    QTemporaryDir folder;
    const QString root = QDir(folder.path()).canonicalPath();
    ASSERT_TRUE(QFile::link(outside.path(), folder.path() + "/link"));
    ASSERT_TRUE(QFile::link(outside.path() + "/missing", folder.path() + "/dangling"));

    struct Case {
        QString name;
        std::optional<QString> path;
    } const cases[] = {
        {"a.txt", root + "/a.txt"},
        {"Photos/2024/b.jpg", root + "/Photos/2024/b.jpg"},
        {"/Photos/b.jpg", root + "/Photos/b.jpg"}, // a leading "/" is relative to the folder
        {"/etc/x", root + "/etc/x"},
        {"a//b", root + "/a/b"},
        {"%2e%2e/x", root + "/%2e%2e/x"},          // not decoded here: a name like any other
        {"", std::nullopt},
        {"/", std::nullopt},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"./x", std::nullopt},
        {"a\\..\\x", std::nullopt},
        {QString("a") + QChar(0) + "b", std::nullopt},
        {"line\nbreak", std::nullopt},
        {"link/x", std::nullopt},                   // through a symbolic link
        {"dangling", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileUtil::safeDestinationPath(folder.path(), c.name), c.path) << c.name.toStdString();

    EXPECT_EQ(FileUtil::safeDestinationPath(folder.path() + "/none", "a.txt"), std::nullopt);
    // A folder reached through a link is used in its canonical form.
    EXPECT_EQ(FileUtil::safeDestinationPath(folder.path() + "/link", "x"), QDir(outside.path()).canonicalPath() + "/x");
}
