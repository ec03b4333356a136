#include "platform/UserDefaults.h"

#include "platform/QtLog.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdio>
#include <optional>
#include <utility>

namespace platform {

namespace {
// QSettings reads "true"/"1" back from INI as text; these keep the readers
// tolerant of both typed and textual values.
bool toBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("true") || s == QLatin1String("yes") || s.toLongLong() != 0;
    }
    return v.toBool();
}

QVariantMap everyKey(QSettings& file)
{
    QVariantMap values;
    for (const QString& key : file.allKeys())
        values.insert(key, file.value(key));
    return values;
}

// A key and the keys under it, as the file's own removal takes them.
void removeWithChildren(QVariantMap& values, const QString& key)
{
    values.remove(key);
    const QString prefix = key + QLatin1Char('/');
    for (auto it = values.lowerBound(prefix); it != values.end() && it.key().startsWith(prefix);)
        it = values.erase(it);
}

constexpr const char* kDefaultsTag = "UserDefaults";

// Every QSettings of the stores lives under this lock. The toolkit keeps the
// files it parsed in one cache for the whole process, under a mutex of its own
// that ThreadSanitizer cannot see, so a store loading on the caller's thread
// looked unordered with another store's writer. It is held only while a
// QSettings lives, never over our own sync or renames: the writers take turns,
// and a store being made may wait behind one of them.
std::mutex& settingsCacheLock()
{
    static std::mutex lock;
    return lock;
}

// Whether a value read back from the file is the one written: the file keeps
// numbers, truth values and one-item lists as text.
bool sameValue(const QVariant& written, const QVariant& read)
{
    if (written.typeId() == read.typeId())
        return written == read;
    const auto asText = [](const QVariant& v) {
        const bool list = v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList;
        return list ? v.toStringList().join(QChar(0)) : v.toString();
    };
    return asText(written) == asText(read);
}

// Writes values as the whole content of the settings file at path, under the
// file's lock (taken by the caller): what the file holds, or none (logged)
// when the disk refused and the file was left as it was. The toolkit keeps
// what it parsed of a file it wrote, so the copy is read back under a name it
// has not seen.
std::optional<QVariantMap> replaceFile(const QString& path, const QVariantMap& values)
{
    const auto refused = [&](const char* what) -> std::optional<QVariantMap> {
        VQ_LOG_WARN(kDefaultsTag) << "the settings were not written (" << what << "): " << path;
        return std::nullopt;
    };
    QString written;
    {
        QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open())
            return refused("no file beside them");
        written = temp.fileName();
    }
    const QString whole = written + QStringLiteral(".whole");
    const auto cleanUp = [&] {
        QFile::remove(written);
        QFile::remove(whole);
    };
    QVariantMap expected;
    {
        std::lock_guard cacheLock(settingsCacheLock());
        QSettings out(written, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            out.setValue(it.key(), it.value());
        out.sync();
        if (out.status() != QSettings::NoError) {
            cleanUp();
            return refused("a failing write");
        }
        expected = everyKey(out);
    }
    // The toolkit's write goes on over a failed sync, and the read-back below
    // comes from memory.
    if (!whole_file::sync(written)) {
        cleanUp();
        return refused("a failing sync");
    }
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(whole).constData()) != 0) {
        cleanUp();
        return refused("a failing rename");
    }
    QVariantMap onDisk;
    {
        std::lock_guard cacheLock(settingsCacheLock());
        QSettings back(whole, QSettings::IniFormat);
        onDisk = everyKey(back);
        bool same = back.status() == QSettings::NoError && onDisk.size() == expected.size();
        for (auto it = expected.cbegin(); same && it != expected.cend(); ++it)
            same = onDisk.contains(it.key()) && sameValue(it.value(), onDisk.value(it.key()));
        if (!same) {
            cleanUp();
            return refused("the file read back was cut short");
        }
    }
    // Through a link, the file it names is replaced, with its permissions.
    const QFileInfo target(path);
    const QString destination = target.exists() ? target.canonicalFilePath() : path;
    if (target.exists())
        QFile::setPermissions(whole, QFile::permissions(destination));
    if (std::rename(QFile::encodeName(whole).constData(), QFile::encodeName(destination).constData()) != 0) {
        cleanUp();
        return refused("a failing rename");
    }
    return onDisk;
}
} // namespace

void UserDefaults::Changes::applyTo(QVariantMap& values) const
{
    for (const QString& key : removed)
        removeWithChildren(values, key);
    for (auto it = set.cbegin(); it != set.cend(); ++it)
        values.insert(it.key(), it.value());
}

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Veloquin/Veloquin.conf"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_path(filePath)
{
    std::lock_guard cacheLock(settingsCacheLock());
    QSettings file(m_path, QSettings::IniFormat);
    m_values = everyKey(file);
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // What the disk refused is tried once more.
        if (m_lastWriteFailed && !m_pending.isEmpty())
            noteChange();
        m_stop = true;
    }
    m_changed.notify_all();
    // The writer writes what is pending before it ends.
    if (m_writer.joinable())
        m_writer.join();
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto stored = m_values.constFind(key);
    return stored != m_values.cend() ? stored.value() : m_registered.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values.contains(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        removeObject(key);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.insert(key, value);
        m_pending.set.insert(key, value);
        noteChange();
    }
    m_changed.notify_all();
}

void UserDefaults::removeObject(const QString& key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Changes removal{{key}, {}};
        removal.applyTo(m_values);
        removal.applyTo(m_pending.set);
        // Applied before the keys set, so that a key set again after this
        // comes back without its old children.
        if (!m_pending.removed.contains(key))
            m_pending.removed << key;
        noteChange();
    }
    m_changed.notify_all();
}

bool UserDefaults::boolForKey(const QString& key) const { return toBool(objectForKey(key)); }

long long UserDefaults::integerForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toDouble();
    return v.toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const { return objectForKey(key).toDouble(); }

QString UserDefaults::stringForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.isValid() ? v.toString() : QString();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant v = objectForKey(key);
    return v.canConvert<QVariantList>() && v.typeId() != QMetaType::QString ? v.toList()
                                                                            : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const { return objectForKey(key).toMap(); }

QByteArray UserDefaults::dataForKey(const QString& key) const { return objectForKey(key).toByteArray(); }

void UserDefaults::synchronize()
{
    {
        // The writer already writes every change as it comes; what is left
        // is what the disk refused.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lastWriteFailed && !m_pending.isEmpty())
            noteChange();
    }
    m_changed.notify_all();
}

// With the lock held: one more change for the writer, started by the first.
void UserDefaults::noteChange()
{
    ++m_changes;
    if (!m_writer.joinable() && !m_stop)
        m_writer = std::thread([this] { writerLoop(); });
}

bool UserDefaults::waitUntilWritten()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // No writer yet: nothing was changed.
    if (!m_writer.joinable())
        return true;
    const std::uint64_t wanted = m_changes;
    m_written.wait(lock, [&] { return m_writtenChanges >= wanted || m_stop; });
    return m_writtenChanges >= wanted && !m_lastWriteFailed;
}

// Applies the pending keys to the file and reads back what it holds; called
// with the lock held, which it lets go while the disk works.
void UserDefaults::write(std::unique_lock<std::mutex>& lock)
{
    Changes changes = std::exchange(m_pending, {});
    const std::uint64_t upTo = m_changes;
    lock.unlock();
    std::optional<QVariantMap> onDisk;
    {
        // The folder first: the lock file lives beside the settings.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // The toolkit's own writers of the file take the same lock.
        QLockFile fileLock(m_path + QStringLiteral(".lock"));
        if (fileLock.lock()) {
            QVariantMap values;
            {
                std::lock_guard cacheLock(settingsCacheLock());
                QSettings current(m_path, QSettings::IniFormat);
                values = everyKey(current);
            }
            changes.applyTo(values);
            onDisk = replaceFile(m_path, values);
        } else {
            VQ_LOG_WARN(kDefaultsTag) << "the settings were not written (their lock cannot be taken): " << m_path;
        }
    }
    lock.lock();
    if (onDisk) {
        // What the file holds now, with what changed here meanwhile on top.
        m_pending.applyTo(*onDisk);
        m_values = std::move(*onDisk);
        m_lastWriteFailed = false;
    } else {
        // Tried again with the next write, under what changed meanwhile.
        Changes later = std::exchange(m_pending, std::move(changes));
        later.applyTo(m_pending.set);
        for (const QString& key : later.removed) {
            if (!m_pending.removed.contains(key))
                m_pending.removed << key;
        }
        m_lastWriteFailed = true;
    }
    m_writtenChanges = upTo;
    m_written.notify_all();
}

void UserDefaults::writerLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || m_writtenChanges != m_changes; });
        if (m_writtenChanges != m_changes)
            write(lock);
        else if (m_stop)
            return;
    }
}

} // namespace platform
