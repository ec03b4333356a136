// The folder dialog of offered downloads: shown without blocking, above other
// windows, and answering once with the folder or with none.
#include "NestedMenuProbe.h"
#include "QtTestUtil.h"

#include "file_transfer/DestinationFolderChooser.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <thread>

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

// The connection ends while the user has the dialog's context menu open (a
// nested event loop run by the dialog itself): the menu closes with the
// question, and the dialog goes only once the menu's loop has returned, never
// under it (the menu lives on the stack of the code running it).
TEST(DialogDestinationFolderChooser, AQuestionWithdrawnUnderTheDialogsMenuClosesTheMenuBeforeTheDialogGoes)
{
    DialogDestinationFolderChooser chooser;
    bool answered = false;
    chooser.chooseFolder([&](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(vqtest::spinUntil([] { return openDialog() != nullptr; }));
    QPointer<QFileDialog> dialog = openDialog();
    QAbstractItemView* view = nullptr;
    for (auto* candidate : dialog->findChildren<QAbstractItemView*>()) {
        const QString name = candidate->objectName();
        if ((name == QLatin1String("listView") || name == QLatin1String("treeView")) && candidate->isVisible())
            view = candidate;
    }
    ASSERT_TRUE(view);

    const vqtest::MenuUnderClose seen =
        vqtest::rightClickThenCloseFromOutside(view->viewport(), QPoint(10, 10), dialog, [&] { chooser.cancel(); });
    EXPECT_TRUE(seen.menuOpened) << "the dialog's menu never opened";
    EXPECT_FALSE(seen.deletedUnderMenu) << "the dialog was deleted inside its menu's running loop";
    EXPECT_FALSE(seen.menuLeftOpen) << "the dialog's menu stayed open after the question was withdrawn";
    EXPECT_TRUE(vqtest::spinUntil([&] { return dialog.isNull(); })) << "the closed dialog was never deleted";
    EXPECT_FALSE(answered);
}

namespace {

// How many of the process's descriptors are open on an inotify instance.
int watchDescriptors()
{
    int found = 0;
    for (const QFileInfo& entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        found += entry.symLinkTarget().endsWith(QStringLiteral("anon_inode:inotify")) ? 1 : 0;
    return found;
}

} // namespace

// The dialog's end never closes the last descriptor of its folder watch on the
// main thread (the kernel may hold that close for hundreds of milliseconds on
// a busy machine): a second one, closed on a thread of its own after the
// dialog is gone, is, and no descriptor is left behind.
TEST(DialogDestinationFolderChooser, TheDialogsFolderWatchIsReleasedOffTheMainThread)
{
    vqtest::spinFor(200); // an earlier dialog's copies go once it is gone
    const int before = watchDescriptors();
    DialogDestinationFolderChooser chooser;
    bool answered = false;
    chooser.chooseFolder([&](std::optional<QString>) { answered = true; });
    ASSERT_TRUE(vqtest::spinUntil([] { return openDialog() != nullptr; }));
    EXPECT_EQ(watchDescriptors(), before + 2) << "the dialog's watch has no second descriptor";
    openDialog()->reject();
    ASSERT_TRUE(vqtest::spinUntil([&] { return answered; }));
    EXPECT_TRUE(vqtest::spinUntil([&] { return watchDescriptors() == before; })) << "a descriptor of the dialog's watch was left";
}

// Another thread closes a watch and opens a plain file under the same number
// over and over, as the program's other threads open and close their files:
// the second descriptors taken are all on watches, never on that file.
TEST(DialogDestinationFolderChooser, AWatchNumberTakenByAnotherOpenIsNotHeld)
{
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            const int watch = ::inotify_init1(IN_CLOEXEC);
            ::close(watch);
            const int plain = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(plain);
        }
    });
    int wrong = 0;
    for (int round = 0; round < 3000 && wrong == 0; ++round) {
        for (int copy : folder_watches::duplicateNewWatches({})) {
            if (!QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(copy)).symLinkTarget().endsWith("anon_inode:inotify"))
                ++wrong;
            ::close(copy);
        }
    }
    done = true;
    churn.join();
    EXPECT_EQ(wrong, 0) << "a copy of a descriptor that was no watch any more was held";
}
