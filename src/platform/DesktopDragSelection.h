// The files of a drag on the X11 desktop, as the drag's source offers them
// through the drag selection (XdndSelection) while the drag runs. A source
// may keep the selection after its drag has ended, so a watcher thread counts
// each new taking of it (XFixes): only a drag begun since the last clear(),
// whose source still holds the selection, offers files. Reading asks the
// source once per drag, for a bounded time.
#pragma once

#include <QList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

namespace platform {

class DesktopDragSelection {
public:
    // The process's one reader on the display of $DISPLAY; without one it offers nothing.
    static DesktopDragSelection& sharedInstance();

    // readTimeoutMs bounds each read from a source that does not answer.
    explicit DesktopDragSelection(int readTimeoutMs = 200);
    ~DesktopDragSelection();
    DesktopDragSelection(const DesktopDragSelection&) = delete;
    DesktopDragSelection& operator=(const DesktopDragSelection&) = delete;

    // The local files the drag begun since the last clear() carries ("text/
    // uri-list", other addresses left out); empty with no such drag, or when
    // its source does not answer in time. Main thread.
    QList<QUrl> dragItemsURL();
    // The drag running now offers nothing more; the next one will.
    void clear();

    // Drags begun on the display since this reader started (new owners of the
    // drag selection); the watcher counts them on its own thread.
    int generation() const { return m_generation.load(); }
    bool isWatching() const { return m_watching.load(); }

private:
    struct Reader;
    void watch();
    QList<QUrl> read();

    int m_readTimeoutMs;
    std::unique_ptr<Reader> m_reader;
    std::atomic<int> m_generation{0};
    // The generation whose owner has given the selection up (none: -1).
    std::atomic<int> m_ownerGoneAt{-1};
    std::atomic<bool> m_watching{false};
    std::atomic<bool> m_stop{false};
    // The main thread's connection lost its server.
    std::atomic<bool> m_readerLost{false};
    int m_wakeFds[2] = {-1, -1};
    std::thread m_thread;
    int m_clearedGeneration = 0;
    int m_readGeneration = -1;
    QList<QUrl> m_readItems;
};

} // namespace platform
