#include "app/AbruptEnd.h"

#include "app/StartAtLoginController.h"
#include "platform/UserDefaults.h"

#include <cstdlib>

namespace AbruptEnd {

void endAfterPendingWrites(int code)
{
    platform::UserDefaults::standardUserDefaults().waitUntilWritten();
    StartAtLoginController::waitUntilSharedWritten();
    std::_Exit(code);
}

} // namespace AbruptEnd
