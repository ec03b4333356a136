#include "platform/UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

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
} // namespace

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Veloquin/Veloquin.conf"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_settings->contains(key))
        return m_settings->value(key);
    return m_registered.value(key);
}

bool UserDefaults::hasStoredValue(const QString& key) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_settings->contains(key);
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!value.isValid())
        m_settings->remove(key);
    else
        m_settings->setValue(key, value);
}

void UserDefaults::removeObject(const QString& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings->remove(key);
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
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings->sync();
}

QString UserDefaults::filePath() const { return m_settings->fileName(); }

} // namespace platform
