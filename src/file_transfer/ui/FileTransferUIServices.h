// What the transfer windows ask of the connection controller, the mirroring
// window and the notification bubble. The application fills these in; an
// empty one is skipped (flags false, no phone name, nothing sent).
#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

namespace filetransferui {

// The received-file notice the download popup hands to the bubble (type 103).
struct ReceivedFileNotice {
    int notiType = 103;
    QString packageName;
    QString iconImageName;
    QString appName;
    QString title;
    QString description;
};

struct Services {
    // The connection controller: main state (1 mirroring), popup flags, block list.
    std::function<int()> mainState;
    std::function<void(bool)> setIsTranferWorkingPopup;
    std::function<bool()> isVeloquinExitPopup;
    std::function<bool()> isConnectionModeExitPopup;
    std::function<bool()> transferingFile;
    // "APP_PACKAGE", "APP_NAME", "APP_ICON" maps.
    std::function<QVariantList()> listBlockNotificationApps;
    // The connected phone's name as the main window shows it.
    std::function<QString()> deviceName;
    // The mirroring controller's "FILE_SHR_FINISH"; empty without one.
    std::function<void(const QString& result)> idcFileShareFinishMessageWithInfo;
    // The connection's bubble.
    std::function<void(const ReceivedFileNotice&)> showReceivedFileNotice;
    // The mirroring window's side-by-side mode.
    std::function<bool()> sideBySideEnable;
};

Services& services();

} // namespace filetransferui
