#include "platform/WholeFile.h"

#include <QFile>
#include <QSaveFile>

#include <unistd.h>

namespace platform::whole_file {
namespace {

bool onDisk(QFileDevice& file) { return file.flush() && ::fdatasync(file.handle()) == 0; }

} // namespace

bool finish(QFile& file)
{
    if (!file.isOpen())
        return false;
    const bool synced = onDisk(file);
    file.close();
    return synced && file.error() == QFileDevice::NoError;
}

bool commit(QSaveFile& file)
{
    if (!file.isOpen())
        return false;
    if (!onDisk(file)) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

bool sync(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const bool synced = ::fdatasync(file.handle()) == 0;
    file.close();
    return synced;
}

} // namespace platform::whole_file
