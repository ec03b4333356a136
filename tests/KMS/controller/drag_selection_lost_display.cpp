// A process of its own for the drag selection's lost display: it watches the
// drag selection of a private X server, which then goes away, and Xlib's
// exit() on the watcher's thread ends it. Exit codes of its own: 3 no
// display, 4 no watcher, 5 the lost display not noticed within 10 s.
#include "platform/DesktopDragSelection.h"

#include "XvfbServer.h"

#include <unistd.h>

int main()
{
    vqtest::XvfbServer server;
    if (!server.start())
        return 3;
    server.exportEnvironment();
    platform::DesktopDragSelection& shared = platform::DesktopDragSelection::sharedInstance();
    for (int i = 0; i < 500 && !shared.isWatching(); ++i)
        usleep(10 * 1000);
    const bool watching = shared.isWatching();
    server.stop();
    if (!watching)
        return 4;
    for (int i = 0; i < 100; ++i)
        usleep(100 * 1000);
    return 5;
}
