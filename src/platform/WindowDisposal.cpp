// Deleting a closed window once no loop begun inside it runs.
#include "platform/WindowDisposal.h"

#include <QList>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

// How often a disposal waiting for a nested loop looks again; the window is
// closed by then, so only its memory waits.
constexpr int kRetryMs = 50;

void closeOpenWindowsInside(QWidget* window)
{
    QList<QPointer<QWidget>> inside;
    for (QWidget* child : window->findChildren<QWidget*>())
        if (child->isWindow() && child->isVisible())
            inside.prepend(child);  // the innermost first
    for (const QPointer<QWidget>& child : inside)
        if (child)
            child->close();
}

// Looks again from a timer: the deferred delete is then posted from inside an
// event of the loop it is to run in.
void deleteWhenShallow(const QPointer<QObject>& owner, int openedAt)
{
    QTimer::singleShot(kRetryMs, owner, [owner, openedAt] {
        if (!owner)
            return;
        if (eventLoopDepth() <= openedAt)
            owner->deleteLater();
        else
            deleteWhenShallow(owner, openedAt);
    });
}

} // namespace

int eventLoopDepth()
{
    return QThread::currentThread()->loopLevel();
}

void deleteOnceItsLoopsReturn(QWidget* window, QObject* owner, int openedAt)
{
    if (eventLoopDepth() <= openedAt) {
        owner->deleteLater();
        return;
    }
    if (window)
        closeOpenWindowsInside(window);
    deleteWhenShallow(owner, openedAt);
}

} // namespace platform
