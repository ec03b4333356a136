// The test's own connection to its private display: what a user sees on it
// (windows, their titles and owners, the screen's pixels) read with X requests
// rather than a tool's process per question, so a poll stays cheap on a busy
// machine.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <functional>
#include <vector>

namespace programtest {

// The display's one cookie: our Xvfb's authority file holds a single entry.
QByteArray cookieOf(const QString& authorityFile);
// A connection with that cookie; check it with xcb_connection_has_error.
xcb_connection_t* connectToDisplay(const QByteArray& display, const QByteArray& cookie);
xcb_atom_t atom(xcb_connection_t* c, const char* name);

namespace xdisplay {

// Every viewable window under the root (down to maxDepth levels, 0 for all)
// that keep() accepts.
std::vector<xcb_window_t> viewableWindows(xcb_connection_t* c, int maxDepth,
                                          const std::function<bool(xcb_window_t)>& keep = {});
// Where a window lies on the screen; empty when it is gone.
QRect geometry(xcb_connection_t* c, xcb_window_t window);
// Its title (_NET_WM_NAME, else WM_NAME) and its process (_NET_WM_PID, 0 when unsaid).
QString title(xcb_connection_t* c, xcb_window_t window);
qint64 processOf(xcb_connection_t* c, xcb_window_t window);
// The whole screen; null when the display cannot be read.
QImage rootImage(xcb_connection_t* c);

} // namespace xdisplay
} // namespace programtest
