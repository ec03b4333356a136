// How a download set asks the user for its destination folder: an interface,
// and the non-blocking, stay-on-top folder dialog behind it.
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QFileDialog;

class DestinationFolderChooser {
public:
    virtual ~DestinationFolderChooser() = default;
    // Answers later on the main thread with the chosen folder, or none when the user declined.
    virtual void chooseFolder(std::function<void(std::optional<QString>)> done) = 0;
    // Withdraws an open question; done is not called any more.
    virtual void cancel() {}
};

class DialogDestinationFolderChooser : public DestinationFolderChooser {
public:
    ~DialogDestinationFolderChooser() override;
    void chooseFolder(std::function<void(std::optional<QString>)> done) override;
    void cancel() override;

private:
    QPointer<QFileDialog> m_dialog;
    QMetaObject::Connection m_answer;
};

namespace folder_watches {

// The process's descriptors open on a file-system watch (an inotify instance).
std::vector<int> watchDescriptors();
// A second descriptor (close-on-exec) of each watch not among before; each
// one found on a watch, even when its number was closed and taken by another
// open since the scan.
std::vector<int> duplicateNewWatches(const std::vector<int>& before);

} // namespace folder_watches
