// The application's user defaults: an INI file under the XDG config folder,
// with registered defaults that answer reads but are never written back.
//
// Reads and writes are answered from memory; the file is written by a thread
// of the store's own, so no caller (the GUI thread above all) waits for the
// disk, whose syncs take hundreds of milliseconds on a busy machine. Each
// write applies only the keys changed here on top of what the file holds,
// and what another process wrote there is read back with it. A write goes
// to a file of its own beside the settings, is read back whole and only then
// renamed over them: the toolkit takes a write cut short by a full disk for
// a whole one, and would put it in place of the settings.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class UserDefaults {
public:
    // The standard store: "<XDG config>/Veloquin/Veloquin.conf".
    static UserDefaults& standardUserDefaults();

    // A store over a file of one's own (tests, tools).
    explicit UserDefaults(const QString& filePath);
    // Writes what is pending and waits for it.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    void registerDefaults(const QVariantMap& defaults);

    QVariant objectForKey(const QString& key) const; // invalid when absent
    bool hasStoredValue(const QString& key) const;
    void setObject(const QString& key, const QVariant& value);
    void removeObject(const QString& key);

    bool boolForKey(const QString& key) const;
    long long integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    void setBool(const QString& key, bool value) { setObject(key, value); }
    void setInteger(const QString& key, long long value) { setObject(key, value); }

    // Starts writing the pending changes to disk now; returns at once.
    void synchronize();
    // Waits until every change made so far is on disk (an exit, a test);
    // false when the disk refused the last write, whose changes wait for
    // the next one (a change or a synchronize).
    bool waitUntilWritten();

    QString filePath() const { return m_path; }

private:
    // Keys removed (with the keys under them), then keys set, in that order.
    struct Changes {
        QStringList removed;
        QVariantMap set;
        bool isEmpty() const { return removed.isEmpty() && set.isEmpty(); }
        void applyTo(QVariantMap& values) const;
    };

    void noteChange();
    void write(std::unique_lock<std::mutex>& lock);
    void writerLoop();

    const QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::condition_variable m_written;
    QVariantMap m_values;
    QVariantMap m_registered;
    // Keys changed since the last write handed to the disk, and those of a
    // write the disk refused.
    Changes m_pending;
    std::uint64_t m_changes = 0;
    std::uint64_t m_writtenChanges = 0;
    bool m_lastWriteFailed = false;
    bool m_stop = false;
    std::thread m_writer;
};

} // namespace platform
