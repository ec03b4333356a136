// The mirroring window's window: it may lie anywhere on the screens, sends
// typed keys to the phone unless they are the application's shortcuts, and
// hands right-button events over the mirrored screen, and the release that
// ends a file drag, straight to the input view.
#pragma once

#include "ui/mainwindow/VeloquinMainWindow.h"

#include <QPointer>

class PSSInputView;
class PSSWindowServices;

class KeyboardCapturingWindow : public VeloquinMainWindow {
    Q_OBJECT
public:
    explicit KeyboardCapturingWindow(PSSWindowServices* services, QWidget* parent = nullptr);

    // The frame as asked: the window is never pushed back onto a screen.
    static QRectF constrainFrameRect(const QRectF& frame) { return frame; }

    void setInputView(PSSInputView* view) { m_inputView = view; }
    PSSInputView* inputView() const { return m_inputView; }

    // Closes the window for the program (the session's or the connection's
    // end); every other close is the user's.
    void closeByProgram();

signals:
    void resized();
    void screenChanged();
    // The user closed the window (the window manager's close).
    void closedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool routeToInputView(QEvent* event);
    void sendKey(QKeyEvent* event, bool down);

    PSSWindowServices* m_services;
    QPointer<PSSInputView> m_inputView;
    QMetaObject::Connection m_screenConnection;
    bool m_closingByProgram = false;
};
