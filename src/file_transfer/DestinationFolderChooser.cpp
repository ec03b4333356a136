// The folder dialog of offered downloads, shown without blocking the event loop.
#include "file_transfer/DestinationFolderChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace folder_watches {

namespace {

bool isWatch(int fd)
{
    char path[64], target[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    return n > 0 && std::string_view(target, size_t(n)) == "anon_inode:inotify";
}

} // namespace

std::vector<int> watchDescriptors()
{
    std::vector<int> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return found;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (isWatch(fd))
            found.push_back(fd);
    }
    ::closedir(folder);
    return found;
}

std::vector<int> duplicateNewWatches(const std::vector<int>& before)
{
    std::vector<int> held;
    for (int fd : watchDescriptors()) {
        if (std::find(before.begin(), before.end(), fd) != before.end())
            continue;
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        // Another thread may have closed the number since the scan and
        // opened something else under it: the copy, ours alone, is what counts.
        if (isWatch(copy))
            held.push_back(copy);
        else
            ::close(copy);
    }
    return held;
}

} // namespace folder_watches

namespace {

// A file dialog keeps a watch on the folders it lists, and its end closes it
// on the main thread, where the kernel holds the close of the last descriptor
// of a watch until every reader of the system's file events has left: on a
// busy machine, hundreds of milliseconds with the program frozen, as a
// connection that asked for a folder ends. The dialog's new watches get a
// second descriptor each, closed on a thread of its own once the dialog is
// gone, so that the dialog's own close is never the last.
void releaseWatchesOffTheMainThread(QFileDialog* dialog, const std::vector<int>& before)
{
    const std::vector<int> held = folder_watches::duplicateNewWatches(before);
    if (held.empty())
        return;
    QObject::connect(dialog, &QObject::destroyed, qApp, [held] {
        // After the dialog's children, its watch among them, are gone.
        QTimer::singleShot(0, qApp, [held] {
            std::thread([held] {
                for (int fd : held)
                    ::close(fd);
            }).detach();
        });
    });
}

} // namespace

DialogDestinationFolderChooser::~DialogDestinationFolderChooser()
{
    cancel();
}

void DialogDestinationFolderChooser::chooseFolder(std::function<void(std::optional<QString>)> done)
{
    cancel();
    const std::vector<int> watchesBefore = folder_watches::watchDescriptors();
    auto* dialog = new QFileDialog();
    releaseWatchesOffTheMainThread(dialog, watchesBefore);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    m_dialog = dialog;
    dialog->open();
}

void DialogDestinationFolderChooser::cancel()
{
    if (!m_dialog)
        return;
    QFileDialog* dialog = m_dialog;
    m_dialog = nullptr;
    QObject::disconnect(dialog, &QFileDialog::finished, nullptr, nullptr);
    dialog->close();
}
