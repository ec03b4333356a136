// Ending the program at once, without tearing down windows and controllers
// (the display went away under them): what it handed to the disk goes first.
#pragma once

namespace AbruptEnd {

// Waits for the settings and the autostart entry's last change, then ends
// the process with code.
[[noreturn]] void endAfterPendingWrites(int code);

} // namespace AbruptEnd
