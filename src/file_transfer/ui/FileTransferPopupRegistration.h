// The transfer popups' makers, registered with the popup registry by class name.
#pragma once

class MLPopupManager;

namespace filetransferui {

// Download, upload, stop and side-by-side popups.
void registerFileTransferPopups(MLPopupManager& manager);

} // namespace filetransferui
