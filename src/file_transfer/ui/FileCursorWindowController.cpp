// The file cursor window, made on first use and kept closed.
#include "file_transfer/ui/FileCursorWindowController.h"

#include "platform/WindowLevels.h"

#include <QLabel>
#include <QWidget>

// Keeps one small input-transparent window that is built on first need and can be closed from
// elsewhere. closeWindow goes through window(), which makes the window and its label when there
// are none, so the label pointer is set by the time it is cleared.
FileCursorWindowController& FileCursorWindowController::sharedInstance()
{
    // Function-local static: made once, thread-safe.
    static FileCursorWindowController instance;
    return instance;
}

FileCursorWindowController::FileCursorWindowController() = default;

FileCursorWindowController::~FileCursorWindowController() { delete m_window.data(); }

QWidget* FileCursorWindowController::window()
{
    // The QPointer turns null when the window is destroyed elsewhere; the next call then builds a
    // new window and label.
    if (m_window)
        return m_window;
    m_window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    m_window->setAttribute(Qt::WA_TranslucentBackground);
    m_window->resize(48, 48);
    m_imageView = new QLabel(m_window);
    m_imageView->resize(48, 48);
    platform::WindowLevels::sharedInstance().setLevel(m_window, platform::WindowLevel::Floating);
    if (!m_followTimer.isActive())
        m_window->close();
    m_fileDragState = 2;
    return m_window;
}

bool FileCursorWindowController::isDraggingFile() const
{
    return m_window && m_window->isVisible() && m_followTimer.isActive();
}

void FileCursorWindowController::closeWindow()
{
    QWidget* own = window();
    m_imageView->clear();
    m_followTimer.stop();
    own->close();
    m_fileDragState = 2;
}
