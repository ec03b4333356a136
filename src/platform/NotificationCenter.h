// Notifications by name with a sender and user info, delivered synchronously
// on the posting thread. Observers remove themselves before they go away.
#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes name (empty: every name) from sender (nullptr: any sender).
    void addObserver(const void* observer, const QString& name, Callback callback,
                     const void* sender = nullptr);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const QString& name);

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry {
        const void* observer;
        QString name;
        const void* sender;
        std::shared_ptr<Callback> callback;
    };
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

} // namespace platform
