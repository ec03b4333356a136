// Window levels over Qt's single stay-on-top flag: the order between levels
// is restored by raising the windows lowest level first.
#include "platform/WindowLevels.h"

#include <QEvent>

#include <algorithm>

namespace platform {

WindowLevels& WindowLevels::sharedInstance()
{
    static WindowLevels levels;
    return levels;
}

WindowLevels::Entry* WindowLevels::find(const QWidget* window)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.window == window; });
    return it == m_entries.end() ? nullptr : &*it;
}

const WindowLevels::Entry* WindowLevels::find(const QWidget* window) const
{
    return const_cast<WindowLevels*>(this)->find(window);
}

void WindowLevels::prune()
{
    std::erase_if(m_entries, [](const Entry& e) { return e.window.isNull(); });
}

void WindowLevels::setLevel(QWidget* window, WindowLevel level)
{
    if (!window)
        return;
    prune();
    const bool onTop = level != WindowLevel::Normal;
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        // Changing window flags hides a visible window.
        const bool visible = window->isVisible();
        window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            window->show();
    }
    Entry* entry = find(window);
    if (!onTop) {
        if (entry) {
            window->removeEventFilter(this);
            std::erase_if(m_entries, [&](const Entry& e) { return e.window == window; });
        }
        return;
    }
    if (entry) {
        entry->level = level;
    } else {
        m_entries.push_back({window, level, ++m_clock});
        window->installEventFilter(this);
    }
    restoreOrder();
}

WindowLevel WindowLevels::level(const QWidget* window) const
{
    const Entry* entry = find(window);
    return entry ? entry->level : WindowLevel::Normal;
}

void WindowLevels::raise(QWidget* window)
{
    if (!window)
        return;
    if (Entry* entry = find(window))
        entry->raisedAt = ++m_clock;
    window->raise();
    restoreOrder();
}

QList<QWidget*> WindowLevels::stackingOrder() const
{
    QList<QWidget*> order;
    auto entries = m_entries;
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.level != b.level ? a.level < b.level : a.raisedAt < b.raisedAt;
    });
    for (const Entry& e : entries) {
        if (e.window)
            order << e.window.data();
    }
    return order;
}

void WindowLevels::restoreOrder()
{
    if (m_restoring)
        return;
    m_restoring = true;
    prune();
    for (QWidget* window : stackingOrder()) {
        if (window->isVisible())
            window->raise();
    }
    m_restoring = false;
}

bool WindowLevels::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_restoring && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)) {
        if (Entry* entry = find(qobject_cast<QWidget*>(watched))) {
            entry->raisedAt = ++m_clock;
            restoreOrder();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace platform
