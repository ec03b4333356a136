// Key and pointer routing of the mirroring window.
#include "PSSWindow/KeyboardCapturingWindow.h"

#include "PSSWindow/PSSInputView.h"
#include "PSSWindow/PSSWindowServices.h"
#include "platform/KeyEvent.h"
#include "platform/NotificationCenter.h"
#include "ui/mainwindow/MainWindowServices.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <utility>

KeyboardCapturingWindow::KeyboardCapturingWindow(PSSWindowServices* services, QWidget* parent)
    : VeloquinMainWindow(parent), m_services(services)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeyboardCapturingWindow::closeByProgram()
{
    const bool outer = !std::exchange(m_closingByProgram, true);
    close();
    if (outer)
        m_closingByProgram = false;
}

void KeyboardCapturingWindow::closeEvent(QCloseEvent* event)
{
    VeloquinMainWindow::closeEvent(event);
    if (event->isAccepted() && !m_closingByProgram)
        emit closedByUser();
}

void KeyboardCapturingWindow::keyPressEvent(QKeyEvent* event) { sendKey(event, true); }

void KeyboardCapturingWindow::keyReleaseEvent(QKeyEvent* event) { sendKey(event, false); }

void KeyboardCapturingWindow::sendKey(QKeyEvent* event, bool down)
{
    const platform::KeyEvent key = platform::KeyEvent::fromQKeyEvent(*event);
    const VQShortcutRecorder* shortcuts = m_services ? m_services->shortcuts() : nullptr;
    if (shortcuts && shortcuts->isModeSwitchShortcut(key)) {
        // The application's own shortcut: the usual handling (menus, mode switch).
        down ? VeloquinMainWindow::keyPressEvent(event) : VeloquinMainWindow::keyReleaseEvent(event);
        return;
    }
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(down ? platform::kSendKeyDownNotification : platform::kSendKeyUpNotification), this,
        {{QString::fromLatin1(down ? platform::kKeyDownScanCodeKey : platform::kKeyUpScanCodeKey), key.toVariant()}});
    event->accept();
}

bool KeyboardCapturingWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this && !isDisable() &&
        routeToInputView(event))
        return true;
    return VeloquinMainWindow::eventFilter(watched, event);
}

bool KeyboardCapturingWindow::routeToInputView(QEvent* event)
{
    if (!m_inputView || !m_inputView->isVisible())
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::ContextMenu) {
        // The menu a right press would open belongs to the skin outside the screen only.
        const auto* menu = static_cast<QContextMenuEvent*>(event);
        return m_inputView->rect().contains(m_inputView->mapFromGlobal(menu->globalPos()));
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
        const QPointF local = m_inputView->mapFromGlobal(mouse->globalPosition());
        if (!m_inputView->rect().contains(local.toPoint()))
            return false;
        type == QEvent::MouseButtonPress ? m_inputView->rightMouseDown(mouse) : m_inputView->rightMouseUp(mouse);
        return true;
    }
    if (mouse->button() == Qt::LeftButton && type == QEvent::MouseButtonRelease && m_services &&
        m_services->isDraggingFile()) {
        m_inputView->mouseUpDirect(mouse);
        return true;
    }
    return false;
}

void KeyboardCapturingWindow::resizeEvent(QResizeEvent* event)
{
    VeloquinMainWindow::resizeEvent(event);
    emit resized();
}

void KeyboardCapturingWindow::showEvent(QShowEvent* event)
{
    VeloquinMainWindow::showEvent(event);
    if (windowHandle() && !m_screenConnection)
        m_screenConnection = connect(windowHandle(), &QWindow::screenChanged, this,
                                     &KeyboardCapturingWindow::screenChanged);
}
