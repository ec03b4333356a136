// The application's user defaults: an INI file under the XDG config folder,
// with registered defaults that answer reads but are never written back.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class QSettings;

namespace platform {

class UserDefaults {
public:
    // The standard store: "<XDG config>/Veloquin/Veloquin.conf".
    static UserDefaults& standardUserDefaults();

    // A store over a file of one's own (tests, tools).
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();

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

    // Writes pending changes to disk now.
    void synchronize();

    QString filePath() const;

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace platform
