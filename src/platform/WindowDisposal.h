// Closing and deleting a window that may have a loop of its own running: a
// context menu or a message box it runs with exec(), often on the stack of
// the window's own code.
#pragma once

class QObject;
class QWidget;

namespace platform {

// How deep the calling thread's event loops are nested now; kept when a
// window opens, for deleteOnceItsLoopsReturn.
int eventLoopDepth();

// Deletes owner (the window itself, or the object whose deletion takes the
// window along) once the event loops are no deeper than openedAt, at once
// (deleteLater) when they are not deeper now. Deeper, a loop begun inside the
// window may still run, and a deferred delete posted inside a nested loop
// runs in that loop, freeing the window under the code that runs it: the
// window's open menus and dialogs are closed (their loops then return) and
// the deletion waits.
void deleteOnceItsLoopsReturn(QWidget* window, QObject* owner, int openedAt);

} // namespace platform
