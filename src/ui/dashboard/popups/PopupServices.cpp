// The one set of popup services of the process.
#include "ui/dashboard/popups/PopupServices.h"

namespace popups {

Services& services()
{
    static Services instance;
    return instance;
}

}  // namespace popups
