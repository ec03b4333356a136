// Xlib ends the whole process when an X server goes away, from whichever
// thread notices it first. On a worker thread that runs the program's exit
// there, beside the main thread, and the worker's own owner may then be torn
// down on the worker (a join of itself). A connection marked here reports the
// loss instead: the Xlib call returns, the connection is left unusable, and
// its thread ends its work. Other connections (the toolkit's own) keep the
// handling they had.
#pragma once

#include <atomic>

typedef struct _XDisplay Display;

namespace platform {

// From now on the loss of the display's server sets lost (which must outlive
// the mark) and the process goes on.
void reportConnectionLoss(Display* display, std::atomic<bool>* lost);
// Takes the mark away once the display has been closed (its close may be
// what notices the loss).
void forgetConnectionLoss(Display* display, std::atomic<bool>* lost);

// The server has closed the connection: its socket is at its end or broken.
// Asked before an Xlib call that reads, it lets the connection's thread end
// on the loss without Xlib meeting it inside the call: Xlib's own handling of
// a loss that the handler survives unlocks the display twice.
bool serverHungUp(Display* display);

// Frees a display whose server has gone, found by serverHungUp before Xlib
// met the loss: nothing more is sent on it. A display on which Xlib met the
// loss inside a call is left as it is (false): that call's thread may still
// hold its lock.
bool closeLostDisplay(Display* display);

} // namespace platform
