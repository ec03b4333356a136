// The one set of menu services of the process.
#include "ui/menus/MenuServices.h"

namespace menus {

Services& services()
{
    static Services instance;
    return instance;
}

}  // namespace menus
