#include "platform/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* observer, const QString& name, Callback callback,
                                     const void* sender)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back({observer, name, sender, std::make_shared<Callback>(std::move(callback))});
}

void NotificationCenter::removeObserver(const void* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const QString& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    // Callbacks run outside the lock so that they may observe, remove or post.
    std::vector<std::shared_ptr<Callback>> targets;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& e : m_entries) {
            if ((e.name.isEmpty() || e.name == name) && (!e.sender || e.sender == sender))
                targets.push_back(e.callback);
        }
    }
    const Notification notification{name, sender, userInfo};
    for (auto& callback : targets) {
        // An observer removed by an earlier callback of this post is not called.
        bool stillObserving;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stillObserving = std::any_of(m_entries.begin(), m_entries.end(),
                                         [&](const Entry& e) { return e.callback == callback; });
        }
        if (stillObserving)
            (*callback)(notification);
    }
}

} // namespace platform
