#include "platform/UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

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
} // namespace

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
    QSettings file(m_path, QSettings::IniFormat);
    m_values = everyKey(file);
}

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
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
        m_pending.insert(key, value);
        noteChange();
    }
    m_changed.notify_all();
}

void UserDefaults::removeObject(const QString& key)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        removeWithChildren(m_values, key);
        removeWithChildren(m_pending, key);
        m_pending.insert(key, QVariant());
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
    // The writer already writes every change as it comes.
    m_changed.notify_all();
}

// With the lock held: one more change for the writer, started by the first.
void UserDefaults::noteChange()
{
    ++m_changes;
    if (!m_writer.joinable() && !m_stop)
        m_writer = std::thread([this] { writerLoop(); });
}

void UserDefaults::waitUntilWritten()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // No writer yet: nothing was changed.
    if (!m_writer.joinable())
        return;
    const std::uint64_t wanted = m_changes;
    m_written.wait(lock, [&] { return m_writtenChanges >= wanted || m_stop; });
}

// Applies the pending keys to the file and reads back what it holds; called
// with the lock held, which it lets go while the disk works.
void UserDefaults::write(std::unique_lock<std::mutex>& lock)
{
    const QVariantMap changes = std::exchange(m_pending, {});
    const std::uint64_t upTo = m_changes;
    lock.unlock();
    QVariantMap onDisk;
    {
        QSettings file(m_path, QSettings::IniFormat);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isValid())
                file.setValue(it.key(), it.value());
            else
                file.remove(it.key());
        }
        file.sync();
        onDisk = everyKey(file);
    }
    lock.lock();
    // What the file holds now, with what changed here meanwhile on top.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it.value().isValid())
            onDisk.insert(it.key(), it.value());
        else
            removeWithChildren(onDisk, it.key());
    }
    m_values = std::move(onDisk);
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
