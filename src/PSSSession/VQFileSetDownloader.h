// The download of a file set dragged out of the mirrored screen, as the
// mirroring session drives it; the file-transfer area implements it.
#pragma once

#include "IDC/IDCFileInfo.h"
#include "Veloquin/ConnectionInfo.h"
#include "common/ZROperator.h"

#include <QList>
#include <QString>

#include <memory>

using IDCFileInfoList = QList<std::shared_ptr<IDCFileInfo>>;

class VQFileSetDownloader : public ZROperator {
public:
    virtual void setConnectionInfo(const ConnectionInfo::Ptr& info) = 0;
    virtual void setIsSupportSelectionPopup(bool supported) = 0;
    virtual void setDestinationDirectory(const QString& path) = 0;
    // Asks it to stop; it then ends as a child.
    virtual void stopFileTransfer() = 0;
};
