// The folder dialog of offered downloads: shown without blocking, above other
// windows, and answering once with the folder or with none.
#include "QtTestUtil.h"

#include "file_transfer/DestinationFolderChooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <map>

namespace {

QFileDialog* openDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

TEST(DialogDestinationFolderChooser, AnswersWithoutBlockingOnceWithTheChoice)
{
    QTemporaryDir dir;
    DialogDestinationFolderChooser chooser;
    int answers = 0;
    std::optional<QString> answer;
    chooser.chooseFolder([&](std::optional<QString> folder) {
        ++answers;
        answer = folder;
    });
    // Returned at once: the dialog waits in the event loop, not in a nested one.
    ASSERT_TRUE(vqtest::spinUntil([] { return openDialog() != nullptr; }));
    QFileDialog* dialog = openDialog();
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->setDirectory(dir.path());
    dialog->selectFile(dir.path());
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(vqtest::spinUntil([&] { return answers == 1; }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(QDir(*answer).canonicalPath(), QDir(dir.path()).canonicalPath());

    chooser.chooseFolder([&](std::optional<QString> folder) {
        ++answers;
        answer = folder;
    });
    ASSERT_TRUE(vqtest::spinUntil([] { return openDialog() != nullptr; }));
    openDialog()->reject();
    ASSERT_TRUE(vqtest::spinUntil([&] { return answers == 2; }));
    EXPECT_FALSE(answer);

    // A withdrawn question is never answered.
    chooser.chooseFolder([&](std::optional<QString>) { ++answers; });
    chooser.cancel();
    vqtest::spinFor(50);
    EXPECT_EQ(answers, 2);
}

namespace {

// The inotify instances the process holds, each with its number of descriptors.
std::map<ino_t, int> watchInstances()
{
    std::map<ino_t, int> found;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (entry.symLinkTarget().endsWith(QStringLiteral("anon_inode:inotify"))) {
            struct stat st {};
            if (::stat(QFile::encodeName(entry.filePath()).constData(), &st) == 0)
                ++found[st.st_ino];
        }
    }
    return found;
}

} // namespace

// The dialog's end never closes the last descriptor of its folder watch on the
// main thread (the kernel may hold that close for hundreds of milliseconds on
// a busy machine): a second one, closed on a thread of its own after the
// dialog is gone, is, and no descriptor is left behind.
TEST(DialogDestinationFolderChooser, TheDialogsFolderWatchIsReleasedOffTheMainThread)
{
    const std::map<ino_t, int> before = watchInstances();
    DialogDestinationFolderChooser chooser;
    bool answered = false;
    chooser.chooseFolder([&](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(vqtest::spinUntil([] { return openDialog() != nullptr; }));
    std::map<ino_t, int> open = watchInstances();
    int dialogs = 0;
    for (const auto& [instance, descriptors] : open) {
        if (before.count(instance) == 0) {
            ++dialogs;
            EXPECT_EQ(descriptors, 2) << "the dialog's watch has no second descriptor";
        }
    }
    EXPECT_EQ(dialogs, 1);
    openDialog()->reject();
    ASSERT_TRUE(vqtest::spinUntil([&] { return answered; }));
    EXPECT_TRUE(vqtest::spinUntil([&] { return watchInstances() == before; })) << "a descriptor of the dialog's watch was left";
}
