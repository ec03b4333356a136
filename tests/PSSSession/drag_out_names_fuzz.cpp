// Names of a drag-out over any text the phone could send: through the
// folder-name rule, every destination path stays inside the drop folder.
#include "PSSSession/IDCPhoneAddresses.h"
#include "common/FileUtil.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir drop;
    static const QString root = QDir(drop.path()).canonicalPath() + u'/';
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList names = IDCPhoneAddresses::getListOfFullPathFiles(text, QStringLiteral("127.0.0.1:6006/"));
    names << text;
    for (const QString& name : std::as_const(names)) {
        const std::optional<QString> path = FileUtil::safeDestinationPath(drop.path(), name);
        if (path && (!path->startsWith(root) || path->contains(QLatin1String("/../"))))
            __builtin_trap();
    }
    return 0;
}
