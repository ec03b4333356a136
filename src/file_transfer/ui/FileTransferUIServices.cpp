// The one set of services of the transfer windows.
#include "file_transfer/ui/FileTransferUIServices.h"

namespace filetransferui {

Services& services()
{
    static Services instance;
    return instance;
}

} // namespace filetransferui
