// A download set fed any sequence of the phone's file messages (types 40 to
// 45) with any names: nothing is written outside the chosen folder, nothing
// there is overwritten, and the set always ends.
#include "file_transfer/KMSFileSetDownloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Any stop, with or without an error, sets the flag that ends the message loop.
struct Parent : ZROperatorParent {
    bool stopped = false;
    void childOperatorDidStopWithError(ZROperator*, const platform::ErrorPtr&) override { stopped = true; }
};

// A fixed number of passes rather than a wait for a condition, so no input can hang the run here.
void spin(int passes)
{
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Qt allows one application object per process and keeps references to argc and argv, so all
    // of these live across inputs.
    static int argc = 1;
    static char name[] = "download_set_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // One byte gives the number of entries and at least one more is needed for a name, so the list
    // is never empty.
    if (size < 2)
        return 0;

    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/chosen");
    // Lies beside the chosen folder and is reachable from it by "../outside" or through the link,
    // so an escape by either way leaves something to find.
    const QString outside = dir.path() + QStringLiteral("/outside");
    QDir().mkpath(root);
    QDir().mkpath(outside);
    QFile::link(outside, root + QStringLiteral("/link"));
    QFile kept(root + QStringLiteral("/kept"));
    kept.open(QIODevice::WriteOnly);
    kept.write("kept");
    kept.close();

    // Entries: up to four names cut from the input at zero bytes.
    std::size_t at = 0;
    // Gives 1 to 4 entries: a byte of 6 gives 1 + 2 = 3. Fewer are made if the input runs out
    // first.
    const int count = 1 + data[at++] % 4;
    QList<std::shared_ptr<KMSFileInfo>> entries;
    for (int i = 0; i < count && at < size; ++i) {
        std::size_t end = at;
        while (end < size && data[end] != 0)
            ++end;
        auto entry = std::make_shared<KMSFileInfo>();
        entry->setFileName(QString::fromUtf8(reinterpret_cast<const char*>(data + at), qsizetype(end - at)));
        entry->setFileSize(i * 700);
        entries << entry;
        // Steps over the zero byte. When the last name runs to the end of the input, at becomes
        // size + 1, which is why later reads test at < size first.
        at = end + 1;
    }

    Parent parent;
    auto set = std::make_shared<KMSFileSetDownloader>(entries, 1, nullptr, nullptr);
    set->setDestinationDirectory(root);
    set->setParentOperator(&parent);
    set->start();
    spin(4);
    // One bit decides between folder and plain transfer for the whole run; without a byte left it
    // is plain.
    const bool folder = at < size && (data[at++] & 1);
    for (; at < size && !parent.stopped; ++at) {
        const std::uint8_t op = data[at];
        switch (op % 6) {
        case 0: {
            QStringList paths;
            // Names are joined unchecked on purpose, so "../outside/x" reaches the set as a full
            // path.
            for (const auto& entry : entries)
                paths << root + u'/' + entry->fileName();
            // Bytes 0 and 6 announce no length; others do, such as 12, which announces 156. Data
            // sizes are chosen independently, so files may be short, exact or too long.
            set->willStartDownloadNextFile(folder, paths, op >> 3 == 0 ? std::nullopt : std::optional<quint64>(op * 13));
            break;
        }
        case 1:
            // From 5 bytes (byte 1) up to 1265 (byte 253).
            set->didReceiveFileData(QByteArray(op * 5, 'x'));
            break;
        case 2:
            set->didFinishDownloadCurrentFile();
            break;
        case 3:
        case 4:
            set->didStopByPhone();
            break;
        default:
            set->fileTransferPopupControllerDidCancelByUser();
            break;
        }
        spin(1);
    }
    // Covers inputs that run out while the set is still going.
    set->stopFileTransfer();
    spin(4);

    // Hidden and system entries count too, so a dot file or a dangling link is also caught. The
    // trap makes the fuzzer keep the input.
    if (!QDir(outside).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        __builtin_trap();
    QFile check(root + QStringLiteral("/kept"));
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != "kept")
        __builtin_trap();
    return 0;
}
