// The five window levels, lowest first, and the one manager that keeps
// windows of higher levels above those of lower ones.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace platform {

// Values keep the platform's spacing so that levels compare as numbers.
enum class WindowLevel : int {
    Normal = 0,         // registry popups by default
    Floating = 3,       // pinned mirroring window, rotation animation window
    Status = 25,        // pass-key popup
    PopUpMenu = 101,    // full-screen mirroring window and popups over it
    ScreenSaver = 1000, // help, update and notice popups, rotation snapshot
};

// Levels above normal are stay-on-top windows; among those the window
// system knows no order, so the manager raises every levelled window again,
// lowest level first, whenever one of them is shown, raised or activated.
class WindowLevels : public QObject {
    Q_OBJECT
public:
    static WindowLevels& sharedInstance();

    // Sets the level of a top-level window (a visible window is shown again
    // when its stay-on-top flag changes). Normal forgets the window.
    void setLevel(QWidget* window, WindowLevel level);
    WindowLevel level(const QWidget* window) const;

    // Brings the window to the front of its level, then restores the order.
    void raise(QWidget* window);

    // The levelled windows from bottom to top, as last ordered.
    QList<QWidget*> stackingOrder() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> window;
        WindowLevel level;
        quint64 raisedAt;
    };
    WindowLevels() = default;
    Entry* find(const QWidget* window);
    const Entry* find(const QWidget* window) const;
    void prune();
    void restoreOrder();

    std::vector<Entry> m_entries;
    quint64 m_clock = 0;
    bool m_restoring = false;
};

}  // namespace platform
