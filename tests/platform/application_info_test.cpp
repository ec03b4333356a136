// Where the suite's programs find each other: installed side by side, or in
// their build-tree folders.
#include "platform/ApplicationInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void makeProgram(const QString& path, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                   : QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

TEST(SuiteProgramPath, InstalledBesideTheProgramElseInItsBuildTreeFolder)
{
    QTemporaryDir tree;
    const QString app = tree.filePath("src/app");
    QDir().mkpath(app);
    const QString installed = QDir(app).filePath("veloquin-crash-reporter");
    const QString built = tree.filePath("src/CrashReporter/veloquin-crash-reporter");

    EXPECT_EQ(platform::suiteProgramPath("veloquin-crash-reporter", "CrashReporter", app), installed)
        << "neither there: the installed path, for the caller's failure to name";
    makeProgram(built, false);
    EXPECT_EQ(platform::suiteProgramPath("veloquin-crash-reporter", "CrashReporter", app), installed)
        << "a file that cannot run is no program";
    makeProgram(built);
    EXPECT_EQ(platform::suiteProgramPath("veloquin-crash-reporter", "CrashReporter", app), built);
    makeProgram(installed);
    EXPECT_EQ(platform::suiteProgramPath("veloquin-crash-reporter", "CrashReporter", app), installed)
        << "the installed one comes first";
}
