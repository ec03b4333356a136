// The folder dialog of offered downloads, shown without blocking the event loop.
#include "file_transfer/DestinationFolderChooser.h"

#include "platform/SerialQueue.h"
#include "platform/WindowDisposal.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QTimer>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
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

// The closing thread of the dialogs' watch copies: one for an application's
// life, whose end closes the copies still queued and joins it (the next
// application starts another).
class WatchCloser {
public:
    static WatchCloser& instance()
    {
        static WatchCloser closer;
        return closer;
    }

    void close(std::vector<int> held)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queue) {
            m_queue = std::make_unique<platform::SerialQueue>("vq-watch-close");
            qAddPostRoutine([] { WatchCloser::instance().end(); });
        }
        m_queue->post([held = std::move(held)] {
            for (int fd : held)
                ::close(fd);
        });
    }

private:
    void end()
    {
        std::unique_ptr<platform::SerialQueue> queue;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            queue.swap(m_queue);
        }
        if (queue)
            queue->finish();
    }

    std::mutex m_mutex;
    std::unique_ptr<platform::SerialQueue> m_queue;
};

// A file dialog keeps a watch on the folders it lists, and its end closes it
// on the main thread, where the kernel holds the close of the last descriptor
// of a watch until every reader of the system's file events has left: on a
// busy machine, hundreds of milliseconds with the program frozen, as a
// connection that asked for a folder ends. The dialog's new watches get a
// second descriptor each, closed on the closer's thread once the dialog is
// gone, so that the dialog's own close is never the last.
void releaseWatchesOffTheMainThread(QFileDialog* dialog, const std::vector<int>& before)
{
    const std::vector<int> held = folder_watches::duplicateNewWatches(before);
    if (held.empty())
        return;
    QObject::connect(dialog, &QObject::destroyed, qApp, [held] {
        // After the dialog's children, its watch among them, are gone.
        QTimer::singleShot(0, qApp, [held] { WatchCloser::instance().close(held); });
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
    m_answer = QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            done(chosen.first());
        else
            done(std::nullopt);
    });
    // Closed from inside a loop of its own (its context menu, or a message box
    // it runs; the connection's end closes it from there), the dialog is not
    // deleted by the close, which would free it in that loop, but once the
    // loop has returned. A close reports the end here before deleting.
    const int openedAt = platform::eventLoopDepth();
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, openedAt] {
        if (platform::eventLoopDepth() <= openedAt)
            return;
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        platform::deleteOnceItsLoopsReturn(dialog, dialog, openedAt);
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
    QObject::disconnect(m_answer);
    dialog->close();
}
