// Writes that count as done only once their bytes are on the disk. The
// toolkit's files leave some failures unreported: a save file commits over a
// failed last flush or sync, and a plain file's close reports nothing.
#pragma once

class QFile;
class QString;
class QSaveFile;

namespace platform::whole_file {

// Flushes, syncs and closes the file; false when any of them failed (the file
// is closed either way).
bool finish(QFile& file);

// Commits the save file only when all its bytes reached the disk; otherwise
// it is dropped and the file it would replace stays as it was. The toolkit
// does not report the close that follows, which the sync has made harmless.
bool commit(QSaveFile& file);

// Syncs a file another writer wrote and closed; false when it cannot be
// opened or the disk did not take it.
bool sync(const QString& path);

} // namespace platform::whole_file
