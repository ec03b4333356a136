// The small window that would follow the pointer during a file drag between
// the computer and the phone. Nothing shows it, so a drag never counts as a
// file drag here; the sharing controller and the mirroring window still close it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QLabel;
class QWidget;

class FileCursorWindowController : public QObject {
    Q_OBJECT
public:
    static FileCursorWindowController& sharedInstance();

    // The window shows and its follow timer runs.
    bool isDraggingFile() const;
    void closeWindow();
    int fileDragState() const { return m_fileDragState; }

private:
    FileCursorWindowController();
    ~FileCursorWindowController() override;
    QWidget* window();

    QPointer<QWidget> m_window;
    QLabel* m_imageView = nullptr;
    QTimer m_followTimer;
    int m_fileDragState = 0;
};
